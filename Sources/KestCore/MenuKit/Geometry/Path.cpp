/*
 * Records an outline as a list of elements and answers questions about it. The drawing calls
 * reduce to moves, lines, closes and appendArc, and they share the current point and the subpath
 * start, so their order matters. boundingBox works on the exact arcs, while contains runs on the
 * polylines that flattened produces.
 */
#include "KestCore/MenuKit/Geometry/Path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

Point arcPoint(const Path::Element& e, double t) {
    return {e.center.x + e.radiusX * std::cos(t), e.center.y + e.radiusY * std::sin(t)};
}

Path::Element plain(Path::Kind kind, Point p) {
    Path::Element e;
    e.kind = kind;
    e.point = p;
    return e;
}

Vector unit(Vector v) {
    double n = v.length();
    // A zero vector stays zero instead of dividing by its length.
    return n > 0 ? Vector{v.dx / n, v.dy / n} : Vector{};
}

} // namespace

void Path::moveTo(Point p) {
    elements_.push_back(plain(Kind::move, p));
    current_ = p;
    subpathStart_ = p;
}

void Path::lineTo(Point p) {
    if (!current_) return moveTo(p);
    elements_.push_back(plain(Kind::line, p));
    current_ = p;
}

void Path::appendArc(Point center, double rx, double ry, double start, double sweep) {
    Element e = plain(Kind::arc, {});
    e.center = center;
    e.radiusX = rx;
    e.radiusY = ry;
    e.startAngle = start;
    e.sweep = sweep;
    Point from = arcPoint(e, start);
    // An arc always starts at the current point: a missing one is set by a move, and a real
    // distance is bridged by a line. The tolerance keeps rounding errors from adding tiny lines.
    if (!current_) moveTo(from);
    else if ((from - *current_).length() > 1e-9) lineTo(from);
    e.point = arcPoint(e, start + sweep);
    elements_.push_back(e);
    current_ = e.point;
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool decreasing) {
    double d = endAngle - startAngle;
    if (!decreasing) {
        // From 3 to 1 the difference is −2, which becomes 2π − 2 ≈ 4.28 through growing angles.
        // Equal angles give an empty arc, not a circle. The decreasing branch mirrors this.
        if (d >= twoPi) d = twoPi;
        else if (d < 0) d = std::fmod(d, twoPi) + twoPi;
    } else {
        if (d <= -twoPi) d = -twoPi;
        else if (d > 0) d = std::fmod(d, twoPi) - twoPi;
    }
    appendArc(center, radius, radius, startAngle, d);
}

void Path::addTangentArc(Point t1, Point t2, double radius) {
    if (!current_) return moveTo(t1);
    Vector back = *current_ - t1;
    Vector ahead = t2 - t1;
    Vector u1 = unit(back);
    Vector u2 = unit(ahead);
    double cross = u1.dx * u2.dy - u1.dy * u2.dx;
    // cross is the sine of the angle between the two directions; near zero they are parallel, and
    // the divisions below would blow up.
    if (radius <= 0 || back.length() == 0 || ahead.length() == 0 || std::fabs(cross) < 1e-12) return lineTo(t1);

    double between = std::acos(std::clamp(u1.dx * u2.dx + u1.dy * u2.dy, -1.0, 1.0));
    // For a right angle tan(π/4) is 1, so the tangent points lie one radius from t1 and the centre
    // about 1.41 radii away. Nothing limits this distance to the lengths of the two lines, so
    // callers choose a radius that fits.
    double along = radius / std::tan(between / 2);
    Point tangent1 = t1 + u1 * along;
    Point tangent2 = t1 + u2 * along;
    Point center = t1 + unit(u1 + u2) * (radius / std::sin(between / 2));
    double a0 = std::atan2(tangent1.y - center.y, tangent1.x - center.x);
    double a1 = std::atan2(tangent2.y - center.y, tangent2.x - center.x);
    double sweep = std::remainder(a1 - a0, twoPi); // always the short way, under half a turn
    lineTo(tangent1);
    appendArc(center, radius, radius, a0, sweep);
}

void Path::addEllipse(const Rect& rect) {
    Rect r = rect.standardized();
    if (r.isNull()) return;
    Point center{r.midX(), r.midY()};
    // This is also the arc's start, so appendArc adds no joining line.
    moveTo({r.maxX(), center.y});
    appendArc(center, r.width() / 2, r.height() / 2, 0, twoPi);
    close();
}

void Path::addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight) {
    Rect r = rect.standardized();
    if (r.isNull()) return;
    double cw = std::max(cornerWidth, 0.0);
    double ch = std::max(cornerHeight, 0.0);
    if (cw == 0 || ch == 0) {
        // Runs in the same direction as the rounded version, so winding does not depend on the
        // corner size.
        moveTo({r.maxX(), r.minY()});
        lineTo({r.maxX(), r.maxY()});
        lineTo({r.minX(), r.maxY()});
        lineTo({r.minX(), r.minY()});
        close();
        return;
    }
    constexpr double quarter = std::numbers::pi / 2;
    // The straight edges are not drawn explicitly: appendArc lines to the start of each corner,
    // and close supplies the last piece.
    moveTo({r.maxX(), r.midY()});
    appendArc({r.maxX() - cw, r.maxY() - ch}, cw, ch, 0, quarter);
    appendArc({r.minX() + cw, r.maxY() - ch}, cw, ch, quarter, quarter);
    appendArc({r.minX() + cw, r.minY() + ch}, cw, ch, 2 * quarter, quarter);
    appendArc({r.maxX() - cw, r.minY() + ch}, cw, ch, 3 * quarter, quarter);
    close();
}

void Path::close() {
    if (!current_ || !subpathStart_) return;
    elements_.push_back(plain(Kind::close, *subpathStart_));
    // Later drawing goes on from the subpath's start, which flattened reproduces through reopenAt.
    current_ = subpathStart_;
}

Rect Path::boundingBox() const {
    Rect box = Rect::null();
    for (const Element& e : elements_) {
        box = box.united(e.point);
        if (e.kind != Kind::arc) continue;
        box = box.united(arcPoint(e, e.startAngle));
        // A decreasing arc has a negative sweep, so the ends are sorted first. For angles 3 to 5
        // the loop visits π and 3π/2, adding the leftmost and the topmost point.
        double lo = std::min(e.startAngle, e.startAngle + e.sweep);
        double hi = std::max(e.startAngle, e.startAngle + e.sweep);
        // Each multiple of a quarter turn inside the sweep is an extreme of x or y.
        for (double k = std::ceil(lo / (std::numbers::pi / 2)); k * (std::numbers::pi / 2) <= hi; k += 1)
            box = box.united(arcPoint(e, k * (std::numbers::pi / 2)));
    }
    return box;
}

std::vector<std::vector<Point>> Path::flattened(double tolerance) const {
    std::vector<std::vector<Point>> polys;
    // Drawing on after a close starts a new subpath where the closed one began.
    std::optional<Point> reopenAt;
    // Makes sure there is a polyline to append to: a new one from the closed subpath's start, or a
    // first one at the given point. Otherwise the last one goes on.
    auto open = [&](Point at) {
        if (reopenAt) polys.push_back({*reopenAt});
        else if (polys.empty()) polys.push_back({at});
        reopenAt.reset();
    };
    for (const Element& e : elements_) {
        switch (e.kind) {
        case Kind::move:
            polys.push_back({e.point});
            reopenAt.reset();
            break;
        case Kind::line:
            open(e.point);
            polys.back().push_back(e.point);
            break;
        // Adds no point, since contains joins the last point to the first itself; a new polyline
        // begins only if drawing goes on.
        case Kind::close: reopenAt = e.point; break;
        case Kind::arc: {
            open(arcPoint(e, e.startAngle));
            double r = std::max(e.radiusX, e.radiusY);
            // The chord of angle a strays r·(1 − cos(a/2)) from its arc.
            double step = r > tolerance ? 2 * std::acos(1 - tolerance / r) : std::numbers::pi / 2;
            // At radius 100 and tolerance 0.05 the step is about 0.063, so a full circle takes 100
            // chords. The minimum of 1 keeps an empty sweep from giving none.
            int n = std::max(1, static_cast<int>(std::ceil(std::fabs(e.sweep) / step)));
            for (int i = 1; i < n; ++i) polys.back().push_back(arcPoint(e, e.startAngle + e.sweep * i / n));
            // The stored end is used as it is, so the next element joins without a rounding gap.
            polys.back().push_back(e.point);
            break;
        }
        }
    }
    return polys;
}

bool Path::contains(Point p) const {
    int winding = 0;
    // The path is flattened anew on every call, which counts when many points are tested.
    for (const auto& poly : flattened(0.05)) {
        for (size_t i = 0, n = poly.size(); i < n; ++i) {
            Point a = poly[i];
            Point b = poly[(i + 1) % n];
            // Positive when p lies on one side of the edge a → b, negative on the other, zero on
            // its line.
            double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
            // Each edge includes its lower y and excludes its higher one, so a vertex level with p
            // is not counted twice and horizontal edges never count.
            if (a.y <= p.y) {
                if (b.y > p.y && side > 0) ++winding;
            } else if (b.y <= p.y && side < 0) {
                --winding;
            }
        }
    }
    // In a whole annulus from wedge the outer circle adds 1 and the reversed inner one takes 1
    // away, so the hole sums to 0 and is outside.
    return winding != 0;
}

} // namespace KestCore::MenuKit
