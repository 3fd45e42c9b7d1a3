#pragma once
#include <cstdint>
#include <string_view>

namespace KestCore::DocCRC32 {

// The CRC-32 of ZIP and PNG; 0 for no bytes. With the checksum of what came
// before as `seed`, the checksum of both together.
std::uint32_t checksum(std::string_view bytes, std::uint32_t seed = 0);

} // namespace KestCore::DocCRC32
