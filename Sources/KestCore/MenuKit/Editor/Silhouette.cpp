/*
 * Builds the sample arrangement for a layout's icon and works out the scale and offset that centre
 * a box in a canvas.
 */
#include "KestCore/MenuKit/Editor/Silhouette.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Model/MenuLook.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit {

std::unique_ptr<MenuArrangement> silhouetteArrangement(CursorLayout layout) {
    constexpr std::size_t count = 7;
    const MenuLook look;
    const std::vector<double> weights(count, 1.0);
    return MenuArrangements::make(layout, weights, look.ringMetrics(layout, count), 1, std::nullopt, 0, std::nullopt);
}

std::optional<SilhouetteFit> silhouetteFit(const Rect& bounds, double w, double h) {
    // The negated comparisons also reject NaN, which a plain <= 0 would let through.
    if (bounds.isNull() || !(w > 0) || !(h > 0)) return std::nullopt;
    const double bw = bounds.width(), bh = bounds.height();
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh)) return std::nullopt;
    SilhouetteFit fit;
    // The tighter axis decides: a 200 × 100 box in a 50 × 50 canvas gives 0.93 × 0.25 = 0.2325.
    fit.scale = 0.93 * std::min(w / bw, h / bh);
    fit.offset = {w / 2 - bounds.midX() * fit.scale, h / 2 - bounds.midY() * fit.scale};
    return fit;
}

} // namespace KestCore::MenuKit
