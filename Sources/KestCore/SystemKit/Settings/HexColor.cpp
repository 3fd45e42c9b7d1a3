#include "KestCore/SystemKit/Settings/HexColor.hpp"

#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <string>

namespace KestCore {

std::optional<HexColor> HexColor::parse(std::string_view text) {
    auto hex = ThemeSettings::normalizedHex(text);
    if (!hex) return std::nullopt;
    unsigned long value = std::stoul(hex->substr(1), nullptr, 16);
    return HexColor{static_cast<std::uint8_t>(value >> 16 & 0xFF), static_cast<std::uint8_t>(value >> 8 & 0xFF),
                    static_cast<std::uint8_t>(value & 0xFF)};
}

} // namespace KestCore
