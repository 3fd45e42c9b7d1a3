#pragma once
#include <string_view>

namespace KestCore::QuickMenu {

// An opaque sRGB colour, each component from 0 to 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const Colour&) const = default;
};

// The palette's default tint, and the colour of every accent name it does not know.
inline constexpr Colour violet{0.447, 0.369, 0.953};

// The colour of an accent name ("청록", "파랑", "주황"; anything else is violet).
Colour color(std::string_view accent);

} // namespace KestCore::QuickMenu
