#pragma once
#include "KestCore/Platform/Base/TreeDepth.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace KestCore {

namespace fs = std::filesystem;

// One item met by a folder walk, as lstat saw it.
struct FolderEntry {
    enum class Kind { file, folder, link, other };
    fs::path path;
    fs::path relative; // below the walk's root
    std::string name;
    Kind kind = Kind::other;
    struct stat info {};
    int depth = 0; // 0 for the root's own items
};

struct FolderWalkOptions {
    bool recursive = true;
    bool skipHidden = false;  // items whose name starts with "." are neither visited nor entered
    bool sorted = false;      // each folder's items in byte order of their names, else as the folder lists them
    bool failOnError = false; // a folder or item that cannot be read throws FileError, else it is left out
    // Asked with each name before the item is looked at; a name it refuses is
    // neither examined, visited nor entered. Every name when unset.
    std::function<bool(const std::string& name)> admit;
    // Folders walked into after being visited; every folder when unset.
    std::function<bool(const FolderEntry&)> enter;
    // Called for each folder walked into once everything in it was visited.
    std::function<void(const FolderEntry&)> leave;
    // Without failOnError: hears of each folder that could not be opened, with the errno.
    std::function<void(const fs::path& folder, int error)> unreadable;
};

// Visits what lies below `root` (not `root` itself), each folder before its
// contents. Links are reported as links and never followed, so a walk stays
// inside its tree. Folders more than maxTreeDepth levels down are not read
// (with failOnError, the walk fails). Each folder is read whole and closed
// before anything below it is opened.
void walkFolder(const fs::path& root, const FolderWalkOptions& options,
                const std::function<void(const FolderEntry&)>& visit);

} // namespace KestCore
