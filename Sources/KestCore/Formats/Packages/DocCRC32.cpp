#include "KestCore/Formats/Packages/DocCRC32.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace KestCore {

std::uint32_t DocCRC32::checksum(std::string_view bytes, std::uint32_t seed) {
    uLong crc = seed;
    // zlib counts in uInt; larger inputs go through in pieces.
    while (!bytes.empty()) {
        const size_t piece = std::min<size_t>(bytes.size(), UINT_MAX);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace KestCore
