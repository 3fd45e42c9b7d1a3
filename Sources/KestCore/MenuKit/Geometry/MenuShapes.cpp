/*
 * Builds the outlines of menu items as paths around a centre at the origin. The wedge is the
 * involved one: it turns the gap into angles, limits the corner radius to what the shape can hold,
 * then walks up one side, along the outer edge, down the other side and back along the inner edge.
 * The other builders are short wrappers over Path calls.
 */
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit::MenuPaths {

namespace {

constexpr Point centre{0, 0};

void arcAroundCentre(Path& path, double radius, double from, double to, bool decreasing) {
    path.addArc(centre, radius, MenuAngle::cg(from), MenuAngle::cg(to), decreasing);
}

// Half the gap turned into an angle at one radius; a radius inside the half gap loses a quarter turn.
double insetAt(double radius, double halfGap) {
    // A side shifted by halfGap meets the circle where sin(angle) = halfGap / radius. With a half
    // gap of 5 that is about 0.050 at radius 100 but 0.125 at radius 40; the larger inner angle
    // keeps the sides parallel.
    return radius > halfGap ? std::asin(std::min(halfGap / radius, 1.0)) : std::numbers::pi / 2;
}

Vector forward(double a) { return {std::cos(a), std::sin(a)}; }

} // namespace

Path wedge(double ri, double ro, double s, double w, double g, double c) {
    Path path;
    if (!(ri < ro) || !(w > 0.0001)) return path;

    if (w >= MenuAngle::full - 0.0001) {
        // The hole runs the other way, so it stays a hole under either fill rule.
        path.addArc(centre, ro, 0, MenuAngle::full, false);
        path.close();
        path.moveTo({ri, 0});
        path.addArc(centre, ri, MenuAngle::full, 0, true);
        path.close();
        return path;
    }

    double h = g / 2;
    double outerInset = insetAt(ro, h);
    double innerInset = insetAt(ri, h);
    double a0 = s + outerInset;
    double a1 = s + w - outerInset;
    if (a0 + 0.002 >= a1) return path;

    double i0 = s + innerInset;
    double i1 = s + w - innerInset;
    // The gaps have used up the inner edge, so both inner corners meet in one point on the middle
    // ray.
    if (!(i1 > i0)) i0 = i1 = s + w / 2;

    // The radius shrinks to fit the thickness, then the outer edge, then the inner one. Dividing
    // by more than 2 leaves a piece of each edge between its two roundings.
    double k1 = std::min((ro - ri) / 2.4, c);
    double k2 = std::min(ro * (a1 - a0) / 2.4, k1);
    double q = i0 < i1 ? ri * (i1 - i0) / 2.2 : (ro - ri) / 4;
    double k3 = std::min(q, k2);
    // Written so that a negative or NaN radius becomes 0.
    double r = k3 >= 0 ? k3 : 0;

    Point po0 = MenuAngle::point(a0, ro);
    Point po1 = MenuAngle::point(a1, ro);
    Point pi0 = MenuAngle::point(i0, ri);
    Point pi1 = MenuAngle::point(i1, ri);

    if (r < 0.5) {
        path.moveTo(pi0);
        path.lineTo(po0);
        arcAroundCentre(path, ro, a0, a1, false);
        path.lineTo(pi1);
        if (i1 > i0) arcAroundCentre(path, ri, i1, i0, true);
        path.close();
        return path;
    }

    // Starting halfway along a side gives the first rounding a straight line to come from and the
    // last one a place to end.
    Point m0 = midpoint(pi0, po0);
    Point m1 = midpoint(po1, pi1);
    path.moveTo(m0);
    // forward is the direction of travel along the circle; the length 20 does not matter, as only
    // the direction is used.
    path.addTangentArc(po0, po0 + forward(a0) * 20, r);
    // r / ro is the angle that covers a length r on the outer edge, roughly where the rounding
    // ends; addArc bridges any small difference with a line.
    arcAroundCentre(path, ro, a0 + r / ro, a1 - r / ro, false);
    path.addTangentArc(po1, m1, r);
    if (i0 + 2 * r / ri < i1) {
        path.addTangentArc(pi1, pi1 - forward(i1) * 20, r);
        arcAroundCentre(path, ri, i1 - r / ri, i0 + r / ri, true);
    } else {
        // Too little inner edge for two roundings.
        path.addTangentArc(pi1, pi0, r);
    }
    path.addTangentArc(pi0, m0, r);
    path.close();
    return path;
}

Path hexagon(Point center, double radius, double corner) {
    Point v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = {center.x + radius * std::cos(k * std::numbers::pi / 3),
                center.y + radius * std::sin(k * std::numbers::pi / 3)};
    Path path;
    // Starts mid-edge so that the first corner is rounded like the others.
    path.moveTo(midpoint(v[5], v[0]));
    for (int k = 0; k < 6; ++k) path.addTangentArc(v[k], v[(k + 1) % 6], corner);
    path.close();
    return path;
}

Path card(const Rect& rect, double corner) {
    Path path;
    double c = std::max(corner, 0.0);
    path.addRoundedRect(rect, std::min(rect.width() / 2, c), std::min(rect.height() / 2, c));
    return path;
}

Path circle(double radius, Point center) {
    Path path;
    path.addEllipse(Rect(center.x - radius, center.y - radius, 2 * radius, 2 * radius));
    return path;
}

} // namespace KestCore::MenuKit::MenuPaths
