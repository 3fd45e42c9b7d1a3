/*
 * Packs bytes into a single gzip member and unpacks one again; the two functions share no state,
 * and each reports failure by throwing VisualError.
 */
#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"

#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Formats/Packages/DocCRC32.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"
#include "KestCore/Platform/Files/ByteOrder.hpp"

#include <cstdint>

namespace KestCore::VisualGzip {

std::string compress(std::string_view data) {
    static constexpr char header[] = {'\x1F', '\x8B', 8, 0, 0, 0, 0, 0, 0, 3};
    Deflate::Result packed = Deflate::compress(Deflate::Codec::rawDeflate, data, data.size() + data.size() / 2 + 1024,
                                               Deflate::zlibDefaultLevel);
    if (packed.status != Deflate::Status::ok) throw VisualError(packText);
    std::string out(header, sizeof header);
    out += packed.bytes;
    ByteOrder::appendLE32(out, DocCRC32::checksum(data));
    // The gzip length field holds the size modulo 2^32, which is what the cast yields.
    ByteOrder::appendLE32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

std::string decompress(std::string_view data) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // Ten header bytes and an eight-byte trailer make 18 the least size, which also keeps
    // data.size() - 8 below from wrapping.
    if (data.size() < 18 || byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8) throw VisualError(notGzipText);
    const unsigned flags = byte(3);
    std::size_t position = 10;
    // The extra field's length is a little-endian pair at offsets 10 and 11: bytes 5 and 0 put
    // position at 17.
    if (flags & 4) position = 12 + (std::size_t(byte(10)) | std::size_t(byte(11)) << 8);
    const auto pastZero = [&] {
        std::size_t zero = position < data.size() ? data.find('\0', position) : std::string_view::npos;
        // With no zero byte left, position lands past the end and the range test below rejects the
        // input.
        position = zero == std::string_view::npos ? data.size() + 1 : zero + 1;
    };
    // The name precedes the comment, and the two-byte header checksum comes last, so these steps
    // must keep their order.
    if (flags & 8) pastZero();
    if (flags & 16) pastZero();
    if (flags & 2) position += 2;
    if (position >= data.size() - 8) throw VisualError(emptyText);

    const Deflate::Result unpacked =
        Deflate::decompress(Deflate::Codec::rawDeflate, data.substr(position, data.size() - 8 - position), maxUnpacked);
    if (unpacked.status == Deflate::Status::tooLarge) throw VisualError(tooLargeText);
    if (unpacked.status != Deflate::Status::ok) throw VisualError(inflateText);
    return unpacked.bytes;
}

} // namespace KestCore::VisualGzip
