/*
 * Walks a folder tree depth first, showing each item to a visitor before going below it. Each
 * folder is first read into a list and closed, then its items are visited and its subfolders
 * walked by recursion. A deep tree therefore costs memory for one list per level but never more
 * than one open folder descriptor. Errors either end the walk with a FileError or leave items out,
 * depending on one option.
 */
#include "KestCore/Platform/Files/FolderWalk.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <vector>

namespace KestCore {

namespace {

// Expects a mode taken without following links, or no item would come out as a link. Pipes,
// sockets and devices are `other`.
FolderEntry::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FolderEntry::Kind::file;
    if (S_ISDIR(mode)) return FolderEntry::Kind::folder;
    if (S_ISLNK(mode)) return FolderEntry::Kind::link;
    return FolderEntry::Kind::other;
}

// Holds references only, so it must not outlive the walkFolder call that makes it.
struct Walk {
    const FolderWalkOptions& options;
    const std::function<void(const FolderEntry&)>& visit;

    [[noreturn]] static void fail(const fs::path& path, int error) {
        throw FileError(FileIO::describe(path, error), error);
    }

    // The folder's items, read and closed before any of them is handled.
    std::vector<FolderEntry> read(const fs::path& folder, const fs::path& relative, int depth) const {
        std::vector<FolderEntry> items;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            const int error = errno;
            if (options.failOnError) fail(folder, error);
            if (options.unreadable) options.unreadable(folder, error);
            return items;
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only errno tells them apart,
            // so it is cleared before each call.
            errno = 0;
            struct dirent* item = ::readdir(dir);
            if (!item) {
                int error = errno;
                ::closedir(dir);
                // Without failOnError, the items read before the error are kept, and `unreadable`
                // is not told.
                if (error != 0 && options.failOnError) fail(folder, error);
                break;
            }
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            if (options.skipHidden && name[0] == '.') continue;
            if (options.admit && !options.admit(name)) continue;
            FolderEntry entry;
            // Looked up relative to the open folder. An item deleted since it was listed fails
            // here and is normally just left out.
            if (::fstatat(::dirfd(dir), item->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (!options.failOnError) continue;
                int error = errno;
                ::closedir(dir);
                fail(folder / name, error);
            }
            entry.path = folder / name;
            entry.relative = relative.empty() ? fs::path(name) : relative / name;
            entry.kind = kindOf(entry.info.st_mode);
            entry.depth = depth;
            // Moved last, because the paths above are still built from `name`.
            entry.name = std::move(name);
            items.push_back(std::move(entry));
        }
        if (options.sorted)
            std::sort(items.begin(), items.end(),
                      [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
        return items;
    }

    void walk(const fs::path& folder, const fs::path& relative, int depth) const {
        // The root's items have depth 0, so folders are read down to depth maxTreeDepth inclusive.
        // When this returns quietly, the caller still calls `leave` for the folder.
        if (depth > maxTreeDepth) {
            if (options.failOnError)
                throw FileError(folder.string() + ": folders nest deeper than " + Numbers::decimal(maxTreeDepth),
                                ELOOP);
            return;
        }
        for (const FolderEntry& entry : read(folder, relative, depth)) {
            visit(entry);
            if (entry.kind != FolderEntry::Kind::folder || !options.recursive) continue;
            if (options.enter && !options.enter(entry)) continue;
            walk(entry.path, entry.relative, depth + 1);
            if (options.leave) options.leave(entry);
        }
    }
};

} // namespace

void walkFolder(const fs::path& root, const FolderWalkOptions& options,
                const std::function<void(const FolderEntry&)>& visit) {
    // The root may itself be a link, since opendir follows it; only links below it are reported as
    // links.
    Walk{options, visit}.walk(root, {}, 0);
}

} // namespace KestCore
