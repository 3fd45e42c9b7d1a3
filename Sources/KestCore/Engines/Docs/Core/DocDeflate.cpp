/*
 * Turns the status results of the platform codecs into plain bytes or a DocError. The compressing
 * and decompressing functions pass their results through unwrap, which picks the message, while
 * brotliEncodeAvailable reads the status itself and so answers false where the others would throw.
 */
#include "KestCore/Engines/Docs/Core/DocDeflate.hpp"

#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"

namespace KestCore::DocDeflate {

namespace {

const char* const damaged = "압축 데이터가 손상됐어요.";

std::string unwrap(Deflate::Result result) {
    switch (result.status) {
    case Deflate::Status::ok: return std::move(result.bytes);
    case Deflate::Status::initFailed: throw DocError("압축 엔진을 초기화하지 못했어요.");
    case Deflate::Status::corrupt: throw DocError(damaged);
    case Deflate::Status::tooLarge: throw DocError("압축 해제 크기가 한도를 넘었어요.");
    }
    // A status that matches none of the cases is reported as damage instead of running off the
    // end.
    throw DocError(damaged);
}

} // namespace

std::string deflate(std::string_view data) { return unwrap(Deflate::compress(Deflate::Codec::rawDeflate, data)); }

std::string inflate(std::string_view data, std::size_t limit) {
    return unwrap(Deflate::decompress(Deflate::Codec::rawDeflate, data, limit));
}

std::string zlibCompress(std::string_view data) { return unwrap(Deflate::compress(Deflate::Codec::zlib, data)); }

std::string zlibDecompress(std::string_view data, std::size_t limit) {
    if (data.size() < 2) throw DocError(damaged);
    const auto cmf = static_cast<unsigned char>(data[0]);
    const auto flg = static_cast<unsigned char>(data[1]);
    // The low four bits name the method, 8 for deflate, and both bytes read as one big-endian
    // number must divide by 31: 78 9C is 30876, or 31 * 996.
    const bool header = (cmf & 0x0F) == 8 && (cmf * 256 + flg) % 31 == 0;
    if (!header) return inflate(data, limit);
    // A preset dictionary's identifier is skipped; no dictionary is applied.
    const std::size_t skip = (flg & 0x20) != 0 ? 6 : 2;
    // A header with no stream after it is cut short, not empty data.
    if (data.size() <= skip) throw DocError(damaged);
    return inflate(data.substr(skip), limit);
}

std::string brotliCompress(std::string_view data, BrotliMode mode) {
    return unwrap(mode == BrotliMode::font ? Deflate::compressFont(data)
                                           : Deflate::compress(Deflate::Codec::brotli, data));
}

std::string brotliDecompress(std::string_view data, std::size_t limit) {
    return unwrap(Deflate::decompress(Deflate::Codec::brotli, data, limit));
}

bool brotliEncodeAvailable() {
    // Compresses a short sample for real; success with no output counts as unavailable too.
    const auto result = Deflate::compress(Deflate::Codec::brotli, "kestrand");
    return result.status == Deflate::Status::ok && !result.bytes.empty();
}

} // namespace KestCore::DocDeflate
