#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// Decides when a new file in a polled folder has settled: converted once two
// listings in a row agree on its size and modification date. Files present at
// the first scan, and files handed in with markDone, are never offered.
// Used by the watch command; the watch-folder engine shares its listing.
struct WatchTracker {
    struct Entry {
        fs::path url;
        std::int64_t size = 0;  // 0 when it cannot be read
        std::chrono::system_clock::time_point modified = std::chrono::system_clock::time_point::min();
        bool operator==(const Entry&) const = default;
    };

    std::map<fs::path, Entry> seen;
    std::set<fs::path> done;
    bool primed = false;
    std::vector<std::string> include;

    WatchTracker() = default;
    explicit WatchTracker(std::vector<std::string> include) : include(std::move(include)) {}

    // Takes one listing; returns the files ready to convert, sorted by path.
    std::vector<fs::path> scan(const std::vector<Entry>& entries);
    bool matches(const std::string& name) const;
    // Files this run produced itself; they must never come back as new input.
    void markDone(const std::vector<fs::path>& files);
};

// The regular files of a folder (hidden items skipped). Recursive walks skip
// hidden folders, packages and everything at or below `skipping` (unless
// `skipping` is the folder itself); symbolic links are not followed. Never
// fails: what cannot be read is left out.
std::vector<WatchTracker::Entry> watchListing(const fs::path& folder, bool recursive, const fs::path& skipping);

} // namespace KestCore
