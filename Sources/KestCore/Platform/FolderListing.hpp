#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// One regular file seen by a listing.
struct ListedFile {
    fs::path url;
    std::int64_t size = 0;  // 0 when it cannot be read
    std::chrono::system_clock::time_point modified = std::chrono::system_clock::time_point::min();
    bool operator==(const ListedFile&) const = default;
};

// The regular files of a folder (hidden items skipped). Recursive walks skip
// hidden folders, folders for which `enter` says no, and everything at or
// below `skipping` (unless `skipping` is the folder itself); symbolic links
// are not followed. Never fails: what cannot be read is left out.
std::vector<ListedFile> listFiles(const fs::path& folder, bool recursive, const fs::path& skipping,
                                  const std::function<bool(const std::string& name)>& enter = {});

} // namespace KestCore
