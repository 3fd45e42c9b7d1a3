#pragma once
#include <cstdint>
#include <string>

// Integers appended to a file's bytes in the order its format stores them.
// Only the low 16 or 32 bits of the value are written.
namespace KestCore::ByteOrder {

inline void appendLE16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void appendLE32(std::string& out, std::uint32_t value) {
    appendLE16(out, value & 0xFFFF);
    appendLE16(out, value >> 16);
}

inline void appendBE16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

inline void appendBE32(std::string& out, std::uint32_t value) {
    appendBE16(out, value >> 16);
    appendBE16(out, value & 0xFFFF);
}

} // namespace KestCore::ByteOrder
