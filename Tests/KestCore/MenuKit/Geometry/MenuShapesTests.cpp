// test-label: menukit
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;
constexpr double tol = 0.000000001;

// Radii of the rounding arcs: every arc not centred on the menu centre.
std::vector<double> cornerRadii(const Path& path) {
    std::vector<double> radii;
    for (const auto& e : path.elements())
        if (e.kind == Path::Kind::arc && e.center.length() > 1e-9) radii.push_back(e.radiusX);
    return radii;
}

// A point at distance `along` on the ray at menu angle a, moved `across` toward the inside
// of a wedge whose side that ray is (clockwise for the start side, back for the end side).
Point besideRay(double a, double along, double across, bool startSide) {
    Point onRay = MenuAngle::point(a, along);
    Vector clockwise{std::cos(a), std::sin(a)};
    return onRay + clockwise * (startSide ? across : -across);
}

} // namespace

TEST(MenuAngleTests, FunctionsFollowTheConvention) {
    struct Case {
        const char* name;
        double got, expected;
    };
    const Case cases[] = {
        {"normalize -0.5", MenuAngle::normalize(-0.5), 2 * pi - 0.5},
        {"normalize 2pi", MenuAngle::normalize(2 * pi), 0},
        {"normalize 7", MenuAngle::normalize(7), 7 - 2 * pi},
        // A tiny negative angle must not come back as 2π.
        {"normalize -1e-300", MenuAngle::normalize(-1e-300), 0},
        {"angle up", MenuAngle::angle({0, -1}), 0},
        {"angle right", MenuAngle::angle({1, 0}), pi / 2},
        {"angle down", MenuAngle::angle({0, 1}), pi},
        {"angle left", MenuAngle::angle({-1, 0}), 3 * pi / 2},
        {"delta back through zero", MenuAngle::delta(0.1, 6.2), 6.2 - 2 * pi - 0.1},
        {"delta half turn", MenuAngle::delta(0, pi), pi},
        {"delta half turn back", MenuAngle::delta(pi, 0), pi},
        {"delta forward", MenuAngle::delta(6.2, 0.1), 0.1 + 2 * pi - 6.2},
        {"cg up", MenuAngle::cg(0), -pi / 2},
        {"point x", MenuAngle::point(pi / 2, 10).x, 10},
        {"point y", MenuAngle::point(0, 10).y, -10},
        {"outward down", MenuAngle::outward(pi).dy, 1},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, tol) << c.name;
    EXPECT_NE(MenuAngle::delta(0, pi), -pi);
}

TEST(MenuAngleTests, ContainsWrapsThroughZeroAndCountsBothEnds) {
    struct Case {
        double a, start, sweep;
        bool inside;
    };
    const Case cases[] = {
        {0.1, 6.2, 0.3, true},
        {0.25, 6.2, 0.3, false},
        {6.2, 6.2, 0.3, true},
        {1.5, 1.0, 0.5, true},
        {1.0, 1.0, 0.5, true},
        {0.999, 1.0, 0.5, false},
        {3.0, 1.0, 2 * pi - 0.0000000005, true},
        {0.9995, 1.0, 2 * pi - 0.001, false},
        {-0.05, 6.2, 0.3, true},
        {100.0, 0, 2 * pi, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuAngle::contains(c.a, c.start, c.sweep), c.inside) << c.a << " in " << c.start << "+" << c.sweep;
}

TEST(MenuPathsWedge, NothingIsLeftGivesAnEmptyPath) {
    struct Case {
        const char* name;
        double inner, outer, start, sweep, gap, corner;
    };
    const Case cases[] = {
        {"inner equals outer", 150, 150, 0, 1, 3, 10},
        {"inner above outer", 160, 150, 0, 1, 3, 10},
        {"sweep at the floor", 54, 150, 0, 0.0001, 0, 0},
        {"negative sweep", 54, 150, 0, -1, 0, 0},
        {"not a number", 54, NAN, 0, 1, 0, 0},
        // 1.5 of half gap takes 0.0100 at 150 from each side of a 0.02 sweep
        {"gap eats the arc", 54, 150, 0, 0.02, 3, 10},
        {"gap wider than the ring", 54, 150, 0, 1, 400, 0},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(MenuPaths::wedge(c.inner, c.outer, c.start, c.sweep, c.gap, c.corner).isEmpty()) << c.name;
}

TEST(MenuPathsWedge, AlmostAWholeTurnIsAnAnnulusWithAHole) {
    Path ring = MenuPaths::wedge(54, 150, 0.3, 2 * pi - 0.0001, 3, 10);
    EXPECT_TRUE(cornerRadii(ring).empty());
    Rect box = ring.boundingBox();
    EXPECT_NEAR(box.minX(), -150, 1e-9);
    EXPECT_NEAR(box.maxY(), 150, 1e-9);
    // No gap anywhere: straight up, where a gap would start, is filled.
    EXPECT_TRUE(ring.contains(MenuAngle::point(0.3, 100)));
    EXPECT_TRUE(ring.contains(MenuAngle::point(0.3 + pi, 100)));
    EXPECT_FALSE(ring.contains({0, 0}));
    EXPECT_FALSE(ring.contains(MenuAngle::point(2, 53)));
}

TEST(MenuPathsWedge, SidesRunParallelToTheirRaysHalfAGapInside) {
    const double start = 0.4;
    const double sweep = 0.785;
    Path w = MenuPaths::wedge(54, 150, start, sweep, 3, 10);
    // Away from the corners each side is 1.5 from its ray, at both radii.
    for (double along : {75.0, 100.0, 125.0}) {
        EXPECT_FALSE(w.contains(besideRay(start, along, 1.4, true))) << along;
        EXPECT_TRUE(w.contains(besideRay(start, along, 1.6, true))) << along;
        EXPECT_FALSE(w.contains(besideRay(start + sweep, along, 1.4, false))) << along;
        EXPECT_TRUE(w.contains(besideRay(start + sweep, along, 1.6, false))) << along;
    }
    // Neighbours built with one gap leave it between them and never overlap.
    Path next = MenuPaths::wedge(54, 150, start + sweep, sweep, 3, 10);
    EXPECT_FALSE(next.contains(besideRay(start + sweep, 100, 1.4, true)));
    EXPECT_FALSE(w.contains(MenuAngle::point(start + sweep, 100)));
    EXPECT_FALSE(next.contains(MenuAngle::point(start + sweep, 100)));
}

TEST(MenuPathsWedge, CornerRadiusIsClampedByThicknessArcsAndInnerEdge) {
    struct Case {
        const char* name;
        double inner, outer, start, sweep, gap, corner;
        double expected; // 0: sharp corners
    };
    const Case cases[] = {
        {"24 thick keeps 10", 126, 150, 0, 1, 3, 10, 10},
        {"12 thick gives 5", 138, 150, 0, 1, 3, 10, 5},
        // the inner insets cross: the inner edge is one point and the corner at most a quarter of 80
        {"inner collapse", 20, 100, 0, pi / 2, 40, 50, 20},
        {"small request is sharp", 54, 150, 0, 1, 3, 0.4, 0},
        {"negative request is sharp", 54, 150, 0, 1, 3, -4, 0},
    };
    for (const Case& c : cases) {
        Path w = MenuPaths::wedge(c.inner, c.outer, c.start, c.sweep, c.gap, c.corner);
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(w.isEmpty());
        std::vector<double> radii = cornerRadii(w);
        if (c.expected == 0) {
            EXPECT_TRUE(radii.empty());
            continue;
        }
        ASSERT_FALSE(radii.empty());
        for (double r : radii) EXPECT_NEAR(r, c.expected, 1e-9);
    }
}

TEST(MenuPathsWedge, CollapsedInnerEdgeMeetsAtTheMiddleAngle) {
    Path w = MenuPaths::wedge(20, 100, 0, pi / 2, 40, 0);
    // Sharp: its outline passes through the inner point on the middle angle.
    Point tip = MenuAngle::point(pi / 4, 20);
    bool found = false;
    for (const auto& e : w.elements()) found = found || (e.point - tip).length() < 1e-9;
    EXPECT_TRUE(found);
    EXPECT_FALSE(w.contains(MenuAngle::point(pi / 4, 15)));
    EXPECT_TRUE(w.contains(MenuAngle::point(pi / 4, 25)));
}

TEST(MenuPathsWedge, FrameIsTheTightBoxOfTheCurve) {
    // Centred straight up: its top is the outer arc's extreme, not a corner or a control point.
    Path w = MenuPaths::wedge(54, 150, -pi / 4, pi / 2, 0, 0);
    MenuShape shape{w, {}, {}, LabelZone::rect({}), {}, {}, false};
    Rect box = shape.frame();
    const double s = std::sqrt(0.5);
    EXPECT_NEAR(box.minY(), -150, 1e-9);
    EXPECT_NEAR(box.maxY(), -54 * s, 1e-9);
    EXPECT_NEAR(box.minX(), -150 * s, 1e-9);
    EXPECT_NEAR(box.maxX(), 150 * s, 1e-9);
}

TEST(MenuPathsShapes, CardClampsCornerWidthAndHeightApart) {
    struct Case {
        Rect rect;
        double corner, width, height;
    };
    const Case cases[] = {
        {Rect(0, 0, 100, 20), 30, 30, 10},
        {Rect(0, 0, 20, 100), 30, 10, 30},
        {Rect(0, 0, 100, 100), 12, 12, 12},
    };
    for (const Case& c : cases) {
        Path card = MenuPaths::card(c.rect, c.corner);
        int arcs = 0;
        for (const auto& e : card.elements()) {
            if (e.kind != Path::Kind::arc) continue;
            ++arcs;
            EXPECT_DOUBLE_EQ(e.radiusX, c.width);
            EXPECT_DOUBLE_EQ(e.radiusY, c.height);
        }
        EXPECT_EQ(arcs, 4);
        EXPECT_EQ(card.boundingBox(), c.rect);
    }
    // No corner at all is the plain rect.
    EXPECT_TRUE(MenuPaths::card(Rect(0, 0, 10, 10), 0).contains({0.01, 0.01}));
}

TEST(MenuPathsShapes, HexagonIsFlatTopPointedSides) {
    Path sharp = MenuPaths::hexagon({100, 50}, 10, 0);
    Rect box = sharp.boundingBox();
    EXPECT_NEAR(box.minX(), 90, 1e-9);
    EXPECT_NEAR(box.maxX(), 110, 1e-9);
    EXPECT_NEAR(box.height(), 10 * std::sqrt(3.0), 1e-9);
    EXPECT_TRUE(sharp.contains({109.8, 50}));

    Path rounded = MenuPaths::hexagon({100, 50}, 10, 2);
    // Rounding a 120° corner with 2 cuts 2/sin 60° − 2 ≈ 0.31 off its tip.
    EXPECT_FALSE(rounded.contains({109.8, 50}));
    EXPECT_TRUE(rounded.contains({105, 50}));
    EXPECT_EQ(cornerRadii(rounded).size(), 6u);
    // The corner is used as given, even past what the sides can hold.
    for (double r : cornerRadii(MenuPaths::hexagon({0, 0}, 10, 40))) EXPECT_DOUBLE_EQ(r, 40);
}

TEST(MenuPathsShapes, CircleIsTheEllipseOfItsSquare) {
    Path c = MenuPaths::circle(20, {5, -5});
    EXPECT_EQ(c.boundingBox(), Rect(-15, -25, 40, 40));
    EXPECT_TRUE(c.contains({5, 14.9}));
    EXPECT_FALSE(c.contains({19.5, 9.5}));
}

TEST(MenuShapeValues, EqualityComparesTheCaseAndItsPayload) {
    EXPECT_EQ(MenuHit::itemAt(2).item(), 2);
    EXPECT_EQ(MenuHit::childAt(2).item(), std::nullopt);
    EXPECT_EQ(MenuHit::childAt(2).child(), 2);
    EXPECT_NE(MenuHit::itemAt(2), MenuHit::childAt(2));
    EXPECT_NE(GroupProbe::itemAt(1, true, 100), GroupProbe::itemAt(1, true, 100.0000001));
    EXPECT_NE(GroupProbe::itemAt(1, true, 100), GroupProbe::itemAt(1, false, 100));
    EXPECT_EQ(GroupProbe::corridor(), GroupProbe::corridor());
    EXPECT_NE(LabelZone::sector(1, 2, 3, 4), LabelZone::sector(1, 2, 3, 5));
    EXPECT_NE(LabelZone::sector(0, 0, 0, 0), LabelZone::rect(Rect(0, 0, 0, 0)));
    EXPECT_EQ(LabelZone::rect(Rect::null()), LabelZone::rect(Rect::null()));
}
