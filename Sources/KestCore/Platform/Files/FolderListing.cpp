/*
 * Lists the regular files of a folder by running a folder walk and keeping the entries that are
 * files. The callers' filters become walk options: `named` is asked before an item is examined,
 * `enter` before a folder is descended into. The walk's own lstat data fills each result, so no
 * file is examined twice.
 */
#include "KestCore/Platform/Files/FolderListing.hpp"

#include "KestCore/Platform/Files/FolderWalk.hpp"
#include "KestCore/Platform/Files/StandardPath.hpp"

#include <optional>

namespace KestCore {

namespace {

// The modification time is built from whole seconds plus nanoseconds, then cast to whatever
// resolution system_clock has.
ListedFile entryFor(const fs::path& url, const struct stat& st) {
    using namespace std::chrono;
    auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return {url,
            static_cast<std::int64_t>(st.st_size),
            system_clock::time_point(duration_cast<system_clock::duration>(since)),
            {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
}

bool same(const std::optional<FileIdentity::ID>& skip, const struct stat& st) {
    return skip && skip->device == static_cast<std::uint64_t>(st.st_dev) &&
           skip->inode == static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

std::vector<ListedFile> listFiles(const fs::path& folder, bool recursive, const fs::path& skipping,
                                  const std::function<bool(const std::string&)>& enter,
                                  const std::function<void(const fs::path&, int)>& unreadable,
                                  const std::function<bool(const std::string&)>& named) {
    std::vector<ListedFile> out;
    fs::path root = standardizedPath(folder);
    std::optional<FileIdentity::ID> skip;
    // A `skipping` path that does not exist has no identity, so nothing is skipped for it.
    if (!skipping.empty()) skip = FileIdentity::of(skipping);
    // Results written into the watched folder itself are kept out by the
    // callers' done sets; skipping the root would hide every file.
    if (skip && skip == FileIdentity::of(root)) skip.reset();
    FolderWalkOptions options;
    options.recursive = recursive;
    options.skipHidden = true;
    options.unreadable = unreadable;
    options.admit = named;
    // Asked only about folders in a recursive walk, so a `skipping` that names a plain file has no
    // effect. The identity is compared first; the caller's `enter` never hears of the skipped
    // folder.
    options.enter = [&](const FolderEntry& entry) { return !same(skip, entry.info) && (!enter || enter(entry.name)); };
    walkFolder(root, options, [&](const FolderEntry& entry) {
        if (entry.kind == FolderEntry::Kind::file) out.push_back(entryFor(entry.path, entry.info));
    });
    return out;
}

} // namespace KestCore
