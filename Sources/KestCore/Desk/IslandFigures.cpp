/*
 * Computes sizes, symbols, labels and colours for the island's tiles and its progress pill. Tile
 * looks follow from the tile size, the offered action or the recipe id; pill values follow from an
 * IslandActivity. The functions share no changing state, so calls may come in any order.
 */
#include "KestCore/Desk/IslandFigures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace KestCore::IslandFigures {

double tileCornerRadius(double size) { return size >= 54 ? 15 : 14; }

double tileSymbolSize(double size) { return size >= 54 ? 17 : 16; }

std::string tileSymbol(const DropAction& action) {
    if (action.recipe.id == "image-tiff") return "square.stack.3d.up.fill";
    return QuickMenu::symbol(action);
}

std::string tileLabel(const DropAction& action) {
    return action.profile ? action.profile->name : QuickMenu::label(action.recipe);
}

Colour iconColor(std::string_view recipeID) {
    struct Row {
        std::initializer_list<std::string_view> ids;
        Colour colour;
    };
    static const std::array<Row, 6> rows{{
        {{"image-tiff", "photos-pdf", "pdf-merge"}, {0.29, 0.871, 0.502}},
        {{"webp", "pdf-repack", "video-hevc", "svgz", "woff2", "video-av1", "mp3-small"}, {0.647, 0.706, 0.988}},
        {{"resize", "video-1080", "video-720"}, {0.49, 0.827, 0.988}},
        {{"image-pdf", "office-pdf-batch", "rhwp-export-pdf"}, {0.992, 0.643, 0.686}},
        {{"pdf-split", "pdf-ocr", "ocr"}, {0.988, 0.827, 0.302}},
        {{"video-muted"}, {0.973, 0.443, 0.443}},
    }};
    // The first row holding the id wins; an id in no row gets the near-white colour below.
    for (const Row& row : rows)
        if (std::find(row.ids.begin(), row.ids.end(), recipeID) != row.ids.end()) return row.colour;
    return {0.973, 0.98, 0.988};
}

double ringProgress(const IslandActivity& activity) {
    // A finished job without a warning fills the ring whatever its progress says. One that ended
    // with a warning keeps its own share, so 0.6 stays 0.6.
    if (activity.finished && !activity.warning) return 1;
    // NaN from a broken fraction shows as a started ring, not an empty or full one.
    const double p = std::isnan(activity.progress) ? 0 : activity.progress;
    // Limits the share to 0.04…1: 0.01 is drawn as 0.04 and 1.7 as 1.
    return std::max(std::min(p, 1.0), 0.04);
}

int badgePercent(const IslandActivity& activity) {
    const double p = std::isnan(activity.progress) ? 0 : activity.progress;
    // Returning here also keeps an infinite progress away from the cast to int, which would be
    // undefined. Below 1, rounding can still reach 100, as 0.996 does.
    if (p >= 1) return 100;
    return static_cast<int>(std::round(std::max(p, 0.04) * 100));
}

Colour pillTint(bool warning) { return warning ? Colour{1, 0.624, 0.18} : Colour{0.133, 0.827, 0.431}; }

RingGradient ringGradient(bool warning) {
    if (warning) return {{1, 0.68, 0.22}, {1, 0.42, 0.18}};
    return {{0.29, 0.922, 0.565}, {0.086, 0.745, 0.369}};
}

} // namespace KestCore::IslandFigures
