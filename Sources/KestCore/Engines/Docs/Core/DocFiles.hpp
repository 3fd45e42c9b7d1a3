#pragma once
#include "KestCore/Platform/Files/Descriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace KestCore::DocFiles {

namespace fs = std::filesystem;

// The caps callers pass to read.
inline constexpr std::int64_t documentCap = 256LL << 20;
inline constexpr std::int64_t mailCap = 512LL << 20;
inline constexpr std::int64_t signedCap = 1LL << 30;
inline constexpr std::int64_t markdownImageCap = 64LL << 20;

// The whole file. Fails with DocError when it is not a regular file or holds
// more than `max` bytes, and with FileError when it cannot be opened or read.
std::string read(const fs::path& file, std::int64_t max);

// The same file kept open for reads of pieces, so that a big input is read
// where needed instead of held whole; the same failures, when opened and
// when a piece can no longer be read (a file that shrank fails with DocError).
class Opened {
public:
    Opened(const fs::path& file, std::int64_t max);
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    std::uint64_t size() const { return size_; }
    // `length` bytes from `offset`, within size().
    std::string read(std::uint64_t offset, std::size_t length) const;

private:
    fs::path file_;
    Descriptor fd_;
    std::uint64_t size_ = 0;
};

// Text of unknown charset: a byte-order mark first, then strict UTF-8, Korean
// (windows-949, a superset of EUC-KR), Latin-1, and UTF-8 with U+FFFD for
// whatever is left. Never fails.
std::string decode(std::string_view bytes);
// The same for bytes the caller is done with: UTF-8 without a mark, the
// common case, keeps their storage instead of being copied.
std::string decode(std::string&& bytes);

// The charset that stands for EUC-KR wherever Korean text is decoded.
inline constexpr std::string_view koreanCharset = "windows-949";

// One file-name component made from a proposed name (its last path piece,
// without line breaks, controls, colons, outer spaces or leading dots), or
// `fallback` when nothing is left. A long name keeps its first 120
// characters and at most 240 bytes, so a counter and the file system's
// 255-byte limit still fit.
std::string safeName(std::string_view name, std::string_view fallback);

// The folder with the first free name of "name.ext", "name (2).ext",
// "name (3).ext", ...; nothing is made, so a later caller may lose the race.
fs::path unique(const fs::path& folder, std::string_view name);

// Makes the folder and its missing parents; an existing folder is fine.
// Fails with FileError.
void ensureFolder(const fs::path& folder);

// The size in bytes, 0 when it cannot be read.
std::int64_t size(const fs::path& file) noexcept;

// A folder of our own under the temporary folder ("<prefix><uuid>"), removed
// with its content when it goes.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace KestCore::DocFiles
