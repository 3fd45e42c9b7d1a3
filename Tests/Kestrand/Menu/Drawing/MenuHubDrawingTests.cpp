// test-label: menudraw
// The hub and progress ring layouts against fixed font figures, so that every text, size,
// colour and position can be checked without a window; then a few real renders, kept under
// build/test-artefacts/menudraw/ to be looked at.
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Menu/Drawing/MenuHubDrawing.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Drawing/MenuProgressDrawing.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace Kestrand::MenuDrawing;

namespace {

constexpr double pi = std::numbers::pi;

// Every character is 0.6 em wide, every line 1.2 em high, every symbol 1.1 × 1 em.
class FixedMetrics final : public MenuInkMetrics {
public:
    // Counts UTF-16 units after decoding, not bytes: a Hangul syllable takes three bytes in UTF-8
    // and would otherwise be three characters wide. "복사" at 13 pt is 2 × 7.8 = 15.6. Weight and
    // fixed digits make no difference here.
    double width(std::string_view text, double points, QFont::Weight, bool) const override {
        return 0.6 * points * QString::fromUtf8(text.data(), qsizetype(text.size())).size();
    }
    // Lines are the text's full width over the available width, rounded up and capped at maxLines,
    // with no regard for word breaks. Twelve characters at 13 pt are 93.6 wide; in 72.9 that makes
    // two lines, 31.2 high. The width must not be 0, and empty text has no height.
    double blockHeight(std::string_view text, double points, QFont::Weight weight, double width,
                       int maxLines) const override {
        const double lines = std::ceil(this->width(text, points, weight, false) / width);
        return std::min<double>(lines, maxLines) * lineSpan(points, weight);
    }
    double lineSpan(double points, QFont::Weight) const override { return 1.2 * points; }
    // Reports a size for any name, so the layouts include their symbols even where no icon font is
    // installed.
    std::optional<QSizeF> symbolSize(std::string_view, double points, QFont::Weight) const override {
        return QSizeF(1.1 * points, points);
    }
};

const FixedMetrics metrics;

// Expected colours are written out as bytes and not read from the theme, so a changed ink fails
// these tests instead of changing both sides of the comparison.
const MenuColor accent = MenuColor::bytes(119, 100, 232);
const MenuColor darkInk = MenuColor::bytes(242, 243, 246);
const MenuColor darkSecondary = MenuColor::bytes(218, 223, 232);
const MenuColor lightInk = MenuColor::bytes(28, 30, 36);
const MenuColor lightSecondary = MenuColor::bytes(57, 64, 77);

class MenuHubLayout : public testing::Test {
protected:
    // The expected texts are Korean, so the language is set before each test. It is a global
    // setting and is not put back afterwards, so later tests in the same process still see it.
    void SetUp() override { KestCore::L10n::setLanguage("ko"); }
};

// The id is copied before the label is moved; the other way round it would be taken from a
// moved-from string.
MenuSlice slice(std::string label) {
    MenuSlice s;
    s.id = label;
    s.label = std::move(label);
    return s;
}

// The common starting point: a ring hub of radius 50 in the dark scheme, with no back face asked
// for, no hit and no glass host. Tests change single fields of a fresh copy, so an expected value
// can be traced to the field that was set.
HubInputs ringHub() {
    HubInputs in;
    in.ring = true;
    in.layout = CursorLayout::radial;
    in.hubRadius = 50;
    in.summary = "PNG 3개";
    in.flipKeyName = "Tab";
    in.theme = {true, accent};
    return in;
}

// What a text looks like but not where it stands; positions have tests of their own below, so a
// moved line does not fail the long table of texts.
struct Line {
    std::string text;
    double points;
    QFont::Weight weight;
    MenuColor color;
    int maxLines;
};

// The count is asserted first because the loop indexes layout.texts by the expected lines. An
// ASSERT returns from this helper alone, so the caller goes on to its other checks after a
// mismatch.
void expectLines(const HubLayout& layout, const std::vector<Line>& lines, const std::string& name) {
    ASSERT_EQ(layout.texts.size(), lines.size()) << name;
    for (size_t i = 0; i < lines.size(); ++i) {
        const InkText& got = layout.texts[i];
        EXPECT_EQ(got.text, lines[i].text) << name << " line " << i;
        EXPECT_EQ(got.points, lines[i].points) << name << " line " << i;
        EXPECT_EQ(got.weight, lines[i].weight) << name << " line " << i;
        EXPECT_EQ(got.color, lines[i].color) << name << " line " << i;
        EXPECT_EQ(got.maxLines, lines[i].maxLines) << name << " line " << i;
    }
}

} // namespace

// On a ring the hub follows the hit: a hole gives the cross and a cue, an entry gives its label
// and a smaller second line, and no hit gives the summary. For that second line a disabled entry's
// reason comes before a group's count. A tile hub keeps to the summary whatever entry is hovered,
// and shows nothing but the cross over the hole.
TEST_F(MenuHubLayout, TextsFollowWhatThePointerIsOver) {
    MenuSlice captioned = slice("WebP로");
    captioned.caption = "작게";
    MenuSlice group = slice("이미지");
    group.children = std::vector<MenuSlice>{slice("a"), slice("b"), slice("c")};
    MenuSlice off = slice("PDF로");
    off.enabled = false;
    // Copied after enabled was cleared, so the two disabled slices differ in the reason alone:
    // without one, a stock sentence is shown in its place.
    MenuSlice offWithReason = off;
    offWithReason.disabledReason = "엔진이 없어요";
    MenuSlice offGroup = group;
    offGroup.enabled = false;
    MenuSlice bare = slice("복사");

    struct Case {
        const char* name;
        std::function<void(HubInputs&)> set;
        bool cross;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {"summary", [](HubInputs&) {}, false, {{"PNG 3개", 14, QFont::DemiBold, darkInk, 2}}},
        {"empty summary",
         [](HubInputs& in) { in.summary.clear(); },
         false,
         {{"파일", 14, QFont::DemiBold, darkInk, 2}}},
        {"hole while dragging",
         [](HubInputs& in) {
             // Drag mode changes what the hole means, so it changes the cue: releasing there
             // cancels, whereas after a click the hole closes the menu. The size, weight and
             // colour stay the same.
             in.hit = MenuHit::hole();
             in.dragMode = true;
         },
         true,
         {{"놓으면 취소", 11, QFont::Medium, darkSecondary, 2}}},
        {"hole on click",
         [](HubInputs& in) { in.hit = MenuHit::hole(); },
         true,
         {{"닫기", 11, QFont::Medium, darkSecondary, 2}}},
        {"slice with caption",
         [&](HubInputs& in) {
             in.hit = MenuHit::itemAt(0);
             in.slice = captioned;
         },
         false,
         {{"WebP로", 13, QFont::DemiBold, darkInk, 2}, {"작게", 10.5, QFont::Medium, darkSecondary, 3}}},
        {"slice without caption",
         [&](HubInputs& in) {
             in.hit = MenuHit::itemAt(0);
             in.slice = bare;
         },
         false,
         {{"복사", 13, QFont::DemiBold, darkInk, 2}}},
        {"group of three",
         [&](HubInputs& in) {
             in.hit = MenuHit::itemAt(0);
             in.slice = group;
         },
         false,
         {{"이미지", 13, QFont::DemiBold, darkInk, 2}, {"3개 묶음", 10.5, QFont::Medium, darkSecondary, 3}}},
        {"disabled without reason",
         [&](HubInputs& in) {
             in.hit = MenuHit::itemAt(0);
             in.slice = off;
         },
         false,
         {{"PDF로", 13, QFont::DemiBold, darkInk, 2},
          {"지금은 사용할 수 없어요", 10.5, QFont::Medium, MenuTheme::warning, 3}}},
        {"disabled with reason",
         [&](HubInputs& in) {
             // A hit on a child fills the hub from the given slice in the same way as a hit on an
             // entry.
             in.hit = MenuHit::childAt(1);
             in.slice = offWithReason;
         },
         false,
         {{"PDF로", 13, QFont::DemiBold, darkInk, 2}, {"엔진이 없어요", 10.5, QFont::Medium, MenuTheme::warning, 3}}},
        {"disabled group says why, not how many",
         [&](HubInputs& in) {
             in.hit = MenuHit::itemAt(0);
             in.slice = offGroup;
         },
         false,
         {{"이미지", 13, QFont::DemiBold, darkInk, 2},
          {"지금은 사용할 수 없어요", 10.5, QFont::Medium, MenuTheme::warning, 3}}},
        {"light scheme",
         [](HubInputs& in) {
             in.theme.dark = false;
             in.hit = MenuHit::hole();
         },
         true,
         {{"닫기", 11, QFont::Medium, lightSecondary, 2}}},
        {"tile summary splits at the first space",
         [](HubInputs& in) {
             // Everything after the first space goes to the second line, inner spaces included:
             // "PNG 3개 선택" becomes "PNG" and "3개 선택". Both lines are limited to one row.
             in.ring = false;
             in.layout = CursorLayout::honeycomb;
             in.summary = "PNG 3개 선택";
         },
         false,
         {{"PNG", 11.5, QFont::Bold, darkInk, 1}, {"3개 선택", 9.5, QFont::Medium, darkSecondary, 1}}},
        {"tile summary of one word",
         [](HubInputs& in) {
             in.ring = false;
             in.layout = CursorLayout::grid;
             in.summary = "PNG";
         },
         false,
         {{"PNG", 11.5, QFont::Bold, darkInk, 1}}},
        {"tile summary with a leading space",
         [](HubInputs& in) {
             // Splitting at this space literally would leave an empty bold line above the text.
             // The leading space is skipped, and the single word takes the first line.
             in.ring = false;
             in.layout = CursorLayout::grid;
             in.summary = " PNG";
         },
         false,
         {{"PNG", 11.5, QFont::Bold, darkInk, 1}}},
        {"tile empty summary",
         [](HubInputs& in) {
             in.ring = false;
             in.layout = CursorLayout::stack;
             in.summary.clear();
         },
         false,
         {{"파일", 11.5, QFont::Bold, darkInk, 1}}},
        {"tile hole shows only the cross",
         [](HubInputs& in) {
             // dragMode is set to show that the tile hub leaves the cue out even where a ring hub
             // would have one.
             in.ring = false;
             in.layout = CursorLayout::stack;
             in.hit = MenuHit::hole();
             in.dragMode = true;
         },
         true,
         {}},
        {"tile hover keeps the summary",
         [&](HubInputs& in) {
             in.ring = false;
             in.layout = CursorLayout::dock;
             in.hit = MenuHit::itemAt(0);
             in.slice = captioned;
         },
         false,
         {{"PNG", 11.5, QFont::Bold, darkInk, 1}, {"3개", 9.5, QFont::Medium, darkSecondary, 1}}},
    };
    // Each case starts from a new ringHub(), since the setters change fields in place and would
    // otherwise add up from row to row.
    for (const Case& c : cases) {
        HubInputs in = ringHub();
        c.set(in);
        HubLayout layout = hubLayout(in, metrics);
        expectLines(layout, c.lines, c.name);
        EXPECT_EQ(layout.cross.has_value(), c.cross) << c.name;
        if (layout.cross) {
            EXPECT_EQ(layout.cross->name, "xmark") << c.name;
            EXPECT_EQ(layout.cross->weight, QFont::DemiBold) << c.name;
            // The cross is drawn smaller on a tile hub, 13 pt against the ring's 15 pt.
            EXPECT_EQ(layout.cross->points, in.ring ? 15 : 13) << c.name;
        }
        EXPECT_FALSE(layout.halo) << c.name;
    }
}

// The whole block, texts together with any hint and dots, is centred on y = 0: its total height T
// is worked out first and the top is −T / 2. Adding a line or a hint therefore moves all that
// stands above it.
TEST_F(MenuHubLayout, RingTextsStackAroundTheCentre) {
    // R 50: the text is (50 − 5) × 1.62 = 72.9 wide, centred on x = 0.
    const double C = 72.9, left = -C / 2;
    {
        HubLayout layout = hubLayout(ringHub(), metrics); // one line of 14 pt: 16.8 high
        ASSERT_EQ(layout.texts.size(), 1u);
        EXPECT_NEAR(layout.texts[0].rect.left(), left, 1e-9);
        EXPECT_NEAR(layout.texts[0].rect.width(), C, 1e-9);
        EXPECT_NEAR(layout.texts[0].rect.top(), -8.4, 1e-9);
        EXPECT_FALSE(layout.hint);
        EXPECT_TRUE(layout.dots.empty());
    }
    {
        HubInputs in = ringHub();
        in.hasBack = true;
        // T is 42.8, so the text runs from −21.4 to −4.6. The hint is centred 8 below that edge,
        // at 3.4, and the dots 20 below it, at 15.4.
        HubLayout layout = hubLayout(in, metrics); // T = 16.8 + 26
        ASSERT_EQ(layout.texts.size(), 1u);
        EXPECT_NEAR(layout.texts[0].rect.top(), -21.4, 1e-9);
        ASSERT_TRUE(layout.hint);
        EXPECT_NEAR(layout.hint->text.rect.center().y(), -21.4 + 16.8 + 8, 1e-9);
        ASSERT_EQ(layout.dots.size(), 2u);
        EXPECT_NEAR(layout.dots[0].center.y(), -21.4 + 16.8 + 20, 1e-9);
    }
    {
        HubInputs in = ringHub();
        MenuSlice s = slice("WebP로 크게 바꾸기"); // 12 characters of 7.8: two lines of 15.6 in 72.9
        s.caption = "작게";
        in.hit = MenuHit::itemAt(2);
        in.slice = s;
        HubLayout layout = hubLayout(in, metrics);
        ASSERT_EQ(layout.texts.size(), 2u);
        // The caption is a single line of 1.2 × 10.5 = 12.6, set 2 below the label. T = 45.8, so
        // the label starts at −22.9 and the caption at −22.9 + 31.2 + 2 = 10.3.
        const double h1 = 31.2, h2 = 12.6, T = h1 + h2 + 2;
        EXPECT_NEAR(layout.texts[0].rect.top(), -T / 2, 1e-9);
        EXPECT_NEAR(layout.texts[0].rect.height(), h1, 1e-9);
        EXPECT_NEAR(layout.texts[1].rect.top(), -T / 2 + h1 + 2, 1e-9);
        EXPECT_NEAR(layout.texts[1].rect.left(), left, 1e-9);
    }
    {
        HubInputs in = ringHub();
        in.hit = MenuHit::hole();
        HubLayout layout = hubLayout(in, metrics);
        ASSERT_TRUE(layout.cross);
        // With a cross the block is not centred by height. The symbol is 1.1 × 15 = 16.5 wide and
        // spans −20 to −5, and the cue starts at a fixed 2.
        EXPECT_EQ(layout.cross->rect, QRectF(-8.25, -20, 16.5, 15));
        EXPECT_NEAR(layout.texts[0].rect.top(), 2, 1e-9);
    }
}

// Tile lines have fixed tops 14 apart and do not depend on measured heights. Their width is the
// hub's 80 less 2 on each side, 76. The dots keep the front face on the left whichever face is
// showing; what changes is which one is lit.
TEST_F(MenuHubLayout, TileHubLinesAndFaceDots) {
    HubInputs in = ringHub();
    in.ring = false;
    in.layout = CursorLayout::honeycomb;
    in.hubRadius = 40;
    in.hasBack = true;
    in.face = MenuFace::back;
    HubLayout layout = hubLayout(in, metrics);
    ASSERT_EQ(layout.texts.size(), 2u);
    // A back face lifts both lines by 3 to make room for the dots.
    EXPECT_EQ(layout.texts[0].rect.top(), -17);
    EXPECT_EQ(layout.texts[1].rect.top(), -3);
    EXPECT_NEAR(layout.texts[0].rect.width(), 76, 1e-9);
    EXPECT_NEAR(layout.texts[0].rect.left(), -38, 1e-9);
    EXPECT_FALSE(layout.pill); // honeycomb has no pill
    // The lit dot is larger and takes the accent, the other is smaller and faint. The back is
    // showing, so the right dot is lit.
    const std::vector<FaceDot> dots = {{QPointF(-4.5, 14), 2.1, {1, 1, 1, 0.3}}, {QPointF(4.5, 14), 2.6, accent}};
    EXPECT_EQ(layout.dots, dots);

    in.theme.dark = false;
    in.face = MenuFace::front;
    layout = hubLayout(in, metrics);
    const std::vector<FaceDot> light = {{QPointF(-4.5, 14), 2.6, accent}, {QPointF(4.5, 14), 2.1, {0, 0, 0, 0.26}}};
    EXPECT_EQ(layout.dots, light);

    // Without a back face there is nothing to flip to: the dots go, and the first line returns
    // from −17 to −14.
    in.hasBack = false;
    layout = hubLayout(in, metrics);
    EXPECT_EQ(layout.texts[0].rect.top(), -14);
    EXPECT_TRUE(layout.dots.empty());
}

// The text names the destination, not the face on show: from the front it reads 뒷면 (back), from
// the back 앞면 (front). The key's name is inserted as given, combinations included.
TEST_F(MenuHubLayout, FlipHintNamesTheFaceAFlipLeadsTo) {
    EXPECT_EQ(flipHint("Tab", MenuFace::front), "⟳ Tab 뒷면");
    EXPECT_EQ(flipHint("Tab", MenuFace::back), "⟳ Tab 앞면");
    EXPECT_EQ(flipHint("Ctrl+F", MenuFace::front), "⟳ Ctrl+F 뒷면");
}

// Text, gap and mouse are centred as one group, so showing the mouse pushes the text left of where
// it would stand alone.
TEST_F(MenuHubLayout, HintPutsTheMouseAfterTheText) {
    // "⟳ Tab 뒷면" is 8 characters: 8 × 6.3 = 50.4 wide; the mouse is 10.45 + 4 more.
    HintLayout withWheel = hintLayout("⟳ Tab 뒷면", true, QPointF(0, 30), true, metrics);
    // The group is 64.85 wide, which puts the text's left edge at −32.425 and the mouse at 21.975.
    const double x0 = -(50.4 + 14.45) / 2;
    EXPECT_NEAR(withWheel.text.rect.left(), x0, 1e-9);
    EXPECT_NEAR(withWheel.text.rect.top(), 30 - 6.3, 1e-9);
    EXPECT_EQ(withWheel.text.points, 10.5);
    EXPECT_EQ(withWheel.text.weight, QFont::Medium);
    EXPECT_EQ(withWheel.text.color, darkSecondary);
    ASSERT_TRUE(withWheel.mouse);
    EXPECT_EQ(withWheel.mouse->name, "computermouse");
    EXPECT_EQ(withWheel.mouse->points, 9.5);
    EXPECT_NEAR(withWheel.mouse->rect.left(), x0 + 50.4 + 4, 1e-9);
    EXPECT_NEAR(withWheel.mouse->rect.center().y(), 30, 1e-9);
    EXPECT_EQ(withWheel.mouse->color, darkSecondary);

    // Both flags change here: the first leaves out the mouse, which lets the text centre alone at
    // −50.4 / 2, and the second selects the light scheme's ink.
    HintLayout keyOnly = hintLayout("⟳ Tab 뒷면", false, QPointF(0, 30), false, metrics);
    EXPECT_NEAR(keyOnly.text.rect.left(), -25.2, 1e-9);
    EXPECT_EQ(keyOnly.text.color, lightSecondary);
    EXPECT_FALSE(keyOnly.mouse);
}

// A pill needs all three: a tile hub, a back face and one of the three layouts. The rows without
// one drop a single condition or use another layout. The centre is 40 + 16 = 56 from the middle,
// negative above it.
TEST_F(MenuHubLayout, FlipPillOnlyUnderTheStackGridAndDock) {
    struct Case {
        CursorLayout layout;
        bool ring;
        bool hasBack;
        std::optional<double> centreY;
    };
    // R 40; the pill sits 16 below the hub tile, or 16 above it for the dock.
    const std::vector<Case> cases = {
        {CursorLayout::stack, false, true, 56},
        {CursorLayout::grid, false, true, 56},
        {CursorLayout::dock, false, true, -56},
        {CursorLayout::honeycomb, false, true, std::nullopt},
        {CursorLayout::wings, false, true, std::nullopt},
        {CursorLayout::cross, false, true, std::nullopt},
        {CursorLayout::stack, false, false, std::nullopt},
        {CursorLayout::radial, true, true, std::nullopt},
        {CursorLayout::fan, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        HubInputs in = ringHub();
        in.ring = c.ring;
        in.layout = c.layout;
        in.hubRadius = 40;
        in.hasBack = c.hasBack;
        HubLayout layout = hubLayout(in, metrics);
        ASSERT_EQ(layout.pill.has_value(), c.centreY.has_value()) << int(c.layout);
        // The assertion above has already matched presence with the table, so an absent pill is an
        // expected one and there is nothing more to measure.
        if (!layout.pill) continue;
        EXPECT_NEAR(layout.pill->rect.center().y(), *c.centreY, 1e-9);
        EXPECT_EQ(layout.pill->rect.height(), 20);
        // Half the height of 20, so the ends are full half circles.
        EXPECT_EQ(layout.pill->corner, 10);
        EXPECT_NEAR(layout.pill->hint.text.rect.center().y(), *c.centreY, 1e-9);
    }

    // The width leaves room for the mouse: 10 characters of 6.3 (two spaces added) + 14 + 16.
    HubInputs in = ringHub();
    in.ring = false;
    in.layout = CursorLayout::stack;
    in.hubRadius = 40;
    in.hasBack = true;
    in.wheelFlip = true;
    HubLayout layout = hubLayout(in, metrics);
    ASSERT_TRUE(layout.pill);
    // The room is measured with two extra spaces but the text drawn has none, as the check of the
    // hint's text shows. 63 + 14 + 16 = 93, centred, so the left edge is at −46.5.
    EXPECT_NEAR(layout.pill->rect.width(), 63 + 14 + 16, 1e-9);
    EXPECT_NEAR(layout.pill->rect.left(), -46.5, 1e-9);
    EXPECT_EQ(layout.pill->hint.text.text, "⟳ Tab 뒷면");
    EXPECT_TRUE(layout.pill->hint.mouse);
    in.wheelFlip = false;
    layout = hubLayout(in, metrics);
    // With no mouse to make room for, both the extra 14 and the two spaces go: 8 × 6.3 + 16 =
    // 66.4.
    EXPECT_NEAR(layout.pill->rect.width(), 50.4 + 16, 1e-9);
}

// A halo needs both a host and a strength above 0. Its kind follows the ink's colour, and the
// strength multiplies the alpha: 0.42 × 0.5 = 0.21 for a half strength.
TEST_F(MenuHubLayout, HaloOnlyOverAGlassHost) {
    HubInputs in = ringHub();
    EXPECT_FALSE(hubLayout(in, metrics).halo);
    in.hosted = true;
    in.halo = 1;
    // Light ink on the dark scheme gets a dark shadow half a point below it.
    EXPECT_EQ(hubLayout(in, metrics).halo, (InkHalo{{0, 0, 0, 0.42}, QPointF(0, 0.5), 3}));
    // Dark ink gets a light glow without offset.
    in.theme.dark = false;
    EXPECT_EQ(hubLayout(in, metrics).halo, (InkHalo{{1, 1, 1, 0.5}, QPointF(0, 0), 2.5}));
    in.halo = 0;
    EXPECT_FALSE(hubLayout(in, metrics).halo);
    EXPECT_EQ(inkHalo(true, 0.5, menuWhite), (InkHalo{{0, 0, 0, 0.21}, QPointF(0, 0.5), 3}));
    // Alpha is capped: 0.5 × 4 would be 2 and is held at 1.
    EXPECT_EQ(inkHalo(true, 4, menuBlack), (InkHalo{{1, 1, 1, 1}, QPointF(0, 0), 2.5}));
}

namespace {

// The timeline starts at 10, so now is to be read as 10 plus the time passed. Nothing is reported
// yet, which the layout treats differently from a report of 0.5 with nothing shown.
ProgressInputs ring(double now) {
    ProgressInputs in;
    in.timeline = ProgressTimeline(10);
    in.center = QPointF(0, 0);
    in.now = now;
    in.radius = 40;
    in.theme = {true, accent};
    return in;
}

// A job that ends at 11 (completedAt 11): filling to 11.22, holding to 12.22, fading to 12.5.
ProgressInputs finished(double now, bool success) {
    // Half is reported before completion so that the outcomes can be told apart while filling: a
    // failure keeps the 0.5 as its floor, while a success is full at once.
    ProgressInputs in = ring(now);
    in.timeline.report(0.5);
    in.timeline.complete(success, 11);
    return in;
}

} // namespace

TEST_F(MenuHubLayout, ProgressPhasesSetOpacityScaleAndFraction) {
    using P = ProgressTimeline::Phase;
    struct Case {
        const char* name;
        ProgressInputs in;
        P phase;
        double opacity, scale, fraction;
        bool mark;
    };
    // A hand-off keeps the fraction that was last shown, 0.4 here, instead of filling up as a
    // completed job does.
    ProgressInputs handed = ring(10.5);
    handed.shown = 0.4;
    handed.timeline.handOff(10.34); // hands off from 10.34 to 10.66
    ProgressInputs running = ring(10.6);
    running.shown = 0.7;
    running.timeline.report(0.8);
    ProgressInputs overshoot = ring(10.6);
    overshoot.shown = 1.3; // a spring past its target
    ProgressInputs broken = ring(10.6);
    // NaN fails both comparisons of an ordinary clamp and would pass through it into the arc and
    // the percentage, so it needs a case of its own.
    broken.shown = std::nan("");
    const std::vector<Case> cases = {
        // l = 0.65: opacity eases halfway in; scale 0.7 + 0.3 × (1 − 0.35³).
        {"collapsing", ring(10.195), P::collapsing, 0.5, 0.7 + 0.3 * (1 - 0.042875), 0, false},
        {"running follows the spring", running, P::running, 1, 1, 0.7, false},
        {"running clamps the spring", overshoot, P::running, 1, 1, 1, false},
        {"a spring that is no number shows nothing done", broken, P::running, 1, 1, 0, false},
        // l = 0.5: 1 − 0.5³ beats the reported 0.5; a success reports 1 itself.
        {"filling", finished(11.11, false), P::filling, 1, 1, 0.875, false},
        {"filling keeps a larger report", finished(11.0022, false), P::filling, 1, 1, 0.5, false},
        {"filling after success is full", finished(11.0022, true), P::filling, 1, 1, 1, false},
        {"holding", finished(11.5, false), P::holding, 1, 1, 1, true},
        {"fading", finished(12.36, true), P::fading, 0.5, 0.96, 1, true},
        {"handing off", handed, P::handingOff, 0.5, 1 - 0.6 * 0.125, 0.4, false},
    };
    for (const Case& c : cases) {
        std::optional<ProgressLayout> layout = progressLayout(c.in, metrics);
        // Asserted because the layout is empty when there is nothing to draw, and the checks below
        // read through it.
        ASSERT_TRUE(layout) << c.name;
        EXPECT_EQ(layout->phase, c.phase) << c.name;
        EXPECT_NEAR(layout->opacity, c.opacity, 1e-9) << c.name;
        EXPECT_NEAR(layout->scale, c.scale, 1e-9) << c.name;
        EXPECT_NEAR(layout->fraction, c.fraction, 1e-9) << c.name;
        EXPECT_EQ(layout->mark, c.mark) << c.name;
    }

    // Nothing before the first 30 % of the collapse, nothing once faded, nothing when done.
    EXPECT_FALSE(progressLayout(ring(10.05), metrics));
    // Still inside the fade, but with an opacity of less than a millionth; so faint a ring gives
    // no layout at all.
    EXPECT_FALSE(progressLayout(finished(12.4999999, true), metrics));
    EXPECT_FALSE(progressLayout(finished(13, true), metrics));
    ProgressInputs gone = handed;
    // The hand-off ended at 10.66. Nothing is drawn after it, though the job was never completed.
    gone.now = 10.7;
    EXPECT_FALSE(progressLayout(gone, metrics));
}

// The ring is away from the origin because a plain scale would pass unnoticed at (0, 0): here it
// would move the centre to (96, 48). The centre must stay, and the edge 40 to its right goes to
// 38.4.
TEST_F(MenuHubLayout, ScaleIsAboutTheRingCentre) {
    ProgressInputs in = finished(12.36, true); // scale 0.96
    in.center = QPointF(100, 50);
    std::optional<ProgressLayout> layout = progressLayout(in, metrics);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->transform().map(QPointF(100, 50)), QPointF(100, 50));
    QPointF edge = layout->transform().map(QPointF(140, 50));
    EXPECT_NEAR(edge.x(), 100 + 40 * 0.96, 1e-9);
    EXPECT_NEAR(edge.y(), 50, 1e-9);
}

// The count of lit ticks is 40 × fraction, rounded, filled clockwise from the top. Ticks replace
// the arc and its track, so a layout never has both here.
TEST_F(MenuHubLayout, FortyTicksLitByTheFraction) {
    ProgressInputs in = ring(10.6);
    in.style = MenuProgressStyle::ticks;
    in.center = QPointF(10, 20);
    in.timeline.report(0.5);
    in.shown = 0.5;
    std::optional<ProgressLayout> layout = progressLayout(in, metrics);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->ticks.size(), 40u);
    const MenuColor dim{1, 1, 1, 0.1};
    for (int i = 0; i < 40; ++i) EXPECT_EQ(layout->ticks[i].color, i < 20 ? accent : dim) << i;
    // r = 40 − 6: from 31 to 36.5 out of the centre, the first one straight up, the eleventh to the right.
    EXPECT_NEAR(layout->ticks[0].from.x(), 10, 1e-9);
    // The ring's centre is at (10, 20), which shows that tick ends are given in the surface's
    // coordinates and not relative to the ring.
    EXPECT_NEAR(layout->ticks[0].from.y(), 20 - 31, 1e-9);
    EXPECT_NEAR(layout->ticks[0].to.y(), 20 - 36.5, 1e-9);
    EXPECT_NEAR(layout->ticks[10].from.x(), 10 + 31, 1e-9);
    EXPECT_NEAR(layout->ticks[10].to.x(), 10 + 36.5, 1e-9);
    EXPECT_NEAR(layout->ticks[10].to.y(), 20, 1e-9);
    EXPECT_FALSE(layout->arc);
    EXPECT_FALSE(layout->track);
    ASSERT_TRUE(layout->percent);
    EXPECT_EQ(layout->percent->text, "50%");

    // 0.4875 of 40 is 19.5, which rounds up.
    in.shown = 0.4875;
    // Index 19 is the twentieth tick. Rounding down would light 19 and leave this one dim.
    EXPECT_EQ(progressLayout(in, metrics)->ticks[19].color, accent);

    // At nothing reported: all dim, and no percentage.
    ProgressInputs idle = ring(10.6);
    idle.style = MenuProgressStyle::ticks;
    idle.theme.dark = false;
    layout = progressLayout(idle, metrics);
    ASSERT_EQ(layout->ticks.size(), 40u);
    for (const ProgressTick& tick : layout->ticks) EXPECT_EQ(tick.color, (MenuColor{0, 0, 0, 0.08}));
    EXPECT_FALSE(layout->percent);
}

// With nothing reported, a fixed stretch turns with the clock; from the first report on, the arc
// starts at 0, the top, and its length is the fraction of a full turn.
TEST_F(MenuHubLayout, ArcSpinsUntilTheFirstReport) {
    ProgressInputs idle = ring(10.6);
    std::optional<ProgressLayout> layout = progressLayout(idle, metrics);
    ASSERT_TRUE(layout && layout->arc);
    // The angle comes from the time itself, not from time since the start: 10.6 × 5.2 = 55.12,
    // less eight full turns, is about 4.855. Taking the remainder keeps it within one turn however
    // large the clock is.
    EXPECT_NEAR(layout->arc->start, std::fmod(10.6 * 5.2, 2 * pi), 1e-9);
    EXPECT_EQ(layout->arc->sweep, 1.25);
    EXPECT_EQ(layout->track, (MenuColor{1, 1, 1, 0.1}));
    EXPECT_EQ(layout->lineWidth, 4.5);
    EXPECT_EQ(layout->ringRadius, 34);
    EXPECT_FALSE(layout->percent);

    ProgressInputs half = ring(10.6);
    half.timeline.report(0.5);
    half.shown = 0.5;
    layout = progressLayout(half, metrics);
    ASSERT_TRUE(layout && layout->arc);
    EXPECT_EQ(layout->arc->start, 0);
    EXPECT_NEAR(layout->arc->sweep, pi, 1e-9);

    // Reported but the spring not yet moving: no sliver of arc, but the percentage shows.
    ProgressInputs early = ring(10.6);
    early.timeline.report(0.5);
    // A fraction of 0.001 would be an arc of about 0.006 radians. It is left out, while the
    // percentage depends on the report having come and shows "0%".
    early.shown = 0.001;
    layout = progressLayout(early, metrics);
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->arc);
    ASSERT_TRUE(layout->percent);
    EXPECT_EQ(layout->percent->text, "0%");
}

// The step is a strict one: at exactly 36 the smaller 12 pt is used, just above it 15 pt. The
// centre is off the origin so that a percentage laid out around (0, 0) would fail.
TEST_F(MenuHubLayout, PercentageSizeFollowsTheRing) {
    struct Case {
        double radius;
        double points;
    };
    for (const Case& c : std::vector<Case>{{40, 15}, {36.01, 15}, {36, 12}, {30, 12}}) {
        ProgressInputs in = ring(10.6);
        in.radius = c.radius;
        in.center = QPointF(5, 5);
        in.timeline.report(0.5);
        in.shown = 0.5;
        std::optional<ProgressLayout> layout = progressLayout(in, metrics);
        ASSERT_TRUE(layout && layout->percent) << c.radius;
        const InkText& p = *layout->percent;
        EXPECT_EQ(p.text, "50%");
        EXPECT_EQ(p.points, c.points) << c.radius;
        EXPECT_EQ(p.weight, QFont::DemiBold);
        EXPECT_TRUE(p.fixedDigits);
        EXPECT_EQ(p.color, darkInk);
        EXPECT_NEAR(p.rect.center().x(), 5, 1e-9) << c.radius;
        EXPECT_NEAR(p.rect.center().y(), 5, 1e-9) << c.radius;
    }
}

// At 11.6 the hold has lasted 0.38 s, past the 0.2 s in which the mark pops, so all values are at
// their ends. The disc then takes over: ticks, arc and percentage are gone, and its body has the
// result's tone with a top lightened by 0.16 of white.
TEST_F(MenuHubLayout, FinishedDiscTakesTheResultColourAndMark) {
    struct Case {
        const char* name;
        bool success;
        MenuColor tone;
        const char* symbol;
    };
    for (const Case& c : std::vector<Case>{{"success", true, MenuTheme::success, "checkmark"},
                                           {"failure", false, MenuTheme::warning, "exclamationmark"}}) {
        std::optional<ProgressLayout> layout = progressLayout(finished(11.6, c.success), metrics);
        ASSERT_TRUE(layout) << c.name;
        EXPECT_TRUE(layout->ended);
        EXPECT_EQ(layout->tone, c.tone) << c.name;
        EXPECT_EQ(layout->pop, 1) << c.name;
        EXPECT_TRUE(layout->fill.markFill);
        EXPECT_NEAR(layout->fill.colour, 0.95, 1e-12);
        EXPECT_EQ(layout->fill.fillBody, c.tone) << c.name;
        EXPECT_EQ(layout->fill.fillTop, c.tone.blended(0.16, menuWhite)) << c.name;
        EXPECT_NEAR(layout->fill.emphasis, 0.4, 1e-12);
        EXPECT_TRUE(layout->ticks.empty());
        EXPECT_FALSE(layout->arc);
        EXPECT_FALSE(layout->percent);
        ASSERT_TRUE(layout->markSymbol) << c.name;
        EXPECT_EQ(layout->markSymbol->name, c.symbol);
        EXPECT_EQ(layout->markSymbol->color, menuWhite);
        EXPECT_EQ(layout->markSymbol->weight, QFont::Bold);
        EXPECT_NEAR(layout->markSymbol->points, 0.62 * 40, 1e-12);
        // At full pop the mark stands at its own size, centred.
        EXPECT_NEAR(layout->markSymbol->rect.width(), 1.1 * 0.62 * 40, 1e-9);
        EXPECT_NEAR(layout->markSymbol->rect.center().x(), 0, 1e-9);
    }

    // The mark pops over the first fifth of holding: half way, v = 0.5 and m = 0.875.
    std::optional<ProgressLayout> popping = progressLayout(finished(11.32, true), metrics);
    // 11.32 is 0.1 s into the hold, half of the pop, and m = 1 − 0.5³ = 0.875.
    ASSERT_TRUE(popping);
    EXPECT_NEAR(popping->pop, 0.875, 1e-9);
    // The sine adds a small swell on the way and is 0 at full pop, where 0.4 + 0.6 gives exactly
    // 1. Here k is about 0.971, so the mark is about 24.08 high against its final 24.8. The fill's
    // colour follows m without the swell.
    const double k = 0.4 + 0.6 * 0.875 + 0.12 * std::sin(pi * 0.875);
    EXPECT_NEAR(popping->markSymbol->rect.height(), k * 0.62 * 40, 1e-9);
    EXPECT_NEAR(popping->fill.colour, 0.95 * 0.875, 1e-9);

    // Filling still draws the ring, in the result colour, without the mark.
    std::optional<ProgressLayout> filling = progressLayout(finished(11.1, false), metrics);
    ASSERT_TRUE(filling);
    EXPECT_FALSE(filling->mark);
    EXPECT_FALSE(filling->fill.markFill);
    EXPECT_EQ(filling->tone, MenuTheme::warning);
    EXPECT_FALSE(filling->markSymbol);
    EXPECT_TRUE(filling->percent);
}

// Each row without a caption turns off just one of the three conditions, so each is shown to be
// needed by itself.
TEST_F(MenuHubLayout, OpenCaptionOnlyForASuccessfulRingThatOpens) {
    struct Case {
        bool success;
        bool ringArrangement;
        bool opensResult;
        bool caption;
    };
    const std::vector<Case> cases = {
        {true, true, true, true},
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, false},
    };
    for (const Case& c : cases) {
        ProgressInputs in = finished(11.6, c.success);
        in.ringArrangement = c.ringArrangement;
        in.opensResult = c.opensResult;
        std::optional<ProgressLayout> layout = progressLayout(in, metrics);
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->caption.has_value(), c.caption) << c.success << c.ringArrangement << c.opensResult;
        if (!layout->caption) continue;
        EXPECT_EQ(layout->caption->text, "클릭해 열기");
        // The box has a fixed width of 90 centred on the ring. Its top is 7 below the radius of 40
        // and its height is one line, 1.2 × 10.5.
        EXPECT_EQ(layout->caption->rect, QRectF(-45, 47, 90, 12.6));
        EXPECT_EQ(layout->caption->points, 10.5);
        EXPECT_EQ(layout->caption->weight, QFont::Medium);
        EXPECT_EQ(layout->caption->color, darkSecondary);
    }
    // While the ring still fills there is nothing to click yet.
    ProgressInputs filling = finished(11.1, true);
    // Success is already known at 11.1 and the result can be opened, so it is the phase alone that
    // holds the caption back.
    filling.opensResult = true;
    EXPECT_FALSE(progressLayout(filling, metrics)->caption);
}

namespace {

// A surface drawn the way the frame draws its middle: the hub pane, then the hub's ink or
// the progress ring, on a plain backdrop, at twice the pixels of a point.
struct Render {
    // In points; with dpr the image has 480 × 480 pixels, and the model's (0, 0) is pixel (240,
    // 240). The drawing tests may look at coordinates from −120 up to 120.
    static constexpr int side = 240;
    static constexpr double dpr = 2;
    QImage image{int(side * dpr), int(side* dpr), QImage::Format_ARGB32_Premultiplied};
    bool dark;

    explicit Render(bool dark) : dark(dark) {
        // Setting the ratio lets the painter work in points. Reading pixels ignores it, which is
        // why at() and near() multiply by dpr themselves.
        image.setDevicePixelRatio(dpr);
        image.fill(dark ? QColor(64, 68, 80) : QColor(200, 204, 212));
    }

    // The pass borrows the painter, so it must not be kept beyond the method that owns it. Its
    // unit is the pixels per point of this image.
    Pass pass(QPainter& painter) const {
        Pass pass;
        pass.painter = &painter;
        pass.theme = {dark, accent};
        pass.unit = dpr;
        return pass;
    }

    // The pane goes first, or it would cover the ink. The painter lives just as long as this call,
    // so painting has ended before the image is read or saved.
    void hub(const MenuSurfaceState& state) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(side / 2.0, side / 2.0);
        const Pass p = pass(painter);
        const MenuArrangement& arrangement = *state.scene().arrangement;
        // Not every arrangement has a hub outline; without one a circle 5 inside the hub radius
        // stands in.
        const Path hub = arrangement.hubPath().value_or(MenuPaths::circle(arrangement.hubRadius() - 5, {0, 0}));
        paint(p, toQPainterPath(hub),
              paneStyle(p, state.look(), state.material, state.material.hubScrim, menuInk(MenuInk::hubFill, dark)), 1);
        drawHub(p, state, 1);
    }

    // The time is passed in and not taken from the state's clock, so one state can be drawn at any
    // moment of its timeline. No pane is painted here, as the progress drawing brings its own
    // disc.
    void progress(const MenuSurfaceState& state, double now) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(side / 2.0, side / 2.0);
        drawProgress(pass(painter), state, now);
    }

    // Model point to the pixel under it.
    QColor at(double x, double y) const {
        return image.pixelColor(int((side / 2.0 + x) * dpr), int((side / 2.0 + y) * dpr));
    }

    // How many pixels in the model rectangle are near the colour.
    int near(QRectF model, QColor colour, int tolerance) const {
        int count = 0;
        for (int y = int((side / 2.0 + model.top()) * dpr); y < int((side / 2.0 + model.bottom()) * dpr); ++y)
            for (int x = int((side / 2.0 + model.left()) * dpr); x < int((side / 2.0 + model.right()) * dpr); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) <= tolerance &&
                    std::abs(c.green() - colour.green()) <= tolerance &&
                    std::abs(c.blue() - colour.blue()) <= tolerance)
                    ++count;
            }
        return count;
    }

    void save(const std::string& name) const {
        // A failed save is recorded as a failure but returns from this method alone, so the pixel
        // checks still run.
        ASSERT_TRUE(image.save(QString::fromStdString(KestTest::artefact("menudraw", name).string())));
    }
};

// Adding 0.5 rounds to the nearest byte; plain truncation could turn a channel that was 119 / 255
// into 118. Alpha is dropped, which suits colours compared with opaque pixels.
QColor qcolor(const MenuColor& c) { return QColor(int(c.r * 255 + 0.5), int(c.g * 255 + 0.5), int(c.b * 255 + 0.5)); }

// Builds a real surface with sample faces and measured fonts, unlike the fixed figures above. The
// clock is pinned to 10, the start of the timelines used below, so a render does not depend on
// when the test runs.
std::unique_ptr<MenuSurfaceState> surface(MenuSurfaceState::Mode mode, CursorLayout layout = CursorLayout::radial) {
    const MenuSamples::Sample& sample = MenuSamples::image();
    auto state = std::make_unique<MenuSurfaceState>(layout, sample.faces, MenuLook(), sample.summary, mode,
                                                    std::make_shared<Kestrand::MenuFontMeasurer>());
    state->clock = [] { return 10.0; };
    return state;
}

// Asks the real metrics, not FixedMetrics. Without the icon font the cross and the marks have no
// size, so the tests that look for them are skipped and not failed.
bool symbolFontPresent() { return menuInkMetrics().symbolSize("xmark", 15, QFont::DemiBold).has_value(); }

} // namespace

TEST_F(MenuHubLayout, RingHubInDragModeShowsTheCrossAndTheCancelCue) {
    if (!symbolFontPresent()) GTEST_SKIP() << "the icon font (fonts-material-design-icons-iconfont) is not installed";
    std::unique_ptr<MenuSurfaceState> state = surface(MenuSurfaceState::Mode::drag);
    state->setHit(MenuHit::hole());
    Render render(true);
    render.hub(*state);
    render.save("hub-ring-drag-hole.png");

    const QColor ink = qcolor(menuInk(MenuInk::ink, true));
    const QColor secondary = qcolor(menuInk(MenuInk::secondary, true));
    // The cross above the centre, the cue below it, both in ink on the dark hub.
    EXPECT_GT(render.near(QRectF(-10, -20, 20, 16), ink, 40), 20);
    EXPECT_GT(render.near(QRectF(-30, 2, 60, 16), secondary, 40), 20);
    // Nothing of either in the hub's lower part, and the backdrop untouched far outside.
    EXPECT_EQ(render.near(QRectF(-20, 24, 40, 8), secondary, 40), 0);
    EXPECT_EQ(render.at(-110, -110), QColor(64, 68, 80));

    // The same menu opened by a click says "close" instead: fewer letters, less ink.
    std::unique_ptr<MenuSurfaceState> clicked = surface(MenuSurfaceState::Mode::click);
    clicked->setHit(MenuHit::hole());
    Render other(true);
    other.hub(*clicked);
    other.save("hub-ring-click-hole.png");
    // Both renders are counted over the same rectangle, so the difference comes from the cue's
    // length alone and needs no fixed pixel count.
    EXPECT_LT(other.near(QRectF(-36, 2, 72, 16), secondary, 40), render.near(QRectF(-36, 2, 72, 16), secondary, 40));
}

// The callback is set for the failure as well, so a missing caption there is due to the outcome
// and not to having nothing to open.
TEST_F(MenuHubLayout, FinishedRingFillsWithTheResultColour) {
    if (!symbolFontPresent()) GTEST_SKIP() << "the icon font (fonts-material-design-icons-iconfont) is not installed";
    struct Case {
        const char* file;
        bool success;
        MenuColor tone;
        bool caption;
    };
    const Case cases[] = {{"progress-ring-success.png", true, MenuTheme::success, true},
                          {"progress-ring-failure.png", false, MenuTheme::warning, false}};
    // As on a desktop with a compositor, so that the disc casts its shadow.
    Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
    // The probe is global. Resetting it in a destructor also covers a test left early, so later
    // tests do not go on believing that a compositor is running.
    struct Unset {
        ~Unset() { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }
    } unset;
    for (const Case& c : cases) {
        std::unique_ptr<MenuSurfaceState> state = surface(MenuSurfaceState::Mode::click);
        state->onOpenResult = [] {};
        MenuSurfaceState::Progress progress;
        progress.timeline = ProgressTimeline(10);
        progress.timeline.complete(c.success, 11);
        state->progress = progress;
        // The radius depends on the surface, so all sample points are fractions of it and not
        // fixed coordinates.
        const double Rp = state->progressRadius();
        Render render(true);
        render.progress(*state, 11.8); // holding, the mark fully popped
        render.save(c.file);

        // The disc's body, below the mark, takes the result colour.
        const QColor body = render.at(0, Rp * 0.55);
        const QColor tone = qcolor(c.tone);
        // The wide tolerance is needed because the disc is shaded from a lighter top and its
        // colour is laid on at 0.95, not fully.
        EXPECT_NEAR(body.red(), tone.red(), 45) << c.file;
        EXPECT_NEAR(body.green(), tone.green(), 45) << c.file;
        EXPECT_NEAR(body.blue(), tone.blue(), 45) << c.file;
        // A white mark in the middle.
        EXPECT_GT(render.near(QRectF(-Rp * 0.3, -Rp * 0.3, Rp * 0.6, Rp * 0.6), Qt::white, 30), 20) << c.file;
        // "클릭해 열기" under the ring only for the success that can be opened.
        const int caption = render.near(QRectF(-45, Rp + 7, 90, 16), qcolor(menuInk(MenuInk::secondary, true)), 40);
        if (c.caption) EXPECT_GT(caption, 20) << c.file;
        else EXPECT_EQ(caption, 0) << c.file;
        // The shadow falls below the disc: darker beside its lower edge than beside its upper one.
        EXPECT_LT(render.at(Rp * 0.75, Rp * 0.85).value(), render.at(Rp * 0.75, -Rp * 0.85).value()) << c.file;
    }
}

TEST_F(MenuHubLayout, StackHubCarriesTheFlipPillBelowIt) {
    std::unique_ptr<MenuSurfaceState> state = surface(MenuSurfaceState::Mode::click, CursorLayout::stack);
    // The pill appears just for menus with a back face; if the sample lost its back, the counts
    // below would fail for an unrelated reason.
    ASSERT_FALSE(state->faces().back.empty());
    Render render(false);
    render.hub(*state);
    render.save("hub-stack-pill.png");
    const double R = state->scene().arrangement->hubRadius();
    // The pill's light fill, and its hint in secondary ink, centred R + 16 below the middle.
    EXPECT_GT(render.near(QRectF(-30, R + 8, 60, 16), qcolor(menuInk(MenuInk::hubFill, false)), 12), 50);
    EXPECT_GT(render.near(QRectF(-40, R + 10, 80, 12), qcolor(menuInk(MenuInk::secondary, false)), 50), 10);
}

TEST_F(MenuHubLayout, HalfDoneArcRunsClockwiseFromTheTop) {
    std::unique_ptr<MenuSurfaceState> state = surface(MenuSurfaceState::Mode::click);
    MenuSurfaceState::Progress progress;
    progress.timeline = ProgressTimeline(10);
    progress.timeline.report(0.5);
    // The spring is created at the reported value. One still on its way from 0 would draw a
    // shorter arc and a smaller percentage at 10.6.
    progress.shown = Spring(0.5, 260, 30);
    state->progress = progress;
    // The line runs 6 inside the progress radius, the same inset that turns 40 into 34 in the
    // layout tests.
    const double r = state->progressRadius() - 6;
    Render render(true);
    render.progress(*state, 10.6);
    render.save("progress-ring-half.png");
    const QColor lit = qcolor(accent);
    // The right half is lit, the left half only carries the dim track.
    EXPECT_GT(render.near(QRectF(r - 2, -2, 4, 4), lit, 40), 4);
    // The arc ends at the bottom, so about half of this patch is lit and a single matching pixel
    // is enough.
    EXPECT_GT(render.near(QRectF(-2, r - 2, 4, 4), lit, 40), 0);
    EXPECT_EQ(render.near(QRectF(-r - 2, -2, 4, 4), lit, 40), 0);
    // "50%" in ink in the middle.
    EXPECT_GT(render.near(QRectF(-14, -8, 28, 16), qcolor(menuInk(MenuInk::ink, true)), 40), 20);
}

TEST_F(MenuHubLayout, RingHubWithABackShowsTheHintAndTheFrontDot) {
    std::unique_ptr<MenuSurfaceState> state = surface(MenuSurfaceState::Mode::click);
    ASSERT_FALSE(state->faces().back.empty());
    Render render(true);
    render.hub(*state);
    render.save("hub-ring-summary.png");
    // The lit dot is the front one, left of the middle, below the summary and the hint.
    EXPECT_GT(render.near(QRectF(-8, 0, 7, 40), qcolor(accent), 30), 4);
    EXPECT_EQ(render.near(QRectF(1, 0, 7, 40), qcolor(accent), 30), 0);
}
