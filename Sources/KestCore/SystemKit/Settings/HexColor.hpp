#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace KestCore {

// An opaque sRGB colour read from "#RRGGBB" text.
struct HexColor {
    std::uint8_t red = 0, green = 0, blue = 0;

    // The theme's reading: trimmed, upper-cased, one optional "#", exactly six
    // hexadecimal digits; nothing for anything else (the caller picks a fallback).
    static std::optional<HexColor> parse(std::string_view text);
    bool operator==(const HexColor&) const = default;
};

} // namespace KestCore
