/*
 * Supplies the fixed system colours and converts between colours and hex text, leaving the parsing
 * to KestCore and doing the formatting here.
 */
#include "Kestrand/ViewKit/HexColors.hpp"

#include "KestCore/SystemKit/Settings/HexColor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Kestrand {

QColor systemPurple() { return QColor(175, 82, 222); }

QColor systemOrange() { return QColor(255, 149, 0); }

QColor systemGreen() { return QColor(52, 199, 89); }

std::optional<QColor> colorFromHex(std::string_view text) {
    const std::optional<KestCore::HexColor> colour = KestCore::HexColor::parse(text);
    if (!colour) return std::nullopt;
    return QColor(colour->red, colour->green, colour->blue);
}

std::string hexOf(const QColor& colour) {
    if (!colour.isValid()) return "#7764E8";
    // Converted first because a colour may be held in another model, such as HSV; its alpha is
    // dropped.
    const QColor rgb = colour.toRgb();
    auto channel = [](float value) {
        // 0.5 becomes 127.5, rounds to 128 and prints as 80. The clamp keeps a channel within two
        // digits, which the eight-byte buffer relies on.
        return static_cast<unsigned>(std::lround(std::clamp(static_cast<double>(value), 0.0, 1.0) * 255.0));
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF()));
    return text;
}

} // namespace Kestrand
