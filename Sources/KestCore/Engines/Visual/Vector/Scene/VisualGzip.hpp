#pragma once
// The gzip container of compressed SVG files: one member, raw deflate inside.
#include <cstddef>
#include <string>
#include <string_view>

namespace KestCore::VisualGzip {

// Unpacking stops as soon as the output grows past this, so a small hostile
// file never takes more memory than that.
inline constexpr std::size_t maxUnpacked = 511'999'999;

inline constexpr const char* packText = "압축하지 못했어요.";
inline constexpr const char* notGzipText = "gzip 형식이 아니에요.";
inline constexpr const char* emptyText = "gzip 데이터가 비어 있어요.";
inline constexpr const char* inflateText = "gzip 압축을 풀지 못했어요.";
inline constexpr const char* tooLargeText = "압축을 푼 데이터가 너무 커요.";

// A ten-byte header without name or time, the deflate stream, then CRC-32
// and length, little-endian. Fails with VisualError(packText).
std::string compress(std::string_view data);

// The first member's data. The optional header fields are skipped and the
// trailer is not checked; whatever follows the first deflate stream is
// ignored. Fails with VisualError and one of the texts above.
std::string decompress(std::string_view data);

} // namespace KestCore::VisualGzip
