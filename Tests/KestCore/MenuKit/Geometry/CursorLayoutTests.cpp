// test-label: menukit
// The cursor menu's layouts: their stored names, the preview regions the
// settings page sketches them with, and the paging of long preview menus.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using KestCore::Json;
constexpr double pi = std::numbers::pi;

// Positions come out of floating-point arithmetic, so edges and sizes are compared within a
// tolerance. Each is checked separately, so a failure names the side that is off.
void expectRect(const Rect& actual, const Rect& expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// Menu angle of a point: 0 up, clockwise.
double angleOf(Point p) {
    // The vertical axis grows downward, so y is negated, and x goes first to put zero at the top.
    // The point (1, 0) gives pi / 2, while (-1, 0) gives -pi / 2, which the next line turns into 3
    // pi / 2.
    const double a = std::atan2(p.x, -p.y);
    return a < 0 ? a + 2 * pi : a;
}

// Matching is exact on case and spacing, and values that aren't strings are refused as well.
// Decoding JSON throws on a bad value, while fromRawValue returns an empty optional.
TEST(CursorLayout, DecodesOnlyItsExactRawValues) {
    using KestCore::decodeRawValue;
    EXPECT_EQ(decodeRawValue<CursorLayout>(Json("Radial"), "layout"), CursorLayout::radial);
    EXPECT_EQ(decodeRawValue<CursorLayout>(Json("Honeycomb"), "layout"), CursorLayout::honeycomb);
    EXPECT_EQ(decodeRawValue<CursorLayout>(Json("Cross"), "layout"), CursorLayout::cross);
    for (const Json& bad : {Json("radial"), Json("RADIAL"), Json(" Radial"), Json(""), Json(0), Json(nullptr)})
        EXPECT_THROW(decodeRawValue<CursorLayout>(bad, "layout"), KestCore::JsonError) << bad.dump();
    EXPECT_FALSE(KestCore::fromRawValue<CursorLayout>("fan"));

    const auto all = KestCore::allCases<CursorLayout>();
    ASSERT_EQ(all.size(), 8u);
    // Joining the names into one string pins both the stored spelling and the order of the cases,
    // so a rename or a reordering fails here.
    std::string order;
    for (CursorLayout layout : all) {
        order += std::string(KestCore::rawValue(layout)) + " ";
        EXPECT_EQ(KestCore::rawValueJson(layout), Json(KestCore::rawValue(layout)));
    }
    EXPECT_EQ(order, "Radial Dock Honeycomb Grid Wings Stack Fan Cross ");
    EXPECT_EQ(caption(CursorLayout::honeycomb), "육각형 벌집");
    EXPECT_EQ(caption(CursorLayout::cross), "십자형 메뉴");
}

// Requests above a layout's limit are cut down to it, and zero or negative requests give an empty
// list. Asking a fan for a million regions must therefore still build only 12.
TEST(CursorLayout, RegionCountsStopAtEachLayoutsLimit) {
    struct Case {
        CursorLayout layout;
        int asked, built;
    };
    const Case cases[] = {
        {CursorLayout::radial, 20, 12},   {CursorLayout::honeycomb, 20, 18}, {CursorLayout::grid, 20, 16},
        {CursorLayout::fan, 1000000, 12}, {CursorLayout::stack, 0, 0},       {CursorLayout::cross, -4, 0},
        {CursorLayout::grid, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regions(c.layout, c.asked).size(), static_cast<std::size_t>(c.built))
            << KestCore::rawValue(c.layout) << " " << c.asked;
}

// The radial ring divides a full turn, so eight items step by pi / 4 from straight up. The fan
// divides only the upper half turn and starts half a step inside its left end: with four items,
// -pi / 2 + pi / 8 = -3 pi / 8.
TEST(CursorLayout, RingSectorsCentreOnTheirAngles) {
    struct Case {
        CursorLayout layout;
        int n;
        double outer, inner, firstAngle, step;
    };
    const Case cases[] = {
        {CursorLayout::radial, 8, 112, 39.2, 0, pi / 4},
        {CursorLayout::radial, 12, 146.4, 51.24, 0, pi / 6},
        {CursorLayout::fan, 4, 114, 52.44, -3 * pi / 8, pi / 4},
        {CursorLayout::fan, 7, 154, 70.84, -pi / 2 + pi / 14, pi / 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << KestCore::rawValue(c.layout) << " " << c.n);
        const auto built = regions(c.layout, c.n);
        ASSERT_EQ(built.size(), static_cast<std::size_t>(c.n));
        // Labels sit halfway between the two radii. For eight radial items that is (39.2 + 112) /
        // 2 = 75.6.
        const double middle = (c.inner + c.outer) / 2;
        for (int i = 0; i < c.n; ++i) {
            const MenuRegion& region = built[static_cast<std::size_t>(i)];
            const double a = c.firstAngle + c.step * i;
            EXPECT_NEAR(region.label.x, middle * std::sin(a), 1e-9);
            EXPECT_NEAR(region.label.y, -middle * std::cos(a), 1e-9);
            EXPECT_TRUE(region.path.contains(region.label));
            // Just inside either radius, on the centre line, is the region's own.
            const Point nearOuter{(c.outer - 0.5) * std::sin(a), -(c.outer - 0.5) * std::cos(a)};
            const Point nearInner{(c.inner + 0.5) * std::sin(a), -(c.inner + 0.5) * std::cos(a)};
            EXPECT_TRUE(region.path.contains(nearOuter)) << i;
            EXPECT_TRUE(region.path.contains(nearInner)) << i;
            // The seam with the next region belongs to neither.
            const double seam = a + c.step / 2;
            const Point onSeam{middle * std::sin(seam), -middle * std::cos(seam)};
            EXPECT_FALSE(region.path.contains(onSeam)) << i;
            // The text gets the chord at the middle radius less 3, but at least 34 and at most the
            // ring's thickness less 5. Eight radial items get about 57.9 - 3 = 54.9. Four fan
            // items would get about 60.7 but are capped at 61.56 - 5 = 56.56. The step is limited
            // to pi because a chord shrinks again beyond half a turn.
            const double expectedWidth =
                std::min(std::max(2 * middle * std::sin(std::min(c.step, pi) / 2) - 3, 34.0), c.outer - c.inner - 5);
            EXPECT_NEAR(region.textWidth, expectedWidth, 1e-9);
        }
    }
    // The first radial region points straight up; its top is the outer radius.
    const auto radial = regions(CursorLayout::radial, 8);
    // The first sector straddles the vertical, so its frame reaches the full outer radius. Item 2
    // is two steps of pi / 4 on, which is directly to the right.
    EXPECT_NEAR(radial[0].frame().minY(), -112, 1e-9);
    EXPECT_NEAR(angleOf(radial[2].label), pi / 2, 1e-12);
    EXPECT_NEAR(radial[0].textWidth, 2 * 75.6 * std::sin(pi / 8) - 3, 1e-9);
    // The fan stays above the pointer.
    for (const MenuRegion& region : regions(CursorLayout::fan, 12)) EXPECT_LT(region.frame().maxY(), 0);
}

// Pins frames, label points and text widths for chosen items. Most layouts centre on the pointer
// along at least one axis: four dock tiles 78 apart put the last one at 1.5 x 78 = 117. Wings
// alternate left and right and centre each side by itself, so with three items the left has rows
// at -22 and 22 and the right has one at 0.
TEST(CursorLayout, TileSketchesSitWhereTheyShould) {
    struct Case {
        CursorLayout layout;
        int n, index;
        Rect frame;
        Point label;
        double textWidth;
    };
    // Half the width of a honeycomb cell, written to full precision because frames are compared to
    // within 1e-9. Cells in a row are 76 apart and 2h is about 72.7, which leaves a narrow gap.
    constexpr double h = 36.373066958946424;
    const Case cases[] = {
        {CursorLayout::dock, 5, 0, {-193, 35, 74, 58}, {-156, 64}, 66},
        {CursorLayout::dock, 4, 3, {80, 35, 74, 58}, {117, 64}, 66},
        {CursorLayout::stack, 3, 0, {38, -53.5, 154, 35}, {115, -36}, 146},
        {CursorLayout::stack, 4, 3, {38, 36.5, 154, 35}, {115, 54}, 146},
        {CursorLayout::wings, 3, 0, {-156, -42.5, 110, 41}, {-101, -22}, 102},
        {CursorLayout::wings, 3, 1, {46, -20.5, 110, 41}, {101, 0}, 102},
        {CursorLayout::wings, 3, 2, {-156, 1.5, 110, 41}, {-101, 22}, 102},
        {CursorLayout::wings, 8, 7, {46, 45.5, 110, 41}, {101, 66}, 102},
        {CursorLayout::cross, 12, 4, {-46, -109, 92, 36}, {0, -91}, 84},
        {CursorLayout::cross, 12, 5, {135, -18, 92, 36}, {181, 0}, 84},
        {CursorLayout::cross, 12, 11, {-322, -18, 92, 36}, {-276, 0}, 84},
        {CursorLayout::grid, 5, 4, {38, 33, 92, 54}, {84, 60}, 84},
        {CursorLayout::grid, 6, 5, {234, 3, 92, 54}, {280, 30}, 84},
        // Honeycomb: three items take ring-one cells 0, 2 and 4.
        {CursorLayout::honeycomb, 3, 0, {-38 - h, -105, 2 * h, 82}, {-38, -64}, 66},
        {CursorLayout::honeycomb, 3, 1, {76 - h, -41, 2 * h, 82}, {76, 0}, 66},
        {CursorLayout::honeycomb, 3, 2, {-38 - h, 23, 2 * h, 82}, {-38, 64}, 66},
        // Eight: all of ring one, then ring-two cells 0 and 6.
        {CursorLayout::honeycomb, 8, 6, {-h, -169, 2 * h, 82}, {0, -128}, 66},
        {CursorLayout::honeycomb, 8, 7, {-h, 87, 2 * h, 82}, {0, 128}, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << KestCore::rawValue(c.layout) << " " << c.n << " #" << c.index);
        const auto built = regions(c.layout, c.n);
        // This has to abort the test, since the next line indexes the list unchecked.
        ASSERT_GT(built.size(), static_cast<std::size_t>(c.index));
        const MenuRegion& region = built[static_cast<std::size_t>(c.index)];
        expectRect(region.frame(), c.frame);
        EXPECT_NEAR(region.label.x, c.label.x, 1e-9);
        EXPECT_NEAR(region.label.y, c.label.y, 1e-9);
        EXPECT_EQ(region.textWidth, c.textWidth);
    }
}

// The cell is 82 high, so its tips are at y -41 and 41 and points at 40 are just inside. Near a
// tip the hexagon is narrow, so a point 35 to the side is outside there, yet 36 to the side is
// still inside at mid-height.
TEST(CursorLayout, HexagonSketchesArePointyTopped) {
    const MenuRegion cell = regions(CursorLayout::honeycomb, 6)[2]; // (1, 0): centre (76, 0)
    EXPECT_TRUE(cell.path.contains({76, -40}));
    EXPECT_TRUE(cell.path.contains({76, 40}));
    EXPECT_FALSE(cell.path.contains({76 - 35, -39})); // the slanted top edge cuts the corner
    EXPECT_TRUE(cell.path.contains({76 - 36, 0}));
}

// Without a setting, the columns grow with the count: 5 items use 2, 6 use 3 and 10 use 4. A
// setting is clamped to between 1 and 4, so 9 becomes 4, and 0 or -3 becomes 1.
TEST(CursorLayout, GridColumnsFollowTheCountOrTheSetting) {
    struct Case {
        int n;
        std::optional<int> columns;
        int expectedColumns;
    };
    const Case cases[] = {
        {5, std::nullopt, 2},
        {6, std::nullopt, 3},
        {9, std::nullopt, 3},
        {10, std::nullopt, 4},
        {2, std::nullopt, 2},
        {1, std::nullopt, 1},
        {6, 9, 4},
        {6, 0, 1},
        {6, -3, 1},
        {3, 2, 2},
        {20, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " items, columns " << c.columns.value_or(-99));
        // Distinct label coordinates stand for columns and rows. This relies on tiles in the same
        // column or row getting exactly equal doubles.
        std::set<double> xs, ys;
        const auto built = regions(CursorLayout::grid, c.n, c.columns);
        for (const MenuRegion& region : built) {
            xs.insert(region.label.x);
            ys.insert(region.label.y);
        }
        EXPECT_EQ(static_cast<int>(xs.size()), c.expectedColumns);
        // Rounds up, so five items in two columns make (5 + 1) / 2 = 3 rows. The built size is
        // used because asking for 20 yields only 16 tiles, which are 4 rows.
        const int rows = (static_cast<int>(built.size()) + c.expectedColumns - 1) / c.expectedColumns;
        EXPECT_EQ(static_cast<int>(ys.size()), rows);
        // Rows centre on the pointer's height; columns start to its right.
        EXPECT_NEAR(*ys.begin() + *ys.rbegin(), 0, 1e-9);
        EXPECT_EQ(*xs.begin(), 84);
    }
}

// Tries each layout at each count up to its limit. The test is whether one region's path contains
// another's label point, so it catches a label that would hit the wrong item, not a slight overlap
// of edges.
TEST(CursorLayout, NoRegionCoversAnother) {
    for (CursorLayout layout : KestCore::allCases<CursorLayout>()) {
        for (int n = 1; n <= maxCount(layout); ++n) {
            const auto built = regions(layout, n);
            for (std::size_t i = 0; i < built.size(); ++i)
                for (std::size_t j = 0; j < built.size(); ++j)
                    if (i != j) {
                        EXPECT_FALSE(built[i].path.contains(built[j].label))
                            << KestCore::rawValue(layout) << " " << n << ": " << i << " covers " << j;
                    }
        }
    }
}

// Slot i is i * n / k rounded to the nearest whole number, with halves going up: 4 of 6 gives 0,
// 1.5, 3 and 4.5, hence 0, 2, 3, 5. Asking for more than n returns each slot once, and a count or
// size of zero or below returns none.
TEST(CursorLayout, EvenlySpreadsDistinctSlots) {
    struct Case {
        int k, n;
        std::vector<int> slots;
    };
    const Case cases[] = {
        {4, 6, {0, 2, 3, 5}},
        {3, 6, {0, 2, 4}},
        {2, 12, {0, 6}},
        {5, 12, {0, 2, 5, 7, 10}},
        {6, 6, {0, 1, 2, 3, 4, 5}},
        {1, 6, {0}},
        {0, 6, {}},
        {-1, 6, {}},
        {3, 0, {}},
        {8, 6, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(evenly(c.k, c.n), c.slots) << c.k << " of " << c.n;
}

TEST(CursorLayout, BoundsHoldThePointerSquareAndEveryRegion) {
    // With no regions the box is just the pointer's 62-unit square. Three stack rows span x 38 to
    // 192 and y -53.5 to 53.5, and a margin of 4 takes the box to x 196 and y 57.5 either way,
    // while its left edge stays the square's -31.
    expectRect(bounds({}), {-31, -31, 62, 62});
    // The stack sits right of the pointer: the box reaches from the square to the rows' far edge.
    expectRect(bounds(regions(CursorLayout::stack, 3)), {-31, -57.5, 227, 115});
}

// Grid sizes set the capacity when either one is given: 2 columns with the default 3 rows hold 6,
// so 20 items need 4 pages with 2 on the last. Nine rows are cut to 4, giving 3 x 4 = 12. An
// explicit capacity is held within the layout's range, so radial raises 1 to 3 and stack lowers 20
// to 12. No items still means one empty page.
TEST(CursorPages, SplitItemsIntoPages) {
    struct Case {
        CursorLayout style;
        int count;
        std::optional<int> capacity, columns, rows;
        int expectedCapacity, pages, lastPageItems;
        std::optional<int> storedColumns, storedRows;
    };
    const std::optional<int> none;
    const Case cases[] = {
        {CursorLayout::grid, 20, none, 2, none, 6, 4, 2, 2, 3},
        {CursorLayout::grid, 20, none, none, 9, 12, 2, 8, 3, 4},
        {CursorLayout::grid, 20, 5, none, none, 5, 4, 5, none, none},
        {CursorLayout::grid, 20, none, none, none, 9, 3, 2, none, none},
        {CursorLayout::stack, 5, 20, none, none, 12, 1, 5, none, none},
        {CursorLayout::radial, 30, 1, none, none, 3, 10, 3, none, none},
        {CursorLayout::honeycomb, 40, 30, none, none, 18, 3, 4, none, none},
        {CursorLayout::dock, 0, none, none, none, 5, 1, 0, none, none},
        {CursorLayout::dock, -7, none, 2, 2, 5, 1, 0, none, none}, // grid sizes mean nothing here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << KestCore::rawValue(c.style) << " " << c.count);
        CursorPages pages(c.style, c.count, c.capacity, c.columns, c.rows);
        EXPECT_EQ(pages.capacity, c.expectedCapacity);
        EXPECT_EQ(pages.pageCount(), c.pages);
        EXPECT_EQ(pages.gridColumns, c.storedColumns);
        EXPECT_EQ(pages.gridRows, c.storedRows);
        EXPECT_EQ(pages.page, 0);
        // Advancing stops by itself, because a step past the last page is refused and returns
        // false.
        while (pages.advance(1)) {}
        EXPECT_EQ(pages.page, c.pages - 1);
        // The range is half-open, so the difference is the number of items on the page.
        const auto [first, end] = pages.range();
        EXPECT_EQ(end - first, c.lastPageItems);
        EXPECT_EQ(pages.regions().size(), static_cast<std::size_t>(c.lastPageItems));
        // Every page's regions lie inside the menu box.
        for (int p = 0; p < pages.pageCount(); ++p) {
            // Uniting a rectangle with one that already contains it changes nothing, so equality
            // here proves containment. One box serves all pages, which keeps the menu from
            // changing size while paging.
            pages.page = p;
            for (const MenuRegion& region : pages.regions())
                EXPECT_EQ(pages.menuBounds.united(region.frame()), pages.menuBounds) << "page " << p;
        }
    }
}

TEST(CursorPages, ShortLastPageWidensTheBox) {
    // Six grid items in two columns are three rows; the last page's two are one row, centred on the pointer.
    const CursorPages pages(CursorLayout::grid, 20, std::nullopt, 2, std::nullopt);
    const Rect full = bounds(regions(CursorLayout::grid, 6, 2));
    const Rect last = bounds(regions(CursorLayout::grid, 2, 2));
    // Compared exactly, so the box may be no larger than the union of a full page and the short
    // one.
    EXPECT_EQ(pages.menuBounds, full.united(last));

    // A radial page of 3 and a short one of 2: the 2-item ring is drawn differently and must fit too.
    const CursorPages ring(CursorLayout::radial, 5, 3);
    EXPECT_EQ(ring.menuBounds,
              bounds(regions(CursorLayout::radial, 3)).united(bounds(regions(CursorLayout::radial, 2))));
    // The short page alone never widens a single page.
    const CursorPages single(CursorLayout::radial, 2, 3);
    // Two items with a capacity of 3 fill one page, so the box fits the two-item ring. A
    // three-item ring is not drawn here and must not count.
    EXPECT_EQ(single.menuBounds, bounds(regions(CursorLayout::radial, 2)));
}

// Thirty rows at six a page need five pages, so a bar appears 4 below the menu box and centred on
// it. The overall bounds then hold both and grow by 2 on each side. With one page, or no items,
// the bounds stay the menu box.
TEST(CursorPages, BarSitsBelowTheMenuOnlyWhenPaging) {
    const CursorPages one(CursorLayout::stack, 5, 20);
    EXPECT_EQ(one.bounds(), one.menuBounds);

    const CursorPages many(CursorLayout::stack, 30, 6);
    const Rect bar = many.bar();
    EXPECT_EQ(bar.width(), 200);
    EXPECT_EQ(bar.height(), 32);
    EXPECT_NEAR(bar.midX(), many.menuBounds.midX(), 1e-9);
    EXPECT_NEAR(bar.minY(), many.menuBounds.maxY() + 4, 1e-9);
    expectRect(many.bounds(), many.menuBounds.united(bar).inset(-2, -2));

    const CursorPages empty(CursorLayout::cross, 0);
    EXPECT_EQ(empty.pageCount(), 1);
    EXPECT_EQ(empty.range().first, empty.range().second);
    expectRect(empty.bounds(), {-31, -31, 62, 62});
}

// The count is the largest 32-bit int, so rounding up by adding capacity - 1 would overflow.
// Dividing by 18 gives 119304647 full pages and one item over. The last page starts at 119304647 x
// 18 = 2147483646, and its end must be limited to the count without first adding 18.
TEST(CursorPages, HugeCountsPageWithoutOverflow) {
    CursorPages pages(CursorLayout::honeycomb, 2147483647, 18);
    EXPECT_EQ(pages.pageCount(), 119304648);
    ASSERT_TRUE(pages.advance(pages.pageCount() - 1));
    EXPECT_EQ(pages.range(), std::make_pair(2147483646, 2147483647));
    EXPECT_EQ(pages.regions().size(), 1u);
}

// A move that would leave the pages is refused whole, not clamped: -6 from page 5 stays on 5. A
// move of zero also reports false.
TEST(CursorPages, AdvanceRefusesMovesOffThePages) {
    CursorPages pages(CursorLayout::radial, 30, 3); // ten pages
    struct Step {
        int delta;
        bool moved;
        int page;
    };
    // Each step starts from the page the previous one left. The last two deltas are the int
    // extremes, where adding before checking could overflow. The lowest is written as a
    // subtraction because 2147483648 does not fit an int.
    const Step steps[] = {{0, false, 0},  {-1, false, 0},         {9, true, 9},
                          {1, false, 9},  {0, false, 9},          {-4, true, 5},
                          {-6, false, 5}, {2147483647, false, 5}, {-2147483647 - 1, false, 5}};
    for (const Step& s : steps) {
        EXPECT_EQ(pages.advance(s.delta), s.moved) << s.delta;
        EXPECT_EQ(pages.page, s.page) << s.delta;
    }
}

} // namespace
