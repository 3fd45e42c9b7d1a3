#pragma once
#include "KestCore/Platform/CancelToken.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore::DocArchiveKit {

namespace fs = std::filesystem;

// Bounds of one extraction; the ratio is bytes written over the archive's
// size, tested once 256 MiB have been written.
struct Limits {
    std::int64_t maxBytes = 0;
    std::int64_t maxEntries = 0;
    std::int64_t maxRatio = 0;
};

// Extensions of a lone compressed stream (one file, no archive inside).
inline constexpr std::array<std::string_view, 7> singleStream = {"gz", "bz2", "xz", "lzma", "lz", "z", "zst"};

// Unpacks `archive` into `into` (made when missing) and gives the number of
// regular files written. Entry names are cleaned by safeRelative; links,
// devices and empty names are skipped; a taken name gets the next free
// "name (2).ext"; files are 0644 and folders 0755 whatever the archive says.
// The password reaches the library and nothing else. Throws DocError, the
// cancellation error, or FileError. Files finished before a failure stay;
// the one being written is removed.
std::int64_t extract(const fs::path& archive, const fs::path& into, const std::optional<std::string>& password,
                     const CancelToken& cancel, const std::function<void(double)>& progress, const Limits& limits);

// The clean relative path of an entry name ("a/./b" → "a/b", "./" → ""), or
// nothing when it would leave the folder: absolute, a drive letter, or "..".
// Backslashes count as separators.
std::optional<std::string> safeRelative(std::string_view name);

} // namespace KestCore::DocArchiveKit
