#pragma once
#include "KestCore/Kernel/Watch/WatchListing.hpp"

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
// the first scan, and files handed in with markDone, are never offered. A file
// already handed to a conversion is offered again once it has changed and
// settled anew, so a file that failed while it was still being written gets
// another try. Used by the watch command.
struct WatchTracker {
    using Entry = ListedFile;

    std::map<fs::path, Entry> seen;
    std::map<fs::path, Entry> done;         // handed to a conversion, as listed then
    std::set<fs::path> present;             // there at the first scan
    std::set<fs::path> produced;            // results, as the backend spelled them
    std::set<FileIdentity::ID> producedIDs; // the same results, whatever the spelling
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

} // namespace KestCore
