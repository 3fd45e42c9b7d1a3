// test-label: quick-rules
// The island's outlines as element lists, its morphing radii, and the docked background
// painted offscreen.
#include "Kestrand/Surfaces/NotchIslandShape.hpp"
#include "Support/TestSupport.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Kestrand::NotchIsland;

namespace {

// Checks the island's geometry by flattening painter paths into lists of steps and comparing them,
// point by point, with lists worked out by hand from the radii. The limits on the radii are tested
// on their own first, and the closed outline and the open rim are then tested with radii already
// cut down by those limits. Later tests cover the gradient stops of the docked pane, the morph of
// a live shape driven by a fake clock, and pixels of the pane painted into an image. The constant
// places each curve's control points at that share of the radius from the curve's ends towards the
// corner.
constexpr double k = 0.55228475;

// One path element: 'M' move, 'L' line, 'C' a cubic curve with its two control points.
struct Step {
    char kind;
    std::vector<QPointF> points;
};

// A cubic takes three consecutive path elements: the first control point, marked as the curve,
// then the second control point and the end point as plain data. The curve branch reads all three
// and skips two, so the loop never meets the data elements on their own.
std::vector<Step> steps(const QPainterPath& path) {
    std::vector<Step> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        auto e = path.elementAt(i);
        if (e.isMoveTo()) out.push_back({'M', {e}});
        else if (e.isLineTo()) out.push_back({'L', {e}});
        else if (e.isCurveTo()) out.push_back({'C', {e, path.elementAt(i + 1), path.elementAt(i + 2)}}), i += 2;
    }
    return out;
}

// QPainterPath drops a line to where it already is; the outline is the same.
std::vector<Step> withoutStandingLines(const std::vector<Step>& in) {
    // A line is dropped when it ends where the last kept step ended. For the 100 × 30 outline with
    // e = 10 and b = 20, H - b equals e, so both side lines have no length and nine listed steps
    // become seven.
    std::vector<Step> out;
    for (const auto& step : in)
        if (step.kind != 'L' || out.empty() || out.back().points.back() != step.points.front()) out.push_back(step);
    return out;
}

void expectSteps(const QPainterPath& path, const std::vector<Step>& wanted, const char* what) {
    auto got = steps(path);
    auto expected = withoutStandingLines(wanted);
    // A fatal check here leaves this helper and not the calling test. It has to come before the
    // loop, which indexes both lists by the size of the first.
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << what << " step " << i;
        ASSERT_EQ(got[i].points.size(), expected[i].points.size()) << what << " step " << i;
        for (std::size_t p = 0; p < got[i].points.size(); ++p) {
            EXPECT_NEAR(got[i].points[p].x(), expected[i].points[p].x(), 1e-9) << what << " step " << i;
            EXPECT_NEAR(got[i].points[p].y(), expected[i].points[p].y(), 1e-9) << what << " step " << i;
        }
    }
}

template <class Done> bool runUntil(Done done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more after the loop, so a condition met during the last pass still counts when the
    // ten seconds have run out.
    return done();
}

} // namespace

TEST(NotchIslandShape, RadiiAreLimitedByTheRectangle) {
    struct Case {
        QRectF rect;
        double ear, bottom;
        Radii radii;
    };
    // The expected ear is at most a quarter of the width and half the height, and the bottom at
    // most half the width less the ear and the height less the ear. For 100 × 30 the ear stays 10,
    // since its limits are 25 and 15, and the bottom falls from 38 to min(40, 20) = 20. Negative
    // radii become 0.
    const Case cases[] = {
        {{0, 0, 100, 30}, 10, 38, {10, 20}}, // the bottom limited by the height under the ears
        {{0, 0, 32, 200}, 10, 38, {8, 8}},   // the ear a quarter of the width, the bottom the half-width left
        {{0, 0, 0, 30}, 10, 12, {0, 0}},
        {{0, 0, 100, 0}, 10, 12, {0, 0}},
        {{0, 0, 100, 30}, -4, -9, {0, 0}},
        {{0, 0, 100, 8}, 10, 12, {4, 4}}, // the ear half the height
        {{5, 7, 200, 40}, 10, 14, {10, 14}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveRadii(c.rect, c.ear, c.bottom), c.radii)
            << c.rect.width() << "x" << c.rect.height() << " ear " << c.ear << " bottom " << c.bottom;
}

TEST(NotchIslandShape, ClosedOutlineFlaresAtTheTopAndRoundsTheBottom) {
    // 100 × 30 at (0, 0), e = 10, b = 20.
    const double e = 10, b = 20, W = 100, H = 30;
    // Passes the wanted bottom radius of 38 while the steps are built with the limited 20, so this
    // also proves that the outline applies the limits itself. The last curve ends at the starting
    // point, which closes the outline without a further line.
    expectSteps(shapePath({0, 0, W, H}, 10, 38),
                {{'M', {{0, 0}}},
                 {'L', {{W, 0}}},
                 {'C', {{W - k * e, 0}, {W - e, (1 - k) * e}, {W - e, e}}},
                 {'L', {{W - e, H - b}}},
                 {'C', {{W - e, H - b + k * b}, {W - e - b + k * b, H}, {W - e - b, H}}},
                 {'L', {{e + b, H}}},
                 {'C', {{e + b - k * b, H}, {e, H - b + k * b}, {e, H - b}}},
                 {'L', {{e, e}}},
                 {'C', {{e, (1 - k) * e}, {k * e, 0}, {0, 0}}}},
                "100x30");
}

TEST(NotchIslandShape, RimIsOpenAndSkipsTheTopAndTheEars) {
    // The limited radii of a 32 × 200 rectangle: the ear is 32 / 4 = 8 and the bottom 16 - 8 = 8.
    // The two bottom curves then meet at x = 16, and the line between them has no length.
    const double e = 8, b = 8, W = 32, H = 200;
    auto rim = rimPath({0, 0, W, H}, 10, 38);
    expectSteps(rim,
                {{'M', {{e, e}}},
                 {'L', {{e, H - b}}},
                 {'C', {{e, H - b + k * b}, {e + b - k * b, H}, {e + b, H}}},
                 {'L', {{W - e - b, H}}},
                 {'C', {{W - e - b + k * b, H}, {W - e, H - b + k * b}, {W - e, H - b}}},
                 {'L', {{W - e, e}}}},
                "32x200");
    // Never closed: the last point is not the first one.
    EXPECT_NE(rim.currentPosition(), rim.elementAt(0));
}

TEST(NotchIslandShape, WithoutRoomTheOutlinesAreStraightLines) {
    struct Case {
        const char* what;
        QRectF rect;
        double ear, bottom;
    };
    // The rectangles start at (10, 20), so an outline that ignored the offset would fail. With no
    // width or no height some corners coincide, and the lines between them drop out of the
    // expected steps.
    const Case cases[] = {
        {"no width", {10, 20, 0, 30}, 10, 12},
        {"no height", {10, 20, 100, 0}, 10, 12},
        {"negative radii", {10, 20, 100, 30}, -1, -1},
    };
    for (const auto& c : cases) {
        const QRectF& r = c.rect;
        expectSteps(shapePath(r, c.ear, c.bottom),
                    {{'M', {r.topLeft()}}, {'L', {r.topRight()}}, {'L', {r.bottomRight()}},
                     {'L', {r.bottomLeft()}}, {'L', {r.topLeft()}}},
                    c.what);
        expectSteps(rimPath(r, c.ear, c.bottom),
                    {{'M', {r.topLeft()}}, {'L', {r.bottomLeft()}}, {'L', {r.bottomRight()}}, {'L', {r.topRight()}}},
                    c.what);
    }
}

TEST(NotchIslandShape, DockedStopsFollowTheNotchBandAndStayInsideTheGradient) {
    struct Case {
        bool glass;
        double inset, height;
        double t;
        std::vector<double> fill, rim;
        double o1, o2;
    };
    // With t as inset / height held between 0 and 0.85, the inner fill stops are max(0.01, 0.85t)
    // and t + 0.08, and the inner rim stops max(0.02, t) and min(0.95, t + 0.2). An inset of 10 in
    // 40 gives t = 0.25, so the fill has 0.2125 and 0.33 and the rim 0.25 and 0.45. An inset of
    // 100 gives 2.5, which is held at 0.85.
    const Case cases[] = {
        {false, 0, 40, 0, {0, 0.01, 0.08, 1}, {0, 0.02, 0.2, 1}, 0.98, 1.0},
        {false, 10, 40, 0.25, {0, 0.2125, 0.33, 1}, {0, 0.25, 0.45, 1}, 0.98, 1.0},
        {true, 10, 40, 0.25, {0, 0.2125, 0.33, 1}, {0, 0.25, 0.45, 1}, 0.92, 0.96},
        {false, 100, 40, 0.85, {0, 0.7225, 0.93, 1}, {0, 0.85, 0.95, 1}, 0.98, 1.0},
        {false, -5, 40, 0, {0, 0.01, 0.08, 1}, {0, 0.02, 0.2, 1}, 0.98, 1.0},
        // A height under 1 counts as 1.
        {false, 0.5, 0, 0.5, {0, 0.425, 0.58, 1}, {0, 0.5, 0.7, 1}, 0.98, 1.0},
    };
    for (const auto& c : cases) {
        auto layers = dockedLayers(c.glass, c.inset, c.height);
        EXPECT_NEAR(layers.notchFraction, c.t, 1e-12) << c.inset << "/" << c.height;
        ASSERT_EQ(layers.fill.size(), 4u);
        ASSERT_EQ(layers.rim.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(layers.fill[i].first, c.fill[i], 1e-9) << c.inset << " fill stop " << i;
            EXPECT_NEAR(layers.rim[i].first, c.rim[i], 1e-9) << c.inset << " rim stop " << i;
        }
        EXPECT_EQ(layers.fill[1].second, QColor(0, 0, 0));
        // Opacities get a wider tolerance than positions because QColor stores its channels as
        // integers, so 0.98 does not come back exactly.
        EXPECT_NEAR(layers.fill[2].second.alphaF(), c.o1, 1e-3);
        EXPECT_NEAR(layers.fill[3].second.alphaF(), c.o2, 1e-3);
        EXPECT_NEAR(layers.rim[0].second.alphaF(), 0, 1e-3);
        EXPECT_NEAR(layers.rim[2].second.alphaF(), 0.22, 1e-3);
    }
}

TEST(NotchIslandShape, ShapeRadiiMorphWhileTheRimJumps) {
    double now = 1000;
    Shape shape(10, 12);
    // Each reading of the clock is 0.008 later than the one before, so the morph advances with the
    // number of readings and not with the speed of the machine. Events still have to be processed
    // for it to move, which is why the wait below pumps them.
    shape.setClock([&now] { return now += 0.008; });
    std::vector<double> ears;
    shape.setOnChange([&] { ears.push_back(shape.earRadius()); });
    shape.animateTo(0, 20);
    EXPECT_TRUE(shape.isMoving());
    ASSERT_TRUE(runUntil([&] { return !shape.isMoving(); }));
    EXPECT_DOUBLE_EQ(shape.earRadius(), 0);
    EXPECT_DOUBLE_EQ(shape.bottomRadius(), 20);
    // The outline passed through geometries between the two.
    EXPECT_TRUE(std::any_of(ears.begin(), ears.end(), [](double e) { return e > 0.5 && e < 9.5; }));

    // The rim's radius is a plain field: the next path uses the new value in full, with no steps
    // in between and no events to process.
    Rim rim{10, 12};
    rim.earRadius = 0;
    EXPECT_EQ(rim.path({0, 0, 100, 30}), rimPath({0, 0, 100, 30}, 0, 12));

    shape.jumpTo(6, 7);
    EXPECT_FALSE(shape.isMoving());
    EXPECT_EQ(shape.path({0, 0, 100, 30}), shapePath({0, 0, 100, 30}, 6, 7));
}

TEST(NotchIslandShape, DockedPaneIsBlackBehindTheHousingAndDarkBlueBelow) {
    const QRectF rect(0, 0, 220, 80);
    QImage image(220, 80, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without this fill the checks for alpha 0 would mean
    // nothing.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // An inset of 32 in a height of 80 puts the notch band at 0.4 and the black fill stop at
        // 0.34. Row 10 lies well above that stop and row 70 well below the band. The inner scope
        // ends the painter before the image is saved and read.
        paintDocked(painter, rect, dockedLayers(false, 32, rect.height()), 10, 18);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(KestTest::artefact("quick-rules", "docked-pane.png").string())));
    auto at = [&](int x, int y) { return QColor::fromRgba(image.pixel(x, y)); };
    // Behind the housing: black and opaque.
    EXPECT_EQ(at(110, 10).rgb(), QColor(0, 0, 0).rgb());
    EXPECT_EQ(at(110, 10).alpha(), 255);
    // Near the bottom: the dark blue, blue above red.
    auto low = at(110, 70);
    EXPECT_GT(low.blue(), low.red());
    EXPECT_LT(low.blue(), 40);
    // Beside the sides below the ears: nothing painted.
    EXPECT_EQ(at(3, 40).alpha(), 0);
    // With an ear of 10 the body spans x = 10 to 210, so columns 3 and 216 lie outside it on
    // either side.
    EXPECT_EQ(at(216, 40).alpha(), 0);
    // The top row keeps the full width.
    EXPECT_GT(at(1, 0).alpha(), 0);
    // Below the rounded bottom corner: nothing.
    EXPECT_EQ(at(12, 78).alpha(), 0);
}
