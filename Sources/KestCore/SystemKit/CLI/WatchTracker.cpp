/*
 * Picks out of successive folder listings the files that have stopped changing. scan() filters a
 * listing by the include patterns, drops what it remembers of files no longer listed, then
 * compares each entry with the one stored before. markDone() adds the run's own results to the
 * same state, so one tracker has to see the listings in order.
 */
#include "KestCore/SystemKit/CLI/WatchTracker.hpp"

#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/CLI/Glob.hpp"

#include <algorithm>

namespace KestCore {

bool WatchTracker::matches(const std::string& name) const {
    if (include.empty()) return true;
    return std::any_of(include.begin(), include.end(), [&](const std::string& p) { return Glob::match(p, name); });
}

// Recorded by path and, where one can be read, by identity, so a listing that spells the path
// differently is still recognised. scan() forgets both once a listing lacks the file, so the next
// listing has to be taken after the results exist.
void WatchTracker::markDone(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        produced.insert(file);
        if (auto id = FileIdentity::of(file)) producedIDs.insert(*id);
        seen.erase(file);
        done.erase(file);
    }
}

std::vector<fs::path> WatchTracker::scan(const std::vector<Entry>& entries) {
    std::vector<const Entry*> kept;
    for (const auto& entry : entries)
        if (matches(entry.url.filename().string())) kept.push_back(&entry);
    if (!primed) {
        for (const auto* entry : kept) present.insert(entry->url);
        primed = true;
        return {};
    }
    std::set<fs::path> current;
    std::set<FileIdentity::ID> currentIDs;
    for (const auto* entry : kept) {
        current.insert(entry->url);
        currentIDs.insert(entry->identity);
    }
    // A file that disappears is forgotten; if it comes back it counts as new.
    std::erase_if(seen, [&](const auto& item) { return !current.count(item.first); });
    std::erase_if(done, [&](const auto& item) { return !current.count(item.first); });
    std::erase_if(present, [&](const fs::path& url) { return !current.count(url); });
    std::erase_if(produced, [&](const fs::path& url) { return !current.count(url); });
    // Pruned too, so that an inode freed by a deleted result and reused by a
    // new file does not hide that file.
    std::erase_if(producedIDs, [&](const FileIdentity::ID& id) { return !currentIDs.count(id); });

    std::vector<fs::path> ready;
    for (const auto* entry : kept) {
        if (present.count(entry->url) || produced.count(entry->url) || producedIDs.count(entry->identity)) continue;
        // A file new in listing 2 goes into seen, is offered at listing 3 if equal, and is skipped
        // at 4. If listing 5 differs, the done record goes and the file must again match itself at
        // 6.
        if (auto finished = done.find(entry->url); finished != done.end()) {
            if (finished->second == *entry) continue;
            done.erase(finished);
        }
        auto it = seen.find(entry->url);
        if (it != seen.end() && it->second == *entry) {
            ready.push_back(entry->url);
            done[entry->url] = *entry;
            seen.erase(it);
        } else {
            seen[entry->url] = *entry;
        }
    }
    std::vector<std::pair<std::string, fs::path>> keyed;
    // The NFC key keeps the order independent of how accents are encoded. It is a separate string
    // made before the path is moved.
    for (auto& url : ready) keyed.emplace_back(Unicode::nfc(url.string()), std::move(url));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> out;
    for (auto& item : keyed) out.push_back(std::move(item.second));
    return out;
}

} // namespace KestCore
