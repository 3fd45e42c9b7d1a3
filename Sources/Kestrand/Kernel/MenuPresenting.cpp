/*
 * Turns the interface settings into the look of a cursor menu and trims the menu's faces to a
 * grid's size. menuLook builds a complete look from the settings; lookInUse falls back on it when
 * no look was saved, then overwrites the grid size in either case. gridCut stands apart from both
 * and takes the grid's size as arguments.
 */
#include "Kestrand/Kernel/MenuPresenting.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

namespace Kestrand {

using namespace KestCore;
using MenuKit::MenuFaces;
using MenuKit::MenuLook;
using MenuKit::MenuSlice;

namespace {

// Below the range or no number: the low end.
double clampedOrLow(double value, double low, double high) {
    // Negated so that NaN, which fails every comparison, also ends at the low end.
    if (!(value >= low)) return low;
    return std::min(value, high);
}

} // namespace

MenuLook menuLook(const InterfaceConfig& config) {
    static const std::map<std::string, std::string> accents{
        {"보라", "#725EF3"}, {"청록", "#0EA597"}, {"파랑", "#257DF7"}, {"주황", "#F47A24"}};
    // A scale of 2 is held at 1.4, which gives an outer radius of 210.
    const double scale = clampedOrLow(config.scale, 0.7, 1.4);
    MenuLook look;
    look.outerRadius = 150 * scale;
    look.holeRatio = 0.36;
    look.opacity = clampedOrLow(config.opacity, 0.6, 1.0);
    look.captions = true;
    look.groupRingSize = 64;
    look.groupSpread = 1.0;
    look.labelScale = 1.0;
    look.flipKeyCode = 48;
    look.flipKeyName = "Tab";
    look.wheelFlip = true;
    look.progressStyle = MenuKit::MenuProgressStyle::arc;
    auto accent = accents.find(config.accent);
    // An accent name missing from the table gets the same colour as "청록".
    look.accentHex = accent != accents.end() ? accent->second : "#0EA597";
    look.tileScale = scale;
    look.gridColumns = config.gridCols;
    look.gridRows = config.gridRows;
    look.appearance = "system";
    if (!config.animate) look.reduceMotion = true;
    return look;
}

MenuLook lookInUse(const std::optional<MenuLook>& saved, const InterfaceConfig& config) {
    MenuLook look = saved ? *saved : menuLook(config);
    look.gridColumns = config.gridCols;
    look.gridRows = config.gridRows;
    return look;
}

MenuFaces gridCut(MenuFaces faces, MenuKit::CursorLayout layout, std::optional<std::int64_t> columns,
                  std::optional<std::int64_t> rows) {
    if (layout != MenuKit::CursorLayout::grid || (!columns && !rows)) return faces;
    const auto side = [](std::optional<std::int64_t> value) {
        // A side left unset counts as 3, so 5 columns with no row count give 4 × 3 = 12 places.
        return value ? std::clamp<std::int64_t>(*value, 1, 4) : std::int64_t{3};
    };
    const std::size_t capacity = static_cast<std::size_t>(side(columns) * side(rows));
    // A front that fits returns both faces untouched, so the back is then neither cut nor cleared
    // of repeats.
    if (faces.front.size() <= capacity) return faces;
    std::vector<MenuSlice> front(faces.front.begin(), faces.front.begin() + static_cast<std::ptrdiff_t>(capacity));
    std::vector<MenuSlice> rest(faces.front.begin() + static_cast<std::ptrdiff_t>(capacity), faces.front.end());
    rest.insert(rest.end(), faces.back.begin(), faces.back.end());
    std::set<std::string> seen;
    std::vector<MenuSlice> back;
    for (MenuSlice& slice : rest) {
        if (!seen.insert(slice.id).second) continue;
        // With 4 places, 6 slices in front and 3 distinct others behind, the back takes the 2 cut
        // off and the first 2 of its own; the last is dropped.
        if (back.size() < capacity) back.push_back(std::move(slice));
    }
    return MenuFaces(std::move(front), std::move(back));
}

} // namespace Kestrand
