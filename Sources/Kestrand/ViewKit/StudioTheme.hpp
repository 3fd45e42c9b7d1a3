#pragma once
// The studio's look as plain values, so that the rules can be held without a display.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace KestCore {
struct Recipe;
}

namespace Kestrand {

// An opaque sRGB colour, components 0 to 255.
struct StudioRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const StudioRgb&) const = default;
};

// The text and state colours of the studio and the windows that share its look.
struct StudioPalette {
    bool dark = false;

    constexpr StudioRgb ink() const { return dark ? StudioRgb{242, 244, 248} : StudioRgb{17, 20, 24}; }
    constexpr StudioRgb secondaryInk() const { return dark ? StudioRgb{154, 162, 178} : StudioRgb{99, 107, 120}; }
    constexpr StudioRgb tertiaryInk() const { return dark ? StudioRgb{107, 115, 132} : StudioRgb{148, 156, 168}; }
    constexpr StudioRgb warning() const { return dark ? StudioRgb{251, 191, 36} : StudioRgb{217, 119, 6}; }
    constexpr StudioRgb success() const { return dark ? StudioRgb{45, 212, 191} : StudioRgb{13, 148, 136}; }
};

namespace StudioTheme {

// The accent names the swatches offer, in their order.
inline constexpr std::array<std::string_view, 4> accentOrder{"청록", "파랑", "보라", "주황"};

// One choice of the theme toggle.
struct ThemeOption {
    std::string_view value;
    std::string_view symbol;
};

// The sidebar's appearance choices, stored as the user default "appearance".
inline constexpr std::array<ThemeOption, 3> appearanceOptions{{
    {"라이트", "sun.max"},
    {"다크", "moon"},
    {"시스템", "circle.lefthalf.filled"},
}};

// The caption under a quick action; shown in the warning colour when `isWarning`.
struct RecipeMeta {
    std::string text;
    bool isWarning = false;
    bool operator==(const RecipeMeta&) const = default;
};

// Looks at the machine each call (the recipe's availability).
RecipeMeta recipeMeta(const KestCore::Recipe& recipe);
// The same with the availability already known.
RecipeMeta recipeMeta(const KestCore::Recipe& recipe, bool available);

// The symbol of a quick-action group; the name must match exactly, letter case and blanks included.
std::string_view groupSymbol(std::string_view group);

} // namespace StudioTheme

} // namespace Kestrand
