#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Whole-buffer codecs of the document and font code: raw deflate for ZIP
// entries, the zlib format for WOFF tables, brotli for WOFF2. Failures are
// DocError. Decompressed output may be exactly `limit` bytes, not one more;
// input that ends before its stream does is refused as damaged.
namespace KestCore::DocDeflate {

std::string deflate(std::string_view data);
std::string inflate(std::string_view data, std::size_t limit);
// 78 9C, the raw deflate stream, the Adler-32 of `data`.
std::string zlibCompress(std::string_view data);
// A zlib stream (its check value unread), or a raw deflate stream when the
// first two bytes do not form a zlib header.
std::string zlibDecompress(std::string_view data, std::size_t limit);
// `font`: the brotli settings of WOFF2 files.
enum class BrotliMode { generic, font };
std::string brotliCompress(std::string_view data, BrotliMode mode = BrotliMode::generic);
std::string brotliDecompress(std::string_view data, std::size_t limit);
// Whether brotli encoding works here; asked anew on every call.
bool brotliEncodeAvailable();

} // namespace KestCore::DocDeflate
