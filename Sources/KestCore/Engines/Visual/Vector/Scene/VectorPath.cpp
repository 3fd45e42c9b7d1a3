/*
 * Builds outlines as two parallel lists, element kinds and their points, and supplies the affine
 * maps that move them. Rectangles, ellipses, rounded corners and arcs are all reduced to the basic
 * move, line, cubic and close calls. Those calls also keep the current point and the subpath's
 * start, which close and addUnitArc depend on. A kind must be pushed with exactly pointCount(kind)
 * points, or forEach would hand out the wrong ones from there on.
 */
#include "KestCore/Engines/Visual/Vector/Scene/VectorPath.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestCore {

namespace {

// A quarter circle's control distance, the one curves of ellipses use.
constexpr double kappa = 0.5522847498;
constexpr double halfPi = 1.5707963267948966;

} // namespace

// The order matters: scaling(2, 2).after(translation(3, 0)) has tx = 3 · 2 = 6, so x = 1 goes to 4
// and then 8.
Affine Affine::after(const Affine& f) const {
    return {f.a * a + f.b * c, f.a * b + f.b * d,        f.c * a + f.d * c,
            f.c * b + f.d * d, f.tx * a + f.ty * c + tx, f.tx * b + f.ty * d + ty};
}

Affine Affine::rotation(double radians) {
    const double cs = std::cos(radians), sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

void VectorPath::moveTo(Point p) {
    kinds_.push_back(Kind::move);
    points_.push_back(p);
    current_ = start_ = p;
}

void VectorPath::lineTo(Point p) {
    kinds_.push_back(Kind::line);
    points_.push_back(p);
    current_ = p;
}

void VectorPath::quadTo(Point control, Point p) {
    kinds_.push_back(Kind::quad);
    points_.push_back(control);
    points_.push_back(p);
    current_ = p;
}

void VectorPath::cubicTo(Point c1, Point c2, Point p) {
    kinds_.push_back(Kind::cubic);
    points_.push_back(c1);
    points_.push_back(c2);
    points_.push_back(p);
    current_ = p;
}

// Adds no point. The current point returns to the subpath's start, and an empty path stays empty.
void VectorPath::close() {
    if (kinds_.empty()) return;
    kinds_.push_back(Kind::close);
    current_ = start_;
}

void VectorPath::addRect(const Rect& r) {
    moveTo({r.origin.x, r.origin.y});
    lineTo({r.origin.x + r.size.width, r.origin.y});
    lineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
    lineTo({r.origin.x, r.origin.y + r.size.height});
    close();
}

// Four quarter curves from the point at greatest x, heading towards greater y.
void VectorPath::addEllipse(const Rect& r) {
    const double rx = r.size.width / 2, ry = r.size.height / 2;
    const double cx = r.origin.x + rx, cy = r.origin.y + ry;
    const double kx = rx * kappa, ky = ry * kappa;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

// The radii are used as given, so the caller keeps them within half of each side.
void VectorPath::addRoundedRect(const Rect& r, double rx, double ry) {
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = r.origin.x + r.size.width, y1 = r.origin.y + r.size.height;
    const double kx = rx * kappa, ky = ry * kappa;
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    cubicTo({x1 - rx + kx, y0}, {x1, y0 + ry - ky}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    cubicTo({x1, y1 - ry + ky}, {x1 - rx + kx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    cubicTo({x0 + rx - kx, y1}, {x0, y1 - ry + ky}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    cubicTo({x0, y0 + ry - ky}, {x0 + rx - kx, y0}, {x0 + rx, y0});
    close();
}

void VectorPath::addUnitArc(double start, double sweep, const Affine& map) {
    const Point first = map.apply({std::cos(start), std::sin(start)});
    // After a close the arc needs a subpath of its own.
    if (kinds_.empty() || kinds_.back() == Kind::close) moveTo(first);
    // A line to where the path already stands would only repeat a point.
    else if (std::hypot(first.x - current_.x, first.y - current_.y) >
             1e-9 * std::max({1.0, std::abs(first.x), std::abs(first.y)}))
        lineTo(first);
    // Leaves before the cast to int below, which is undefined for NaN or infinity.
    if (!std::isfinite(sweep) || sweep == 0) return;
    // The 1e-9 stops rounding from adding a piece: a half turn gives 2, while 3.2 radians (2.04
    // quarters) gives 3.
    const int pieces = std::clamp(static_cast<int>(std::ceil(std::abs(sweep) / halfPi - 1e-9)), 1, 64);
    const double step = sweep / pieces;
    // For a quarter turn this is 0.5523, the same as kappa. It takes the sign of step, so negative
    // sweeps need no separate case.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double angle = start;
    for (int i = 0; i < pieces; ++i) {
        const double a0 = angle, a1 = angle + step;
        const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        // Mapping the control points maps the whole curve, since affine maps preserve Bézier
        // curves.
        cubicTo(map.apply({c0 - k * s0, s0 + k * c0}), map.apply({c1 + k * s1, s1 - k * c1}), map.apply({c1, s1}));
        angle = a1;
    }
}

void VectorPath::transform(const Affine& map) {
    for (auto& p : points_) p = map.apply(p);
    // Without these two, a later arc or close would go on from the unmapped place.
    current_ = map.apply(current_);
    start_ = map.apply(start_);
}

Rect VectorPath::bounds() const {
    if (points_.empty()) return {};
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (const auto& p : points_) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace KestCore
