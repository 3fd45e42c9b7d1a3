#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"

#include <cstdint>
#include <vector>

namespace KestCore {

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Maps first by `first`, then by this one.
    Affine after(const Affine& first) const;
    double determinant() const { return a * d - b * c; }
    bool operator==(const Affine&) const = default;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    static Affine rotation(double radians);
};

// An outline of subpaths. Quadratic curves stay quadratic; rectangles are a
// move, three lines and a close; ellipses, rounded corners and arcs are cubic
// curves of at most a quarter turn each.
class VectorPath {
public:
    enum class Kind : std::uint8_t { move, line, quad, cubic, close };
    struct Element {
        Kind kind;
        const Point* points; // 1 (move, line), 2 (quad), 3 (cubic) or 0 (close)
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point p);
    void cubicTo(Point c1, Point c2, Point p);
    void close();

    void addRect(const Rect& rect);
    void addEllipse(const Rect& rect);
    void addRoundedRect(const Rect& rect, double rx, double ry);
    // The arc of the unit circle from `start` to `start + sweep` (radians),
    // mapped by `map`; joins the current subpath with a line, or starts one.
    void addUnitArc(double start, double sweep, const Affine& map);

    bool empty() const { return kinds_.empty(); }
    std::size_t size() const { return kinds_.size(); }
    // The end of the last element; the origin for an empty path.
    Point current() const { return current_; }
    // Every point mapped, control points included.
    void transform(const Affine& map);
    // The box of every point, control points included.
    Rect bounds() const;

    template <typename Visit> void forEach(Visit visit) const {
        std::size_t at = 0;
        for (Kind kind : kinds_) {
            visit(Element{kind, points_.data() + at});
            at += pointCount(kind);
        }
    }

    static std::size_t pointCount(Kind kind) {
        switch (kind) {
        case Kind::move:
        case Kind::line: return 1;
        case Kind::quad: return 2;
        case Kind::cubic: return 3;
        case Kind::close: return 0;
        }
        return 0;
    }

private:
    std::vector<Kind> kinds_;
    std::vector<Point> points_;
    Point current_;
    Point start_;
};

} // namespace KestCore
