#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"

#include <numbers>

// Menu angles are radians with 0 straight up, growing clockwise on screen: the point at
// angle a and radius r is (r·sin a, −r·cos a). The plane's own angle (0 along +x) is a − π/2.
namespace KestCore::MenuKit::MenuAngle {

inline constexpr double full = 2 * std::numbers::pi;

// Into [0, 2π).
double normalize(double a);
// The angle of the direction from the centre to p.
double angle(Point p);
// Both ends count; a sweep within 1e-9 of a whole turn holds every angle.
bool contains(double a, double start, double sweep);
Vector outward(double a);
Point point(double a, double r);
// The signed shortest turn from a to b, in (−π, π].
double delta(double a, double b);
// The plane's angle of the same direction.
double cg(double a);

} // namespace KestCore::MenuKit::MenuAngle
