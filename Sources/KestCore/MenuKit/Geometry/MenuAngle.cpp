/*
 * Turns menu angles into points and back; contains and delta subtract first and normalize the
 * difference, so a span across 0 needs no special case.
 */
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <cmath>

namespace KestCore::MenuKit::MenuAngle {

double normalize(double a) {
    double r = std::fmod(a, full);
    if (r < 0) r += full;
    // A tiny negative angle plus 2π rounds to 2π itself.
    if (r >= full) return 0;
    return r;
}

double angle(Point p) { return normalize(std::atan2(p.x, -p.y)); }

bool contains(double a, double start, double sweep) {
    if (sweep >= full - 0.000000001) return true;
    // With start 6 and sweep 1, angle 0.2 gives normalize(−5.8) ≈ 0.48, which is inside.
    return normalize(a - start) <= sweep;
}

Vector outward(double a) { return {std::sin(a), -std::cos(a)}; }

Point point(double a, double r) { return {r * std::sin(a), -r * std::cos(a)}; }

double delta(double a, double b) {
    double d = normalize(b - a);
    return d > std::numbers::pi ? d - full : d;
}

double cg(double a) { return a - std::numbers::pi / 2; }

} // namespace KestCore::MenuKit::MenuAngle
