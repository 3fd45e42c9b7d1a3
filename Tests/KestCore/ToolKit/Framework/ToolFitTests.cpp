// test-label: toolwindow
// Placing an image on a tool's working area, and the checkerboard's grid.
#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace KestCore;

// The inset is taken off both sides, the smaller of the two scales is used, and the result is
// centred. For 200 x 100 in 400 x 400 with inset 20, 360 x 360 is available, the scale is min(1.8,
// 3.6) = 1.8, the size 360 x 180, and y is (400 - 180) / 2 = 110. Content with a zero, negative or
// not-a-number side gives an empty rectangle.
TEST(ToolFit, FitsCentresAndEnlarges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Size content, container;
        double inset;
        Rect expected;
    };
    const Case cases[] = {
        {"wide content in a square", {200, 100}, {400, 400}, 20, {20, 110, 360, 180}},
        {"small content is enlarged", {50, 50}, {400, 300}, 20, {70, 20, 260, 260}},
        // Both available lengths floor at one point.
        {"container under twice the inset", {200, 100}, {30, 30}, 20, {14.5, 14.75, 1, 0.5}},
        {"tall content", {100, 400}, {300, 300}, 0, {112.5, 0, 75, 300}},
        {"zero width", {0, 100}, {400, 400}, 20, {}},
        {"zero height", {100, 0}, {400, 400}, 20, {}},
        {"negative side", {-10, 100}, {400, 400}, 20, {}},
        {"not a number", {nan, 100}, {400, 400}, 20, {}},
    };
    for (const Case& c : cases) {
        const Rect got = toolFit(c.content, c.container, c.inset);
        EXPECT_DOUBLE_EQ(got.origin.x, c.expected.origin.x) << c.name;
        EXPECT_DOUBLE_EQ(got.origin.y, c.expected.origin.y) << c.name;
        EXPECT_DOUBLE_EQ(got.size.width, c.expected.size.width) << c.name;
        EXPECT_DOUBLE_EQ(got.size.height, c.expected.size.height) << c.name;
    }
}

// The counts are rounded down: 20 / 8 = 2.5 gives 2 columns and 10 / 8 = 1.25 gives 1 row, leaving
// strips of 4 and 2 uncounted. An empty view is a valid grid of no cells, whereas a grid that
// cannot be drawn gives no value. A cell of 1e-6 is refused because 4000 / 1e-6 would mean four
// billion columns.
TEST(ToolFit, CheckerGridCountsWholeCellsAndRefusesUselessGrids) {
    struct Case {
        const char* name;
        double width, height, cell;
        std::optional<CheckerGrid> expected;
    };
    const Case cases[] = {
        {"cut at both edges", 20, 10, 8, CheckerGrid{2, 1}},
        {"exact multiple", 16, 16, 8, CheckerGrid{2, 2}},
        {"empty view", 0, 0, 8, CheckerGrid{0, 0}},
        {"zero cell", 20, 10, 0, std::nullopt},
        {"negative cell", 20, 10, -8, std::nullopt},
        {"not a number", 20, 10, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"cell far below a pixel", 4000, 3000, 1e-6, std::nullopt},
        {"infinite view", std::numeric_limits<double>::infinity(), 10, 8, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(checkerGrid(c.width, c.height, c.cell), c.expected) << c.name;
}

} // namespace
