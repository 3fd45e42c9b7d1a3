#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Entries left out of a result: how many, and the first few names.
struct LeftOut {
    static constexpr std::size_t shown = 3;
    std::int64_t count = 0;
    std::vector<std::string> first;
    void add(std::string_view name);
};

// The table text `key` (a count and a list of names) filled in, or nothing
// when nothing was left out. Names are cut short, so the sentence stays short
// however many entries there were and however long their names.
std::optional<std::string> leftOutNote(std::string_view key, const LeftOut& leftOut);

// The note for entries an extraction skipped.
inline constexpr std::string_view unpackLeftOutKey = "archive.unpack.leftOut";

// Unpacks `archive` into `into` (made when missing) and gives the number of
// regular files written. Entry names are cleaned by safeRelative; links,
// devices and pipes are skipped (and named in `skipped` when given), empty
// names too; a taken name gets the next free "name (2).ext"; files are 0644
// and folders 0755 whatever the archive says. Folders are made one name at a
// time beneath the destination, so a path longer than the system's path limit
// still unpacks; a single name over the file system's limit cannot be made.
// The password reaches the library and nothing else. Throws DocError, the
// cancellation error, or FileError. Files finished before a failure stay;
// the one being written is removed.
std::int64_t extract(const fs::path& archive, const fs::path& into, const std::optional<std::string>& password,
                     const CancelToken& cancel, const std::function<void(double)>& progress, const Limits& limits,
                     LeftOut* skipped = nullptr);

// The clean relative path of an entry name ("a/./b" → "a/b", "./" → ""), or
// nothing when it would leave the folder: absolute, a drive letter, or "..".
// Backslashes count as separators.
std::optional<std::string> safeRelative(std::string_view name);

} // namespace KestCore::DocArchiveKit
