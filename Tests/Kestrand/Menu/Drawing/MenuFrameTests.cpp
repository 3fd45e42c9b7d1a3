// test-label: menuframe
// One drawn frame of the cursor menu: the menu-wide fades and scales, the collapse into the
// progress ring, the flip stagger and the stacking of popped entries.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Surface/MenuFrame.hpp"
#include "Kestrand/Menu/Drawing/MenuFaceLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
namespace Frame = KestCore::MenuKit::MenuFrame;
using namespace Kestrand::MenuDrawing;

// Each entry weighs the same 1.0, so ring slices come out equal and the tests can write expected
// angles as even fractions. The open index names the entry whose children are laid out too: open =
// 1 with children = 4 gives four shapes in children().
std::unique_ptr<MenuArrangement> arranged(CursorLayout layout, int count, std::optional<int> open = std::nullopt,
                                          int children = 0) {
    return MenuArrangements::make(layout, std::vector<double>(static_cast<size_t>(count), 1.0), RingMetrics{}, 1, open,
                                  children);
}

// Sends a model point through the entry's own transform, so the tests check where a point lands
// and not how growth, pop, shake or reveal were multiplied together.
QPointF mapped(const FaceEntry& e, Point p) { return e.look.transform.map(QPointF(p.x, p.y)); }

void expectNear(QPointF got, QPointF want, double tolerance = 1e-9) {
    EXPECT_NEAR(got.x(), want.x(), tolerance);
    EXPECT_NEAR(got.y(), want.y(), tolerance);
}

// Stamps are absolute times against now = 10. The closing rows fit a fade of 0.18 s: since 9.91 is
// 0.09 s, half of it, so 0.5. The appearing rows run on w = (now − presentedAt) / 0.26. A closing
// stamp ahead of the clock counts as not closing yet, which keeps the opacity from going above 1.
TEST(MenuFrameLevels, ClosingAndAppearFades) {
    struct Case {
        const char* what;
        Frame::LevelInputs in;
        double opacity, appearScale;
    };
    Frame::LevelInputs base;
    base.now = 10;
    // Changes a copy of base, so a row names just what differs from an idle menu and no row sees
    // another's changes.
    auto with = [&](auto change) {
        Frame::LevelInputs in = base;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"idle", base, 1, 1},
        {"half way through closing", with([](auto& in) { in.closingSince = 9.91; }), 0.5, 1},
        {"closed", with([](auto& in) { in.closingSince = 9.82; }), 0, 1},
        {"long closed", with([](auto& in) { in.closingSince = 2; }), 0, 1},
        {"clock behind the closing stamp", with([](auto& in) { in.closingSince = 10.5; }), 1, 1},
        {"first appearing frame", with([](auto& in) { in.presentedAt = 10; }), 0.3, 0.9},
        // w = 0.65: the overshoot's peak, and the fade long over.
        {"overshoot", with([](auto& in) { in.presentedAt = 10 - 0.65 * 0.26; }), 1, 1.00447125},
        {"appeared", with([](auto& in) { in.presentedAt = 9.7; }), 1, 1},
        {"reduced motion", with([](auto& in) {
             // The same instant as the first appearing frame, which gives 0.3 and 0.9; reduced
             // motion drops both the fade and the scale from the start.
             in.presentedAt = 10;
             in.reduceMotion = true;
         }),
         1, 1},
        {"closing while appearing", with([](auto& in) {
             // w = 0.1, so w − 1 = −0.9 and the easing is 1 − 1.5309 + 0.891 = 0.3601, a scale of
             // 0.93601. The two fades multiply, 0.5 × 0.54 = 0.27, while closing leaves the scale
             // alone.
             in.presentedAt = 10 - 0.1 * 0.26;
             in.closingSince = 9.91;
         }),
         0.5 * 0.54, 0.9 + 0.1 * (1 + 2.1 * std::pow(-0.9, 3) + 1.1 * 0.81)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Frame::Levels levels = Frame::levels(c.in);
        EXPECT_NEAR(levels.opacity, c.opacity, 1e-6);
        EXPECT_NEAR(levels.appearScale, c.appearScale, 1e-6);
    }
}

// The stamps are set for a clock at 0: half way through closing, and w = 0.65, where the appearing
// fade is over. That makes alpha 0.8 × 0.5 = 0.4 when painted, but 0.5 under a host, where the
// look's opacity is left out.
TEST(MenuFrameLevels, LookOpacityOnlyWithoutGlassHost) {
    Frame::LevelInputs in;
    in.closingSince = -0.09;
    in.lookOpacity = 0.8;
    in.fit = 0.5;
    in.presentedAt = -0.26 * 0.65;
    const Frame::Levels painted = Frame::levels(in);
    EXPECT_NEAR(painted.alpha, 0.4, 1e-9);
    EXPECT_NEAR(painted.unit, 0.5 * painted.appearScale, 1e-12);
    in.hosted = true;
    EXPECT_NEAR(Frame::levels(in).alpha, 0.5, 1e-9);
}

TEST(MenuFrameLevels, CollapseIntoTheProgressRing) {
    struct Case {
        double now;
        double collapse, faceScale, faceOpacity, hubFactor;
        bool collapsed, hub;
    };
    ProgressTimeline timeline(1);
    timeline.collapse = 0.3;
    const Case cases[] = {
        {1, 0, 1, 1, 1, false, true},
        // Half way: faces at 0.575 of their size, opacity 0.75, the hub gone since p = 1/3.
        {1.15, 0.5, 0.575, 0.75, 0, false, true},
        {1 + 0.3 * 0.25, 0.0625, 1 - 0.85 * 0.0625, 1 - 0.0625 * 0.0625, 1 - 3 * 0.0625, false, true},
        {1.31, 1, 0.15, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        Frame::LevelInputs in;
        in.now = c.now;
        // The inputs hold a pointer, so the timeline must outlive the call; it stands outside the
        // loop and serves all rows.
        in.progress = &timeline;
        const Frame::Levels levels = Frame::levels(in);
        EXPECT_NEAR(levels.collapse, c.collapse, 1e-9);
        EXPECT_NEAR(levels.faceScale, c.faceScale, 1e-9);
        EXPECT_NEAR(levels.faceOpacity, c.faceOpacity, 1e-9);
        EXPECT_NEAR(levels.hubFactor, c.hubFactor, 1e-9);
        EXPECT_EQ(levels.collapsed, c.collapsed);
        EXPECT_EQ(levels.showsFaces(), !c.collapsed);
        // At 1.15 the hub factor is already 0 while showsHub() is still true: in these rows the
        // flag drops when the collapse is complete, not when the factor runs out.
        EXPECT_EQ(levels.showsHub(), c.hub);
    }
    // Without a ring nothing collapses.
    EXPECT_EQ(Frame::levels({}), Frame::Levels{});
}

// The distance is the shorter way round divided by π. One step of eight slices is 45°, so slice 3
// gives 135 / 180 = 0.75, and slice 5, at 225°, wraps back to the same 0.75.
TEST(MenuFrameFlip, RingStaggersByAngleFromThePointer) {
    const auto ring = arranged(CursorLayout::radial, 8);
    const auto& items = ring->items();
    ASSERT_EQ(items.size(), 8u);
    const double pointerAngle = *items[0].midAngle;
    const Point pointer = MenuAngle::point(pointerAngle, 100);
    const double expected[] = {0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_NEAR(Frame::flipDistance(items[i], pointerAngle, pointer, items), expected[i], 1e-9) << i;

    // Slice 0 has nearly folded away when the opposite slice begins to.
    const double early = 0.07;
    // The last argument picks the face: true folds the old one from 1 towards 0, false opens the
    // new one from 0 to 1. With no flip time the fold is 1, a fully open face.
    EXPECT_LT(Frame::fold(early, expected[0], true), 0.05);
    EXPECT_NEAR(Frame::fold(early, expected[4], true), 1, 1e-9);
    EXPECT_EQ(Frame::fold(early, expected[0], false), 0);
    EXPECT_EQ(Frame::fold(std::nullopt, 1, true), 1);
    EXPECT_EQ(Frame::fold(0.25, 1, false), 1);
}

// Tiles are measured between anchors, so the angle is passed as 0. Dividing by the farthest
// anchor's distance keeps results within 0 to 1 and makes the farthest tile exactly the last to
// turn.
TEST(MenuFrameFlip, TilesStaggerByDistanceFromThePointer) {
    for (const CursorLayout layout : {CursorLayout::grid, CursorLayout::honeycomb, CursorLayout::dock}) {
        SCOPED_TRACE(KestCore::rawValue(layout));
        const auto tiles = arranged(layout, 9);
        const auto& items = tiles->items();
        const Point pointer = items[0].anchor;
        double farthest = 0;
        for (const MenuShape& item : items) {
            const double d = Frame::flipDistance(item, 0, pointer, items);
            EXPECT_GE(d, 0);
            EXPECT_LE(d, 1 + 1e-12);
            farthest = std::max(farthest, d);
        }
        EXPECT_EQ(Frame::flipDistance(items[0], 0, pointer, items), 0);
        EXPECT_NEAR(farthest, 1, 1e-12);
    }
    // A pointer on a lone tile never divides by less than one unit.
    MenuShape lone;
    // The farthest distance here is 0.5, and dividing by it would give 1. The divisor is held at 1
    // instead, so the result is 0.5, also when the list is empty.
    lone.anchor = {0.5, 0};
    EXPECT_NEAR(Frame::flipDistance(lone, 0, {0, 0}, {lone}), 0.5, 1e-12);
    EXPECT_NEAR(Frame::flipDistance(lone, 0, {0, 0}, {}), 0.5, 1e-12);
}

// Just the top entry moves to the end; the rest keep their index order however far they are
// popped. A pop of 0.01 still counts as none, and the first of equal pops wins. An index beyond
// the pops keeps its place in the order but cannot become the top.
TEST(MenuFrameStacking, TopEntryDrawnLast) {
    struct Case {
        const char* what;
        std::vector<double> pops;
        std::vector<int> candidates;
        std::optional<int> top;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"nothing popped", {0, 0.005, 0.01}, {0, 1, 2}, std::nullopt, {0, 1, 2}},
        {"hovered in the middle", {0, 1, 0.2}, {0, 1, 2}, 1, {0, 2, 1}},
        {"open group under a hovered one", {0.45, 0, 1, 0}, {0, 1, 2, 3}, 2, {0, 1, 3, 2}},
        {"equal pops keep the slice order", {0, 0.7, 0, 0.7}, {0, 1, 2, 3}, 1, {0, 2, 3, 1}},
        {"hidden entries are never on top", {0, 1, 0.5}, {0, 2}, 2, {0, 2}},
        {"a candidate beyond the list is ignored", {0.3}, {0, 4}, 0, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frame::topEntry(c.pops, c.candidates), c.top);
        EXPECT_EQ(Frame::stackingOrder(c.pops, c.candidates), c.order);
    }
}

// The swing is a sine damped linearly to nothing at 0.42 s. Past that the damping factor would
// turn negative and the shake would grow again, so the amplitude must be cut to exactly 0, as the
// check at 1 s shows.
TEST(MenuFrameMotion, ShakeDiesOutAlongTheEntrysSide) {
    EXPECT_EQ(Frame::shakeAmplitude(0), 0);
    EXPECT_NEAR(Frame::shakeAmplitude(0.02), std::sin(0.92) * 4.5 * (1 - 0.02 / 0.42), 1e-12);
    EXPECT_EQ(Frame::shakeAmplitude(0.42), 0);
    EXPECT_EQ(Frame::shakeAmplitude(1), 0);

    // A shape without a midAngle has no side to move along and shakes in x.
    MenuShape tile;
    const Vector sideways = Frame::shakeOffset(tile, 0.02);
    EXPECT_EQ(sideways.dy, 0);
    EXPECT_NE(sideways.dx, 0);
    MenuShape wedge;
    wedge.midAngle = std::numbers::pi / 2; // pointing right: shakes up and down
    const Vector along = Frame::shakeOffset(wedge, 0.02);
    EXPECT_NEAR(along.dx, 0, 1e-12);
    EXPECT_NEAR(along.dy, Frame::shakeAmplitude(0.02), 1e-12);
}

// A wedge's pivot is the point at its middle angle on the given radius, and its anchor plays no
// part: π/2 and 150 give (150, 0), not (10, 10). A tile has no rim, so its children grow from its
// anchor.
TEST(MenuFrameMotion, ChildrenGrowFromTheGroupsRim) {
    MenuShape wedge;
    wedge.anchor = {10, 10};
    wedge.midAngle = std::numbers::pi / 2;
    const Point rim = Frame::revealPivot(wedge, 150);
    EXPECT_NEAR(rim.x, 150, 1e-9);
    EXPECT_NEAR(rim.y, 0, 1e-9);
    MenuShape tile;
    tile.anchor = {10, 20};
    EXPECT_EQ(Frame::revealPivot(tile, 150), (Point{10, 20}));

    EXPECT_EQ(Frame::revealScale(0), 0.72);
    EXPECT_EQ(Frame::revealScale(1), 1);
    EXPECT_EQ(Frame::revealScale(1.3), 1); // a spring's overshoot never grows them past full size
    EXPECT_EQ(Frame::revealScale(-0.2), 0.72);
}

TEST(MenuFaceLayout, HoveredSlicePopsOutwardAndComesLast) {
    const auto ring = arranged(CursorLayout::radial, 6);
    FaceInputs in;
    in.arrangement = ring.get();
    // Shorter than the six slices on purpose: slices 4 and 5 have no pop of their own and count as
    // unpopped. Slice 3 is popped by 0.3 yet stays in index order, because one entry alone is
    // lifted to the end.
    in.pops = {0, 0, 1, 0.3};
    in.hit = MenuHit::itemAt(2);
    const FaceLayout face = layoutFace(in);
    ASSERT_EQ(face.items.size(), 6u);
    EXPECT_TRUE(face.ring);
    EXPECT_EQ(face.itemOrder, (std::vector<int>{0, 1, 3, 4, 5, 2}));
    EXPECT_EQ(face.shadowed, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(face.items[2].look.hovered);
    EXPECT_FALSE(face.items[3].look.hovered);

    // The anchor stays put under the growth and moves out by the pop.
    const MenuShape& slice = ring->items()[2];
    const Point out = slice.anchor + slice.outward * 7;
    expectNear(mapped(face.items[2], slice.anchor), {out.x, out.y});
    // A point off the anchor grows by 3 %.
    const Point off = slice.anchor + Vector{10, 0};
    expectNear(mapped(face.items[2], off), {out.x + 10.3, out.y});
    EXPECT_TRUE(face.items[0].look.transform.isIdentity());
}

// The inputs still carry pops, a hit, an open group and a full child reveal; outgoing has to
// override them all, or the old face would keep its highlight and children while it folds away.
TEST(MenuFaceLayout, OldFaceOfAFlipIsNeitherHoveredNorOpen) {
    const auto ring = arranged(CursorLayout::radial, 6, 1, 4);
    FaceInputs in;
    in.arrangement = ring.get();
    in.pops = {0, 0.45, 1};
    in.childPops = {1};
    in.childReveal = 1;
    in.childFit = true;
    in.hit = MenuHit::itemAt(2);
    in.interactive = false;
    in.outgoing = true;
    in.flipElapsed = 0.07;
    // The pointer sits at slice 0's angle, so slice 0 has distance 0 and folds first, and slice 3,
    // half a turn away, folds last.
    in.flipPointer = {*ring->items()[0].midAngle, {}};
    const FaceLayout face = layoutFace(in);
    EXPECT_FALSE(face.children);
    EXPECT_TRUE(face.childEntries.empty());
    for (const FaceEntry& e : face.items) {
        EXPECT_EQ(e.look.pop, 0);
        EXPECT_FALSE(e.look.hovered || e.look.open);
    }
    // Slice 0 is nearly gone, its opposite has not begun; nothing is popped, so index order.
    EXPECT_LT(face.items[0].look.fold, 0.05);
    EXPECT_NEAR(face.items[3].look.fold, 1, 1e-9);
    EXPECT_EQ(face.itemOrder, face.shadowed);

    // Half a fold time later slice 0 has folded away and is left out.
    in.flipElapsed = 0.09;
    const FaceLayout later = layoutFace(in);
    // A folded slice keeps its slot in items with visible off, so indices stay valid; it is the
    // drawing order that skips it.
    EXPECT_FALSE(later.items[0].visible);
    EXPECT_EQ(later.itemOrder.front(), 1);
}

// Distance from the axis is multiplied by the fold and the position along it is kept: x = 30 lies
// 20 from the axis, so a fold of 0.5 puts it at 10 + 10 = 20.
TEST(MenuFaceLayout, FoldSquashesAcrossTheAxis) {
    FoldAxis axis{{10, 0}, {0, 1}}; // a vertical axis through x = 10
    const QTransform t = foldAbout(axis, 0.5);
    expectNear(t.map(QPointF(10, 40)), {10, 40});
    expectNear(t.map(QPointF(30, 40)), {20, 40});
    // Never a singular transform, even fully folded.
    EXPECT_TRUE(foldAbout(axis, 0).isInvertible());
}

TEST(MenuFaceLayout, OpenGroupsChildrenGrowFromTheRimOverATray) {
    struct Case {
        CursorLayout layout;
        bool ring;
    };
    for (const Case c : {Case{CursorLayout::radial, true}, Case{CursorLayout::grid, false}}) {
        SCOPED_TRACE(KestCore::rawValue(c.layout));
        const auto menu = arranged(c.layout, 8, 1, 4);
        ASSERT_EQ(menu->children().size(), 4u);
        FaceInputs in;
        in.arrangement = menu.get();
        in.pops = {0, 0.45};
        // Child 3 has no pop here and still has to appear in the order as an unpopped entry.
        in.childPops = {0, 0.6, 0.6};
        in.childFit = true;
        in.childReveal = 0;
        in.alpha = 0.8;
        in.hosted = true; // no backdrop painted under a host
        FaceLayout face = layoutFace(in);
        ASSERT_TRUE(face.children);
        EXPECT_TRUE(face.items[1].look.open);
        EXPECT_FALSE(face.backdrop);
        EXPECT_EQ(face.shadowStrength, 1);
        EXPECT_EQ(face.trayAlpha, 0);
        // Equal pops: the earlier child is on top.
        EXPECT_EQ(face.childOrder, (std::vector<int>{0, 2, 3, 1}));
        const Point pivot = Frame::revealPivot(menu->items()[1], 150);
        const Point anchor = menu->children()[0].anchor;
        // At reveal 0 the children are already 0.72 of their size, scaled about the pivot and not
        // about their own anchors, so they also start closer to the group.
        expectNear(mapped(face.childEntries[0], anchor),
                   {pivot.x + 0.72 * (anchor.x - pivot.x), pivot.y + 0.72 * (anchor.y - pivot.y)});
        if (c.ring) {
            EXPECT_NEAR(std::hypot(pivot.x, pivot.y), 150, 1e-9);
        }

        // A spring may run past 1. The scale and the tray's alpha are both held at their end
        // values, so the tray gets 0.8 and not 0.8 × 1.4.
        in.childReveal = 1.4;
        face = layoutFace(in);
        EXPECT_EQ(face.trayAlpha, 0.8);
        expectNear(mapped(face.childEntries[0], anchor), {anchor.x, anchor.y});
        EXPECT_EQ(face.childEntries[3].look.alpha, 0.8);

        // Without fitted labels for them the children wait.
        in.childFit = false;
        EXPECT_FALSE(layoutFace(in).children);
    }
}

// On the dock, the old face of a flip loses its backdrop but keeps the weaker 0.4 shadow, so
// strength does not simply follow the backdrop flag. Under a host, and on the ring, it is 1.
TEST(MenuFaceLayout, BackdropAndShadowStrength) {
    const auto tiles = arranged(CursorLayout::dock, 6);
    ASSERT_TRUE(tiles->backdrop().has_value());
    struct Case {
        bool hosted, outgoing, backdrop;
        double strength;
    };
    for (const Case c : {Case{false, false, true, 0.4}, Case{false, true, false, 0.4}, Case{true, false, false, 1}}) {
        FaceInputs in;
        in.arrangement = tiles.get();
        in.hosted = c.hosted;
        in.outgoing = c.outgoing;
        const FaceLayout face = layoutFace(in);
        EXPECT_EQ(face.backdrop, c.backdrop) << c.hosted << c.outgoing;
        EXPECT_EQ(face.shadowStrength, c.strength);
    }
    const auto ring = arranged(CursorLayout::radial, 6);
    FaceInputs in;
    in.arrangement = ring.get();
    EXPECT_EQ(layoutFace(in).shadowStrength, 1);
}

TEST(MenuFaceLayout, ShakeMovesOnlyTheRefusedEntry) {
    const auto tiles = arranged(CursorLayout::dock, 4);
    FaceInputs in;
    in.arrangement = tiles.get();
    // The shake began at 5, so 0.02 s have passed; at 5.5 the 0.42 s are over and the transform
    // has to be the exact identity again.
    in.now = 5.02;
    in.shake = FaceInputs::Shake{MenuHit::itemAt(1), 5};
    FaceLayout face = layoutFace(in);
    const Point a = tiles->items()[1].anchor;
    expectNear(mapped(face.items[1], a), {a.x + Frame::shakeAmplitude(0.02), a.y});
    EXPECT_TRUE(face.items[0].look.transform.isIdentity());
    in.now = 5.5;
    EXPECT_TRUE(layoutFace(in).items[1].look.transform.isIdentity());
}

} // namespace
