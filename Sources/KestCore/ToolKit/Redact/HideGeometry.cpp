/*
 * Turns a region given in fractions of the picture into whole pixels, with the cell and blur sizes
 * for hiding it; HideRenderer calls piece before it makes or places pixels, and skips a region
 * that yields none.
 */
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"

#include "KestCore/ToolKit/Crop/CropMath.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::HideGeometry {

// A picture 1600 long at strength 0.5 gets 1600 · 0.0345 = 55.2; at strength 0 the floor takes
// over below about 667.
double cellSize(double longSide, double strength) { return std::max(longSide * (strength * 0.045 + 0.012), 8.0); }

double blurSigma(double longSide, double strength) { return std::max(longSide * (strength * 0.025 + 0.008), 6.0); }

std::optional<Piece> piece(const HideRegion& region, int width, int height) {
    if (width < 1 || height < 1 || !std::isfinite(region.strength)) return std::nullopt;
    const Rect r = region.rect.standardized();
    if (!std::isfinite(r.minX()) || !std::isfinite(r.minY()) || !std::isfinite(r.maxX()) || !std::isfinite(r.maxY()))
        return std::nullopt;
    const double x0 = std::max(r.minX(), 0.0), y0 = std::max(r.minY(), 0.0);
    const double x1 = std::min(r.maxX(), 1.0), y1 = std::min(r.maxY(), 1.0);
    // A region wholly outside, or with no width or height, ends here.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::nullopt;
    const auto area = CropMath::pixelRect(Rect(x0 * width, y0 * height, (x1 - x0) * width, (y1 - y0) * height),
                                          width, height);
    if (!area) return std::nullopt;
    const double longSide = std::max(width, height);
    // Beyond 0…1 a strength only grows the work, never the hiding.
    const double strength = std::clamp(region.strength, 0.0, 1.0);
    Piece out;
    out.x = area->x;
    out.y = area->y;
    out.width = area->width;
    out.height = area->height;
    out.cell = cellSize(longSide, strength);
    out.sigma = blurSigma(longSide, strength);
    // An area at y 10 and 20 high has its anchor at y 30.
    out.anchor = Point{double(area->x), double(area->y + area->height)};
    return out;
}

} // namespace KestCore::HideGeometry
