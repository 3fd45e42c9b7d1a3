#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/Platform/Unicode.hpp"

#include <cmath>
#include <cstdint>

namespace KestCore::MenuKit {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace

std::optional<MenuColor> MenuColor::fromHex(std::string_view given) {
    // Tabs and space separators only: a line break left in the text makes it no colour.
    const std::string kept = Unicode::trimSpaces(given);
    std::string_view text = kept;
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Any character outside ASCII is no digit, so counting bytes is as good as counting characters.
    if (text.size() != 6) return std::nullopt;
    // An unsigned reader takes a leading "+", and a leading "-" only before zero.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    if (negative && value != 0) return std::nullopt;
    return bytes(static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF),
                 static_cast<int>(value & 0xFF));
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
