#include "KestCore/MenuKit/Model/MenuPaneStyle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace KestCore::MenuKit::MenuLight {

Table rim(bool dark, double emphasis) {
    // A value that is no number gives the base table rather than a table of no numbers.
    const double e = std::isnan(emphasis) ? 0 : std::clamp(emphasis, 0.0, 1.0);
    const Table& base = dark ? rimDark : rimLight;
    const Table& hot = dark ? rimDarkHot : rimLightHot;
    Table out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {base[i].location, 1, base[i].alpha + (hot[i].alpha - base[i].alpha) * e};
    return out;
}

std::array<MenuDropShadow, 2> shadows(bool dark) {
    if (dark) return {{{13, 10, 0.36}, {2.5, 1.5, 0.3}}};
    return {{{12, 9, 0.17}, {2, 1, 0.13}}};
}

} // namespace KestCore::MenuKit::MenuLight
