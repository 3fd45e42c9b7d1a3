#include "KestCore/Platform/FolderListing.hpp"

#include "KestCore/Platform/StandardPath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

namespace {

ListedFile entryFor(const fs::path& url, const struct stat& st) {
    using namespace std::chrono;
    auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return {url, static_cast<std::int64_t>(st.st_size),
            system_clock::time_point(duration_cast<system_clock::duration>(since))};
}

void walk(const fs::path& folder, bool recursive, const std::string& skip,
          const std::function<bool(const std::string&)>& enter, std::vector<ListedFile>& out, int depth) {
    // Bounded depth: a hostile tree cannot exhaust the stack.
    if (depth > 512) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name.empty() || name[0] == '.') continue;
        struct stat st {};
        if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        fs::path url = folder / name;
        if (recursive && !skip.empty()) {
            const std::string text = url.string();
            if (text == skip || (text.size() > skip.size() && text.compare(0, skip.size(), skip) == 0 &&
                                 text[skip.size()] == '/'))
                continue;
        }
        if (S_ISREG(st.st_mode)) {
            out.push_back(entryFor(url, st));
        } else if (S_ISDIR(st.st_mode) && recursive && (!enter || enter(name))) {
            walk(url, recursive, skip, enter, out, depth + 1);
        }
    }
    closedir(dir);
}

} // namespace

std::vector<ListedFile> listFiles(const fs::path& folder, bool recursive, const fs::path& skipping,
                                  const std::function<bool(const std::string&)>& enter) {
    std::vector<ListedFile> out;
    fs::path root = standardizedPath(folder);
    std::string skip = skipping.empty() ? std::string() : standardizedPath(skipping).string();
    // Results written into the watched folder itself are kept out by the
    // callers' done sets; skipping the root would hide every file.
    if (skip == root.string()) skip.clear();
    walk(root, recursive, skip, enter, out, 0);
    return out;
}

} // namespace KestCore
