#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/Platform/Text/HexChannels.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <cmath>
#include <cstdint>

namespace KestCore::MenuKit {

namespace {

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace

std::optional<MenuColor> MenuColor::fromHex(std::string_view given) {
    // Tabs and space separators only: a line break left in the text makes it no colour.
    const std::string kept = Unicode::trimSpaces(given);
    std::string_view text = kept;
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Any character outside ASCII is no digit, so counting bytes is as good as counting characters.
    if (text.size() != 6) return std::nullopt;
    // Read as an unsigned reader would: a leading "+" is taken, and a "-" only before zero;
    // either sign stands for a leading zero digit.
    std::string digits(text);
    if (digits.front() == '-' && digits.find_first_not_of('0', 1) != std::string::npos) return std::nullopt;
    if (digits.front() == '+' || digits.front() == '-') digits.front() = '0';
    const auto channels = hexChannels(digits);
    if (!channels) return std::nullopt;
    return bytes((*channels)[0], (*channels)[1], (*channels)[2]);
}

double MenuColor::luminance() const { return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b); }

const SystemInks& systemInks(bool dark) {
    static constexpr SystemInks darkInks{
        {1, 1, 1, 0.85},
        {1, 1, 1, 0.55},
        {1, 1, 1, 0.1},
        {1, 1, 1, 0.25},
    };
    static constexpr SystemInks lightInks{
        {0, 0, 0, 0.85},
        {0, 0, 0, 0.5},
        {0, 0, 0, 0.1},
        {0, 0, 0, 0.25},
    };
    return dark ? darkInks : lightInks;
}

} // namespace KestCore::MenuKit
