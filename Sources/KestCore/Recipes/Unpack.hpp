#pragma once
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include <cstdint>

// Extracts an archive into a folder without letting it write anywhere else,
// make links or special files, or fill the disk.
namespace KestCore::Unpack {

inline constexpr std::uint64_t maxEntries = 50'000;
inline constexpr std::uint64_t maxTotalBytes = 2'000'000'000;
inline constexpr unsigned fileMode = 0600;

// Every entry of `archive` below `destination` (which must exist; nothing in
// it is ever replaced). What was written before a failure stays; the file
// being written when it fails is removed. Throws WorkError, CancelledError,
// or FileError when a folder cannot be made or a write fails.
void into(const fs::path& destination, const fs::path& archive, const CancelQuery& cancelled);

struct Options {
    // Files become 0755 when their entry is executable by its owner, else
    // 0644 (a program bundle); otherwise every file is `fileMode`.
    bool keepOwnerExec = false;
};
void into(const fs::path& destination, const fs::path& archive, const CancelQuery& cancelled, const Options& options);

// The sentence for a reading fault of the archive library, shared by the
// rows that read archives in process.
WorkError failure(const ArchiveReader::Error& error);

} // namespace KestCore::Unpack
