#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"

#include <optional>
#include <vector>

namespace KestCore::MenuKit {

// An outline of straight lines and axis-aligned elliptical arcs, kept exactly (no curves
// are approximated until someone asks for a flattened copy). Angles are those of the
// plane: 0 along +x, growing toward +y (clockwise on screen, since y grows downward).
// Every subpath counts as closed for containment; the fill rule is non-zero winding.
class Path {
public:
    enum class Kind { move, line, arc, close };

    struct Element {
        Kind kind = Kind::move;
        // Where the element ends (for close: the start of its subpath).
        Point point;
        // Arc only: the point at angle t is center + (radiusX·cos t, radiusY·sin t);
        // the arc runs from startAngle through startAngle + sweep.
        Point center;
        double radiusX = 0;
        double radiusY = 0;
        double startAngle = 0;
        double sweep = 0;

        bool operator==(const Element&) const = default;
    };

    void moveTo(Point p);
    // Without a current point this starts a subpath at p.
    void lineTo(Point p);
    // A circular arc from startAngle to endAngle, through growing angles unless `decreasing`.
    // Lines to its start when there is a current point, else moves there. An angle
    // difference of a whole turn or more gives the whole circle.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool decreasing);
    // The arc of `radius` that turns from the line (current point → t1) into the line
    // (t1 → t2), joined by a straight line from the current point to its first tangent
    // point. Collinear points, a zero radius or coincident points give a line to t1.
    void addTangentArc(Point t1, Point t2, double radius);
    // A closed ellipse inscribed in the rect, starting at its right-hand middle.
    void addEllipse(const Rect& rect);
    // A closed rounded rect; the corner sizes are taken as given (callers clamp them).
    void addRoundedRect(const Rect& rect, double cornerWidth, double cornerHeight);
    void close();

    bool isEmpty() const { return elements_.empty(); }
    const std::vector<Element>& elements() const { return elements_; }
    std::optional<Point> currentPoint() const { return current_; }

    // The box of the outline itself (arc extremes included, nothing outside the curve);
    // Rect::null() for an empty path.
    Rect boundingBox() const;

    // Each subpath as a polyline whose distance from the true curve stays under tolerance.
    std::vector<std::vector<Point>> flattened(double tolerance = 0.05) const;

    // Non-zero winding test on a copy flattened to 0.05.
    bool contains(Point p) const;

    bool operator==(const Path&) const = default;

private:
    void appendArc(Point center, double rx, double ry, double start, double sweep);

    std::vector<Element> elements_;
    std::optional<Point> current_;
    std::optional<Point> subpathStart_;
};

} // namespace KestCore::MenuKit
