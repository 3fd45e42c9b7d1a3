/*
 * Answers questions about rects and builds new ones from them, treating a negative size as the
 * same area drawn from the opposite corner. The four edge methods absorb the sign of the size, and
 * standardizing, union, inset and containment are built on them. A null rect is recognised by its
 * infinite origin alone and is handled before any arithmetic on edges.
 */
#include "KestCore/Platform/Base/Geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestCore {

double Vector::length() const { return std::hypot(dx, dy); }
double Point::length() const { return std::hypot(x, y); }

Rect Rect::null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
}

Rect Rect::spanning(Point a, Point b) {
    return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

Rect Rect::standardized() const {
    if (isNull()) return null();
    return Rect(minX(), minY(), width(), height());
}

// Null is sorted out first because its infinite origin would make the far edges infinite too. An
// empty rect that is not null still takes part with its position.
Rect Rect::united(const Rect& other) const {
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// The rect at p has no size but is not null, so it stretches the union. A p beyond the right or
// bottom ends up on that edge, which contains leaves out.
Rect Rect::united(Point p) const { return united(Rect(p, {})); }

// A width of 10 inset by 5 leaves a rect of width 0, empty but not null; inset by 6 it would be
// -2, which gives null.
Rect Rect::inset(double dx, double dy) const {
    if (isNull()) return null();
    double w = width() - 2 * dx;
    double h = height() - 2 * dy;
    if (w < 0 || h < 0) return null();
    return Rect(minX() + dx, minY() + dy, w, h);
}

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

// Sizes are compared as stored, so (10, 0, -4, 2) and (6, 0, 4, 2) differ although they cover the
// same area; standardize both to compare areas.
bool Rect::operator==(const Rect& other) const {
    if (isNull() || other.isNull()) return isNull() && other.isNull();
    return origin == other.origin && size == other.size;
}

} // namespace KestCore
