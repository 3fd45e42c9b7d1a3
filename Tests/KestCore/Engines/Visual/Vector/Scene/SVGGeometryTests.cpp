// test-label: svg
#include "KestCore/Engines/Visual/Vector/Scene/SVGGeometry.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>

using namespace KestCore;
using namespace KestCore::SVG;

namespace {

// "M0,0 L10,0 Q… C… Z", points rounded to 3 decimals.
std::string describe(const VectorPath& path) {
    std::ostringstream out;
    // Rounding hides the last digits of computed curve points, so the expected strings can be
    // written by hand.
    auto number = [&](double v) {
        const double r = std::round(v * 1000) / 1000;
        // Negative zero also compares equal to 0, so a tiny negative value prints as "0" and not
        // as "-0".
        out << (r == 0 ? 0.0 : r);
    };
    bool first = true;
    path.forEach([&](const VectorPath::Element& e) {
        if (!first) out << ' ';
        first = false;
        const char* letters = "MLQCZ";
        // The kind's numeric value is the index into the letters, so the enum must keep the order
        // move, line, quadratic, cubic, close. Reordering it would print wrong letters without an
        // error.
        out << letters[static_cast<int>(e.kind)];
        for (std::size_t i = 0; i < VectorPath::pointCount(e.kind); ++i) {
            if (i) out << ' ';
            number(e.points[i].x);
            out << ',';
            number(e.points[i].y);
        }
    });
    return out.str();
}

// Returns what the parser kept. Data that breaks off in the middle therefore yields the commands
// before the break, and data with no usable command yields an empty string.
std::string pathOf(std::string_view data) {
    VectorPath path;
    parsePath(data, path);
    return describe(path);
}

} // namespace

TEST(SVGNumbers, ScannerReadsTheNumberRules) {
    struct Case {
        const char* text;
        std::vector<double> expected;
    };
    // A second dot or a sign begins a new number, so "1.5.5" is 1.5 and 0.5, and "-1-2" is two
    // numbers. An exponent needs digits: "2e" is just 2. Reading ends at the first character that
    // fits neither a number nor a separator, so "10px 20" gives 10 alone and "0x10" gives the 0
    // before the x.
    const Case cases[] = {
        {"1.5.5", {1.5, 0.5}},
        {"-1-2", {-1, -2}},
        {"1e-3", {0.001}},
        {"2e", {2}},
        {"+.5", {0.5}},
        {"10px 20", {10}},
        {", 3", {3}},
        {".", {}},
        {"5.", {5}},
        {"5.e2", {500}},
        {"1E+2x", {100}},
        {"\t1\n2\r3,4", {1, 2, 3, 4}},
        {"-.5-.5", {-0.5, -0.5}},
        {"1;2", {1}},
        {"", {}},
        {"0x10", {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(numbers(c.text), c.expected) << c.text;
}

TEST(SVGNumbers, AnOverflowingNumberIsInfiniteAndATinyOneZero) {
    const auto v = numbers("1e400 -1e400 1e-400 123e99999");
    // The exact count also shows that a value out of range still takes its place in the list and
    // does not end it.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], HUGE_VAL);
    EXPECT_EQ(v[1], -HUGE_VAL);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], HUGE_VAL);
}

TEST(SVGNumbers, ReadTheSameUnderADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "needs the locale de_DE.UTF-8";
    // Under this locale the C library would take "1,5" as one and a half. Here the comma must
    // still separate, giving 0.5, 1 and 5.
    const auto v = numbers("0.5 1,5");
    const auto l = length("2.5mm", 0);
    // Restored before the checks: a failed ASSERT returns from the test at once and would leave
    // the comma locale set for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(v, (std::vector<double>{0.5, 1, 5}));
    ASSERT_TRUE(l);
    // One millimetre is 96 / 25.4 pixels, about 3.78.
    EXPECT_DOUBLE_EQ(*l, 2.5 * 3.7795275590551185);
}

TEST(SVGNumbers, LengthsTakeOneCompleteNumberAndAUnit) {
    struct Case {
        const char* text;
        // The length that 100% stands for: 10% of 300 is 30.
        double relative;
        std::optional<double> expected;
    };
    // An inch is 96 pixels, so 12pt is 12 * 96 / 72 = 16. Without a font at hand, em counts as 16
    // and ex as 8. Blanks may surround the whole length but not split number and unit, so "12 px"
    // is refused, as is anything left over after the unit.
    const Case cases[] = {
        {"1in", 0, 96},    {"2.54cm", 0, 96}, {"10%", 300, 30}, {" 5px\t", 0, 5}, {"12 px", 0, {}},
        {"px", 0, {}},     {"2em", 0, 32},    {"3ex", 0, 24},   {"12pt", 0, 16},  {"1pc", 0, 16},
        {"25.4mm", 0, 96}, {"", 0, {}},       {"  ", 0, {}},    {"1e2", 0, 100},  {"-4", 0, -4},
        {"5 %", 100, {}},  {"10px20", 0, {}}, {"%", 100, {}},   {"+.5in", 0, 48}, {"1.5.5", 0, {}},
    };
    for (const auto& c : cases) {
        const auto got = length(std::string_view(c.text), c.relative);
        // Presence is compared first, since the value is dereferenced below on the strength of it.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.text;
        }
    }
    // The pointer overload takes null as an absent attribute and gives no length.
    EXPECT_FALSE(length(static_cast<const std::string*>(nullptr), 1));
}

TEST(SVGTransforms, MapPointsAsTheListComposes) {
    struct Case {
        const char* text;
        Point in;
        Point out;
    };
    const double h = std::sqrt(0.5);
    // The rightmost transform acts first: "translate(10) scale(2)" takes (1,1) to (2,2) and then
    // (12,2), while the reverse order goes through (11,1) to (22,2). Function names are
    // case-sensitive, and a matrix with five numbers changes nothing. In the first case (20,10)
    // lies 10 right of the centre (10,10), so a quarter turn puts it 10 below, at (10,20).
    const Case cases[] = {
        {"rotate(90 10 10)~", {20, 10}, {10, 20}},
        {"rotate(45 10)~", {1, 0}, {h, h}},
        {"matrix(1 0 0 1 5)~", {3, 4}, {3, 4}},
        {"matrix(2,0,0,2,5,6)~", {1, 1}, {7, 8}},
        {"translate(10) scale(2)~", {1, 1}, {12, 2}},
        {"scale(2) translate(10)~", {1, 1}, {22, 2}},
        {"scale(2, 3)~", {1, 1}, {2, 3}},
        {"translate (1 2), junk scale()~", {0, 0}, {1, 2}},
        {"Rotate(90) TRANSLATE(5)~", {1, 0}, {1, 0}},
        {"skewX(45)~", {0, 1}, {1, 1}},
        {"skewY(45)~", {1, 0}, {1, 1}},
        {"", {3, 3}, {3, 3}},
    };
    for (const auto& c : cases) {
        const Point got = transform(c.text).apply(c.in);
        EXPECT_NEAR(got.x, c.out.x, 1e-9) << c.text;
        EXPECT_NEAR(got.y, c.out.y, 1e-9) << c.text;
    }
}

TEST(SVGPathData, CommandsAppendAsWritten) {
    struct Case {
        const char* data;
        const char* expected;
    };
    // Further pairs after a move are lines, relative ones after "m". A bad or incomplete command
    // ends the path but keeps what came before. S and T mirror the last control point: (10,10)
    // about (20,0) gives (30,-10). After a command of another type they use the current point
    // instead. A zero radius turns an arc into a line, an arc to its own start is dropped, and an
    // arc flag other than 0 or 1 ends the path.
    const Case cases[] = {
        {"M10 10 20 20", "M10,10 L20,20"},
        {"m10 10 10 0", "M10,10 L20,10"},
        {"M0 0 L10 10 Z 5 5", "M0,0 L10,10 Z"},
        {"M0 0 L10 10 z m 5 5 l 1 1", "M0,0 L10,10 Z M5,5 L6,6"},
        {"M0 0 X1 1", "M0,0"},
        {"10 10", ""},
        {"M0 0 L10", "M0,0"},
        {"M0 0 L10 0 S20 10 30 0", "M0,0 L10,0 C10,0 20,10 30,0"},
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M0,0 C0,10 10,10 10,0 C10,-10 20,-10 20,0"},
        {"M0 0 Q10 10 20 0 T40 0", "M0,0 Q10,10 20,0 Q30,-10 40,0"},
        {"M0 0 L5 0 T10 0", "M0,0 L5,0 Q5,0 10,0"},
        {"M1 1 h5 v5 H0 V0 z", "M1,1 L6,1 L6,6 L0,6 L0,0 Z"},
        {"m1 1 c1 1 2 2 3 3 q1 0 2 0", "M1,1 C2,2 3,3 4,4 Q5,4 6,4"},
        {"H10 V10 C1 1 2 2 3 3 L5 5", "M3,3 L5,5"},
        {"L5 5", "M0,0 L5,5"},
        {"M0 0 a10 10 0 0 1 0 0", "M0,0"},
        {"M0 0 A0 5 0 0 1 10 0", "M0,0 L10,0"},
        {"M0 0 A5 5 0 0 1 10 0 A5 5 0 0 2 0 0", "M0,0 C0,-2.761 2.239,-5 5,-5 C7.761,-5 10,-2.761 10,0"},
        {"M0-1e2", "M0,-100"},
        {"M.5.5.5.5", "M0.5,0.5 L0.5,0.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(pathOf(c.data), c.expected) << c.data;
}

TEST(SVGPathData, ArcsFollowTheirFlagsAndGrowTooSmallRadii) {
    // Flags packed without separators: both 1, the end 10 right and 10 down.
    VectorPath packed;
    // Each flag is a single digit, so "1110 10" reads as flag 1, flag 1, then the numbers 10 and
    // 10.
    parsePath("M0 0 a5 5 0 1110 10", packed);
    EXPECT_NEAR(packed.current().x, 10, 1e-9);
    EXPECT_NEAR(packed.current().y, 10, 1e-9);
    // The large arc of a circle of radius 5 through both ends reaches past the chord.
    const Rect box = packed.bounds();
    // The ends are about 14.14 apart, more than the diameter of 10, so the radius grows to about
    // 7.07 around (5,5). The arc then reaches x = 12.07, just past 12.
    EXPECT_GT(box.size.width, 12);

    // Radius 1 cannot span 10: scaled to 5, a half circle reaching y = -5 (sweep 1, y down).
    VectorPath half;
    parsePath("M0 0 A1 1 0 0 1 10 0", half);
    std::size_t cubics = 0;
    double lowest = 0;
    half.forEach([&](const VectorPath::Element& e) {
        if (e.kind == VectorPath::Kind::cubic) {
            ++cubics;
            // The third point of a cubic is its end, which lies on the curve. The two quarters
            // meet at the extreme point (5,-5), so looking at the ends is enough.
            lowest = std::min(lowest, e.points[2].y);
        }
    });
    EXPECT_EQ(cubics, 2u);
    EXPECT_NEAR(lowest, -5, 1e-9);
    EXPECT_NEAR(half.current().x, 10, 1e-9);

    // A quarter circle is one cubic with the ellipse constant.
    EXPECT_EQ(pathOf("M10 0 A10 10 0 0 1 0 10"), "M10,0 C10,5.523 5.523,10 0,10");
}

TEST(SVGPathData, AnArcStartsItsOwnSubpathButOtherCurvesNeedAPoint) {
    // With no current point the arc begins at the origin.
    EXPECT_EQ(pathOf("A5 5 0 0 1 10 0").substr(0, 4), "M0,0");
    // A zero radius would make this a line, but without a current point nothing is added, not even
    // a move.
    EXPECT_EQ(pathOf("A0 5 0 0 1 10 0"), "");
}

TEST(SVGPathData, StopsAtTenMillionCommands) {
    std::string data = "M0 0";
    data.reserve(maxPathCommands * 2 + 16);
    for (std::size_t i = 0; i < maxPathCommands; ++i) data += "h1";
    VectorPath path;
    parsePath(data, path);
    // The move counts: the last "h1" is never done.
    EXPECT_EQ(path.size(), maxPathCommands);
    // Each "h1" advances by 1, so the end position counts the lines done. Whole numbers of this
    // size are exact in a double, so an exact comparison works.
    EXPECT_EQ(path.current().x, static_cast<double>(maxPathCommands - 1));
}

TEST(SVGShapes, OutlinesOfTheBasicShapes) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* expected; // empty: no outline
    };
    // A rectangle needs both sides above zero, a circle its radius and an ellipse both radii. A
    // leftover single coordinate is dropped, so "0 0 1 1 2" is two points, while "0,0 10" leaves
    // one, too few for an outline. A polygon closes even with two points.
    const Case cases[] = {
        {"rect", {{"width", "0"}, {"height", "5"}}, ""},
        {"rect", {{"width", "10"}}, ""},
        {"rect", {{"x", "1"}, {"y", "2"}, {"width", "10"}, {"height", "5"}}, "M1,2 L11,2 L11,7 L1,7 Z"},
        {"rect", {{"width", "50%"}, {"height", "10"}}, "M0,0 L100,0 L100,10 L0,10 Z"},
        {"rect", {{"width", "10"}, {"height", "5"}, {"rx", "0"}}, "M0,0 L10,0 L10,5 L0,5 Z"},
        {"circle", {{"r", "0"}}, ""},
        {"circle", {{"cx", "5"}}, ""},
        {"ellipse", {{"rx", "5"}}, ""},
        {"ellipse", {{"ry", "5"}}, ""},
        {"line", {{"x2", "3"}, {"y2", "4"}}, "M0,0 L3,4"},
        {"polygon", {{"points", "0,0 10,0"}}, "M0,0 L10,0 Z"},
        {"polyline", {{"points", "0,0 10"}}, ""},
        {"polyline", {{"points", "0 0 1 1 2"}}, "M0,0 L1,1"},
        {"path", {}, ""},
        {"path", {{"d", "X"}}, ""},
        {"image", {{"width", "10"}, {"height", "10"}}, ""},
    };
    for (const auto& c : cases) {
        Properties p;
        for (const auto& [k, v] : c.attributes) p.set(k, v);
        // The last argument is the viewport that percentages refer to: a width of 50% is 100 of
        // 200.
        const auto outline = shape(c.name, p, {0, 0, 200, 100});
        // No outline is compared as an empty string, which the table uses for that case.
        EXPECT_EQ(outline ? describe(*outline) : "", c.expected) << c.name;
    }
}

TEST(SVGShapes, RoundedCornersAndCirclesAreQuarterCubics) {
    Properties rounded;
    rounded.set("width", "50");
    rounded.set("height", "20");
    // The vertical radius is not given and takes the same 100 before both are limited to half a
    // side.
    rounded.set("rx", "100");
    const auto r = shape("rect", rounded, {0, 0, 100, 100});
    ASSERT_TRUE(r);
    // Radii min(50/2, 100) and min(20/2, 100): the top edge runs from 25 to 25.
    EXPECT_EQ(describe(*r).substr(0, 15), "M25,0 L25,0 C38");
    EXPECT_EQ(r->bounds(), (Rect{0, 0, 50, 20}));

    Properties circle;
    circle.set("cx", "10");
    circle.set("cy", "10");
    circle.set("r", "10");
    const auto c = shape("circle", circle, {});
    ASSERT_TRUE(c);
    // The outline starts at the rightmost point and runs through the bottom, left and top,
    // clockwise with y down. Control points lie 10 * 0.5523 = 5.523 from the quarter points.
    EXPECT_EQ(describe(*c), "M20,10 C20,15.523 15.523,20 10,20 C4.477,20 0,15.523 0,10 C0,4.477 4.477,0 10,0 "
                            "C15.523,0 20,4.477 20,10 Z");
}
