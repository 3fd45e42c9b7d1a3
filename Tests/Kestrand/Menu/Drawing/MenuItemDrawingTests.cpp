// test-label: menuframe
// One cursor-menu entry: its pane style, the records its drawing is made from, and one
// offscreen picture per kind of entry, kept under build/test-artefacts/menuframe/.
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"
#include "KestCore/MenuKit/Model/MenuInks.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;
using namespace Kestrand::MenuDrawing;

namespace {

// The angles below are radians in a space where y grows downward, so 0 points right, -pi / 2 up
// and pi / 2 down.
constexpr double pi = std::numbers::pi;

// A menu of one layout with its arrangement, for routines that read the surface.
struct Surface {
    // Declaration order matters here: `ring` is built from `look`, and `arrangement` from `ring`.
    // Members are initialised in this order whatever the initialiser list says, so moving `look`
    // or `ring` further down would hand the next one an unbuilt value.
    MenuLook look;
    MenuMaterial material;
    CursorLayout layout;
    RingMetrics ring;
    std::unique_ptr<MenuArrangement> arrangement;

    // `count` entries of equal weight 1.0. `open` is the index of the group whose `children` are
    // laid out as well; left empty, no group is open. In the initialiser list, `layout` inside the
    // parentheses is the parameter, not the member.
    explicit Surface(CursorLayout layout, int count = 6, std::optional<int> open = std::nullopt, int children = 0)
        : layout(layout), ring(look.ringMetrics()),
          arrangement(MenuArrangements::make(layout, std::vector<double>(count, 1.0), ring, 1.0, open, children)) {}

    // Built afresh on each call from this surface's own members. The tests keep the Surface alive
    // as a local for as long as they use a context or a shape taken from it.
    ItemContext context() const { return {look, material, layout, *arrangement, ring}; }
    // Bounds-checked, so an index past the layout's item count throws instead of reading a stray
    // shape.
    const MenuShape& item(int i) const { return arrangement->items().at(i); }
};

// The plainest entry: a label and an enabled state. Symbol, caption and children are left for the
// tests that need them to add.
MenuSlice slice(bool enabled = true) {
    MenuSlice s;
    s.id = "png";
    s.label = "PNG";
    s.enabled = enabled;
    return s;
}

} // namespace

// The ring case is worked out from the slice's middle angle, the tile cases from the tile's frame,
// so the two kinds of layout are checked against separate geometry.
TEST(MenuItemChevron, EachLayoutPutsItWhereItsChildrenOpen) {
    const Surface ring(CursorLayout::radial, 8);
    const MenuShape& wedge = ring.item(2);
    const ChevronSpot onRing = chevronPlacement(wedge, ring.context());
    // The middle angle starts at twelve o'clock and turns clockwise, hence x = sin m and y = -cos
    // m. With m = 0 the spot is (0, -(outerRadius - 10)), at the top, and the chevron's angle is
    // -pi / 2, which points up and away from the centre.
    const double m = *wedge.midAngle;
    EXPECT_NEAR(onRing.point.x, std::sin(m) * (ring.ring.outerRadius - 10), 1e-9);
    EXPECT_NEAR(onRing.point.y, -std::cos(m) * (ring.ring.outerRadius - 10), 1e-9);
    EXPECT_NEAR(onRing.angle, m - pi / 2, 1e-12);

    // The expected spot is a function because the frame is not known until the loop has built the
    // surface for that layout.
    struct Case {
        CursorLayout layout;
        int item;
        // Expected spot from the tile's frame.
        std::function<ChevronSpot(const MenuShape&)> expected;
    };
    // Insets are taken from the tile's edge, in points. The grid chevron sits 8 below the top edge
    // and points up; the honeycomb and dock ones sit 9 and 8 above the bottom edge and point down.
    // In wings and stack it stands 16 in from the right edge, at mid-height, yet still points
    // down.
    const std::vector<Case> cases = {
        {CursorLayout::grid, 1,
         [](const MenuShape& s) {
             return ChevronSpot{{s.frame().midX(), s.frame().minY() + 8}, -pi / 2};
         }},
        {CursorLayout::honeycomb, 1,
         [](const MenuShape& s) {
             return ChevronSpot{{s.frame().midX(), s.frame().maxY() - 9}, pi / 2};
         }},
        {CursorLayout::wings, 3,
         [](const MenuShape& s) {
             return ChevronSpot{{s.frame().maxX() - 16, s.frame().midY()}, pi / 2};
         }},
        {CursorLayout::stack, 0,
         [](const MenuShape& s) {
             return ChevronSpot{{s.frame().maxX() - 16, s.frame().midY()}, pi / 2};
         }},
        {CursorLayout::dock, 2,
         [](const MenuShape& s) {
             return ChevronSpot{{s.frame().midX(), s.frame().maxY() - 8}, pi / 2};
         }},
    };
    for (const Case& c : cases) {
        const Surface surface(c.layout);
        const MenuShape& shape = surface.item(c.item);
        SCOPED_TRACE(std::string(caption(c.layout)));
        // Hexagons and cards get different spots, so a wrong shape kind would make the numbers
        // below meaningless; the assertion ends the test there.
        ASSERT_EQ(shape.isHex, c.layout == CursorLayout::honeycomb);
        const ChevronSpot got = chevronPlacement(shape, surface.context());
        const ChevronSpot want = c.expected(shape);
        EXPECT_NEAR(got.point.x, want.point.x, 1e-9);
        EXPECT_NEAR(got.point.y, want.point.y, 1e-9);
        EXPECT_NEAR(got.angle, want.angle, 1e-12);
    }
}

// In a cross each item opens its own way, so the direction comes from the arrangement's expansion
// vectors and not from a rule for the whole layout.
TEST(MenuItemChevron, CrossPointsAlongTheItemsOwnExpansion) {
    const Surface cross(CursorLayout::cross, 4);
    // A reference cast: if the cross were not a TileArrangement this would throw std::bad_cast,
    // and the test would fail here rather than read a null pointer.
    const auto& tiles = dynamic_cast<const TileArrangement&>(*cross.arrangement);
    for (int i = 0; i < 4; ++i) {
        const MenuShape& shape = cross.item(i);
        const Vector v = tiles.expansion().at(i);
        const Rect f = shape.frame();
        const ChevronSpot got = chevronPlacement(shape, cross.context());
        // The chevron starts at the anchor and moves along v to 9 short of the side edge, or 8
        // short of the top or bottom edge. For v = (0, -1) and a tile 60 high it ends 30 - 8 = 22
        // above the anchor, at angle atan2(-1, 0) = -pi / 2.
        EXPECT_NEAR(got.point.x, shape.anchor.x + v.dx * (f.width() / 2 - 9), 1e-9) << i;
        EXPECT_NEAR(got.point.y, shape.anchor.y + v.dy * (f.height() / 2 - 8), 1e-9) << i;
        EXPECT_NEAR(got.angle, std::atan2(v.dy, v.dx), 1e-12) << i;
    }
    // A shape that is none of the scene's items takes the first item's direction.
    MenuShape stray = cross.item(2);
    // Moving the anchor alone is enough to make the shape a stranger to the arrangement, although
    // its path is still that of item 2.
    stray.anchor = {1000, 1000};
    const Vector v0 = tiles.expansion().at(0);
    EXPECT_NEAR(chevronPlacement(stray, cross.context()).angle, std::atan2(v0.dy, v0.dx), 1e-12);
}

// The alpha is the base (0.8 here) times the enabled factor times the fold fade. The fade is 0 up
// to fold 0.25, full from 0.85, and ((fold - 0.25) / 0.6) to the power 1.5 between them.
TEST(MenuItemInk, DisabledDimsAndFoldFadesInLate) {
    struct Case {
        const char* name;
        bool enabled;
        ItemLook look;
        // `factor` is the dimming of a disabled entry, `mix` the lean toward the accent, and
        // `alpha` the final opacity with dimming and fold already multiplied in.
        double factor, mix, alpha;
    };
    auto look = [](double pop, bool hovered, bool open, double fold) {
        ItemLook l;
        l.pop = pop;
        l.hovered = hovered;
        l.open = open;
        l.fold = fold;
        return l;
    };
    const double half = std::pow(0.5, 1.5); // fold 0.55 is halfway through the fade
    // The mix follows pop only while an enabled entry is hovered, and is capped at 1: pop 1.3
    // gives 1, but pop 0.45 on an open group that is not hovered gives 0. Disabled at fold 0.55:
    // 0.8 × 0.62 × 0.3536 is about 0.175.
    const std::vector<Case> cases = {
        {"flat", true, look(0, false, false, 1), 1, 0, 0.8},
        {"hovered, pop past 1", true, look(1.3, true, false, 1), 1, 1, 0.8},
        {"open group elsewhere", true, look(0.45, false, true, 1), 1, 0, 0.8},
        {"open group hovered", true, look(0.7, true, true, 1), 1, 0.7, 0.8},
        {"disabled", false, look(1, true, false, 1), 0.62, 0, 0.8 * 0.62},
        {"fold 0.25", true, look(0, false, false, 0.25), 1, 0, 0},
        {"fold 0.1", true, look(0, false, false, 0.1), 1, 0, 0},
        {"fold 0.55", true, look(0, false, false, 0.55), 1, 0, 0.8 * half},
        {"disabled, fold 0.55", false, look(0, false, false, 0.55), 0.62, 0, 0.8 * 0.62 * half},
        {"fold past 0.85", true, look(0, false, false, 0.9), 1, 0, 0.8},
    };
    for (const Case& c : cases) {
        const InkAmount ink = inkAmount(slice(c.enabled), c.look, 0.8);
        EXPECT_DOUBLE_EQ(ink.factor, c.factor) << c.name;
        EXPECT_DOUBLE_EQ(ink.mix, c.mix) << c.name;
        EXPECT_NEAR(ink.alpha, c.alpha, 1e-12) << c.name;
    }
}

namespace {

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

} // namespace

// Captions are cut by what a reader sees as one character, which may be several code points and
// many bytes. Cutting by bytes or by code points would split syllables, joined emoji and flags.
TEST(MenuItemCaption, ShortensOnCharacterBoundaries) {
    // Ten points per code point, so that a cut inside a character would show in the width.
    auto width = [&](std::string_view text) {
        double points = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character is
        // counted once, at its lead byte: "가" is three bytes but 10 points wide.
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) points += 10;
        return points;
    };
    // "한글파일" with its syllables spelt out as letters (three, three, two, three code points).
    const std::string decomposed = "\u1112\u1161\u11AB\u1100\u1173\u11AF\u1111\u1161\u110B\u1175\u11AF";
    // Five code points, three emoji and two joiners, so 50 points wide by the measure above while
    // still being one character.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* name;
        std::string caption;
        double room;
        std::string expected;
    };
    // The ellipsis counts as 10 points. Spelt-out syllables in 60: one syllable and the ellipsis
    // take 40, two would take 70. The family in 80: 20 + 50 + 10 just fits; in 70 it goes as a
    // whole, leaving "ab…". Flags in 50: four code points and the ellipsis fit exactly. A result
    // may still be wider than the room: two characters are left alone however long they are, and
    // "가…" is kept at 20 points in a room of 5.
    const std::vector<Case> cases = {
        {"fits", "가나다", 30, "가나다"},
        {"one pass", "가나다라마", 40, "가나다…"},
        {"then one more per pass", "가나다라마바", 45, "가나다…"},
        {"letters stay in their syllable", decomposed, 60, "\u1112\u1161\u11AB…"},
        {"joined emoji stay whole", "ab" + family + "cd", 80, "ab" + family + "…"},
        {"joined emoji dropped whole", "ab" + family + "cd", 70, "ab…"},
        {"flags stay whole", "\U0001F1F0\U0001F1F7\U0001F1EF\U0001F1F5xyz", 50,
         "\U0001F1F0\U0001F1F7\U0001F1EF\U0001F1F5…"},
        {"two characters never shortened", "\u1112\u1161\u11AB\u1100\u1173\u11AF", 10,
         "\u1112\u1161\u11AB\u1100\u1173\u11AF"},
        {"stops below three characters", "가나다라", 5, "가…"},
        {"very long", repeated("가", 2000), 45, "가가가…"},
    };
    for (const Case& c : cases) EXPECT_EQ(shortenedCaption(c.caption, c.room, width), c.expected) << c.name;
}

namespace {

// Dark unless told otherwise; passing false gives the light theme in spite of the name. No painter
// is set, since planning and styling are called without one; the picture tests set it before they
// draw.
Pass darkPass(bool dark = true) {
    Pass pass;
    pass.theme = MenuTheme{dark, MenuTheme::defaultAccent};
    return pass;
}

// Sets the state but leaves the look's transform at its default. Pop here changes colours and
// emphasis; the ring pictures add the movement themselves through `popped`.
ItemLook lookOf(double pop, bool hovered, bool open = false, double fold = 1) {
    ItemLook look;
    look.pop = pop;
    look.hovered = hovered;
    look.open = open;
    look.fold = fold;
    return look;
}

} // namespace

// Compares itemStyle with the plain pane style for the same theme, so each row states what a state
// changes and not the material's absolute numbers.
TEST(MenuItemStyle, FollowsHoverOpenGroupDisabledAndFold) {
    const Surface surface(CursorLayout::radial, 6);
    const MenuMaterial& material = surface.material; // accent 0.9, glow 1
    MenuSlice placeholder = slice();
    placeholder.id = std::string(MenuSlice::placeholderID);
    const MenuColor tone = menuInk(MenuInk::sliceTone, true);
    // The opaque tone of an open group, in step with its 0.26 accent wash in the dark theme. The
    // light theme blends a smaller share, 0.14, into white.
    const MenuColor openTone = MenuColor::bytes(38, 40, 49).blended(0.26, MenuTheme::defaultAccent);
    const MenuColor openToneLight = menuWhite.blended(0.14, MenuTheme::defaultAccent);
    struct Case {
        const char* name;
        bool dark;
        MenuSlice slice;
        ItemLook look;
        // `scrimFactor` multiplies the base scrim, while the other four are the expected values
        // themselves.
        double scrimFactor, colour, shade, emphasis, glow;
        std::optional<MenuColor> outline;
        MenuColor solid;
    };
    // Dark hover colour is accent × pop: 0.9 × 1, or 0.9 × 0.5 = 0.45 when half popped; light
    // hover reaches 1. An open group holds at least colour 0.26 and emphasis 0.55 even at pop
    // 0.45, and hovering lifts both past that. A disabled entry takes no colour or glow, and
    // pointing at it adds the warning outline. Shade is 0.25 × (1 - fold): 0.125 at fold 0.5 and
    // 0.075 at 0.7. The glow is gone at 0.5 but whole at 0.7.
    const std::vector<Case> cases = {
        {"flat", true, slice(), lookOf(0, false), 1, 0, 0, 0, 0, std::nullopt, tone},
        {"hovered, dark", true, slice(), lookOf(1, true), 1, material.accent, 0, 1, 1, std::nullopt, tone},
        {"hovered, light", false, slice(), lookOf(1, true), 1, 1, 0, 1, 1, std::nullopt,
         menuInk(MenuInk::sliceTone, false)},
        {"half popped", true, slice(), lookOf(0.5, true), 1, 0.45, 0, 0.5, 0.5, std::nullopt, tone},
        {"open group elsewhere", true, slice(), lookOf(0.45, false, true), 1, 0.26, 0, 0.55, 0, std::nullopt, openTone},
        {"open group, light", false, slice(), lookOf(0.45, false, true), 1, 0.26, 0, 0.55, 0, std::nullopt,
         openToneLight},
        {"open group hovered", true, slice(), lookOf(1, true, true), 1, 0.9, 0, 1, 1, std::nullopt, openTone},
        {"disabled", false, slice(false), lookOf(0, false), 0.85, 0, 0, 0, 0, std::nullopt,
         menuInk(MenuInk::sliceTone, false)},
        {"disabled hovered", true, slice(false), lookOf(1, true), 0.85, 0, 0, 0, 0, MenuTheme::warning, tone},
        {"folding", true, slice(), lookOf(1, true, false, 0.5), 1, 0.9, 0.125, 1, 0, std::nullopt, tone},
        {"nearly flat", true, slice(), lookOf(1, true, false, 0.7), 1, 0.9, 0.075, 1, 1, std::nullopt, tone},
    };
    for (const Case& c : cases) {
        const Pass pass = darkPass(c.dark);
        // The reference uses the material's full scrim and the row's solid tone, so a change to
        // the material's scrim moves both sides of the comparison together.
        const MenuPaneStyle base = paneStyle(pass, surface.look, material, material.scrim, c.solid);
        const MenuPaneStyle style = itemStyle(pass, c.slice, c.look, surface.context());
        EXPECT_NEAR(style.scrim, base.scrim * c.scrimFactor, 1e-12) << c.name;
        EXPECT_NEAR(style.colour, c.colour, 1e-12) << c.name;
        EXPECT_NEAR(style.shade, c.shade, 1e-12) << c.name;
        EXPECT_NEAR(style.emphasis, c.emphasis, 1e-12) << c.name;
        EXPECT_NEAR(style.glow, c.glow, 1e-12) << c.name;
        EXPECT_EQ(style.outline, c.outline) << c.name;
        EXPECT_EQ(style.solid, c.solid) << c.name;
        EXPECT_EQ(style.rim, material.rim) << c.name;
    }

    // The drop slot is a bare outline whatever its state, even under increased contrast.
    Pass contrast = darkPass();
    // Increased contrast is switched on to show that it does not give the slot an outline or a rim
    // through the ordinary pane style. The hovered, fully popped look checks the same for the
    // accent colour.
    contrast.contrast = true;
    const MenuPaneStyle slot = itemStyle(contrast, placeholder, lookOf(1, true), surface.context());
    EXPECT_EQ(slot.scrim, 0);
    EXPECT_FALSE(slot.outline);
    EXPECT_EQ(slot.rim, 0);
    EXPECT_EQ(slot.sheen, 0);
    EXPECT_EQ(slot.shadow, 0);
    EXPECT_EQ(slot.colour, 0);
}

namespace {

// A two-line label with a caption, laid out by hand so the numbers can be followed.
LabelPlacement handPlacement(bool leading) {
    // Plan rectangles are measured from the block's centre, so a block of 80 × 60 runs from -40 to
    // 40 and from -30 to 30. The centre is off the origin on purpose: a plan that added it to the
    // rectangles as well would show up in the numbers.
    LabelPlacement p;
    p.center = {4, -2};
    p.lines = {"변환", "PNG"};
    p.caption = "이미지";
    p.showIcon = true;
    p.fontSize = 13;
    p.captionSize = 10;
    p.iconSize = 20;
    p.lineHeight = 16;
    p.block = {80, 60};
    p.iconLeading = leading;
    return p;
}

// The disabled reason is filled in even for an enabled entry, so tests can show that it stays out
// of sight unless the entry is disabled.
MenuSlice withSymbol(std::string symbol, bool enabled = true) {
    MenuSlice s = slice(enabled);
    s.symbol = std::move(symbol);
    s.caption = "이미지";
    s.disabledReason = "파일이 너무 커요";
    return s;
}

} // namespace

// Below the ink threshold the pane is still planned while label, chevron and badge are withheld
// together, so a folding entry shows as a bare pane.
TEST(MenuItemPlan, InkNeedsTheEntryMostlyUnfolded) {
    const Surface grid(CursorLayout::grid, 6);
    // Disabled and with a child, so that label, chevron and badge would each be due once ink is
    // drawn. An entry lacking one of them would pass the checks below for the wrong reason.
    MenuSlice group = withSymbol("photo", false);
    group.children = std::vector<MenuSlice>{slice()};
    const LabelPlacement placement = handPlacement(false);
    for (double fold : {0.0, 0.1, 0.25}) {
        const ItemPlan plan =
            planItem(darkPass(), grid.item(0), group, &placement, lookOf(0, false, false, fold), grid.context(), false);
        EXPECT_TRUE(plan.paintsPane) << fold;
        EXPECT_FALSE(plan.drawsInk) << fold;
        EXPECT_FALSE(plan.block || plan.chevron || plan.badge) << fold;
    }
    const ItemPlan unfolding =
        planItem(darkPass(), grid.item(0), group, &placement, lookOf(0, false, false, 0.3), grid.context(), false);
    EXPECT_TRUE(unfolding.drawsInk && unfolding.block && unfolding.chevron && unfolding.badge);
    // With a base alpha of 1: (0.3 - 0.25) / 0.6 = 0.083, to the power 1.5 is 0.024, times 0.62 is
    // about 0.015. Ink counts as drawn even when it is this faint.
    EXPECT_NEAR(unfolding.ink.alpha, 0.62 * std::pow(0.05 / 0.6, 1.5), 1e-12);

    Pass hosted = darkPass();
    // In a hosted pass the pane is not the entry's to paint, so the plan leaves it out even for a
    // flat, fully unfolded entry.
    hosted.hosted = true;
    EXPECT_FALSE(planItem(hosted, grid.item(0), group, &placement, lookOf(0, false), grid.context(), false).paintsPane);
}

// The badge needs a disabled entry, a tile layout and no pointer on it. It does not need a label:
// each plan here is made without a placement.
TEST(MenuItemPlan, BadgeOnlyOnADisabledTileNotPointedAt) {
    const Surface grid(CursorLayout::grid, 6);
    const Surface honeycomb(CursorLayout::honeycomb, 6);
    const Surface ring(CursorLayout::radial, 6);
    struct Case {
        const char* name;
        const Surface* surface;
        bool enabled, hovered;
        std::optional<QPointF> at; // top left of the 11 × 11 badge
    };
    const Rect card = grid.item(1).frame();
    const Rect hex = honeycomb.item(1).frame();
    // On a card the badge starts 17 in from the right edge, and its 11 points leave a gap of 6,
    // the same as above it. On a hexagon the start is a share of the width right of the middle
    // instead of a distance from the corner.
    const std::vector<Case> cases = {
        {"disabled card", &grid, false, false, QPointF(card.maxX() - 17, card.minY() + 6)},
        {"disabled hexagon", &honeycomb, false, false, QPointF(hex.midX() + 0.17 * hex.width(), hex.minY() + 5)},
        {"disabled card pointed at", &grid, false, true, std::nullopt},
        {"enabled card", &grid, true, false, std::nullopt},
        {"disabled ring slice", &ring, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Whether the entry is on a ring is passed to planItem separately from the context, so it
        // has to agree with the surface the shape came from.
        const bool isRing = c.surface == &ring;
        const ItemPlan plan = planItem(darkPass(), c.surface->item(1), withSymbol("photo", c.enabled), nullptr,
                                       lookOf(0, c.hovered), c.surface->context(), isRing);
        ASSERT_EQ(plan.badge.has_value(), c.at.has_value()) << c.name;
        if (!c.at) continue;
        EXPECT_EQ(plan.badge->rect, QRectF(*c.at, QSizeF(11, 11))) << c.name;
        EXPECT_EQ(plan.badge->symbol, "exclamationmark.circle");
        // The badge keeps the plain secondary ink, and the disabled dimming.
        EXPECT_EQ(plan.badge->colour, inkColor(MenuInk::secondary, true)) << c.name;
        EXPECT_NEAR(plan.ink.alpha, 0.62, 1e-12) << c.name;
    }
}

// The reason takes over the caption's place and nothing else: the entry must be disabled, hovered
// and on a tile, and its placement must already have a caption.
TEST(MenuItemPlan, PointingAtADisabledTileShowsWhyInTheCaption) {
    const Surface grid(CursorLayout::grid, 6);
    const Surface ring(CursorLayout::radial, 6);
    // The slice still has its caption and its reason; only the placement lacks room for one. The
    // plan follows the placement, so no text may appear.
    LabelPlacement bare = handPlacement(false);
    bare.caption.reset();
    const LabelPlacement captioned = handPlacement(false);
    const QColor warning = toQColor(MenuTheme::warning);
    struct Case {
        const char* name;
        bool enabled, hovered, ring;
        const LabelPlacement* placement;
        std::optional<QString> text;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"disabled tile pointed at", false, true, false, &captioned, QString("파일이 너무 커요"), true},
        {"disabled tile without caption", false, true, false, &bare, std::nullopt, false},
        {"disabled tile elsewhere", false, false, false, &captioned, QString("이미지"), false},
        {"disabled ring slice pointed at", false, true, true, &captioned, QString("이미지"), false},
        {"enabled tile pointed at", true, true, false, &captioned, QString("이미지"), false},
    };
    for (const Case& c : cases) {
        const Surface& surface = c.ring ? ring : grid;
        const ItemPlan plan = planItem(darkPass(), surface.item(0), withSymbol("photo", c.enabled), c.placement,
                                       lookOf(1, c.hovered), surface.context(), c.ring);
        ASSERT_TRUE(plan.block) << c.name;
        // Checked before the text is read, because an empty optional must not be dereferenced
        // below.
        ASSERT_EQ(plan.block->caption.has_value(), c.text.has_value()) << c.name;
        if (!c.text) continue;
        EXPECT_EQ(plan.block->caption->text, *c.text) << c.name;
        EXPECT_EQ(plan.block->caption->colour == warning, c.warns) << c.name;
    }
}

// The same slice and tile are planned with different placements, so each difference in the
// rectangles comes from the placement alone.
TEST(MenuItemPlan, BlocksStackOrLeadWithTheIcon) {
    const Surface grid(CursorLayout::grid, 6);
    const MenuShape& tile = grid.item(0);

    // Leading: 2 lines of 16 and a 10-point caption make a block 45 high about the centre.
    const LabelPlacement leading = handPlacement(true);
    const ItemPlan lead =
        planItem(darkPass(), tile, withSymbol("photo"), &leading, lookOf(0, false), grid.context(), false);
    ASSERT_TRUE(lead.block && lead.block->icon && lead.block->caption);
    ASSERT_EQ(lead.block->lines.size(), 2u);
    const ItemPlan::Block& l = *lead.block;
    EXPECT_EQ(l.centre, QPointF(4, -2));
    // The font's real line height differs between machines, so it is read from the plan. Each line
    // is centred in its 16-point step: a box 18 high would start 1 point above the step.
    const double lineBox = l.lines[0].rect.height();
    EXPECT_NEAR(l.lines[0].rect.top(), -22.5 + (16 - lineBox) / 2, 1e-9);
    EXPECT_NEAR(l.lines[1].rect.top(), -22.5 + 16 + (16 - lineBox) / 2, 1e-9);
    EXPECT_NEAR(l.caption->rect.top(), -22.5 + 32 + 1, 1e-9);
    // Lines and caption share one left edge: half the block to the left, then the 20-point icon,
    // then a gap of 8, giving -12.
    for (const ItemPlan::Text& t : {l.lines[0], l.lines[1], *l.caption}) EXPECT_NEAR(t.rect.left(), -40 + 20 + 8, 1e-9);
    EXPECT_EQ(l.icon->size, 20 * 0.72);
    EXPECT_NEAR(l.icon->rect.center().x(), -40 + 10, 1e-9);
    EXPECT_NEAR(l.icon->rect.center().y(), 0, 1e-9);
    // The image (whole pixels of a 14.4-point symbol) grows to its box, but by at most 1.2.
    const double leadImage = l.icon->image.width() / l.icon->image.devicePixelRatio();
    // An image 15 points wide would need a factor of 1.33 to fill the box, so the cap gives 18;
    // one of 18 needs just 1.11 and reaches 20.
    EXPECT_NEAR(l.icon->rect.width(), leadImage * std::min(20 / leadImage, 1.2), 1e-9);

    // Stacked: the icon's box is the icon size, then 3 points, then the lines centred on x = 0.
    const LabelPlacement stacked = handPlacement(false);
    const ItemPlan stack =
        planItem(darkPass(), tile, withSymbol("photo"), &stacked, lookOf(0, false), grid.context(), false);
    ASSERT_TRUE(stack.block && stack.block->icon);
    const ItemPlan::Block& s = *stack.block;
    EXPECT_EQ(s.icon->size, 16);
    EXPECT_NEAR(s.icon->rect.top(), -30, 1e-9);
    EXPECT_NEAR(s.icon->rect.width(), 20, 1e-9); // 16 scaled by 1.25 into its box
    EXPECT_NEAR(s.icon->rect.height(), 20, 1e-9);
    EXPECT_NEAR(s.icon->rect.center().x(), 0, 1e-9);
    // The block's top at -30, plus the icon's 20 and the gap of 3, puts the first line's step at
    // -7.
    EXPECT_NEAR(s.lines[0].rect.top(), -30 + 23 + (16 - lineBox) / 2, 1e-9);
    for (const ItemPlan::Text& t : s.lines) EXPECT_NEAR(t.rect.center().x(), 0, 1e-9);

    // An icon alone fills the block's height, up to 1.4 times its size.
    LabelPlacement iconOnly = stacked;
    // Dropping lines and caption leaves the icon free to grow into the 60-point block, so it is
    // the 1.4 limit that decides its size and not the height.
    iconOnly.lines.clear();
    iconOnly.caption.reset();
    const ItemPlan alone =
        planItem(darkPass(), tile, withSymbol("photo"), &iconOnly, lookOf(0, false), grid.context(), false);
    ASSERT_TRUE(alone.block && alone.block->icon);
    const double aloneImage = alone.block->icon->image.width() / alone.block->icon->image.devicePixelRatio();
    EXPECT_NEAR(alone.block->icon->rect.width(), aloneImage * 1.4, 1e-9);
    EXPECT_NEAR(alone.block->icon->rect.center().y(), 0, 1e-9);

    // A symbol the icon font lacks draws nothing, and the text stays where it was.
    const ItemPlan unknown =
        planItem(darkPass(), tile, withSymbol("no.such.symbol"), &stacked, lookOf(0, false), grid.context(), false);
    ASSERT_TRUE(unknown.block);
    // The icon's box is still reserved, because the placement says an icon is shown. Labels
    // therefore do not jump when a symbol is missing.
    EXPECT_FALSE(unknown.block->icon);
    EXPECT_EQ(unknown.block->lines[0].rect, s.lines[0].rect);
}

// On a ring the block's centre is worked out from the radius and the slice's middle angle; the
// placement's own centre (4, -2) plays no part. At an angle of pi / 2 and radius 100 it would be
// (100, 0).
TEST(MenuItemPlan, RingLabelsFollowTheSlicesMiddle) {
    const Surface ring(CursorLayout::radial, 8);
    const MenuShape& wedge = ring.item(3);
    LabelPlacement p = handPlacement(false);
    p.radius = 100;
    p.direction = FittedDirection::arc;
    const ItemPlan plan = planItem(darkPass(), wedge, withSymbol("photo"), &p, lookOf(0, false), ring.context(), true);
    ASSERT_TRUE(plan.block);
    const double m = *wedge.midAngle;
    EXPECT_NEAR(plan.block->centre.x(), 100 * std::sin(m), 1e-9);
    EXPECT_NEAR(plan.block->centre.y(), -100 * std::cos(m), 1e-9);
    EXPECT_NEAR(plan.block->rotation, LabelFitter::labelRotation(FittedDirection::arc, m), 1e-12);
}

TEST(MenuItemPlan, InksLeanTowardTheAccentAsTheEntryPops) {
    const Surface grid(CursorLayout::grid, 6);
    const QColor accentInk = toQColor(MenuTheme::accentPaint(MenuTheme::defaultAccent).ink);
    const QColor plain = inkColor(MenuInk::ink, true);
    MenuSlice group = withSymbol("photo");
    group.children = std::vector<MenuSlice>{slice()};
    struct Case {
        const char* name;
        ItemLook look;
        QColor label;
        double captionAlpha, chevronAlpha;
    };
    // From flat to fully hovered the caption's alpha drops from 0.94 to 0.86 while the chevron's
    // rises from 0.6 to 0.85. The symbol stays at 0.94 in each case.
    const std::vector<Case> cases = {
        {"flat", lookOf(0, false), plain, 0.94, 0.6},
        {"hovered", lookOf(1, true), accentInk, 0.86, 0.85},
        {"open group elsewhere", lookOf(0.45, false, true), plain, 0.94, 0.6},
    };
    for (const Case& c : cases) {
        const ItemPlan plan = planItem(darkPass(), grid.item(0), group, nullptr, c.look, grid.context(), false);
        // rgb() leaves out the alpha, so just the hue is compared here. The alphas below get a
        // tolerance of 1e-4 because QColor stores them in 16 bits.
        EXPECT_EQ(plan.label.rgb(), c.label.rgb()) << c.name;
        EXPECT_NEAR(plan.caption.alphaF(), c.captionAlpha, 1e-4) << c.name;
        EXPECT_NEAR(plan.symbol.alphaF(), 0.94, 1e-4) << c.name;
        // No placement: no label block, but the group still gets its chevron.
        EXPECT_FALSE(plan.block) << c.name;
        ASSERT_TRUE(plan.chevron) << c.name;
        EXPECT_NEAR(plan.chevron->colour.alphaF(), c.chevronAlpha, 1e-4) << c.name;
    }
}

// The drop slot is recognised by its id and replaces the usual plan altogether, even when hovered
// and fully popped.
TEST(MenuItemPlan, PlaceholderIsADashedOutlineWithPlusWhenWide) {
    MenuSlice slot = slice();
    slot.id = std::string(MenuSlice::placeholderID);
    const Surface grid(CursorLayout::grid, 6);
    MenuShape narrow = grid.item(0);
    // Path and anchor have to change together: the plus is centred on the anchor, and (15, 20) is
    // the middle of this 30 × 40 card.
    narrow.path = MenuPaths::card(Rect(0, 0, 30, 40), 6);
    narrow.anchor = {15, 20};
    struct Case {
        const char* name;
        const MenuShape* shape;
        bool plus;
    };
    const std::vector<Case> cases = {{"wide", &grid.item(0), true}, {"30 wide", &narrow, false}};
    for (const Case& c : cases) {
        const ItemPlan plan = planItem(darkPass(), *c.shape, slot, nullptr, lookOf(1, true), grid.context(), false);
        ASSERT_TRUE(plan.placeholder) << c.name;
        EXPECT_FALSE(plan.paintsPane || plan.drawsInk || plan.chevron || plan.badge) << c.name;
        EXPECT_NEAR(plan.placeholder->fill.alphaF(), 0.2, 1e-4);
        EXPECT_NEAR(plan.placeholder->stroke.alphaF(), 0.8, 1e-4);
        EXPECT_EQ(plan.placeholder->plus.has_value(), c.plus) << c.name;
        // The plus is 15 × 15 and sits on the anchor. On a tile too narrow for it there is nothing
        // to measure.
        if (c.plus) {
            EXPECT_EQ(plan.placeholder->plus->rect.center(), QPointF(c.shape->anchor.x, c.shape->anchor.y));
            EXPECT_EQ(plan.placeholder->plus->rect.size(), QSizeF(15, 15));
        }
    }
}

namespace {

// Offscreen pictures of a few entries, drawn the way a frame draws them: every entry in
// index order, the popped one last.
struct Picture {
    // `shape` is borrowed from the arrangement, or from a local of the test, and must live until
    // the entry has been drawn. The slice and placement are copies.
    struct Entry {
        const MenuShape* shape = nullptr;
        MenuSlice slice;
        std::optional<LabelPlacement> placement;
        ItemLook look;
    };

    // `origin` is the pixel at which the model's (0, 0) lies; drawing and probing both go through
    // it.
    QImage image;
    QPointF origin;

    // Room for the arrangement and a margin round it.
    Picture(const MenuArrangement& arrangement, bool dark)
        : Picture(QSize(int(arrangement.bounds().width()) + 40, int(arrangement.bounds().height()) + 40),
                  QPointF(20 - arrangement.bounds().minX(), 20 - arrangement.bounds().minY()), dark) {}
    // The fill is needed because a QImage of a given size starts with undefined pixels, and the
    // probes below read bare canvas too. The dark canvas is itself slightly blue, by 6 over red,
    // which the tint checks allow for.
    Picture(QSize size, QPointF origin, bool dark) : image(size, QImage::Format_ARGB32_Premultiplied), origin(origin) {
        image.fill(dark ? QColor(22, 23, 28) : QColor(214, 218, 226));
    }

    // Draws over what the image already holds, so a second call puts its entries on top of the
    // first. The painter ends with this function, which leaves the image free to be probed and
    // saved.
    void draw(const Surface& surface, const std::vector<Entry>& entries, bool dark, bool ring) {
        QPainter painter(&image);
        painter.translate(origin);
        Pass pass = darkPass(dark);
        pass.painter = &painter;
        for (const Entry& e : entries) {
            const MenuPaneStyle style = itemStyle(pass, e.slice, e.look, surface.context());
            drawItem(pass, *e.shape, e.slice, e.placement ? &*e.placement : nullptr, e.look, style, surface.context(),
                     ring);
        }
    }

    // Rounds to the nearest pixel. The point must lie within the image, as there is no clipping
    // here, unlike in `count`.
    QColor at(QPointF model) const { return image.pixelColor((model + origin).toPoint()); }

    // How many pixels of the box (in model space) pass the test.
    int count(const QRectF& box, const std::function<bool(QColor)>& test) const {
        int n = 0;
        // The box is widened to whole pixels and then clipped to the image, so a fractional box
        // can cover a few more pixels than its area suggests. A box wholly outside gives an empty
        // rectangle and a count of 0.
        const QRect r = box.translated(origin).toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += test(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }

    // A failed assertion returns from this function alone: the test is marked as failed but goes
    // on to its pixel checks.
    void save(const std::string& name) const {
        ASSERT_TRUE(image.save(QString::fromStdString(KestTest::artefact("menuframe", name + ".png").string())));
    }
};

std::vector<LabelPlacement> fitted(const std::vector<MenuShape>& shapes, const std::vector<MenuSlice>& slices,
                                   bool leading) {
    // The requests are fitted together in one call, and the tests use the resulting placements by
    // the same index as shapes and slices. Surplus shapes or slices beyond the shorter list are
    // ignored.
    std::vector<LabelRequest> requests;
    for (std::size_t i = 0; i < shapes.size() && i < slices.size(); ++i) {
        LabelRequest r;
        r.text = slices[i].label;
        r.caption = slices[i].caption;
        r.hasIcon = slices[i].symbol.has_value();
        r.show = slices[i].show;
        r.zone = shapes[i].zone;
        r.iconLeading = leading;
        requests.push_back(r);
    }
    const LabelFitter fitter(std::make_shared<Kestrand::MenuFontMeasurer>(), 1.0, true);
    return fitter.fit(requests).placements;
}

QTransform popped(const MenuShape& s, double pop, double growth, double out) {
    // QTransform products apply from left to right: the anchor goes to the origin, the scale acts,
    // the anchor goes back, then the entry slides outward. The anchor itself thus moves by the
    // slide alone. With pop 1 and growth 0.03 the scale is 1.03; with pop 0.45 it is 1.0135.
    const double k = 1 + growth * pop;
    return QTransform::fromTranslate(-s.anchor.x, -s.anchor.y) * QTransform::fromScale(k, k) *
           QTransform::fromTranslate(s.anchor.x, s.anchor.y) *
           QTransform::fromTranslate(pop * out * s.outward.dx, pop * out * s.outward.dy);
}

// The margin of 40 keeps out the canvas and lightly washed panes; a solid accent fill passes.
bool accentLike(QColor c) { return c.blue() > c.red() + 40 && c.blue() > c.green() + 40; }
bool bright(QColor c) { return c.lightness() > 150; }

std::vector<MenuSlice> imageSlices() {
    std::vector<MenuSlice> slices = KestCore::MenuKit::MenuSamples::image().faces.front;
    return slices;
}

int indexOf(const std::vector<MenuSlice>& slices, std::string_view id) {
    // Gives -1 when no slice has the id, so callers have to check the result or use bounds-checked
    // access.
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].id == id) return int(i);
    return -1;
}

// Entries in index order with the one at `top` moved last.
std::vector<Picture::Entry> entries(const std::vector<MenuShape>& shapes, const std::vector<MenuSlice>& slices,
                                    const std::vector<LabelPlacement>& placements,
                                    const std::function<ItemLook(int)>& lookAt, std::optional<int> top) {
    std::vector<Picture::Entry> list;
    for (std::size_t i = 0; i < shapes.size() && i < slices.size(); ++i) {
        // The top entry is left out here and added after the loop, otherwise it would be drawn
        // twice and a neighbour could cover its popped edge.
        if (top && int(i) == *top) continue;
        // An entry with no placement is drawn without a label. The top entry below is stricter: a
        // missing placement for it throws.
        list.push_back({&shapes[i], slices[i], i < placements.size() ? std::optional(placements[i]) : std::nullopt,
                        lookAt(int(i))});
    }
    if (top) list.push_back({&shapes[*top], slices[*top], placements.at(*top), lookAt(*top)});
    return list;
}

} // namespace

// Checks both effects of hovering, the fill and the movement, on real pixels. Entry 3 stays flat
// in the same picture and serves as the comparison.
TEST(MenuItemPicture, HoveredRingSliceIsAccentFilledAndPopped) {
    const std::vector<MenuSlice> slices = imageSlices();
    const Surface ring(CursorLayout::radial, int(slices.size()));
    const auto& shapes = ring.arrangement->items();
    const std::vector<LabelPlacement> placements = fitted(shapes, slices, false);
    const int hovered = 1;
    auto lookAt = [&](int i) {
        if (i != hovered) return ItemLook{};
        ItemLook look = lookOf(1, true);
        // The look needs its transform set by hand, as the picture code applies no pop of its own.
        look.transform = popped(shapes[i], 1, 0.03, ring.ring.popOut);
        return look;
    };
    // The ring is laid out about (0, 0), so the origin goes in the middle of the canvas.
    Picture picture(QSize(400, 400), QPointF(200, 200), true);
    picture.draw(ring, entries(shapes, slices, placements, lookAt, hovered), true, true);
    picture.save("item-ring-hovered");

    // Probed beside the anchor, where the label leaves the pane bare.
    auto nearAnchor = [&](int i, const QTransform& t) {
        // The anchor is mapped through the entry's transform first, so the probe follows a popped
        // slice to where it was drawn.
        const QPointF a = t.map(QPointF(shapes[i].anchor.x, shapes[i].anchor.y));
        return QRectF(a - QPointF(12, 12), QSizeF(24, 24));
    };
    const QRectF box = nearAnchor(hovered, lookAt(hovered).transform);
    EXPECT_GT(picture.count(box, accentLike), 24 * 24 / 2);
    EXPECT_EQ(picture.count(nearAnchor(3, {}), accentLike), 0);
    // The popped slice reaches past the rim where a flat one ends.
    const double m = *shapes[hovered].midAngle;
    // Three points beyond the rim is bare canvas for a flat slice, so accent colour there proves
    // that the slice moved or grew.
    const double r = ring.ring.outerRadius + 3;
    EXPECT_TRUE(accentLike(picture.at(QPointF(r * std::sin(m), -r * std::cos(m)))));
}

// The light theme here also covers dark ink on light panes, which the pixel test below depends on.
TEST(MenuItemPicture, TileWithIconLeadingLabel) {
    const std::vector<MenuSlice> slices = imageSlices();
    const Surface stack(CursorLayout::stack, int(slices.size()));
    const auto& shapes = stack.arrangement->items();
    const std::vector<LabelPlacement> placements = fitted(shapes, slices, true);
    Picture picture(*stack.arrangement, false);
    picture.draw(stack,
                 entries(
                     shapes, slices, placements, [](int) { return ItemLook{}; }, std::nullopt),
                 false, false);
    picture.save("item-tile-leading");

    // The plan is made again with the same theme, look and context as the drawing, so its
    // rectangles tell where the ink must be. Changing one of the two calls alone would send the
    // probes to the wrong place.
    const ItemPlan plan =
        planItem(darkPass(false), shapes[0], slices[0], &placements[0], ItemLook{}, stack.context(), false);
    ASSERT_TRUE(plan.block && plan.block->icon && !plan.block->lines.empty());
    // Ink in the icon's box and in the text beside it; the text starts right of the icon.
    auto dark = [](QColor c) { return c.lightness() < 110; };
    // Icon and line rectangles are relative to the block's centre and must be moved by it before
    // they are used on the picture.
    const QPointF c = plan.block->centre;
    EXPECT_GT(picture.count(plan.block->icon->rect.translated(c), dark), 5);
    EXPECT_GT(picture.count(plan.block->lines[0].rect.translated(c), dark), 5);
    EXPECT_GE(plan.block->lines[0].rect.left(), plan.block->icon->rect.right());
}

TEST(MenuItemPicture, DisabledTileShowsItsBadgeAndGroupItsChevron) {
    const std::vector<MenuSlice> slices = imageSlices();
    const int disabled = indexOf(slices, "bg");
    const int group = indexOf(slices, "more");
    // The sample menu must hold both ids; without this check a missing one would index the shapes
    // with -1.
    ASSERT_GE(disabled, 0);
    ASSERT_GE(group, 0);
    const Surface grid(CursorLayout::grid, int(slices.size()));
    const auto& shapes = grid.arrangement->items();
    const std::vector<LabelPlacement> placements = fitted(shapes, slices, false);
    Picture picture(*grid.arrangement, true);
    picture.draw(grid,
                 entries(
                     shapes, slices, placements, [](int) { return ItemLook{}; }, std::nullopt),
                 true, false);
    picture.save("item-tile-disabled");

    auto badgeBox = [&](int i) {
        const Rect f = shapes[i].frame();
        // The same spot as the card badge in the plan test: 17 in from the right, 6 down, 11
        // square.
        return QRectF(f.maxX() - 17, f.minY() + 6, 11, 11);
    };
    auto grey = [](QColor c) { return c.lightness() > 90; };
    EXPECT_GT(picture.count(badgeBox(disabled), grey), 4);
    // Entry 0 is the counter-check: the same corner holds nothing this light, so the pixels found
    // above come from the badge and not from the pane's edge.
    EXPECT_EQ(picture.count(badgeBox(0), grey), 0);
    const ChevronSpot spot = chevronPlacement(shapes[group], grid.context());
    const QRectF around(QPointF(spot.point.x - 5, spot.point.y - 5), QSizeF(10, 10));
    EXPECT_GT(picture.count(around, bright), 3);
}

TEST(MenuItemPicture, OpenRingGroupWithChevronAndChildren) {
    const std::vector<MenuSlice> slices = imageSlices();
    const int group = indexOf(slices, "more");
    // A missing id gives -1, which `at` rejects by throwing, so the test cannot carry on with a
    // wrong group.
    const std::vector<MenuSlice> children = *slices.at(group).children;
    // The surface is told the open group and its number of children, which is what makes the
    // arrangement lay out child shapes.
    const Surface ring(CursorLayout::radial, int(slices.size()), group, int(children.size()));
    const auto& shapes = ring.arrangement->items();
    const auto& childShapes = ring.arrangement->children();
    ASSERT_EQ(childShapes.size(), children.size());
    const std::vector<LabelPlacement> placements = fitted(shapes, slices, false);
    const std::vector<LabelPlacement> childPlacements = fitted(childShapes, children, false);
    auto lookAt = [&](int i) {
        if (i != group) return ItemLook{};
        ItemLook look = lookOf(0.45, false, true);
        look.transform = popped(shapes[i], 0.45, 0.03, ring.ring.popOut);
        return look;
    };
    Picture picture(QSize(520, 520), QPointF(260, 260), true);
    picture.draw(ring, entries(shapes, slices, placements, lookAt, group), true, true);
    // A second pass, after the parents, so the children lie above the popped group where the two
    // meet.
    picture.draw(ring,
                 entries(
                     childShapes, children, childPlacements, [](int) { return ItemLook{}; }, std::nullopt),
                 true, true);
    picture.save("item-ring-open-group");

    const ChevronSpot spot = chevronPlacement(shapes[group], ring.context());
    // chevronPlacement works from the flat shape, so its spot is carried through the group's
    // transform to reach the drawn chevron.
    const QPointF at = lookAt(group).transform.map(QPointF(spot.point.x, spot.point.y));
    EXPECT_GT(picture.count(QRectF(at - QPointF(5, 5), QSizeF(10, 10)), bright), 3);
    // The open group's pane keeps a light accent wash.
    const QPointF anchor = lookAt(group).transform.map(QPointF(shapes[group].anchor.x, shapes[group].anchor.y));
    // The canvas is bluer than it is red by 6, so the limit of 8 counts tinted pane and not
    // background. More than 100 of some 400 pixels must pass, which leaves room for the label's
    // ink.
    EXPECT_GT(picture.count(QRectF(anchor - QPointF(10, 10), QSizeF(20, 20)),
                            [](QColor c) { return c.blue() > c.red() + 8; }),
              100);
}

TEST(MenuItemPicture, PlaceholderSlotIsDashedWithPlus) {
    MenuSlice slot = slice();
    slot.id = std::string(MenuSlice::placeholderID);
    const Surface grid(CursorLayout::grid, 4);
    const auto& shapes = grid.arrangement->items();
    // A copy of the first tile cut to 26 wide, keeping its top left corner and height. The anchor
    // moves to the new middle, 13 in, because that is where a plus would be drawn and where the
    // last check looks.
    MenuShape narrow = shapes[0];
    const Rect first = shapes[0].frame();
    narrow.path = MenuPaths::card(Rect(first.minX(), first.minY(), 26, first.height()), 6);
    narrow.anchor = {first.minX() + 13, first.midY()};
    Picture picture(*grid.arrangement, true);
    std::vector<Picture::Entry> list = {{&shapes[1], slot, std::nullopt, ItemLook{}},
                                        {&narrow, slot, std::nullopt, ItemLook{}}};
    picture.draw(grid, list, true, false);
    picture.save("item-placeholder");

    const QPointF a(shapes[1].anchor.x, shapes[1].anchor.y);
    EXPECT_GT(picture.count(QRectF(a - QPointF(6, 6), QSizeF(12, 12)), accentLike), 10); // the plus
    const Rect f = shapes[1].frame();
    // Faintly tinted inside, away from the plus.
    const QColor inside = picture.at(QPointF(f.minX() + 8, f.midY()));
    // The canvas alone differs by 6, so passing 8 means that the faint fill was really painted.
    EXPECT_GT(inside.blue(), inside.red() + 8);
    // The dashes leave gaps along the edge.
    int on = 0, off = 0;
    // Walks along the top edge a quarter point inside it, leaving 12 points at either end so the
    // rounded corners are not mistaken for gaps. Each pixel counts as dash or gap, and a solid or
    // a missing line would leave one of the counts too low.
    for (double x = f.minX() + 12; x < f.maxX() - 12; x += 1) {
        const QColor c = picture.at(QPointF(x, f.minY() + 0.25));
        (accentLike(c) && c.lightness() > 80 ? on : off) += 1;
    }
    EXPECT_GT(on, 5);
    EXPECT_GT(off, 5);
    // The narrow slot has no plus.
    EXPECT_EQ(picture.count(QRectF(QPointF(narrow.anchor.x - 3, narrow.anchor.y - 3), QSizeF(6, 6)),
                            [](QColor c) { return c.lightness() > 120; }),
              0);
}

// A halo needs a hosted pass, ink that is strong enough and a material that asks for one; the rows
// take these away one at a time.
TEST(MenuItemPlan, HaloOnlyUnderInkOverAGlassHost) {
    const Surface grid(CursorLayout::grid, 6);
    MenuMaterial faint = grid.material;
    faint.halo = 0;
    struct Case {
        const char* name;
        bool dark, hosted;
        double fold;
        const MenuMaterial* material;
        std::optional<ItemPlan::Halo> halo;
    };
    // Fold 0.5 is past the ink threshold, but the ink's alpha is then just (0.25 / 0.6) to the
    // power 1.5, about 0.27, which is too faint for a halo. The dark theme's light ink gets a
    // black halo shifted down by 1; the light theme's dark ink gets a white one without a shift.
    const std::vector<Case> cases = {
        {"light ink gets a dark halo", true, true, 1, &grid.material,
         ItemPlan::Halo{QColor::fromRgbF(0, 0, 0, 0.42f), QPointF(0, 1), 6}},
        {"dark ink gets a light halo", false, true, 1, &grid.material,
         ItemPlan::Halo{QColor::fromRgbF(1, 1, 1, 0.5f), QPointF(0, 0), 5}},
        {"painted panes need none", true, false, 1, &grid.material, std::nullopt},
        {"faint ink needs none", true, true, 0.5, &grid.material, std::nullopt},
        {"material without halo", true, true, 1, &faint, std::nullopt},
    };
    for (const Case& c : cases) {
        Pass pass = darkPass(c.dark);
        pass.hosted = c.hosted;
        // The offsets and blurs expected above belong to this unit.
        pass.unit = 2;
        // Put together by hand so that a row can swap the material; the surface's own context
        // would hand over its usual one.
        const ItemContext context{grid.look, *c.material, grid.layout, *grid.arrangement, grid.ring};
        const ItemPlan plan =
            planItem(pass, grid.item(0), slice(), nullptr, lookOf(0, false, false, c.fold), context, false);
        ASSERT_EQ(plan.halo.has_value(), c.halo.has_value()) << c.name;
        if (!c.halo) continue;
        // Compared as 8-bit channels, so tiny differences in the floating-point alphas do not
        // matter.
        EXPECT_EQ(plan.halo->colour.rgba(), c.halo->colour.rgba()) << c.name;
        EXPECT_EQ(plan.halo->offset, c.halo->offset) << c.name;
        EXPECT_DOUBLE_EQ(plan.halo->blur, c.halo->blur) << c.name;
    }
}

TEST(MenuItemPicture, HaloDarkensAroundLightInkOverGlass) {
    // The probe is set through a static call and would outlast this test. Clearing it in a
    // destructor works even when a failed assertion leaves the test early.
    struct CompositorFor {
        CompositorFor() {
            Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
        }
        ~CompositorFor() { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }
    } compositor;
    const std::vector<MenuSlice> slices = imageSlices();
    const Surface grid(CursorLayout::grid, int(slices.size()));
    const auto& shapes = grid.arrangement->items();
    const std::vector<LabelPlacement> placements = fitted(shapes, slices, false);
    // Picture::draw offers neither a hosted pass nor a choice of material, so this draws the
    // single entry itself. The default pane style is enough, because a hosted pass paints no pane.
    auto drawn = [&](const MenuMaterial& material) {
        Picture picture(*grid.arrangement, false);
        // Covers the constructor's light fill with a middle grey, on which both the light glyphs
        // and the darkening of a black halo can be measured.
        picture.image.fill(QColor(120, 124, 132));
        QPainter painter(&picture.image);
        painter.translate(picture.origin);
        Pass pass = darkPass(true);
        pass.painter = &painter;
        pass.hosted = true;
        const ItemContext context{grid.look, material, grid.layout, *grid.arrangement, grid.ring};
        drawItem(pass, shapes[0], slices[0], &placements[0], ItemLook{}, MenuPaneStyle{}, context, false);
        // The painter must let go of the image before the picture is returned, as an image should
        // not be moved or copied while it is being painted on.
        painter.end();
        return picture;
    };
    MenuMaterial without = grid.material;
    without.halo = 0;
    const Picture glass = drawn(grid.material);
    const Picture bare = drawn(without);
    glass.save("item-halo");
    // Serves just to find the label's lines.
    const ItemPlan plan =
        planItem(darkPass(true), shapes[0], slices[0], &placements[0], ItemLook{}, grid.context(), false);
    ASSERT_TRUE(plan.block && !plan.block->lines.empty());
    // Round the first line the backdrop is darker with the halo; the glyphs are the same.
    const QRectF around = plan.block->lines[0].rect.translated(plan.block->centre).adjusted(-4, -4, 4, 4);
    auto lightness = [&](const Picture& p) {
        double sum = 0;
        // `count` is used here as a walk over the pixels: the test adds up lightness, always
        // answers true, and the returned number is dropped.
        p.count(around, [&](QColor c) {
            sum += c.lightness();
            return true;
        });
        // The box's exact area stands in for the number of pixels visited. That skews the mean a
        // little, but equally for both pictures, so their difference stays fair.
        return sum / (around.width() * around.height());
    };
    EXPECT_GT(lightness(bare) - lightness(glass), 3);
}

// Goes through planItem with the real caption font, where the earlier caption test used a made-up
// measure.
TEST(MenuItemPlan, LongCaptionIsCutToTheBlockInTheCaptionFont) {
    const Surface grid(CursorLayout::grid, 6);
    LabelPlacement p = handPlacement(false);
    p.block = {30, 60}; // narrower than the 40 a caption always gets
    // Opens with an emoji made of two code points, so the real text handling also meets a
    // character that must stay whole.
    p.caption = "👍🏽 아주 긴 설명이 붙은 항목입니다";
    const ItemPlan plan =
        planItem(darkPass(), grid.item(0), withSymbol("photo"), &p, lookOf(0, false), grid.context(), false);
    ASSERT_TRUE(plan.block && plan.block->caption);
    const ItemPlan::Text& caption = *plan.block->caption;
    EXPECT_TRUE(caption.text.endsWith(QString::fromUtf8("…"))) << caption.text.toStdString();
    // The lower limit matters as much as the upper one: a caption cut down to little more than its
    // ellipsis would pass the first check but not the second.
    EXPECT_LE(caption.rect.width(), 48);
    EXPECT_GT(caption.rect.width(), 20);
    // With the ellipsis taken off, what remains must be the unchanged start of the caption, so the
    // text is shortened at its end and nowhere else.
    EXPECT_TRUE(QString::fromUtf8(*p.caption).startsWith(caption.text.chopped(1)));
    EXPECT_EQ(caption.size, 10);
    EXPECT_EQ(caption.weight, QFont::Medium);
}
