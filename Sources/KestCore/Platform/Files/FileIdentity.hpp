#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace KestCore::FileIdentity {

// The device and inode of a file: what stays the same however a path to it
// is spelled (links, bind mounts, "..", letter case on some mounts).
struct ID {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const ID&) const = default;
};

// The identity of what the path names, links followed; none when it cannot be read.
std::optional<ID> of(const std::filesystem::path& path);

// Whether two paths name the same file: links are resolved and "." and ".."
// removed; when both exist the device and inode decide (so a case-only
// difference on a case-insensitive mount or a hard link counts as the same
// file), otherwise the resolved paths are compared as texts.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What a file is whatever it is called: its device and inode.
struct FileID {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileID&) const = default;
};

// None when nothing is there. `followLinks` false names a link itself.
std::optional<FileID> identify(const std::filesystem::path& path, bool followLinks = true);

} // namespace KestCore::FileIdentity
