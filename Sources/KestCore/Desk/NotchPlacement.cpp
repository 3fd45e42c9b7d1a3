#include "KestCore/Desk/NotchPlacement.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

// Overlap with area: rects that only share an edge do not intersect.
bool intersects(const Rect& a, const Rect& b) {
    if (a.isNull() || b.isNull()) return false;
    return std::max(a.minX(), b.minX()) < std::min(a.maxX(), b.maxX()) &&
           std::max(a.minY(), b.minY()) < std::min(a.maxY(), b.maxY());
}

} // namespace

NotchPlacement NotchPlacement::of(const Screen& screen) {
    NotchPlacement placement{std::nullopt, screen.visibleFrame, screen.frame};
    const Rect& frame = screen.frame;
    double inset = screen.topInset;
    if (!(inset > 0) || !screen.auxiliaryTopLeft || !screen.auxiliaryTopRight) return placement;
    const Rect& left = *screen.auxiliaryTopLeft;
    const Rect& right = *screen.auxiliaryTopRight;
    // The strip at the top of the screen that the top inset covers.
    Rect band{frame.minX(), frame.minY(), frame.width(), inset};
    bool notched = intersects(left, band) && intersects(right, band) && left.maxX() > frame.minX() &&
                   right.minX() < frame.maxX() && left.maxX() < right.minX();
    if (!notched) return placement;
    double height = std::max(inset, std::min(left.height(), right.height()));
    placement.notch = Rect{left.maxX(), frame.minY(), right.minX() - left.maxX(), height};
    return placement;
}

Rect NotchPlacement::anchoredRect(double width, double height) const {
    // Clamped with max before min, so a band narrower than the panel keeps its left edge.
    const auto place = [](double x0, double low, double high) { return std::floor(std::min(std::max(x0, low), high)); };
    if (!notch) {
        double w = std::min(std::max(visibleFrame.width() - 12, 1.0), width);
        double x = place(screenFrame.midX() - w / 2, visibleFrame.minX(), visibleFrame.maxX() - w);
        return Rect{x, screenFrame.minY() + 5, w, height};
    }
    double w = std::min(std::max(screenFrame.width(), 1.0), width);
    double x = place(notch->midX() - w / 2, screenFrame.minX(), screenFrame.maxX() - w);
    return Rect{x, screenFrame.minY(), w, height};
}

} // namespace KestCore
