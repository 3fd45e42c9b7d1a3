#pragma once
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Where results go. Fields that a kind does not use stay at their defaults,
// so equality compares the kind and its own values.
struct OutputLocation {
    enum class Kind { default_, same, subfolder, custom, askEveryTime };

    Kind kind = Kind::default_;
    std::string name;          // subfolder
    bool onlyWhenMany = false; // subfolder
    std::string path;          // custom ("~" allowed)
    bool keepTree = false;     // custom

    static OutputLocation default_() { return {}; }
    static OutputLocation same() { return of(Kind::same); }
    static OutputLocation askEveryTime() { return of(Kind::askEveryTime); }
    static OutputLocation subfolder(std::string name, bool onlyWhenMany);
    static OutputLocation custom(std::string path, bool keepTree);
    // The settings page's ready-made subfolder: "converted", always.
    static OutputLocation converted() { return subfolder("converted", false); }

    bool operator==(const OutputLocation&) const = default;

    Json toJson() const;
    static OutputLocation fromJson(const Json& value, const std::string& path);

private:
    static OutputLocation of(Kind kind) {
        OutputLocation location;
        location.kind = kind;
        return location;
    }
};

template <> struct RawEnum<OutputLocation::Kind> {
    using K = OutputLocation::Kind;
    static constexpr auto cases = rawCases<K>({{K::default_, "default"},
                                               {K::same, "same"},
                                               {K::subfolder, "subfolder"},
                                               {K::custom, "custom"},
                                               {K::askEveryTime, "askEveryTime"}});
};

enum class ConflictPolicy { rename, overwrite, skip };

template <> struct RawEnum<ConflictPolicy> {
    static constexpr auto cases = rawCases<ConflictPolicy>(
        {{ConflictPolicy::rename, "rename"}, {ConflictPolicy::overwrite, "overwrite"}, {ConflictPolicy::skip, "skip"}});
};

// The per-job facts an output rule is resolved with; never stored.
struct OutputContext {
    OutputLocation appDefault;
    std::int64_t resultCount = 1;
    std::optional<fs::path> root;
    std::optional<fs::path> askedFolder;

    OutputContext(OutputLocation appDefault, std::int64_t resultCount, std::optional<fs::path> root = std::nullopt,
                  std::optional<fs::path> askedFolder = std::nullopt)
        : appDefault(std::move(appDefault)), resultCount(resultCount), root(std::move(root)),
          askedFolder(std::move(askedFolder)) {}
    bool operator==(const OutputContext&) const = default;
};

// The one failure of resolving where results go.
class OutputError : public UserError {
public:
    enum class Kind { needsFolder };
    static OutputError needsFolder() { return OutputError(Kind::needsFolder); }
    Kind kind;
    bool operator==(const OutputError& other) const { return kind == other.kind; }

private:
    explicit OutputError(Kind kind) : UserError("저장할 폴더를 고르세요."), kind(kind) {}
};

struct OutputRule {
    OutputLocation location;
    ConflictPolicy conflict = ConflictPolicy::rename;
    std::string pattern = "{name}";
    std::vector<RenameStep> renameSteps;
    bool keepDates = false;
    bool zipResult = false;
    bool onlyIfSmaller = false;
    bool replaceOriginal = false;
    bool trashOriginal = false;
    bool moveInsteadOfCopy = false;

    bool operator==(const OutputRule&) const = default;

    // The folder the results of `input` go to; throws OutputError::needsFolder.
    // Only computes the path: placement creates it.
    fs::path directory(const fs::path& input, const OutputContext& context) const;

    std::string stem(const fs::path& input, const std::string& ext, const std::string& preset, std::int64_t index,
                     std::int64_t count, std::chrono::system_clock::time_point date) const;

    // A single result of the input's own format may take the input's place.
    bool canReplace(const fs::path& input, std::string_view outputExt) const;

    // `base` extended by `folder`'s path below `root`; `base` itself when the
    // folder is not inside the root (components compared case-sensitively,
    // composed and decomposed forms alike).
    static fs::path mirror(const fs::path& folder, const std::optional<fs::path>& root, const fs::path& base);

    Json toJson() const;
    static OutputRule fromJson(const Json& value, const std::string& path);
};

// The file operations of the queue and the history store.
struct FileOps {
    // Moves one item to the user's Trash or throws; callable from any thread.
    std::function<void(const fs::path&)> trash;

    explicit FileOps(std::function<void(const fs::path&)> trash) : trash(std::move(trash)) {}
    // The desktop's Trash; never deletes instead.
    static const FileOps& system();

    // Bytes of a file, or of everything below a folder; links are not followed.
    // Unreadable items count 0; never throws.
    static std::int64_t size(const fs::path& path);
    // Gives `to` the modification date of `from`. Linux has no way to set a
    // creation date, so only the modification date carries over. Never fails.
    static void copyDates(const fs::path& from, const fs::path& to);
    // Stages the files (hard link, else copy) in `staging` and packs them into
    // one ZIP archive whose top level holds their names. Never replaces an
    // existing archive. Throws WorkError "ZIP을 만들지 못했어요." when packing
    // fails, the file-system error of staging, CancelledError on cancel.
    static void zip(const std::vector<fs::path>& files, const fs::path& archive, const fs::path& staging,
                    const CancelToken* token = nullptr);
};

} // namespace KestCore
