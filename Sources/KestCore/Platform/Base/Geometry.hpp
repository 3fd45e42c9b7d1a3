#pragma once

// Plain values of the plane (menus, tool windows, gestures, drawings): points in
// logical pixels or points, y growing downward.
// Rect follows the usual desktop-graphics rules: a null rect (nothing at all) is the
// identity of union, insetting past the middle gives null, and contains is half-open.

namespace KestCore {

struct Vector {
    double dx = 0;
    double dy = 0;

    double length() const;
    bool operator==(const Vector&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;

    // Distance from the origin.
    double length() const;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

inline Point operator+(Point p, Vector v) { return {p.x + v.dx, p.y + v.dy}; }
inline Point operator-(Point p, Vector v) { return {p.x - v.dx, p.y - v.dy}; }
inline Vector operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Vector operator+(Vector a, Vector b) { return {a.dx + b.dx, a.dy + b.dy}; }
inline Vector operator*(Vector v, double k) { return {v.dx * k, v.dy * k}; }
inline Point midpoint(Point a, Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point origin, Size size) : origin(origin), size(size) {}
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

    // The rect that stands for "nothing": an infinite origin and no size.
    static Rect null();
    // The smallest rect holding both corners.
    static Rect spanning(Point a, Point b);

    bool isNull() const;
    // Null, or without area.
    bool isEmpty() const;

    // Edges of the standardized rect (negative sizes flipped).
    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const;
    double height() const;

    Rect standardized() const;
    Rect united(const Rect& other) const;
    Rect united(Point p) const;
    // Moves each edge inward (outward for negative amounts); null once nothing is left.
    Rect inset(double dx, double dy) const;
    // Left and top edges belong to the rect, right and bottom ones do not.
    bool contains(Point p) const;

    // Exact comparison; every null rect equals every other one.
    bool operator==(const Rect& other) const;
};

} // namespace KestCore
