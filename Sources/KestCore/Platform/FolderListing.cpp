/*
 * Lists a folder's regular files through walkFolder, with the filtering done in two callbacks:
 * `enter` decides which folders are gone into, and the visitor turns the files that remain into
 * ListedFile values. Both paths are normalized first, because the skip test compares them as text.
 */
#include "KestCore/Platform/FolderListing.hpp"

#include "KestCore/Platform/FolderWalk.hpp"
#include "KestCore/Platform/StandardPath.hpp"

namespace KestCore {

namespace {

ListedFile entryFor(const fs::path& url, const struct stat& st) {
    using namespace std::chrono;
    auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return {url, static_cast<std::int64_t>(st.st_size),
            system_clock::time_point(duration_cast<system_clock::duration>(since))};
}

// The slash test keeps siblings apart: with skip "/a/out", "/a/out/x" matches and "/a/output" does
// not.
bool atOrBelow(const fs::path& path, const std::string& skip) {
    const std::string& text = path.native();
    return text == skip ||
           (text.size() > skip.size() && text.compare(0, skip.size(), skip) == 0 && text[skip.size()] == '/');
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
    FolderWalkOptions options;
    options.recursive = recursive;
    options.skipHidden = true;
    options.enter = [&](const FolderEntry& entry) {
        return (skip.empty() || !atOrBelow(entry.path, skip)) && (!enter || enter(entry.name));
    };
    walkFolder(root, options, [&](const FolderEntry& entry) {
        // Files are tested as well, since `skipping` may name a single file; a flat listing leaves
        // this test out.
        if (entry.kind == FolderEntry::Kind::file && (!recursive || skip.empty() || !atOrBelow(entry.path, skip)))
            out.push_back(entryFor(entry.path, entry.info));
    });
    return out;
}

} // namespace KestCore
