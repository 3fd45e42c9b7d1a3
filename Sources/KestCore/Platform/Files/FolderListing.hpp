#pragma once
#include "KestCore/Platform/Files/FileIdentity.hpp"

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
    std::int64_t size = 0; // 0 when it cannot be read
    std::chrono::system_clock::time_point modified = std::chrono::system_clock::time_point::min();
    FileIdentity::ID identity; // a file replaced under the same name gets a new one
    bool operator==(const ListedFile&) const = default;
};

// The regular files of a folder (hidden items skipped). Recursive walks skip
// hidden folders, folders for which `enter` says no, and everything at or
// below `skipping` (unless `skipping` is the folder itself); `skipping` is
// recognised by device and inode, so another spelling of it (a link to it, a
// link above it) is skipped too. Symbolic links are not followed. Never
// fails: what cannot be read is left out.
// `unreadable` hears of every folder that could not be opened, with the errno.
// `named`, when set, is asked with each item's name before anything else is
// read of it; names it refuses (folders too) are left out at no further cost.
std::vector<ListedFile> listFiles(const fs::path& folder, bool recursive, const fs::path& skipping,
                                  const std::function<bool(const std::string& name)>& enter = {},
                                  const std::function<void(const fs::path& folder, int error)>& unreadable = {},
                                  const std::function<bool(const std::string& name)>& named = {});

} // namespace KestCore
