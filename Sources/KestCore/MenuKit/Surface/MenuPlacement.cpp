#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit {

namespace {

// Room kept between the body and the screen's edge.
constexpr double edgeMargin = 8;

} // namespace

Rect bodyBounds(const MenuSurfaceState& state) {
    const auto& all = state.faces();
    const auto ring = state.ringMetrics();
    const auto layout = state.layout();
    const auto& look = state.look();
    std::optional<int> columns;
    if (layout == CursorLayout::grid && look.gridColumns) columns = static_cast<int>(*look.gridColumns);
    Rect box = Rect::null();
    for (const auto* list : {&all.front, &all.back}) {
        if (list == &all.back && list->empty()) continue;
        const std::vector<double> weights(list->size(), 1.0);
        const auto arrangement =
            MenuArrangements::make(layout, weights, ring, look.tileScale, std::nullopt, 0, columns);
        box = box.united(arrangement->bounds());
    }
    return box.inset(-ring.popOut, -ring.popOut);
}

MenuPlacement placeMenu(const Rect& body, const Rect& envelope, Point pointer, const std::optional<Rect>& visible) {
    double dx = 0, dy = 0;
    if (visible && !body.isNull()) {
        const Rect b = body.inset(-edgeMargin, -edgeMargin);
        const Rect r(pointer.x + b.minX(), pointer.y + b.minY(), b.width(), b.height());
        const Rect& v = *visible;
        // The later test wins when the body is larger than the screen: right, then top.
        if (r.minX() < v.minX()) dx = v.minX() - r.minX();
        if (r.maxX() > v.maxX()) dx = v.maxX() - r.maxX();
        if (r.maxY() > v.maxY()) dy = v.maxY() - r.maxY();
        if (r.minY() < v.minY()) dy = v.minY() - r.minY();
    }
    const Rect e = envelope.isNull() ? Rect(0, 0, 0, 0) : envelope;
    const Rect frame(std::round(pointer.x + dx + e.minX()), std::round(pointer.y + dy + e.minY()), std::ceil(e.width()),
                     std::ceil(e.height()));
    return {frame, {pointer.x + dx - frame.minX(), pointer.y + dy - frame.minY()}, {dx, dy}};
}

Rect clearOfTrayPanel(const Rect& visible, const Rect& trayIcon) {
    const Rect& v = visible;
    const Rect& i = trayIcon;
    if (i.isNull() || i.maxX() <= v.minX() || i.minX() >= v.maxX() || i.maxY() <= v.minY() || i.minY() >= v.maxY())
        return v;
    // A panel is a strip: its icons lie within a small share of the screen from its edge.
    constexpr double panelShare = 0.15;
    const double top = i.maxY() - v.minY(), bottom = v.maxY() - i.minY();
    const double left = i.maxX() - v.minX(), right = v.maxX() - i.minX();
    const bool topFar = top > v.height() * panelShare, bottomFar = bottom > v.height() * panelShare;
    const bool leftFar = left > v.width() * panelShare, rightFar = right > v.width() * panelShare;
    // An icon against two edges sits in a corner, where a short panel along one edge looks
    // like one along the other: both strips are kept clear.
    bool cutTop = !topFar && i.minY() - v.minY() < i.height(),
         cutBottom = !bottomFar && v.maxY() - i.maxY() < i.height();
    bool cutLeft = !leftFar && i.minX() - v.minX() < i.width(), cutRight = !rightFar && v.maxX() - i.maxX() < i.width();
    if (!cutTop && !cutBottom && !cutLeft && !cutRight) {
        const double nearest = std::min({top, bottom, left, right});
        cutTop = nearest == top && !topFar;
        cutBottom = !cutTop && nearest == bottom && !bottomFar;
        cutLeft = !cutTop && !cutBottom && nearest == left && !leftFar;
        cutRight = !cutTop && !cutBottom && !cutLeft && nearest == right && !rightFar;
    }
    double minX = v.minX(), minY = v.minY(), maxX = v.maxX(), maxY = v.maxY();
    if (cutTop) minY = i.maxY();
    else if (cutBottom) maxY = i.minY();
    if (cutLeft) minX = i.maxX();
    else if (cutRight) maxX = i.minX();
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

} // namespace KestCore::MenuKit
