#pragma once
#include "KestCore/MenuKit/Model/MenuColor.hpp"

#include <cstddef>
#include <string>

namespace KestCore::MenuKit {

// What a menu surface is drawn with: the scheme and one accent colour.
struct MenuTheme {
    bool dark = false;
    MenuColor accent;

    bool operator==(const MenuTheme&) const = default;

    // The paints of an accent-filled pane.
    struct Accent {
        MenuColor top;  // light top of the fill's gradient
        MenuColor body; // the fill itself
        MenuColor ink;  // text and symbols drawn on the fill
        MenuColor glow; // the accent as given

        bool operator==(const Accent&) const = default;
    };

    static constexpr MenuColor defaultAccent = MenuColor::bytes(119, 100, 232);
    static constexpr MenuColor success = MenuColor::bytes(48, 167, 125);
    static constexpr MenuColor warning = MenuColor::bytes(233, 160, 68);

    // Asked on every drawing pass, so the result is cached; safe from any thread.
    static Accent accentPaint(const MenuColor& accent);

    // The cache's key: red, green and blue with three decimals, "0.467|0.392|0.910",
    // whatever the process locale says.
    static std::string accentKey(const MenuColor& accent);
    // How many paints the cache holds now.
    static std::size_t cachedAccents();
};

// Strengths of the pane effects; every surface starts with these and keeps them.
struct MenuMaterial {
    double scrim = 0.32;   // under each item pane
    double hubScrim = 0.5; // under the hub pane
    double rim = 1;
    double sheen = 1;
    double shadow = 1;
    double glow = 1;     // of a hovered item, used up to 1
    double accent = 0.9; // how strongly a popped item takes the accent fill in the dark scheme
    double halo = 1;     // behind label ink on a glass backdrop

    bool operator==(const MenuMaterial&) const = default;
};

} // namespace KestCore::MenuKit
