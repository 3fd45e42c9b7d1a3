// test-label: menutiles
// The label fitter against a fixed-width measurer (Tests/Support/FakeTextMeasurer.hpp), so
// that every width below can be worked out by hand: ASCII is half an em, the rest one em.
#include "KestCore/MenuKit/Geometry/LabelFitter.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

constexpr double pi = std::numbers::pi;
const LabelZone wedge8 = LabelZone::sector(54, 150, -pi / 8, pi / 4);
// Tall and thin: straight text has about 42 points, text along the radius about 96.
const LabelZone spoke = LabelZone::sector(40, 200, -0.15, 0.3);

LabelFitter fitter(double scale = 1, bool captions = false) {
    return LabelFitter(std::make_shared<KestTest::FakeTextMeasurer>(), scale, captions);
}

LabelRequest request(std::string text, LabelZone zone, LabelShow show = LabelShow::text, bool hasIcon = false) {
    LabelRequest r;
    r.text = std::move(text);
    r.show = show;
    r.hasIcon = hasIcon;
    r.zone = std::move(zone);
    return r;
}

TEST(LabelFitter, SizesFollowTheScale) {
    struct Case {
        double scale;
        std::vector<double> sizes;
    };
    const Case cases[] = {
        {1, {13, 12, 11, 10}}, {1.2, {15.5, 14.5, 13.5, 12.5, 11.5, 11, 10}}, {0.8, {10.5, 10}}, {0.7, {10}},
        {0.85, {11, 10}}, // 22.1 → 22 → 11: the base itself is 11
    };
    for (const Case& c : cases) EXPECT_EQ(fitter(c.scale).sizes(), c.sizes) << "scale " << c.scale;
}

TEST(LabelFitter, RotationNeverTurnsTextUpsideDown) {
    struct Case {
        FittedDirection direction;
        double angle;
        double rotation;
    };
    const Case cases[] = {
        {FittedDirection::straight, 2.0, 0},
        {FittedDirection::outward, 0, -pi / 2},
        {FittedDirection::outward, pi / 2, 0},
        {FittedDirection::outward, pi, pi / 2},
        {FittedDirection::outward, 3 * pi / 2, 0},
        {FittedDirection::outward, -pi / 2, 0}, // normalised first
        {FittedDirection::arc, pi, 0},
        {FittedDirection::arc, pi / 2 + 0.0005, pi / 2 + 0.0005},
        {FittedDirection::arc, pi / 2 + 0.002, 0.002 - pi / 2},
        {FittedDirection::arc, 7 * pi / 4, -pi / 4},
        {FittedDirection::arc, pi / 4, pi / 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LabelFitter::labelRotation(c.direction, c.angle), c.rotation, 1e-12)
            << rawValue(c.direction) << " at " << c.angle;
}

TEST(LabelFitter, CacheKeysDoubleTheHeightBeforeRounding) {
    EXPECT_EQ(LabelFitter::cacheKey(3, FittedDirection::arc, 31.5), "3|arc|63");
    EXPECT_EQ(LabelFitter::cacheKey(0, FittedDirection::straight, 15.2), "0|straight|30");
    EXPECT_EQ(LabelFitter::cacheKey(0, FittedDirection::straight, 15.3), "0|straight|31");
    EXPECT_EQ(LabelFitter::cacheKey(0, FittedDirection::straight, 15.24), "0|straight|30");
}

TEST(LabelFitter, SpotsStartNearJustOutsideTheMiddle) {
    auto spots = LabelFitter::candidates(wedge8);
    ASSERT_EQ(spots.size(), 10u);
    const double first[] = {54 + 96 * 5 / 9.0, 54 + 96 * 4 / 9.0, 118, 86};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(spots[i].second, first[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(spots[0].first, 0); // the middle of −π/8 … π/8
    EXPECT_EQ(LabelFitter::candidates(LabelZone::sector(54, 150, 1, 2 * pi))[0].first, 0);
    EXPECT_TRUE(LabelFitter::candidates(LabelZone::rect({0, 0, 50, 50})).empty());
}

TEST(LabelFitter, ScriptsThatBreakAnywhere) {
    struct Case {
        const char* text;
        bool breaks;
    };
    const Case cases[] =
        {
            {"PNG로", true},  {"ファイル", true}, {"文件", true},      {"\u3131", true},
            {"\u1100", true}, {"\u318F", true},   {"\u3190", false},   {"PDF", false},
            {"café", false},  {"", false},        {"\xEA\xB0", false}, // a cut syllable is no syllable
        };
    for (const Case& c : cases) EXPECT_EQ(LabelFitter::breaksAnywhere(c.text), c.breaks) << c.text;
}

TEST(LabelFitter, Wrap) {
    using Lines = std::optional<std::vector<std::string>>;
    struct Case {
        const char* text;
        double width;
        int lines;
        Lines expected;
    };
    // Size 10: an ASCII character is 5 wide, a Hangul syllable 10.
    const Case cases[] = {
        {"PDF to PNG", 40, 3, std::vector<std::string>{"PDF to", "PNG"}},
        {"PDF to PNG", 50, 3, std::vector<std::string>{"PDF to PNG"}},
        {"PDF to PNG", 40, 1, std::nullopt},
        {"ABCDEFGH", 30, 3, std::nullopt}, // a Latin word is never broken
        {"가나다라마", 30, 3, std::vector<std::string>{"가나다", "라마"}},
        {"가나다라마", 30, 1, std::nullopt},
        {"PDF 합치기", 30, 3, std::vector<std::string>{"PDF", "합치기"}},
        {"가", 9, 3, std::nullopt}, // one syllable wider than the line
        {"A 가", 9, 3, std::nullopt},
        {"   ", 20, 1, std::vector<std::string>{""}},
        {"", 20, 1, std::vector<std::string>{""}},
    };
    auto f = fitter();
    for (const Case& c : cases)
        EXPECT_EQ(f.wrap(c.text, c.width, 10, c.lines), c.expected) << c.text << " in " << c.width;
}

TEST(LabelFitter, AnEmptyFaceGetsTheFirstSize) {
    LabelFit fit = fitter().fit({});
    EXPECT_EQ(fit.fontSize, 13);
    EXPECT_EQ(fit.direction, FittedDirection::straight);
    EXPECT_TRUE(fit.placements.empty());
    EXPECT_EQ(fitter(1.2).fit({}).fontSize, 15.5);
}

// Icons above the text add round(1.3 f) + 3 to the block: 36 at 13, 34 at 12, 31 at 11,
// while the text alone is 16 high. A rectangle H high leaves H − 10 for the block.
TEST(LabelFitter, IconsAtAnySizeOfATierComeBeforeNoIcons) {
    struct Case {
        double height;
        double size;
        bool icon;
    };
    const Case cases[] = {{46, 13, true}, {44, 12, true}, {41, 11, true}, {40, 13, false}};
    for (const Case& c : cases) {
        LabelFit fit = fitter().fit({request("PNG", LabelZone::rect({0, 0, 200, c.height}), LabelShow::auto_, true)});
        ASSERT_EQ(fit.placements.size(), 1u);
        EXPECT_EQ(fit.fontSize, c.size) << "height " << c.height;
        EXPECT_EQ(fit.placements[0].showIcon, c.icon) << "height " << c.height;
        EXPECT_EQ(fit.direction, FittedDirection::straight);
    }
}

// The spoke label fits only along the radius; the rectangle's icon fits at no size. So
// straight fails with and without icons, outward fails with icons and succeeds without.
TEST(LabelFitter, OutwardComesAfterStraightWithoutIcons) {
    LabelFit fit = fitter().fit(
        {request("PNG", LabelZone::rect({0, 0, 200, 30}), LabelShow::auto_, true), request("ABCDEFGHIJKLMN", spoke)});
    EXPECT_EQ(fit.fontSize, 13);
    EXPECT_EQ(fit.direction, FittedDirection::outward);
    ASSERT_EQ(fit.placements.size(), 2u);
    EXPECT_FALSE(fit.placements[0].showIcon);
    EXPECT_EQ(fit.placements[0].rotation, 0); // rectangles never turn
    EXPECT_NEAR(fit.placements[1].rotation, -pi / 2, 1e-12);
    EXPECT_EQ(fit.placements[1].lines, std::vector<std::string>{"ABCDEFGHIJKLMN"});
    EXPECT_FALSE(fit.truncated());
}

// A rectangle 72 wide leaves 62 for the lines. At 13 "메타데이터" (65) fits no line, so the
// label would be cut inside that word; at 12 (60) it breaks at its space instead.
TEST(LabelFitter, ALabelWithSpacesBreaksThereBeforeInsideAWord) {
    struct Case {
        const char* text;
        double width;
        double size;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"메타데이터 지우기", 72, 12, {"메타데이터", "지우기"}},
        // Not "ファイル / を / 書き出す" with the kana alone.
        {"ファイルを 書き出す", 72, 12, {"ファイルを", "書き出す"}},
        // Without a space the characters break as before, at the first size.
        {"메타데이터지우기", 72, 13, {"메타데이", "터지우기"}},
        // A word that fits no line at any size is still broken inside, at the first size that seats it.
        {"가나다라마바사 지우기", 60, 12, {"가나다라", "마바사", "지우기"}},
    };
    for (const Case& c : cases) {
        const LabelFit fit = fitter().fit({request(c.text, LabelZone::rect({0, 0, c.width, 60}))});
        ASSERT_EQ(fit.placements.size(), 1u);
        EXPECT_EQ(fit.fontSize, c.size) << c.text;
        EXPECT_EQ(fit.placements[0].lines, c.lines) << c.text;
        EXPECT_FALSE(fit.truncated()) << c.text;
    }
    // wrap itself: keeping words fails where breaking them would succeed.
    const auto f = fitter();
    EXPECT_EQ(f.wrap("메타데이터 지우기", 62, 13, 3, true), std::nullopt);
    EXPECT_EQ(f.wrap("메타데이터 지우기", 62, 13, 3), (std::vector<std::string>{"메타데이", "터 지우기"}));
    EXPECT_EQ(f.wrap("메타데이터", 62, 13, 3, true), (std::vector<std::string>{"메타데이", "터"}));
}

TEST(LabelFitter, RectangleFacesAreOnlySetStraight) {
    // Too long for its box at any size: even the last resort stays straight.
    LabelFit fit = fitter().fit({request("ABCDEFGHIJKLMNOPQRSTUVWXYZ", LabelZone::rect({0, 0, 40, 30}))});
    EXPECT_EQ(fit.direction, FittedDirection::straight);
    EXPECT_EQ(fit.fontSize, 10);
    EXPECT_EQ(fit.placements[0].rotation, 0);
    EXPECT_TRUE(fit.truncated());
}

TEST(LabelFitter, ALongLatinWordIsCutWithAnEllipsis) {
    const std::string word(40, 'W');
    auto f = fitter();
    LabelFit fit = f.fit({request(word, wedge8)});
    ASSERT_EQ(fit.placements.size(), 1u);
    const LabelPlacement& p = fit.placements[0];
    EXPECT_TRUE(fit.truncated());
    EXPECT_EQ(fit.fontSize, 10);
    ASSERT_FALSE(p.lines.empty());
    EXPECT_LE(p.lines.size(), 3u);
    EXPECT_TRUE(p.lines.back().ends_with("…"));
    std::string kept;
    for (const std::string& line : p.lines) kept += line;
    kept.resize(kept.size() - std::string("…").size());
    EXPECT_EQ(word.substr(0, kept.size()), kept);
    EXPECT_EQ(p.captionSize, 9); // max(10 × 0.8, 9), not place's rounded 0.85
    EXPECT_EQ(p.block.height, p.lineHeight * p.lines.size());
    EXPECT_FALSE(p.showIcon);
}

TEST(LabelFitter, ACharacterTooWideForEveryLineIsForcedIn) {
    // A 6-point-wide rectangle: no syllable fits, wrap fails, the fallback keeps the label.
    LabelFit fit = fitter().fit({request("가나", LabelZone::rect({0, 0, 16, 40}))});
    ASSERT_EQ(fit.placements.size(), 1u);
    EXPECT_FALSE(fit.placements[0].lines.empty());
    EXPECT_EQ(fit.placements[0].center, (Point{8, 20})); // no spot: the zone's centre
}

TEST(LabelFitter, SpacesOnlyGiveOneEmptyLine) {
    LabelFit fit = fitter().fit({request("   ", wedge8)});
    EXPECT_EQ(fit.fontSize, 13);
    EXPECT_EQ(fit.placements[0].lines, std::vector<std::string>{""});
    EXPECT_FALSE(fit.truncated());
}

TEST(LabelFitter, AnIconAloneGetsASquare) {
    LabelFit fit = fitter().fit({request("PNG", wedge8, LabelShow::icon, true)});
    const LabelPlacement& p = fit.placements[0];
    EXPECT_TRUE(p.lines.empty());
    EXPECT_TRUE(p.showIcon);
    EXPECT_EQ(p.iconSize, 25); // round(1.9 × 13)
    EXPECT_EQ(p.block, (Size{29, 29}));
    // Without an icon the same label is set as text.
    EXPECT_EQ(fitter().fit({request("PNG", wedge8, LabelShow::icon, false)}).placements[0].lines,
              std::vector<std::string>{"PNG"});
}

TEST(LabelFitter, LeadingIconWidensTheBlock) {
    LabelRequest r = request("PNG", LabelZone::rect({0, 0, 200, 60}), LabelShow::iconText, true);
    r.iconLeading = true;
    const LabelPlacement p = fitter().fit({r}).placements[0];
    EXPECT_TRUE(p.iconLeading);
    EXPECT_EQ(p.iconSize, 19);                     // round(1.45 × 13)
    EXPECT_EQ(p.block, (Size{19 + 8 + 19.5, 19})); // at least the icon high
}

TEST(LabelFitter, CaptionStaysOnlyWhenItFitsBeside) {
    struct Case {
        const char* caption;
        bool kept;
        double height;
    };
    // At 13 the caption is set at 11 (a 14-point line): 16 + 14 = 30 leaves the rectangle full.
    const Case cases[] = {
        {"JPEG", true, 30},
        {"a caption far too long to stand below a label in this box", false, 16},
    };
    for (const Case& c : cases) {
        LabelRequest r = request("PNG", LabelZone::rect({0, 0, 200, 40}));
        r.caption = c.caption;
        const LabelPlacement p = fitter(1, true).fit({r}).placements[0];
        EXPECT_EQ(p.fontSize, 13);
        EXPECT_EQ(p.caption.has_value(), c.kept) << c.caption;
        EXPECT_EQ(p.block.height, c.height) << c.caption;
        EXPECT_EQ(p.captionSize, 11);
    }
    // With captions off the short one is dropped too.
    LabelRequest r = request("PNG", LabelZone::rect({0, 0, 200, 40}));
    r.caption = "JPEG";
    EXPECT_FALSE(fitter(1, false).fit({r}).placements[0].caption);
}

TEST(LabelFitter, AlignLeadingHugsTheLeftEdge) {
    LabelRequest r = request("PNG", LabelZone::rect({100, 20, 120, 40}));
    r.alignLeading = true;
    const LabelPlacement p = fitter().fit({r}).placements[0];
    EXPECT_DOUBLE_EQ(p.center.x - p.block.width / 2, 100 + 5 + 4);
    EXPECT_EQ(p.zoneOffset, (Point{109 + 19.5 / 2 - 160, 0}));
    r.alignLeading = false;
    EXPECT_EQ(fitter().fit({r}).placements[0].zoneOffset, (Point{0, 0}));
}

// Every label that was not forced lies inside its zone, as the fitter's own sampling sees it.
TEST(LabelFitter, ARadialFaceFitsInsideItsWedges) {
    RingArrangement ring = RingArrangement::byCount(8, RingMetrics{}, RingArrangement::Sweep::full, std::nullopt, 0);
    const char* texts[] = {"PNG로",    "PDF 합치기", "WebP",     "이미지 줄이기",
                           "Markdown", "HWPX로",     "ZIP 풀기", "텍스트 추출"};
    std::vector<LabelRequest> requests;
    for (int i = 0; i < ring.count(); ++i) requests.push_back(request(texts[i], ring.items()[i].zone));
    auto f = fitter();
    LabelFit fit = f.fit(requests);
    EXPECT_FALSE(fit.truncated());
    EXPECT_GE(fit.fontSize, 11);
    for (int i = 0; i < ring.count(); ++i) {
        const LabelPlacement& p = fit.placements[i];
        EXPECT_EQ(p.fontSize, fit.fontSize);
        EXPECT_EQ(p.direction, fit.direction);
        EXPECT_TRUE(f.rectFits(p.block, p.center, p.rotation, requests[i].zone)) << texts[i];
    }
}

TEST(LabelFitter, InsideKeepsPaddingFromEveryBorder) {
    auto f = fitter();
    struct Case {
        Point point;
        bool inside;
    };
    const Case cases[] = {
        {MenuAngle::point(0, 100), true},
        {MenuAngle::point(0, 58.9), false},            // within 5 of the inner circle
        {MenuAngle::point(0, 145.1), false},           // within 5 of the outer one
        {MenuAngle::point(pi / 8 - 0.01, 100), false}, // 1 from the boundary ray
        {MenuAngle::point(pi / 8 - 0.06, 100), true},  // 6 from it
        {MenuAngle::point(pi, 100), false},
    };
    for (const Case& c : cases) EXPECT_EQ(f.inside(c.point, wedge8), c.inside) << c.point.x << "," << c.point.y;
}

} // namespace

namespace {

// The point test as first written: an arc tangent for every point. The fitter's own takes a
// shortcut away from the rays; the two must agree everywhere, boundaries included.
bool insideByAngle(Point p, const LabelSector& s, double padding) {
    const double d = p.length();
    if (d < s.inner + padding || d > s.outer - padding) return false;
    if (s.sweep >= 2 * pi - 0.000001) return true;
    if (!MenuAngle::contains(MenuAngle::angle(p), s.start, s.sweep)) return false;
    for (double b : {s.start, s.start + s.sweep}) {
        const Vector u = MenuAngle::outward(b);
        const double clearance = p.x * u.dx + p.y * u.dy <= 0 ? d : std::fabs(p.x * u.dy - p.y * u.dx);
        if (clearance < padding) return false;
    }
    return true;
}

TEST(LabelFitter, PointTestAgreesWithTheAngleDefinition) {
    auto f = fitter();
    int checked = 0;
    for (double start : {-0.234018, 0.0, 1.0, pi - 0.1, 5.5})
        for (double sweep : {0.1, 0.468036, 1.5, pi - 1e-9, pi, 3.2, 6.0, 2 * pi}) {
            const LabelSector s{54, 150, start, sweep};
            std::vector<Point> points;
            for (int i = 0; i < 4000; ++i) points.push_back(MenuAngle::point(i * 0.00731, 40 + (i % 127)));
            // On the rays, just either side of them, and 5 (the padding) away.
            for (double b : {start, start + sweep})
                for (double r : {60.0, 100.0, 140.0})
                    for (double off : {0.0, 1e-12, -1e-12, 5.0 / r, -5.0 / r, 5.0001 / r})
                        points.push_back(MenuAngle::point(b + off, r));
            for (Point p : points) {
                ASSERT_EQ(f.inside(p, LabelZone{s}), insideByAngle(p, s, 5))
                    << "start " << start << " sweep " << sweep << " at " << p.x << "," << p.y;
                ++checked;
            }
        }
    EXPECT_GT(checked, 100000);
}

} // namespace
