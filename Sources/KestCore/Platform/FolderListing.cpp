#include "KestCore/Platform/FolderListing.hpp"

#include "KestCore/Platform/StandardPath.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

namespace {

ListedFile entryFor(const fs::path& url, const struct stat& st) {
    using namespace std::chrono;
    auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return {url, static_cast<std::int64_t>(st.st_size),
            system_clock::time_point(duration_cast<system_clock::duration>(since)),
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

void walk(const fs::path& folder, bool recursive, const std::optional<FileIdentity::ID>& skip,
          const std::function<bool(const std::string&)>& enter,
          const std::function<void(const fs::path&, int)>& unreadable, std::vector<ListedFile>& out, int depth) {
    // Bounded depth: a hostile tree cannot exhaust the stack.
    if (depth > 512) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (unreadable) unreadable(folder, errno);
        return;
    }
    while (struct dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        fs::path url = folder / name;
        if (recursive && skip && skip->device == static_cast<std::uint64_t>(st.st_dev) &&
            skip->inode == static_cast<std::uint64_t>(st.st_ino))
            continue;
        if (S_ISREG(st.st_mode)) {
            out.push_back(entryFor(url, st));
        } else if (S_ISDIR(st.st_mode) && recursive && (!enter || enter(name))) {
            walk(url, recursive, skip, enter, unreadable, out, depth + 1);
        }
    }
    closedir(dir);
}

} // namespace

std::vector<ListedFile> listFiles(const fs::path& folder, bool recursive, const fs::path& skipping,
                                  const std::function<bool(const std::string&)>& enter,
                                  const std::function<void(const fs::path&, int)>& unreadable) {
    std::vector<ListedFile> out;
    fs::path root = standardizedPath(folder);
    std::optional<FileIdentity::ID> skip;
    if (!skipping.empty()) skip = FileIdentity::of(skipping);
    // Results written into the watched folder itself are kept out by the
    // callers' done sets; skipping the root would hide every file.
    if (skip && skip == FileIdentity::of(root)) skip.reset();
    walk(root, recursive, skip, enter, unreadable, out, 0);
    return out;
}

} // namespace KestCore
