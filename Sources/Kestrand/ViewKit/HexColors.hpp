#pragma once
// Colours and their "#RRGGBB" texts, as the theme and the cards read and write them.
#include <QColor>

#include <optional>
#include <string>
#include <string_view>

namespace Kestrand {

// The one purple a tree is tinted with when an accent text gives no colour.
QColor systemPurple();
// The platform's warning orange and ready green, which read on both schemes.
QColor systemOrange();
QColor systemGreen();

// An opaque sRGB colour from "#RRGGBB" (trimmed of spaces and tabs, either
// case, the "#" optional); nothing for any other text.
std::optional<QColor> colorFromHex(std::string_view text);

// "#RRGGBB" of the colour in sRGB, each channel × 255 rounded half away from
// zero; "#7764E8" for a colour that cannot be converted (an invalid one).
std::string hexOf(const QColor& colour);

} // namespace Kestrand
