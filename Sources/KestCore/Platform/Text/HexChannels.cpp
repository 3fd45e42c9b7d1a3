/*
 * Checks the length and every digit first, then builds the four channels, so the arithmetic never
 * meets the -1 of a bad digit.
 */
#include "KestCore/Platform/Text/HexChannels.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

namespace KestCore {

std::optional<std::array<std::uint8_t, 4>> hexChannels(std::string_view text) {
    auto digit = Numbers::hexValue;
    if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
    for (char c : text)
        if (digit(c) < 0) return std::nullopt;
    auto channel = [&](std::size_t i, std::size_t width) {
        // Times 17 repeats a single digit: "8" becomes 136, the same as "88", and "f" becomes 255.
        return static_cast<std::uint8_t>(width == 1 ? digit(text[i]) * 17 : digit(text[i]) * 16 + digit(text[i + 1]));
    };
    if (text.size() == 3) return std::array<std::uint8_t, 4>{channel(0, 1), channel(1, 1), channel(2, 1), 255};
    return std::array<std::uint8_t, 4>{channel(0, 2), channel(2, 2), channel(4, 2),
                                       text.size() == 8 ? channel(6, 2) : std::uint8_t(255)};
}

} // namespace KestCore
