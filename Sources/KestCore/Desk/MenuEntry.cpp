/*
 * Derives an entry's icon, tint, spoken name and second-line visibility from its optional action.
 * An entry without an action takes a fixed symbol, the accent colour and its own label. Nothing is
 * cached in the entry, so a changed action or detail counts from the next call.
 */
#include "KestCore/Desk/MenuEntry.hpp"

#include "KestCore/Desk/QuickMenu.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace KestCore {

namespace {

using MenuKit::MenuColor;

struct TintRow {
    std::initializer_list<std::string_view> ids;
    MenuColor light;
    MenuColor dark;
};

// Tried in order; ids compare exactly.
const std::array<TintRow, 6>& tintRows() {
    // Built once, on the first call, and shared by all entries afterwards.
    static const std::array<TintRow, 6> rows = {{
        {{"image-tiff", "photos-pdf", "pdf-merge"}, MenuColor::bytes(22, 163, 74), MenuColor::bytes(74, 222, 128)},
        {{"webp", "pdf-repack", "video-hevc", "svgz", "woff2", "video-av1", "mp3-small"}, MenuColor::bytes(79, 70, 229),
         MenuColor::bytes(165, 180, 252)},
        {{"resize", "video-1080", "video-720"}, MenuColor::bytes(2, 132, 199), MenuColor::bytes(125, 211, 252)},
        {{"image-pdf", "office-pdf-batch", "rhwp-export-pdf"}, MenuColor::bytes(225, 29, 72),
         MenuColor::bytes(253, 164, 175)},
        {{"pdf-split", "pdf-ocr", "ocr"}, MenuColor::bytes(217, 119, 6), MenuColor::bytes(252, 211, 77)},
        {{"video-muted"}, MenuColor::bytes(220, 38, 38), MenuColor::bytes(248, 113, 113)},
    }};
    return rows;
}

} // namespace

std::string MenuEntry::symbol() const {
    if (!action) return "magnifyingglass";
    if (action->recipe.id == "image-tiff") return "square.stack.3d.up.fill";
    return QuickMenu::symbol(*action);
}

MenuKit::MenuColor MenuEntry::iconTint(bool dark, const MenuColor& accent) const {
    if (action) {
        const std::string& id = action->recipe.id;
        // The id table comes before the group test, so a listed recipe keeps its row's colour even
        // when its group is "압축".
        for (const TintRow& row : tintRows())
            if (std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end()) return dark ? row.dark : row.light;
        if (action->recipe.group == "압축")
            return dark ? MenuColor::bytes(196, 181, 253) : MenuColor::bytes(124, 58, 237);
    }
    // Reached by plain entries and by recipes that match neither an id row nor the group. Dark
    // mode mixes white into the accent.
    return dark ? accent.blended(0.35, MenuKit::menuWhite) : accent;
}

std::string MenuEntry::accessName() const {
    // The profile has to be tested first, because an action with a profile carries a recipe as
    // well and would otherwise be read out under the recipe's name.
    if (action && action->profile) return action->profile->name;
    if (action) return action->recipe.name;
    return label;
}

// Only the start of the detail counts: "품질 80" always shows, while "PNG 품질 80" on an action waits
// until the entry is hot.
bool MenuEntry::showsDetail(bool hot) const { return !action || detail.starts_with("품질") || hot; }

} // namespace KestCore
