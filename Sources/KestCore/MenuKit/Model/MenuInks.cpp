/*
 * Holds the menu's fixed colours as a table with one dark and light pair per role, which menuInk
 * reads by the role's position.
 */
#include "KestCore/MenuKit/Model/MenuInks.hpp"

#include <array>
#include <cstddef>

namespace KestCore::MenuKit {

namespace {

// Works on its own copy, so the caller's colour keeps its alpha; MenuColor::bytes gives opaque
// colours, and a translucent entry passes through here.
constexpr MenuColor withAlpha(MenuColor colour, double alpha) {
    colour.a = alpha;
    return colour;
}

struct Pair {
    MenuColor dark;
    MenuColor light;
};

// In the enumeration's order.
constexpr std::array<Pair, 9> inks{{
    {MenuColor::bytes(242, 243, 246), MenuColor::bytes(28, 30, 36)},
    {MenuColor::bytes(218, 223, 232), MenuColor::bytes(57, 64, 77)},
    {MenuColor::bytes(247, 248, 250), MenuColor::bytes(42, 46, 56)},
    {MenuColor::bytes(18, 20, 26), menuWhite},
    {withAlpha(MenuColor::bytes(38, 40, 49), 0.97), withAlpha(menuWhite, 0.97)},
    {withAlpha(MenuColor::bytes(25, 27, 33), 0.97), withAlpha(MenuColor::bytes(245, 246, 248), 0.98)},
    {withAlpha(MenuColor::bytes(25, 27, 33), 0.9), withAlpha(MenuColor::bytes(245, 246, 248), 0.92)},
    {MenuColor::bytes(38, 40, 49), menuWhite},
    {withAlpha(MenuColor::bytes(242, 243, 246), 0.55), withAlpha(MenuColor::bytes(28, 30, 36), 0.55)},
}};

} // namespace

MenuColor menuInk(MenuInk role, bool dark) {
    // The role's number is the row index and nothing checks it, so a new role needs its row at the
    // same position.
    const Pair& pair = inks[static_cast<std::size_t>(role)];
    return dark ? pair.dark : pair.light;
}

} // namespace KestCore::MenuKit
