#pragma once
#include "KestCore/MenuKit/Model/MenuColor.hpp"

#include <array>
#include <optional>

namespace KestCore::MenuKit {

// How one pane of a menu is painted: the slices and tiles, the hub, an open group's
// entries and the drag menu's panes all fill one of these.
struct MenuPaneStyle {
    bool dark = true;
    double scrim = 0;
    MenuColor tone = menuBlack;
    MenuColor solid = menuBlack;
    // Strength of the accent wash, 0 to 1; it also dims the sheen and the rim.
    double colour = 0;
    MenuColor fillTop = menuClear;
    MenuColor fillBody = menuClear;
    double lift = 0;
    double shade = 0;
    // 0 to 1: moves the rim towards its hot table and widens its band.
    double emphasis = 0;
    std::optional<MenuColor> outline;
    double rim = 1;
    double sheen = 1;
    double shadow = 1;
    double glow = 0;
    MenuColor glowColor = menuClear;
    // View points per design point at the drawing's scale.
    double unit = 1;

    bool operator==(const MenuPaneStyle&) const = default;
};

// One stop of a grey light table; `white` is a grey level.
struct MenuLightStop {
    double location = 0;
    double white = 0;
    double alpha = 0;

    bool operator==(const MenuLightStop&) const = default;
};

// A drop shadow in design points: blur radius, downward offset and the opacity of black.
struct MenuDropShadow {
    double radius = 0;
    double drop = 0;
    double alpha = 0;

    bool operator==(const MenuDropShadow&) const = default;
};

namespace MenuLight {

using Table = std::array<MenuLightStop, 4>;

inline constexpr Table rimLight{{{0, 1, 1}, {0.34, 1, 0.66}, {0.7, 1, 0.3}, {1, 1, 0.74}}};
inline constexpr Table rimLightHot{{{0, 1, 1}, {0.34, 1, 0.82}, {0.7, 1, 0.44}, {1, 1, 0.88}}};
inline constexpr Table rimDark{{{0, 1, 0.62}, {0.3, 1, 0.18}, {0.64, 1, 0.06}, {1, 1, 0.32}}};
inline constexpr Table rimDarkHot{{{0, 1, 0.98}, {0.3, 1, 0.52}, {0.64, 1, 0.24}, {1, 1, 0.68}}};
inline constexpr Table sheenLight{{{0, 1, 0.42}, {0.52, 1, 0}, {0.6, 0, 0}, {1, 0, 0.045}}};
inline constexpr Table sheenDark{{{0, 1, 0.135}, {0.46, 1, 0}, {0.56, 0, 0}, {1, 0, 0.13}}};

// The base table's locations, always white, its alphas moved `emphasis` (clamped to
// 0...1) of the way toward the hot table's.
Table rim(bool dark, double emphasis);

// The wide soft shadow first, then the tight one.
std::array<MenuDropShadow, 2> shadows(bool dark);

} // namespace MenuLight

} // namespace KestCore::MenuKit
