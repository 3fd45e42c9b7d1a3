// test-label: menuframe
// One cursor-menu entry: its pane style, the records its drawing is made from, and one
// offscreen picture per kind of entry, kept under build/test-artefacts/menuframe/.
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuItemDrawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace KestCore::MenuKit;
using namespace Kestrand::MenuDrawing;

namespace {

constexpr double pi = std::numbers::pi;

// A menu of one layout with its arrangement, for routines that read the surface.
struct Surface {
    // Members are initialised in this order whatever the constructor lists: ring is computed from
    // look, and arrangement from ring, so look must stay above ring and ring above arrangement.
    MenuLook look;
    MenuMaterial material;
    CursorLayout layout;
    RingMetrics ring;
    std::unique_ptr<MenuArrangement> arrangement;

    explicit Surface(CursorLayout layout, int count = 6, std::optional<int> open = std::nullopt, int children = 0)
        : layout(layout), ring(look.ringMetrics()),
          arrangement(MenuArrangements::make(layout, std::vector<double>(count, 1.0), ring, 1.0, open, children)) {}

    ItemContext context() const { return {look, material, layout, *arrangement, ring}; }
    // at() throws for an index past the last item, so a wrong index in a test fails at once.
    const MenuShape& item(int i) const { return arrangement->items().at(i); }
};

MenuSlice slice(bool enabled = true) {
    MenuSlice s;
    s.id = "png";
    s.label = "PNG";
    s.enabled = enabled;
    return s;
}

} // namespace

TEST(MenuItemChevron, EachLayoutPutsItWhereItsChildrenOpen) {
    const Surface ring(CursorLayout::radial, 8);
    const MenuShape& wedge = ring.item(2);
    const ChevronSpot onRing = chevronPlacement(wedge, ring.context());
    // The middle angle runs clockwise from the top, with y growing downwards, hence sin for x and
    // minus cos for y. A wedge at pi/2 would have its chevron at (outerRadius - 10, 0), to the
    // right of the centre, with an angle of pi/2 - pi/2 = 0, pointing right.
    const double m = *wedge.midAngle;
    EXPECT_NEAR(onRing.point.x, std::sin(m) * (ring.ring.outerRadius - 10), 1e-9);
    EXPECT_NEAR(onRing.point.y, -std::cos(m) * (ring.ring.outerRadius - 10), 1e-9);
    EXPECT_NEAR(onRing.angle, m - pi / 2, 1e-12);

    struct Case {
        CursorLayout layout;
        int item;
        // Expected spot from the tile's frame.
        std::function<ChevronSpot(const MenuShape&)> expected;
    };
    // In these angles -pi/2 points up and pi/2 down, as y grows downwards. Grid puts the chevron
    // at the top edge pointing up; honeycomb and dock put it at the bottom edge pointing down.
    // Wings and stack put it near the right edge, yet still pointing down.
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
        // Stops here if the arrangement gave the wrong kind of shape, since the expected spot
        // would then mean nothing.
        ASSERT_EQ(shape.isHex, c.layout == CursorLayout::honeycomb);
        const ChevronSpot got = chevronPlacement(shape, surface.context());
        const ChevronSpot want = c.expected(shape);
        EXPECT_NEAR(got.point.x, want.point.x, 1e-9);
        EXPECT_NEAR(got.point.y, want.point.y, 1e-9);
        EXPECT_NEAR(got.angle, want.angle, 1e-12);
    }
}

TEST(MenuItemChevron, CrossPointsAlongTheItemsOwnExpansion) {
    const Surface cross(CursorLayout::cross, 4);
    // Only a tile arrangement has expansion directions. The cast is to a reference, so another
    // type throws instead of giving null.
    const auto& tiles = dynamic_cast<const TileArrangement&>(*cross.arrangement);
    for (int i = 0; i < 4; ++i) {
        const MenuShape& shape = cross.item(i);
        // The direction in which this item's children open. For (0, 1) the chevron sits height / 2
        // - 8 below the anchor and atan2(1, 0) = pi/2 turns it down; for (-1, 0) it sits width / 2
        // - 9 to the left with an angle of pi.
        const Vector v = tiles.expansion().at(i);
        const Rect f = shape.frame();
        const ChevronSpot got = chevronPlacement(shape, cross.context());
        EXPECT_NEAR(got.point.x, shape.anchor.x + v.dx * (f.width() / 2 - 9), 1e-9) << i;
        EXPECT_NEAR(got.point.y, shape.anchor.y + v.dy * (f.height() / 2 - 8), 1e-9) << i;
        EXPECT_NEAR(got.angle, std::atan2(v.dy, v.dx), 1e-12) << i;
    }
    // A shape that is none of the scene's items takes the first item's direction.
    MenuShape stray = cross.item(2);
    // Only the anchor is changed, to a point where no item lies; the frame and the rest are still
    // those of item 2.
    stray.anchor = {1000, 1000};
    const Vector v0 = tiles.expansion().at(0);
    EXPECT_NEAR(chevronPlacement(stray, cross.context()).angle, std::atan2(v0.dy, v0.dx), 1e-12);
}

TEST(MenuItemInk, DisabledDimsAndFoldFadesInLate) {
    struct Case {
        const char* name;
        bool enabled;
        ItemLook look;
        // What the table expects: factor is 1, or 0.62 when disabled. mix is pop capped at 1, but
        // only for an enabled entry under the pointer. alpha is the given 0.8 times factor times
        // the fade that comes from fold.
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
    // The fade runs from fold 0.25 to 0.85: (0.55 - 0.25) / 0.6 = 0.5, and 0.5 to the power 1.5 is
    // about 0.354. The alpha is then about 0.283, or 0.175 when disabled. At or below 0.25 it is
    // 0, and past 0.85 it is full.
    const double half = std::pow(0.5, 1.5); // fold 0.55 is halfway through the fade
    // The two open-group rows show that being open does not raise mix by itself: without the
    // pointer a pop of 0.45 gives 0, with it a pop of 0.7 gives 0.7.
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

TEST(MenuItemCaption, ShortensOnCharacterBoundaries) {
    // Ten points per code point, so that a cut inside a character would show in the width.
    auto width = [&](std::string_view text) {
        // UTF-8 continuation bytes have 10 as their top two bits and are skipped, so the three
        // bytes of "가" count once, as 10 points. The cast keeps a negative char from upsetting the
        // mask.
        double points = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) points += 10;
        return points;
    };
    // "한글파일" with its syllables spelt out as letters (three, three, two, three code points).
    const std::string decomposed = "\u1112\u1161\u11AB\u1100\u1173\u11AF\u1111\u1161\u110B\u1175\u11AF";
    // Three emoji and two joiners: five code points, so 50 points wide, but a single character to
    // the reader.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Case {
        const char* name;
        std::string caption;
        double room;
        std::string expected;
    };
    // The ellipsis costs 10 points too. With room for 60, the decomposed caption keeps one
    // syllable: 30 + 10 = 40, while a second would make 70. "ab", the family and the ellipsis make
    // 20 + 50 + 10 = 80, so at 70 the whole family goes. The last two rows end up wider than their
    // room: a caption of two characters is returned as it is, and shortening stops at one
    // character and the ellipsis.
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
    };
    for (const Case& c : cases) EXPECT_EQ(shortenedCaption(c.caption, c.room, width), c.expected) << c.name;
}
