#pragma once
#include <optional>
#include <string_view>

namespace KestCore::MenuKit {

// An sRGB colour with components from 0 to 1. The menu works in these and turns
// them into the toolkit's colour only when it paints.
struct MenuColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    bool operator==(const MenuColor&) const = default;

    // 8-bit components, opaque.
    static constexpr MenuColor bytes(int red, int green, int blue) {
        return {red / 255.0, green / 255.0, blue / 255.0};
    }

    // Each component, alpha too, moved `fraction` of the way toward `toward`.
    constexpr MenuColor blended(double fraction, const MenuColor& toward) const {
        auto mix = [fraction](double from, double to) { return from + (to - from) * fraction; };
        return {mix(r, toward.r), mix(g, toward.g), mix(b, toward.b), mix(a, toward.a)};
    }

    // "#7764E8", "7764e8" or " +ABCDE ": six hexadecimal digits after an optional "#",
    // with blanks around them; nothing for any other text (line breaks are not blanks).
    static std::optional<MenuColor> fromHex(std::string_view text);

    // Relative luminance, 0 for black to 1 for white.
    double luminance() const;
};

inline constexpr MenuColor menuWhite{1, 1, 1};
inline constexpr MenuColor menuBlack{0, 0, 0};
inline constexpr MenuColor menuClear{0, 0, 0, 0};

// The desktop's text and line colours, fixed per scheme: menus and panels force
// their own appearance, so the toolkit palette (which follows the desktop) cannot
// give them.
struct SystemInks {
    MenuColor label;
    MenuColor secondaryLabel;
    MenuColor separator;
    MenuColor disabledText;
};

const SystemInks& systemInks(bool dark);

} // namespace KestCore::MenuKit
