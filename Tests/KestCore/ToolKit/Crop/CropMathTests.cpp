// test-label: cropcore
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropMath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KestCore;

namespace {

// Compares the raw origin and size, not the extents, so a rectangle stored with a negative width
// does not pass for its standardised twin. A NaN on either side fails, because no comparison with
// it holds.
void expectRect(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.origin.x, want.origin.x, 1e-9);
    EXPECT_NEAR(got.origin.y, want.origin.y, 1e-9);
    EXPECT_NEAR(got.size.width, want.size.width, 1e-9);
    EXPECT_NEAR(got.size.height, want.size.height, 1e-9);
}

// The slack of 1e-9 lets through an edge that rounding has pushed a hair past the border, such as
// a maxX of 300.0000000001 in bounds 300 wide.
bool inside(const Rect& r, Size bounds) {
    return r.minX() >= -1e-9 && r.minY() >= -1e-9 && r.maxX() <= bounds.width + 1e-9 &&
           r.maxY() <= bounds.height + 1e-9;
}

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN is unequal even to itself, so cases that feed it in expect an empty optional or the
// untouched input, not a NaN result.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The rectangle spans x 10 to 110 and y 20 to 70, which puts the side handles at the middles 60
// and 45. Y grows downwards, so the top handles have dy -1.
TEST(CropMath, HandlesPointAtTheirEdges) {
    const Rect r{10, 20, 100, 50};
    struct Case {
        CropHandle handle;
        int dx, dy;
        Point at;
    } cases[] = {
        {CropHandle::topLeft, -1, -1, {10, 20}},     {CropHandle::top, 0, -1, {60, 20}},
        {CropHandle::topRight, 1, -1, {110, 20}},    {CropHandle::right, 1, 0, {110, 45}},
        {CropHandle::bottomRight, 1, 1, {110, 70}},  {CropHandle::bottom, 0, 1, {60, 70}},
        {CropHandle::bottomLeft, -1, 1, {10, 70}},   {CropHandle::left, -1, 0, {10, 45}},
    };
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(cropHandles.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(cropHandles[i], c.handle) << "iteration order";
        EXPECT_EQ(dx(c.handle), c.dx);
        EXPECT_EQ(dy(c.handle), c.dy);
        // Exact equality works here because these corners and halves have exact binary values.
        EXPECT_EQ(point(c.handle, r), c.at);
        // Read through the standardised extents.
        EXPECT_EQ(point(c.handle, Rect{110, 70, -100, -50}), c.at);
    }
}

// The quotient is checked as well as its parts: 1e308 / 1e-308 overflows to infinity and 1e-308 /
// 1e308 underflows to zero, and both are refused although each input is finite and positive.
TEST(CropMath, AspectValuesRefuseWhatIsNotAFinitePositiveRatio) {
    struct Case {
        CropAspect aspect;
        // Only the original aspect takes its ratio from the image, and only the custom one from
        // the custom size. Fixed ratios carry their own numbers, so their cases leave both sizes
        // empty.
        Size image, custom;
        std::optional<double> value;
    } cases[] = {
        {CropAspect::free(), {400, 300}, {1, 1}, std::nullopt},
        {CropAspect::original(), {400, 300}, {}, 4.0 / 3},
        {CropAspect::original(), {400, 0}, {}, std::nullopt},
        {CropAspect::custom(), {}, {3, 2}, 1.5},
        {CropAspect::custom(), {}, {3, 0}, std::nullopt},
        {CropAspect::custom(), {}, {0, 2}, std::nullopt},
        {CropAspect::custom(), {}, {1e308, 1e-308}, std::nullopt},
        {CropAspect::custom(), {}, {1e-308, 1e308}, std::nullopt},
        {CropAspect::custom(), {}, {inf, 1}, std::nullopt},
        {CropAspect::custom(), {}, {notANumber, 1}, std::nullopt},
        {CropAspect::ratio(16, 9), {}, {}, 16.0 / 9},
        {CropAspect::ratio(4, 0), {}, {}, std::nullopt},
        {CropAspect::ratio(-4, 3), {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect.label(c.aspect.width, c.aspect.height));
        // Exact comparison holds for 400 / 300 against 4.0 / 3, since IEEE division rounds the
        // same true quotient to the same double.
        EXPECT_EQ(c.aspect.value(c.image, c.custom), c.value);
    }
    // Equality looks at the two numbers and not at their quotient: 16:9 and 32:18 are both 1.777…
    // and still differ.
    EXPECT_NE(CropAspect::ratio(16, 9), CropAspect::ratio(32, 18));
    EXPECT_EQ(CropAspect::ratio(16, 9), CropAspect::ratio(16, 9));
}

// Small whole pairs are printed as they are; other pairs become a quotient with two decimals, as
// 3024 / 4032 gives 0.75:1. A whole number alone is not enough, since 65:1 turns into 65.00:1. 4:0
// stays in the whole form and needs no division.
TEST(CropMath, LabelsAreWholeNumbersOrAFixedQuotientInEveryLanguage) {
    struct Case {
        double w, h;
        const char* text;
    } cases[] = {{16, 9, "16:9"},  {1, 1, "1:1"},          {65, 1, "65.00:1"}, {1.5, 1, "1.50:1"},
                 {3024, 4032, "0.75:1"}, {4, 0, "4:0"},    {1.85, 1, "1.85:1"}, {100, 30, "3.33:1"}};
    // The decimal sign must stay a point whatever language is set, so every label is tried under
    // each of the three.
    for (const char* language : {"ko", "en", "ja"}) {
        L10n::setLanguage(language);
        for (const auto& c : cases) EXPECT_EQ(CropAspect::label(c.w, c.h), c.text) << language;
    }
    // The language is shared state, and the loop leaves it at "ko" only because that comes first
    // below; the Korean words that follow need it set again.
    L10n::setLanguage("ko");
    EXPECT_EQ(CropAspect::free().label(), "자유");
    EXPECT_EQ(CropAspect::original().label(), "원본");
    EXPECT_EQ(CropAspect::custom().label(), "사용자");
    EXPECT_EQ(CropAspect::ratio(4, 5).label(), "4:5");
}

// Position carries meaning in the dial: a sector index picks the entry at that place, so moving
// one entry changes what a direction chooses. Index 2, straight to the right, is 4:3.
TEST(CropMath, ChipAndDialListsKeepTheirOrder) {
    const std::vector<CropAspect> chips{CropAspect::free(),       CropAspect::original(), CropAspect::ratio(1, 1),
                                        CropAspect::ratio(4, 3),  CropAspect::ratio(3, 2), CropAspect::ratio(16, 9),
                                        CropAspect::ratio(9, 16), CropAspect::ratio(4, 5), CropAspect::custom()};
    // The dial has eight entries, in another order than the chips and without the custom aspect.
    const std::vector<CropAspect> dial{CropAspect::free(),     CropAspect::ratio(1, 1),  CropAspect::ratio(4, 3),
                                       CropAspect::ratio(16, 9), CropAspect::original(), CropAspect::ratio(9, 16),
                                       CropAspect::ratio(4, 5),  CropAspect::ratio(3, 2)};
    EXPECT_EQ(cropChips(), chips);
    EXPECT_EQ(cropDial(), dial);
}

// A move is clamped with its size kept: a 100 × 50 rectangle in 200 × 100 stops at (100, 50). One
// larger than the bounds is cut to them. A drawn rectangle grows to the minimum away from its
// start, so 50 to 40 becomes 38 to 50, but takes only 5 when the border leaves no more.
TEST(CropMath, MovesAndReshapesStayInsideTheBounds) {
    // Applying a ratio keeps the area and the centre where there is room: 400 × 100 at 1:1 becomes
    // 200 × 200, and y is clamped from -50 to 0. Swapping turns it into 100 × 400, which is scaled
    // by 0.75 to fit the height of 300, giving 75 × 300 around x 200.
    struct Case {
        const char* what;
        // Resizing holds the opposite edge. The top handle dragged under the bottom edge at 60
        // stops 12 above it, at 48. A side handle with a ratio grows the other axis around its
        // middle: 60 × 60 around y 50 starts at 20.
        Rect got, want;
    } cases[] = {
        {"move left", CropMath::move({10, 10, 100, 50}, {-40, 0}, {200, 100}), {0, 10, 100, 50}},
        {"move far", CropMath::move({10, 10, 100, 50}, {500, 500}, {200, 100}), {100, 50, 100, 50}},
        {"move larger", CropMath::move({-5, 3, 900, 900}, {1, 1}, {200, 100}), {0, 0, 200, 100}},
        {"drawn up-left", CropMath::drawn({50, 50}, {40, 40}, std::nullopt, {200, 200}, 12), {38, 38, 12, 12}},
        {"drawn no room", CropMath::drawn({5, 5}, {0, 0}, std::nullopt, {200, 200}, 12), {0, 0, 5, 5}},
        {"drawn ratio", CropMath::drawn({0, 0}, {100, 20}, 2.0, {1000, 1000}, 12), {0, 0, 100, 50}},
        {"drawn ratio tight", CropMath::drawn({0, 0}, {100, 20}, 2.0, {150, 40}, 12), {0, 0, 80, 40}},
        {"drawn on the axis", CropMath::drawn({50, 50}, {50, 50}, std::nullopt, {200, 200}, 12), {50, 50, 12, 12}},
        {"drawn from outside", CropMath::drawn({-30, 250}, {100, 100}, std::nullopt, {200, 200}, 12),
         {0, 100, 100, 100}},
        {"applying 1", CropMath::applying(1.0, {0, 0, 400, 100}, {400, 400}), {100, 0, 200, 200}},
        {"applying none", CropMath::applying(std::nullopt, {3, 4, 50, 60}, {400, 400}), {3, 4, 50, 60}},
        {"applying to zero width", CropMath::applying(2.0, {3, 4, 0, 60}, {400, 400}), {3, 4, 0, 60}},
        {"applying NaN", CropMath::applying(notANumber, {3, 4, 50, 60}, {400, 400}), {3, 4, 50, 60}},
        {"applying infinity", CropMath::applying(inf, {3, 4, 50, 60}, {400, 400}), {3, 4, 50, 60}},
        {"swapped", CropMath::swapped({0, 0, 400, 100}, {400, 300}), {162.5, 0, 75, 300}},
        {"right handle", CropMath::resized({10, 10, 50, 50}, CropHandle::right, {120, 0}, std::nullopt, {100, 100}, 12),
         {10, 10, 90, 50}},
        {"top handle below anchor", CropMath::resized({10, 10, 50, 50}, CropHandle::top, {0, 90}, std::nullopt,
                                                      {100, 100}, 12),
         {10, 48, 50, 12}},
        {"left handle with ratio", CropMath::resized({40, 40, 20, 20}, CropHandle::left, {0, 50}, 1.0, {100, 100}, 4),
         {0, 20, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(c.got, c.want);
    }
}

// Every start, handle, ratio and target is combined, which gives 4 × 8 × 6 × 6 = 1152 resizes.
TEST(CropMath, ResizingWithARatioAgainstTheBorderNeverLeavesTheBounds) {
    const Size bounds{300, 200};
    // The extreme ratios cannot satisfy the minimum of 12 inside the bounds: at 400 a height of 12
    // needs a width of 4800, and the full width of 300 is only 0.75 tall. The bounds have to win.
    const double ratios[] = {0.01, 0.5, 1, 16.0 / 9, 7, 400};
    const Point targets[] = {{-50, -50}, {350, 250}, {0, 199}, {299, 0}, {150, 100}, {1e9, -1e9}};
    // Two of the starts are already smaller than the minimum, and one of those sits in the
    // bottom-right corner with no room to grow past its anchor.
    const Rect starts[] = {{0, 0, 300, 200}, {290, 190, 10, 10}, {0, 0, 1, 1}, {100, 60, 50, 50}};
    for (const Rect& start : starts)
        for (CropHandle handle : cropHandles)
            for (double ratio : ratios)
                for (Point target : targets) {
                    const Rect r = CropMath::resized(start, handle, target, ratio, bounds, 12);
                    // Finiteness is asked for separately, so the result does not rest on how the
                    // extents treat a NaN.
                    EXPECT_TRUE(inside(r, bounds) && std::isfinite(r.width()) && std::isfinite(r.height()))
                        << "handle " << int(handle) << " ratio " << ratio << " to " << target.x << "," << target.y
                        << " gave " << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height();
                }
}

// Eight sectors of 45 degrees are centred on their directions, so sector 0 reaches from 337.5 to
// 22.5 degrees. An offset exactly on a border belongs to the next sector clockwise: 22.5 gives 1
// and 337.5 wraps round to 0.
TEST(CropMath, DialSectorsStartUpAndTurnClockwise) {
    // Angles count clockwise from straight up with y growing downwards, hence x = r sin and y = -r
    // cos in the cases.
    const double r = 40, at22 = 22.5 * M_PI / 180, at337 = 337.5 * M_PI / 180;
    struct Case {
        Vector offset;
        int count;
        // The NaN case uses a dead zone of 0, so its refusal cannot come from being too near the
        // centre. The offset (15, 20) is 25 long and falls inside 26.
        double deadZone;
        std::optional<int> index;
    } cases[] = {
        {{15, 20}, 8, 26, std::nullopt},          {{0, -40}, 8, 26, 0},  {{40, 0}, 8, 26, 2},
        {{0, 40}, 8, 26, 4},                      {{-40, 0}, 8, 26, 6},  {{28, -30}, 8, 26, 1},
        {{r * std::sin(at22), -r * std::cos(at22)}, 8, 26, 1},
        {{r * std::sin(at337), -r * std::cos(at337)}, 8, 26, 0},
        {{notANumber, 0}, 8, 0, std::nullopt},           {{0, -40}, 0, 26, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CropMath::dialIndex(c.offset, c.count, c.deadZone), c.index) << c.offset.dx << "," << c.offset.dy;
}

// Either turning direction counts as convex, but crossed sides, three corners in a line and equal
// corners do not. Width is measured along the first side, so listing the same rectangle the other
// way round gives 50 × 100 in place of 100 × 50.
TEST(CropMath, PerspectiveSizeAndConvexity) {
    struct Case {
        const char* what;
        std::vector<Point> quad;
        std::optional<Size> size; // left out where only convexity is the point
        bool convex;
    } cases[] = {
        {"rectangle", {{0, 0}, {100, 0}, {100, 50}, {0, 50}}, Size{100, 50}, true},
        {"counter-clockwise", {{0, 0}, {0, 50}, {100, 50}, {100, 0}}, Size{50, 100}, true},
        {"halves away from zero", {{0, 0}, {100.5, 0}, {100.5, 50}, {0, 50}}, Size{101, 50}, true},
        {"crossed", {{0, 0}, {100, 50}, {100, 0}, {0, 50}}, std::nullopt, false},
        {"three in a line", {{0, 0}, {50, 0}, {100, 0}, {0, 50}}, std::nullopt, false},
        {"two equal", {{0, 0}, {0, 0}, {100, 50}, {0, 50}}, std::nullopt, false},
        {"three points", {{0, 0}, {100, 0}, {100, 50}}, Size{}, false},
        {"not finite", {{0, 0}, {inf, 0}, {100, 50}, {0, 50}}, Size{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.size) EXPECT_EQ(CropMath::perspectiveSize(c.quad), *c.size);
        EXPECT_EQ(CropMath::isConvex(c.quad), c.convex);
    }
}

// The matrix is read row by row with its last element fixed at 1. Corners must be listed in the
// same order as the unit square: (0, 0), (1, 0), (1, 1), (0, 1).
TEST(CropMath, SquareToQuadMapsTheCorners) {
    const std::vector<Point> quad{{12, 30}, {810, 55}, {760, 640}, {40, 590}};
    const auto m = CropMath::squareToQuad(quad);
    ASSERT_TRUE(m);
    const Point unit[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        // Dividing by w is what makes the map projective. At (0, 0) w is 1, so elements 2 and 5
        // alone must give the first corner, (12, 30).
        const double u = unit[i].x, v = unit[i].y, w = (*m)[6] * u + (*m)[7] * v + 1;
        EXPECT_NEAR(((*m)[0] * u + (*m)[1] * v + (*m)[2]) / w, quad[i].x, 1e-9);
        EXPECT_NEAR(((*m)[3] * u + (*m)[4] * v + (*m)[5]) / w, quad[i].y, 1e-9);
    }
    // Four equal points span no area and three are too few, and both come back empty, so callers
    // must check before reading the matrix.
    EXPECT_FALSE(CropMath::squareToQuad({{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
    EXPECT_FALSE(CropMath::squareToQuad({{0, 0}, {1, 0}, {1, 1}}));
}

// The normalised rectangle is in the page as displayed, with y down, while the box is in unrotated
// page space with y up. The displayed top half is therefore y 400 to 800 unrotated, and the left
// half of the page when it is turned by 90.
TEST(CropMath, PdfBoxesUndoTheRotationAndFlipY) {
    const Rect page{0, 0, 600, 800};
    struct Case {
        // Parts past 1 are cut off: (0.5, 0.5, 1, 1) keeps only the lower right quarter of the
        // page.
        Rect normalized;
        // The page origin is added after scaling. In the last case x is 100 + 0.25 × 400 = 200 and
        // y is 50 + 0.5 × 200 = 150.
        Rect pageBox;
        // Rotations are taken modulo a full turn, so 450 acts as 90 and -90 as 270.
        int rotation;
        Rect box;
    } cases[] = {
        {{0, 0, 1, 0.5}, page, 0, {0, 400, 600, 400}},
        {{0, 0, 1, 0.5}, page, 90, {0, 0, 300, 800}},
        {{0, 0, 1, 0.5}, page, 450, {0, 0, 300, 800}},
        {{0, 0, 1, 0.5}, page, -90, {300, 0, 300, 800}},
        {{0, 0, 1, 0.5}, page, 270, {300, 0, 300, 800}},
        {{0, 0, 1, 0.5}, page, 180, {0, 0, 600, 400}},
        {{0.5, 0.5, 1, 1}, page, 0, {300, 0, 300, 400}},
        {{0.25, 0, 0.5, 0.5}, {100, 50, 400, 200}, 0, {200, 150, 200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        expectRect(CropMath::pdfBox(c.normalized, c.pageBox, c.rotation), c.box);
    }
}

TEST(CropMath, PixelRectsRoundOutwardsAndRefuseWhatIsNotThere) {
    using CropMath::PixelRect;
    struct Case {
        Rect rect;
        // Empty when no pixel is left, which includes a rectangle that starts exactly on the far
        // edge at 200.
        std::optional<PixelRect> area;
    } cases[] = {
        {{10.4, 10.6, 100.2, 50.1}, PixelRect{10, 10, 101, 51}},
        {{-20, -20, 50, 50}, PixelRect{0, 0, 30, 30}},
        {{190, 90, 50, 50}, PixelRect{190, 90, 10, 10}},
        {{10.2, 10, 0.3, 5}, PixelRect{10, 10, 1, 5}},
        {{300, 300, 10, 10}, std::nullopt},
        {{200, 0, 10, 10}, std::nullopt},
        {{}, std::nullopt},
        {Rect::null(), std::nullopt},
        {{notANumber, 0, 10, 10}, std::nullopt},
        {{0, 0, inf, 10}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CropMath::pixelRect(c.rect, 200, 100), c.area) << c.rect.origin.x << "," << c.rect.origin.y;
}
