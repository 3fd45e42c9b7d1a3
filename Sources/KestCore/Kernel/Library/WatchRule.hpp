#pragma once
#include "KestCore/Kernel/Library/Preset.hpp"
#include "KestCore/Kernel/Output/Rename.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

enum class WatchAfter { keep, moveToOriginals };

template <> struct RawEnum<WatchAfter> {
    static constexpr auto cases = rawCases<WatchAfter>({
        {WatchAfter::keep, "keep"},
        {WatchAfter::moveToOriginals, "moveToOriginals"},
    });
};

// A watched folder tied to one conversion preset.
struct WatchRule {
    static constexpr std::string_view originalsName = "originals";

    std::string id; // UUID, upper case
    std::string folder;
    std::string presetID;
    bool includeSubfolders = false;
    std::string outputFolder = "converted";
    std::vector<std::string> include;
    std::string pattern = "{name}";
    std::vector<RenameStep> renameSteps;
    WatchAfter after = WatchAfter::keep;
    bool enabled = true;

    bool operator==(const WatchRule&) const = default;

    // Standardized folders; "~" expanded.
    fs::path root() const;
    fs::path outputDirectory() const;
    fs::path originalsDirectory() const;

    // Whether this rule looks at the file: inside the folder (directly unless
    // subfolders count), outside the output and originals folders, not hidden,
    // not a partial download or lock file, and passing the include patterns.
    bool shouldConsider(const fs::path& url) const;
    bool matchesFilters(std::string_view name) const;

    // The preset with its output sent to this rule's folder, pattern and rename
    // steps; the input is never replaced, trashed or moved by the job.
    Preset applying(const Preset& preset) const;

    // Moves a converted input into the originals folder (mirroring its
    // subfolders) under a free name, never over an existing file; answers the
    // new path. Throws FileError, or WorkError when no name is free.
    fs::path moveToOriginals(const fs::path& url) const;

    // Exact text containment: equal, or below the folder.
    static bool isInside(const std::string& path, const fs::path& folder);

    Json toJson() const;
    static WatchRule fromJson(const Json& value, const std::string& path);
};

} // namespace KestCore
