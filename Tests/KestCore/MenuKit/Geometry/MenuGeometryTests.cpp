// test-label: menukit
#include "KestCore/MenuKit/Geometry/Path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;

// Compares the four edges, so an error in origin or size shows up where it matters. The null check
// comes first because a null rect has no meaningful edges; a failure there leaves this helper but
// not the calling test.
void expectRectNear(const Rect& actual, const Rect& expected, double tol = 1e-9) {
    ASSERT_FALSE(actual.isNull());
    EXPECT_NEAR(actual.minX(), expected.minX(), tol);
    EXPECT_NEAR(actual.minY(), expected.minY(), tol);
    EXPECT_NEAR(actual.maxX(), expected.maxX(), tol);
    EXPECT_NEAR(actual.maxY(), expected.maxY(), tol);
}

// Largest distance of any flattened vertex from a circle of radius r around the origin.
double worstRadialError(const Path& path, double r) {
    // The absolute difference makes vertices inside and outside the circle count alike. A path
    // without vertices gives 0.
    double worst = 0;
    for (const auto& poly : path.flattened())
        for (Point p : poly) worst = std::max(worst, std::fabs(p.length() - r));
    return worst;
}

} // namespace

TEST(MenuGeometryRect, NullIsTheIdentityOfUnionAndContainsNothing) {
    Rect a(1, 2, 3, 4);
    // Both orders are checked, since null has to be neutral on either side of a union.
    EXPECT_EQ(Rect::null().united(a), a);
    EXPECT_EQ(a.united(Rect::null()), a);
    EXPECT_TRUE(Rect::null().united(Rect::null()).isNull());
    EXPECT_FALSE(Rect::null().contains({0, 0}));
    // A zero-size rect is not null: it widens a union to its point.
    expectRectNear(Rect(10, 10, 0, 0).united(a), Rect(1, 2, 9, 8));
}

TEST(MenuGeometryRect, NegativeSizesAreStandardized) {
    Rect r(10, 10, -4, -6);
    EXPECT_EQ(r.standardized(), Rect(6, 4, 4, 6));
    // After standardizing, the rect runs from (6,4) to (10,10). The point it was built from is now
    // the far corner, which the half-open rule leaves out.
    EXPECT_TRUE(r.contains({6, 4}));
    EXPECT_FALSE(r.contains({10, 10}));
}

TEST(MenuGeometryRect, InsetShrinksBothSidesAndVanishesPastTheMiddle) {
    struct Case {
        Rect rect;
        double dx, dy;
        bool null;
        Rect expected;
    };
    // An inset moves both opposite sides, so the size drops by twice the amount: 10 − 2 × 2 = 6
    // and 20 − 2 × 3 = 14. At dx 5 the width is exactly 0 and the rect still exists; at 5.5 it
    // would be −1, so the result is null. Growing a null rect leaves it null.
    const Case cases[] = {
        {Rect(0, 0, 10, 20), 2, 3, false, Rect(2, 3, 6, 14)},
        {Rect(0, 0, 10, 20), -1, -1, false, Rect(-1, -1, 12, 22)},
        {Rect(0, 0, 10, 20), 5, 0, false, Rect(5, 0, 0, 20)},
        {Rect(0, 0, 10, 20), 5.5, 0, true, {}},
        {Rect::null(), -5, -5, true, {}},
    };
    for (const Case& c : cases) {
        Rect got = c.rect.inset(c.dx, c.dy);
        EXPECT_EQ(got.isNull(), c.null) << c.dx << "," << c.dy;
        // Null cases carry only a placeholder as their expected rect, so there is nothing to
        // compare.
        if (!c.null) {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(MenuGeometryRect, ContainsIsHalfOpen) {
    struct Case {
        Point p;
        bool inside;
    };
    Rect r(0, 0, 10, 10);
    const Case cases[] = {
        {{0, 0}, true}, {{9.999, 9.999}, true}, {{10, 5}, false}, {{5, 10}, false}, {{-0.001, 5}, false}};
    for (const Case& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    // With zero width no x satisfies 3 ≤ x < 3, so even a point on the left edge is outside,
    // although the rect is not null.
    EXPECT_FALSE(Rect(3, 3, 0, 5).contains({3, 4}));
}

TEST(MenuGeometryPath, EmptyPathHasNullBoxAndContainsNothing) {
    Path p;
    EXPECT_TRUE(p.isEmpty());
    // A null box, unlike a zero-size one at the origin, can be united with other boxes without
    // stretching them towards (0,0).
    EXPECT_TRUE(p.boundingBox().isNull());
    EXPECT_FALSE(p.contains({0, 0}));
}

TEST(MenuGeometryPath, ArcBoxIsTightAtTheExtremes) {
    struct Case {
        const char* name;
        double start, end;
        bool decreasing;
        Rect box;
    };
    const double r = 10;
    // About 7.07, the distance along each axis of a point at 45° on this circle. Both ends of the
    // arc across zero have this x, so a box built from the ends alone would have no width; the
    // extreme at angle 0 extends it to 10.
    const double s45 = r * std::sqrt(0.5);
    const Case cases[] = {
        // a quarter from 0 to π/2 (right to bottom): no extreme inside but its ends
        {"quarter", 0, pi / 2, false, Rect(0, 0, 10, 10)},
        // from −45° to 45° passes through angle 0, the rightmost point
        {"across zero", -pi / 4, pi / 4, false, Rect(s45, -s45, r - s45, 2 * s45)},
        // the same ends the long way round reach every other extreme
        {"long way", -pi / 4, pi / 4, true, Rect(-r, -r, r + s45, 2 * r)},
        {"whole turn", 0, 2 * pi, false, Rect(-r, -r, 2 * r, 2 * r)},
        {"more than a turn", 0, 7, false, Rect(-r, -r, 2 * r, 2 * r)},
    };
    for (const Case& c : cases) {
        Path p;
        // The direction flag chooses between the two arcs that share the same ends, which is why
        // the second and third cases differ only in it.
        p.addArc({0, 0}, r, c.start, c.end, c.decreasing);
        SCOPED_TRACE(c.name);
        expectRectNear(p.boundingBox(), c.box);
    }
}

TEST(MenuGeometryPath, ArcLinesToItsStartOnlyWhenThereIsACurrentPoint) {
    Path alone;
    alone.addArc({0, 0}, 5, 0, pi, false);
    // With no current point the arc supplies its own move to (5,0), giving a move and an arc.
    ASSERT_EQ(alone.elements().size(), 2u);
    EXPECT_EQ(alone.elements()[0].kind, Path::Kind::move);

    Path joined;
    joined.moveTo({0, 0});
    joined.addArc({0, 0}, 5, 0, pi, false);
    // Here the elements are move, line and arc: the line bridges (0,0) to the arc's start at
    // (5,0), and the path then ends at angle π, which is (−5,0).
    ASSERT_EQ(joined.elements().size(), 3u);
    EXPECT_EQ(joined.elements()[1].kind, Path::Kind::line);
    EXPECT_NEAR(joined.elements()[1].point.x, 5, 1e-12);
    EXPECT_NEAR(joined.currentPoint()->x, -5, 1e-12);
}

TEST(MenuGeometryPath, TangentArcDegeneratesToALineToTheCorner) {
    struct Case {
        const char* name;
        Point from, t1, t2;
        double radius;
    };
    // None of these leaves a corner to round: the two directions lie on one line, the radius is
    // zero, or the second direction has no length.
    const Case cases[] = {
        {"collinear ahead", {0, 0}, {10, 0}, {20, 0}, 4},
        {"collinear back", {0, 0}, {10, 0}, {5, 0}, 4},
        {"zero radius", {0, 0}, {10, 0}, {10, 10}, 0},
        {"t2 on t1", {0, 0}, {10, 0}, {10, 0}, 4},
    };
    for (const Case& c : cases) {
        Path p;
        p.moveTo(c.from);
        p.addTangentArc(c.t1, c.t2, c.radius);
        SCOPED_TRACE(c.name);
        // Just the move and one line remain. The line stops at t1, because t2 only gives a
        // direction and is not itself reached.
        ASSERT_EQ(p.elements().size(), 2u);
        EXPECT_EQ(p.elements()[1].kind, Path::Kind::line);
        EXPECT_EQ(p.elements()[1].point, c.t1);
    }
}

TEST(MenuGeometryPath, TangentArcRoundsARightAngle) {
    // (0,0) → corner (10,0) → down to (10,10): the arc of radius 4 touches both lines 4 from the corner.
    Path p;
    p.moveTo({0, 0});
    // The centre lies 4 from both lines, at (6,4). The arc starts above it at (6,0), angle −π/2,
    // and runs to angle 0 at (10,4), hence a positive sweep of π/2. The path ends there, short of
    // t2.
    p.addTangentArc({10, 0}, {10, 10}, 4);
    ASSERT_EQ(p.elements().size(), 3u);
    const Path::Element& arc = p.elements()[2];
    EXPECT_NEAR(p.elements()[1].point.x, 6, 1e-9);
    EXPECT_NEAR(arc.center.x, 6, 1e-9);
    EXPECT_NEAR(arc.center.y, 4, 1e-9);
    EXPECT_NEAR(arc.sweep, pi / 2, 1e-9);
    EXPECT_NEAR(arc.point.x, 10, 1e-9);
    EXPECT_NEAR(arc.point.y, 4, 1e-9);
}

TEST(MenuGeometryPath, RoundedRectAndEllipseBoxesAreTheirRects) {
    Path rounded;
    rounded.addRoundedRect(Rect(10, 20, 100, 20), 30, 10);
    // Rounding removes the corners but the outline still touches all four sides, so the box does
    // not shrink.
    expectRectNear(rounded.boundingBox(), Rect(10, 20, 100, 20));
    EXPECT_FALSE(rounded.contains({10.5, 20.5})); // cut away by the corner
    EXPECT_TRUE(rounded.contains({60, 30}));

    Path oval;
    oval.addEllipse(Rect(-20, -10, 40, 20));
    expectRectNear(oval.boundingBox(), Rect(-20, -10, 40, 20));
    // The half axes are 20 and 10. For (19,0) the ellipse sum is 0.9025, inside; for (19,5) it is
    // 0.9025 + 0.25 = 1.1525, outside the curve though still within its box.
    EXPECT_TRUE(oval.contains({19, 0}));
    EXPECT_FALSE(oval.contains({19, 5}));
}

TEST(MenuGeometryPath, FlattenedArcsStayWithinTolerance) {
    // The step has to shrink as the radius grows: to stay within 0.05 a chord may span about 0.64
    // radians at radius 1 but only about 0.014 at 2000.
    for (double r : {1.0, 54.0, 150.0, 2000.0}) {
        Path p;
        p.addArc({0, 0}, r, 0, 2 * pi, false);
        // Vertices lie on the circle; the chords' middles stray by at most the tolerance.
        EXPECT_LT(worstRadialError(p, r), 1e-9);
        const auto polys = p.flattened(0.05);
        const auto& poly = polys.front();
        // Written as i + 1 < size because size() − 1 would wrap round to a huge unsigned value for
        // an empty polygon.
        for (size_t i = 0; i + 1 < poly.size(); ++i) {
            // A chord comes closest to the centre at its middle, so this gap is the largest error
            // along the whole chord.
            double sag = r - midpoint(poly[i], poly[i + 1]).length();
            EXPECT_LE(sag, 0.05 + 1e-9) << r;
        }
    }
}

TEST(MenuGeometryPath, NonZeroWindingKeepsAHoleOnlyWhenItRunsTheOtherWay) {
    Path ring;
    ring.addArc({0, 0}, 100, 0, 2 * pi, false);
    ring.close();
    // Starts the inner circle as a subpath of its own at the point where its arc begins, so no
    // line from the outer circle joins the two.
    ring.moveTo({40, 0});
    ring.addArc({0, 0}, 40, 2 * pi, 0, true);
    ring.close();
    // At the centre the outer turn counts +1 and the reversed inner one −1, which sum to 0, so it
    // is outside. At (70, 0.5) only the outer turn counts.
    EXPECT_FALSE(ring.contains({0, 0}));
    EXPECT_TRUE(ring.contains({70, 0.5}));
    EXPECT_FALSE(ring.contains({101, 0}));

    Path sameWay;
    sameWay.addArc({0, 0}, 100, 0, 2 * pi, false);
    sameWay.close();
    sameWay.addArc({0, 0}, 40, 0, 2 * pi, false);
    sameWay.close();
    // Both circles turn the same way, so the centre has winding 2. That is not zero, so it is
    // filled; an even-odd rule would leave a hole here.
    EXPECT_TRUE(sameWay.contains({0, 0}));
}
