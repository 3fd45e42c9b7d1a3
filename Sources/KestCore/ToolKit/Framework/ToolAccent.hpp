#pragma once
#include <cstdint>

namespace KestCore {

// The tools' accent (selected buttons and chips, the annotation violet), 8-bit sRGB.
struct ToolAccentRGB {
    std::uint8_t red, green, blue;
};
inline constexpr ToolAccentRGB toolAccentRGB{0x77, 0x64, 0xE8};

} // namespace KestCore
