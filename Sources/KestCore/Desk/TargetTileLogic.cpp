/*
 * Computes a drop tile's outline, tests points against it and keeps the hover state of a file
 * drag. over_ turns true on the first accepted hover and false in clear, so the callbacks and the
 * dwell timer start on a change of state and not on each move. A tile with dwell set shows that it
 * noticed the drag but takes no drop.
 */
#include "KestCore/Desk/TargetTileLogic.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

TileOutline TileOutline::of(bool island, bool hexagon, double width, double height) {
    TileOutline outline;
    outline.left = 1;
    outline.top = 1;
    // A tile narrower than 2 would get a negative width; it becomes 0 instead, and contains then
    // rejects every point.
    outline.width = std::max(width - 2, 0.0);
    outline.height = std::max(height - 2, 0.0);
    const double h = outline.height;
    if (island) {
        outline.kind = Kind::island;
        // Half the height caps the radius: a tile 24 high has h = 22, so its radius is 11 and not
        // 15.
        outline.radius = std::min(15.0, h / 2);
    } else if (hexagon) {
        outline.kind = Kind::hexagon;
    } else {
        outline.kind = Kind::rounded;
        outline.radius = std::min(11.0, h / 2);
    }
    return outline;
}

std::vector<TilePoint> TileOutline::hexagonPoints() const {
    const double minX = left, maxX = left + width, midX = left + width / 2;
    const double minY = top, maxY = top + height, cut = 0.24 * height;
    return {{midX, minY}, {maxX, minY + cut}, {maxX, maxY - cut}, {midX, maxY}, {minX, maxY - cut}, {minX, minY + cut}};
}

bool TileOutline::contains(TilePoint p) const {
    const double right = left + width, bottom = top + height;
    // Written as a negated "inside" test so that a NaN coordinate, which fails every comparison,
    // is rejected too.
    if (!(p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) || width <= 0 || height <= 0) return false;
    if (kind == Kind::hexagon) {
        // Convex and clockwise on screen (y down): inside is never left of an edge.
        const auto points = hexagonPoints();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TilePoint a = points[i], b = points[(i + 1) % points.size()];
            // The cross product is negative when p lies left of the edge a to b. Zero means on the
            // edge, which counts as inside.
            if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
        }
        return true;
    }
    // Rounded corners: outside the quarter circle of the corner the point lies in.
    const double r = std::min({radius, width / 2, height / 2});
    // Clamping finds the nearest point of the inner rectangle. With left = top = 1 and r = 11 in a
    // large tile, (2, 2) clamps to (12, 12), about 14.1 away, so it is outside.
    const double cx = std::clamp(p.x, left + r, right - r);
    const double cy = std::clamp(p.y, top + r, bottom - r);
    return std::hypot(p.x - cx, p.y - cy) <= r;
}

TargetTileLogic::TargetTileLogic(std::unique_ptr<DwellTimer> timer) : timer_(std::move(timer)) {}

TargetTileLogic::~TargetTileLogic() {
    if (timer_) timer_->stop();
}

TargetTileLogic::Operation TargetTileLogic::hover(TilePoint point, double width, double height, const Files& files) {
    if (!outline(width, height).contains(point) || !validate(files)) {
        clear();
        return Operation::none;
    }
    if (!over_) {
        over_ = true;
        if (targeting) targeting(true);
        if (changed) changed();
        if (dwell && timer_)
            timer_->start(dwellDelay, [this] {
                // The shot is spent; what dwell does may clear or reconfigure the tile.
                if (auto action = dwell) action();
            });
    }
    return dwell ? Operation::generic : Operation::copy;
}

bool TargetTileLogic::drop(TilePoint point, double width, double height, const Files& files) {
    // validate runs last, and just for a point inside the outline. execute then runs before clear,
    // so over() can still be true during it.
    const bool taken = !dwell && outline(width, height).contains(point) && validate(files);
    if (taken) execute(files);
    clear();
    return taken;
}

void TargetTileLogic::clear() {
    // The timer stops before the over_ check, so a pending shot is cancelled even when no hover is
    // recorded.
    if (timer_) timer_->stop();
    if (!over_) return;
    over_ = false;
    if (targeting) targeting(false);
    if (changed) changed();
}

bool TargetTileLogic::press() {
    if (!clicked) return false;
    // The copy keeps the function alive if the action itself replaces or empties clicked.
    auto action = clicked;
    action();
    return true;
}

} // namespace KestCore
