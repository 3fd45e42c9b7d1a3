#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace KestCore {

// Why the shared folder refused a request; the message is ready to show.
class SharedFolderError : public UserError {
public:
    enum class Kind { outsideRoot, invalidName, notFound, tooLarge, quotaExceeded, tooManyFiles, blockedType, exists };
    explicit SharedFolderError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The guard around the one folder a paired phone sees. Immutable; copy it to
// any thread. Paths it returns are checked, not held: open them through
// BeneathRoot over root(), never by path, so that a link swapped in after the
// check cannot lead out.
class SharedFolderPolicy {
public:
    static constexpr std::int64_t maxFileBytes = 524'288'000;
    static constexpr std::int64_t maxTotalBytes = 2'147'483'648;
    static constexpr int maxFiles = 5000;
    // A piece of a path or a name longer than this many bytes cannot be made here.
    static constexpr std::size_t maxNameBytes = 255;

    struct Usage {
        int files = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    // The root is realPath(root).
    explicit SharedFolderPolicy(const std::filesystem::path& root);
    const std::filesystem::path& root() const { return root_; }

    // The absolute path with every link in its existing part resolved; a tail
    // that does not exist yet is kept as written.
    static std::filesystem::path realPath(const std::filesystem::path& path);

    // The place inside the root that a phone's path names ("" and "/" are the
    // root). Throws outsideRoot for NUL, backslashes, ".", "..", hidden
    // pieces, pieces with control or format characters, pieces over 255
    // bytes, and a path whose real location leaves the root. Existence is not
    // tested. The path is built from the pieces, links kept by name.
    std::filesystem::path resolve(std::string_view path) const;
    // Whether a file made at `file` (below the root) is still reached by the
    // folder's listing, its walks and its ZIP: at most maxTreeDepth folders
    // below the root, and a whole path, with room for a temporary's longer
    // name, shorter than the system's path limit.
    bool reachable(const std::filesystem::path& file) const;
    // True for the root itself and what lies below it, by text alone.
    bool contains(const std::filesystem::path& path) const;
    // `path` below the root as a relative path for BeneathRoot ("" for the root);
    // call only with what contains() accepts.
    std::filesystem::path relative(const std::filesystem::path& path) const;

    // A single safe file name made from a proposed one: its last "/" component,
    // without control and format characters, "/", ":" and "\", trimmed of white
    // space and leading full stops. A name over 200 user-perceived characters
    // or 240 bytes keeps at most 190 characters of its stem, a full stop and at
    // most 9 characters (36 bytes) of its extension, cut on character
    // boundaries to 240 bytes in all, leaving room for a " (10000)" counter.
    // A file system that holds shorter names gives a smaller `maxBytes`.
    // Throws SharedFolderError (invalidName) when nothing is left.
    static std::string sanitize(std::string_view name, std::size_t maxBytes = 240);

    // The lower-case extensions that are never handed out or taken in.
    static bool isRiskyExtension(std::string_view extension);
    // A risky extension; with `checkExecutable`, also an existing non-folder
    // that this process may execute (as root: any execute bit).
    static bool isRisky(const std::filesystem::path& path, bool checkExecutable);

    // Regular files below the root and their bytes, hidden ones included,
    // links never followed; unreadable items are left out, a missing root is empty.
    Usage usage() const;
    // Throws tooLarge, tooManyFiles or quotaExceeded, in that order, when a
    // file of `size` bytes may not join `current`.
    static void admit(std::int64_t size, const Usage& current);

    // `wanted` when nothing is there (links followed), else the first free
    // "stem (n).ext" for n = 2 … 10000 in the same folder, else a fresh UUID name
    // with the extension. Only reads the file system; reserves nothing, so a
    // caller placing a file must still refuse to replace one taken meanwhile.
    static std::filesystem::path uniqueURL(const std::filesystem::path& wanted);
    // The same names, with `taken` deciding what is free: a placement that never
    // replaces counts a dangling link as taken.
    static std::filesystem::path uniqueURL(const std::filesystem::path& wanted,
                                           const std::function<bool(const std::filesystem::path&)>& taken);

    // Marks a received file with where and when it came from, in the extended
    // attribute user.kestrand.quarantine. Best effort: failures are ignored.
    // Nothing on this system reads the mark; it protects nothing.
    static void quarantine(const std::filesystem::path& file, std::string_view agent,
                           std::chrono::system_clock::time_point now);
    // The same on an open file.
    static void quarantine(int descriptor, std::string_view agent, std::chrono::system_clock::time_point now);

private:
    std::filesystem::path root_;
};

} // namespace KestCore
