#include "KestCore/SystemKit/CLI/WatchTracker.hpp"

#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/StandardPath.hpp"
#include "KestCore/Platform/Unicode.hpp"
#include "KestCore/SystemKit/CLI/Glob.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KestCore {

bool WatchTracker::matches(const std::string& name) const {
    if (include.empty()) return true;
    return std::any_of(include.begin(), include.end(), [&](const std::string& p) { return Glob::match(p, name); });
}

void WatchTracker::markDone(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        done.insert(file);
        seen.erase(file);
    }
}

std::vector<fs::path> WatchTracker::scan(const std::vector<Entry>& entries) {
    std::vector<const Entry*> kept;
    for (const auto& entry : entries)
        if (matches(entry.url.filename().string())) kept.push_back(&entry);
    if (!primed) {
        for (const auto* entry : kept) done.insert(entry->url);
        primed = true;
        return {};
    }
    std::set<fs::path> current;
    for (const auto* entry : kept) current.insert(entry->url);
    std::erase_if(seen, [&](const auto& item) { return !current.count(item.first); });
    std::erase_if(done, [&](const fs::path& url) { return !current.count(url); });

    std::vector<fs::path> ready;
    for (const auto* entry : kept) {
        if (done.count(entry->url)) continue;
        auto it = seen.find(entry->url);
        if (it != seen.end() && it->second == *entry) {
            ready.push_back(entry->url);
            done.insert(entry->url);
            seen.erase(it);
        } else {
            seen[entry->url] = *entry;
        }
    }
    std::vector<std::pair<std::string, fs::path>> keyed;
    for (auto& url : ready) keyed.emplace_back(Unicode::nfc(url.string()), std::move(url));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    for (auto& item : keyed) out.push_back(std::move(item.second));
    return out;
}

namespace {

bool isPackageFolder(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const auto& registry = FormatRegistry::shared();
    auto id = registry.canonical(name.substr(dot + 1));
    if (!id) return false;
    const FormatInfo* info = registry.info(*id);
    return info && info->package;
}

WatchTracker::Entry entryFor(const fs::path& url, const struct stat& st) {
    using namespace std::chrono;
    auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return {url, static_cast<std::int64_t>(st.st_size),
            system_clock::time_point(duration_cast<system_clock::duration>(since))};
}

void walk(const fs::path& folder, bool recursive, const std::string& skip, std::vector<WatchTracker::Entry>& out,
          int depth) {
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
        } else if (S_ISDIR(st.st_mode) && recursive && !isPackageFolder(name)) {
            walk(url, recursive, skip, out, depth + 1);
        }
    }
    closedir(dir);
}

} // namespace

std::vector<WatchTracker::Entry> watchListing(const fs::path& folder, bool recursive, const fs::path& skipping) {
    std::vector<WatchTracker::Entry> out;
    fs::path root = standardizedPath(folder);
    std::string skip = skipping.empty() ? std::string() : standardizedPath(skipping).string();
    // Results written into the watched folder itself are kept out by the
    // tracker's done set; skipping the root would hide every file.
    if (skip == root.string()) skip.clear();
    walk(root, recursive, skip, out, 0);
    return out;
}

} // namespace KestCore
