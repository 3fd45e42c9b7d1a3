/*
 * Packs and unpacks gzip data in memory. compress wraps a raw deflate stream in a fixed header and
 * a trailer; decompress steps over the header, then inflates with zlib into a growing buffer until
 * the stream ends. Each failure throws VisualError, and the output size is limited while unpacking
 * rather than afterwards.
 */
#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Formats/Packages/DocCRC32.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"

#include <algorithm>
#include <cstdint>
#include <zlib.h>

namespace KestCore::VisualGzip {

namespace {

constexpr std::size_t chunk = 256 * 1024;

using ByteOrder::appendLE32;

// Ends the zlib stream on every way out, throws included, but only once inflateInit2 has
// succeeded.
struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

} // namespace

std::string compress(std::string_view data) {
    // The fourth byte, the flags, is zero: no optional fields, so the deflate stream starts at
    // byte 10.
    static constexpr char header[] = {'\x1F', '\x8B', 8, 0, 0, 0, 0, 0, 0, 3};
    Deflate::Result packed = Deflate::compress(Deflate::Codec::rawDeflate, data, data.size() + data.size() / 2 + 1024,
                                               Deflate::zlibDefaultLevel);
    if (packed.status != Deflate::Status::ok) throw VisualError(packText);
    std::string out(header, sizeof header);
    out += packed.bytes;
    appendLE32(out, DocCRC32::checksum(data));
    // Larger inputs wrap: gzip stores the length modulo 2^32.
    appendLE32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

std::string decompress(std::string_view data) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // 18 is the ten-byte header plus the eight-byte trailer. The check also makes the reads of
    // bytes 10 and 11 and the subtractions of 8 below valid.
    if (data.size() < 18 || byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8) throw VisualError(notGzipText);
    const unsigned flags = byte(3);
    std::size_t position = 10;
    // The extra field has a two-byte little-endian length: 5 puts the next field at 17.
    if (flags & 4) position = 12 + (std::size_t(byte(10)) | std::size_t(byte(11)) << 8);
    // With no zero byte left, position lands past the end, which the check below turns into an
    // error.
    const auto pastZero = [&] {
        std::size_t zero = position < data.size() ? data.find('\0', position) : std::string_view::npos;
        position = zero == std::string_view::npos ? data.size() + 1 : zero + 1;
    };
    if (flags & 8) pastZero();
    if (flags & 16) pastZero();
    if (flags & 2) position += 2;
    if (position >= data.size() - 8) throw VisualError(emptyText);

    Inflater f;
    // Negative window bits mean raw deflate, without a zlib header or checksum.
    if (inflateInit2(&f.z, -15) != Z_OK) throw VisualError(inflateText);
    f.open = true;
    const std::string_view stream = data.substr(position, data.size() - 8 - position);
    f.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    std::size_t left = stream.size();
    std::string out;
    std::size_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (f.z.avail_in == 0) {
            if (left == 0) throw VisualError(inflateText); // the stream ends early
            // avail_in is narrower than size_t, so long input goes in by pieces of at most 1 GiB.
            const std::size_t piece = std::min<std::size_t>(left, 1u << 30);
            f.z.avail_in = static_cast<uInt>(piece);
            left -= piece;
        }
        // Grows by doubling, never past one byte beyond the limit.
        if (written == out.size()) {
            if (out.size() > maxUnpacked) throw VisualError(tooLargeText);
            out.resize(std::min(std::max(out.size() * 2, chunk), maxUnpacked + 1));
        }
        // Set afresh each round, because resize may have moved the buffer.
        f.z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        f.z.avail_out = static_cast<uInt>(out.size() - written);
        const uInt before = f.z.avail_out;
        status = inflate(&f.z, Z_NO_FLUSH);
        written += before - f.z.avail_out;
        // The buffer's one spare byte is what tells output exactly at the limit from output past
        // it.
        if (written > maxUnpacked) throw VisualError(tooLargeText);
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) throw VisualError(inflateText);
    }
    out.resize(written);
    return out;
}

} // namespace KestCore::VisualGzip
