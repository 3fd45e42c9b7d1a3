// test-label: annotatecore
// The annotation values without drawing: sizes per width, bounds and hit tests per shape,
// the colour table's clamping and the document's undo and marker numbers. Texts are
// measured by the fixed-width fake (half an em per ASCII character, lines 1.22 em).
#include "KestCore/ToolKit/Annotate/AnnotateDocument.hpp"

#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KestCore;

// Checks annotation items as plain values and the document as an ordered list of them with undo
// and redo. The caller passes in the unit, from which an item derives its stroke, marker radius
// and text size; bounds and hit tests build on those, so changing one size shifts the expected
// numbers in several tests. The document replaces items rather than editing them: its states are
// arrays of shared, read-only items, and a change that alters nothing must not add a state.
const KestTest::FakeTextMeasurer measure;

// Fixes the colour at index 0, which the restyle check after an undo relies on. Each call gives a
// new id, even for equal contents.
AnnotateItem item(AnnotateShape shape, std::vector<Point> points, int width = 0, std::string text = {}) {
    return makeAnnotateItem(shape, std::move(points), 0, width, std::move(text));
}

TEST(AnnotateItem, UnitGrowsWithTheLongSideButNeverBelowOneAndAHalf) {
    // The unit is the longer side divided by 380, whichever side that is: 3800 gives 10 and 7600
    // gives 20. For 200 the quotient is about 0.53, so the floor of 1.5 applies, as it does up to
    // a side of 570.
    EXPECT_DOUBLE_EQ(Annotate::unit(200, 100), 1.5);
    EXPECT_DOUBLE_EQ(Annotate::unit(3800, 1000), 10);
    EXPECT_DOUBLE_EQ(Annotate::unit(1000, 7600), 20);
    EXPECT_DOUBLE_EQ(Annotate::unit(0, 0), 1.5);
}

TEST(AnnotateItem, SizesFollowTheWidthIndexClampedAtBothEnds) {
    struct Case {
        AnnotateShape shape;
        int width;
        // These hold at unit 2. Width -3 counts as 0 and width 9 as 2, the last index. Highlight
        // widens only the stroke, to five times the pen's 4.0 at width 1, and leaves radius and
        // text size as they are.
        double stroke, radius, text;
    } cases[] = {
        {AnnotateShape::pen, 0, 2.0, 8.4, 13},
        {AnnotateShape::pen, 1, 4.0, 11.2, 18},
        {AnnotateShape::arrow, 2, 6.8, 14.8, 26},
        {AnnotateShape::box, -3, 2.0, 8.4, 13},
        {AnnotateShape::marker, 9, 6.8, 14.8, 26},
        {AnnotateShape::highlight, 1, 20.0, 11.2, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << annotateShapeName(c.shape) << " width " << c.width);
        const AnnotateItem made = item(c.shape, {}, c.width);
        EXPECT_DOUBLE_EQ(made.strokeWidth(2), c.stroke);
        EXPECT_DOUBLE_EQ(made.markerRadius(2), c.radius);
        EXPECT_DOUBLE_EQ(made.textSize(2), c.text);
    }
}

TEST(AnnotateItem, ColoursAreLookedUpThroughOneClamp) {
    // Index 12 lands on the last entry and -1 on the first. The name key goes through the same
    // limits, so a colour and its name agree even for an index out of range.
    EXPECT_EQ(Annotate::colour(12), (AnnotateColour{1, 1, 1}));
    EXPECT_EQ(Annotate::colour(-1), (AnnotateColour{1.0, 0.27, 0.23}));
    EXPECT_EQ(Annotate::colourNameKey(99), "tool.annotate.colour.white");
    EXPECT_EQ(Annotate::colourNameKey(5), "tool.annotate.colour.violet");
    const AnnotateColour violet = Annotate::colour(5);
    EXPECT_NEAR(violet.red, 0x77 / 255.0, 1e-9);
    EXPECT_NEAR(violet.blue, 0xE8 / 255.0, 1e-9);
    // Every entry but near-black is light.
    for (int index = 0; index < Annotate::paletteSize; ++index)
        EXPECT_EQ(Annotate::isLight(index), index != 6) << index;
    EXPECT_EQ(annotateShape("highlight"), AnnotateShape::highlight);
    EXPECT_EQ(annotateShape("circle"), std::nullopt);
}

TEST(AnnotateItem, BoundsPerShape) {
    // Unit 2, width 0: sw 2, marker radius 8.4, text size 13 (line 16, ASCII 6.5 wide).
    struct Case {
        const char* what;
        AnnotateItem made;
        // For pen, box and highlight, the points' box grows by half the stroke on each side. The
        // longer pen spans 10 to 30 and 5 to 40; growing by 1 gives a start at (9, 4) and a size
        // of 22 by 37. The arrow grows by 5, more than its stroke of 2 needs. A text starts at its
        // point, while a marker is centred on it.
        Rect bounds;
    } cases[] = {
        {"one-point pen: a square of side sw", item(AnnotateShape::pen, {{10, 20}}), {9, 19, 2, 2}},
        {"pen", item(AnnotateShape::pen, {{10, 20}, {30, 5}, {20, 40}}), {9, 4, 22, 37}},
        {"arrow: room for its head", item(AnnotateShape::arrow, {{10, 10}, {50, 10}}), {5, 5, 50, 10}},
        {"box, corners in any order", item(AnnotateShape::box, {{50, 60}, {10, 20}}), {9, 19, 42, 42}},
        {"highlight: five-fold stroke", item(AnnotateShape::highlight, {{10, 20}, {50, 60}}), {5, 15, 50, 50}},
        {"pointless box", item(AnnotateShape::box, {}), {0, 0, 0, 0}},
        {"marker", item(AnnotateShape::marker, {{100, 100}}), {91.6, 91.6, 16.8, 16.8}},
        {"marker without a point", item(AnnotateShape::marker, {}), {-8.4, -8.4, 16.8, 16.8}},
        {"text", item(AnnotateShape::text, {{5, 6}}, 0, "ab"), {5, 6, 13, 16}},
        {"empty text measures a space", item(AnnotateShape::text, {{5, 6}}), {5, 6, 6.5, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rect got = c.made.bounds(2, measure);
        EXPECT_NEAR(got.minX(), c.bounds.minX(), 1e-9);
        EXPECT_NEAR(got.minY(), c.bounds.minY(), 1e-9);
        EXPECT_NEAR(got.width(), c.bounds.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.bounds.height(), 1e-9);
    }
}

TEST(AnnotateItem, HitTestsPerShape) {
    // Unit 2, width 0: tolerance max(sw, 4u) = 8 (highlight: sw 10).
    const AnnotateItem box = item(AnnotateShape::box, {{0, 0}, {200, 100}});
    // With a band of 8 along each edge, a side of 10 leaves no interior, so the middle counts as a
    // hit.
    const AnnotateItem tiny = item(AnnotateShape::box, {{0, 0}, {10, 10}});
    // The point (50, 50) lies on the straight line between the pen's two ends but 50 away from
    // both segments, so it shows that each segment is measured on its own.
    const AnnotateItem pen = item(AnnotateShape::pen, {{0, 0}, {100, 0}, {100, 100}});
    // The tolerance itself is excluded: a point 7.9 away hits, one 8 away does not.
    const AnnotateItem dot = item(AnnotateShape::pen, {{50, 50}});
    const AnnotateItem arrow = item(AnnotateShape::arrow, {{0, 0}, {100, 0}});
    // Start and end coincide, so the distance must be taken to a point, without dividing by the
    // length: (45, 45) is about 7.07 away, under 8.
    const AnnotateItem still = item(AnnotateShape::arrow, {{40, 40}, {40, 40}});
    const AnnotateItem highlight = item(AnnotateShape::highlight, {{0, 0}, {200, 100}});
    const AnnotateItem text = item(AnnotateShape::text, {{10, 10}}, 0, "abcd");
    // A space measures 6.5 by 16, so the bounds end at (16.5, 26). The point (18, 29) is 3 below
    // that and still hits, while (22, 29) is 5.5 to the right and does not.
    const AnnotateItem blank = item(AnnotateShape::text, {{10, 10}});
    const AnnotateItem marker = item(AnnotateShape::marker, {{50, 50}});
    struct Case {
        const char* what;
        // Some rows bind this to an item created in the row itself. Initialising the aggregate
        // with braces extends that item's life to that of `cases`; a constructor taking a
        // reference would not.
        const AnnotateItem& made;
        Point at;
        bool hits;
    } cases[] = {
        {"inside a large box, away from its frame", box, {100, 50}, false},
        {"on the box's frame", box, {200, 50}, true},
        {"just inside the band", box, {7, 50}, true},
        {"just past the inner edge of the band", box, {9, 50}, false},
        {"outside the band", box, {-9, 50}, false},
        {"a box too small to have an inside", tiny, {5, 5}, true},
        {"a box with one point", item(AnnotateShape::box, {{5, 5}}), {5, 5}, false},
        {"a box with three points", item(AnnotateShape::box, {{0, 0}, {10, 10}, {20, 20}}), {0, 0}, false},
        {"near the pen's second segment", pen, {105, 50}, true},
        {"the pen's corner is not its chord", pen, {50, 50}, false},
        {"beyond the pen's end, clamped", pen, {100, 107.9}, true},
        {"a one-point pen within the tolerance", dot, {57.9, 50}, true},
        {"a one-point pen at exactly the tolerance", dot, {58, 50}, false},
        {"a pen without points", item(AnnotateShape::pen, {}), {0, 0}, false},
        {"along the arrow", arrow, {50, 7}, true},
        {"past the arrow's tip", arrow, {109, 0}, false},
        {"a zero-length arrow measures to its start", still, {45, 45}, true},
        {"inside a highlight", highlight, {100, 50}, true},
        {"just outside a highlight's grown bounds", highlight, {-11, 50}, false},
        {"inside a text", text, {20, 15}, true},
        {"an empty text within a space's size", blank, {18, 29}, true},
        {"an empty text beyond it", blank, {22, 29}, false},
        {"inside a marker", marker, {52, 48}, true},
        {"beside a marker, within half the tolerance", marker, {61.5, 50}, true},
        {"beyond a marker", marker, {63, 50}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.made.hit(c.at, 2, measure), c.hits) << c.what;
}

TEST(AnnotateItem, MovedKeepsEverythingButThePoints) {
    const AnnotateItem made = makeAnnotateItem(AnnotateShape::arrow, {{1, 2}, {3, 4}}, 3, 2);
    const AnnotateItem moved = made.moved({10, -1});
    // The id has to survive a move, since the document finds the item to update by its id.
    EXPECT_EQ(moved.id, made.id);
    EXPECT_EQ(moved.points, (std::vector<Point>{{11, 1}, {13, 3}}));
    EXPECT_EQ(moved.color, 3);
    EXPECT_NE(moved, made);
    EXPECT_NE(makeAnnotateItem(AnnotateShape::pen, {}).id, makeAnnotateItem(AnnotateShape::pen, {}).id);
}

TEST(AnnotateDocument, MarkersAreNumberedOnceAndNeverRenumbered) {
    AnnotateDocument document;
    EXPECT_EQ(document.nextNumber(), 1);
    for (int i = 0; i < 3; ++i) document.add(item(AnnotateShape::marker, {{10.0 * i, 0}}));
    ASSERT_EQ(document.items.size(), 3u);
    EXPECT_EQ(document.items[2]->number, 3);
    const std::string first = document.items[0]->id, third = document.items[2]->id;
    document.remove(third);
    // The next number is the highest one present plus one, worked out from the current items. With
    // 1 and 2 left it is 3 again; later, with 2 and 3 left, it is 4, although there are only two
    // items.
    EXPECT_EQ(document.nextNumber(), 3);
    document.add(item(AnnotateShape::marker, {{0, 0}}));
    EXPECT_EQ(document.items.back()->number, 3);
    document.remove(first);
    EXPECT_EQ(document.nextNumber(), 4);
    // A marker that comes with its number keeps it.
    AnnotateItem numbered = item(AnnotateShape::marker, {{0, 0}});
    numbered.number = 9;
    document.add(numbered);
    EXPECT_EQ(document.items.back()->number, 9);
    // Undo brings back whole arrays, numbers included.
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(document.undo());
    ASSERT_EQ(document.items.size(), 3u);
    EXPECT_EQ(document.items[0]->number, 1);
    // Undo restored 1, 2 and 3, so the answer is 4; the 9 that was undone leaves no trace.
    EXPECT_EQ(document.nextNumber(), 4);
}

TEST(AnnotateDocument, ChangesThatChangeNothingRecordNothing) {
    AnnotateDocument document;
    AnnotateItem pen = makeAnnotateItem(AnnotateShape::pen, {{0, 0}, {5, 5}}, 2, 1);
    document.add(pen);
    ASSERT_EQ(document.history.past.size(), 1u);
    struct Case {
        const char* what;
        std::function<void()> change;
        // The rows run in order on one document, so this is the running total of undo states,
        // starting from the one that the add left.
        std::size_t recorded;
    } cases[] = {
        {"an equal update", [&] { document.update(pen, true); }, 1},
        {"a restyle to the colour it has", [&] { document.restyle(pen.id, 2, std::nullopt); }, 1},
        {"a restyle to the width it has", [&] { document.restyle(pen.id, std::nullopt, 1); }, 1},
        {"a restyle of nothing", [&] { document.restyle(pen.id, std::nullopt, std::nullopt); }, 1},
        {"an unknown id", [&] { document.remove("missing"); document.restyle("missing", 1, 1); }, 1},
        {"an unknown id's update", [&] { document.update(item(AnnotateShape::pen, {}), true); }, 1},
        {"a moving update, not recorded", [&] { document.update(pen.moved({1, 0}), false); }, 1},
        {"a restyle to another colour", [&] { document.restyle(pen.id, 4, std::nullopt); }, 2},
        {"a recorded update", [&] { document.update(document.items[0]->moved({0, 3}), true); }, 3},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(document.history.past.size(), c.recorded) << c.what;
    }
    EXPECT_EQ(document.items[0]->color, 4);
    // The unrecorded update moved the first point from (0, 0) to (1, 0), and the recorded one
    // added (0, 3) to that: leaving out the undo step doesn't leave out the change.
    EXPECT_EQ(document.items[0]->points.front(), (Point{1, 3}));
    EXPECT_EQ(document.items[0]->id, pen.id);
}

TEST(AnnotateDocument, UpdatesKeepTheDrawingOrderAndUndoRedoWalkBothWays) {
    AnnotateDocument document;
    for (AnnotateShape shape : {AnnotateShape::box, AnnotateShape::arrow, AnnotateShape::text})
        document.add(item(shape, {{1, 1}, {2, 2}}));
    const std::string middle = document.items[1]->id;
    document.restyle(middle, 6, 2);
    EXPECT_EQ(document.items[1]->id, middle);
    EXPECT_EQ(document.items[1]->width, 2);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.items[1]->color, 0);
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.items[1]->color, 6);
    EXPECT_FALSE(document.redo());
    // A new change ends the redo path.
    ASSERT_TRUE(document.undo());
    document.remove(middle);
    EXPECT_FALSE(document.redo());
    EXPECT_EQ(document.items.size(), 2u);
}

TEST(AnnotateDocument, KeepsTheLatestTwoHundredStatesSharingTheirItems) {
    AnnotateDocument document;
    for (int i = 0; i < 201; ++i) document.add(item(AnnotateShape::pen, {{double(i), 0}}));
    // The 201 adds record 201 earlier states, the first of them the empty document. The limit
    // drops that one, so 200 undo steps end at a single item.
    EXPECT_EQ(document.history.past.size(), 200u);
    int undone = 0;
    while (document.undo()) ++undone;
    EXPECT_EQ(undone, 200);
    // The oldest state left is the one with the first item in it.
    ASSERT_EQ(document.items.size(), 1u);
    EXPECT_EQ(document.items[0]->points.front(), (Point{0, 0}));
    // Redo gives back the very same items, not copies.
    const std::shared_ptr<const AnnotateItem> first = document.items[0];
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.items[0], first);
}

} // namespace
