#pragma once
#include <cstdint>
#include <string_view>

namespace KestCore::DocCRC32 {

// The CRC-32 of ZIP and PNG; 0 for no bytes.
std::uint32_t checksum(std::string_view bytes);

} // namespace KestCore::DocCRC32
