/*
 * Parsing is left to the theme's normaliser, whose result has its first character dropped before
 * the three channels are read; failure of either step gives nothing.
 */
#include "KestCore/SystemKit/Settings/HexColor.hpp"

#include "KestCore/Platform/Text/HexChannels.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <string>

namespace KestCore {

std::optional<HexColor> HexColor::parse(std::string_view text) {
    auto hex = ThemeSettings::normalizedHex(text);
    if (!hex) return std::nullopt;
    const auto channels = hexChannels(std::string_view(*hex).substr(1));
    if (!channels) return std::nullopt;
    return HexColor{(*channels)[0], (*channels)[1], (*channels)[2]};
}

} // namespace KestCore
