// test-label: pdfpageseditor
#include "KestCore/ToolKit/PdfPages/PageGridLayout.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Checks the arithmetic that places page cards in a scrolling grid. The width and the box size
// decide the columns, the columns and the card count decide the rows, and frames, hits, drop
// positions and the visible range all follow from these. Expected numbers are worked out by hand
// here or taken from the layout's own frames.
TEST(PageGridLayout, ColumnsShareTheWidthAtEverySliderStop) {
    struct Row {
        double width, size;
        int columns;
        double columnWidth;
    };
    // n = max(1, floor((W - 44 + 14) / (size + 30))); the columns share what the inset leaves.
    const Row rows[] = {
        {800, 132, 4, (800 - 44 - 3 * 14) / 4.0},
        {800, 90, 6, (800 - 44 - 5 * 14) / 6.0},
        {800, 240, 2, (800 - 44 - 14) / 2.0},
        {300, 240, 1, 256},  // too narrow: one column, never below the card's own width
        {570, 240, 2, 256},  // exactly two full columns
        {569, 240, 1, 525},
    };
    for (const Row& row : rows) {
        const PageGridLayout layout(row.width, row.size, 10, 14);
        EXPECT_EQ(layout.columns(), row.columns) << row.width << " " << row.size;
        EXPECT_DOUBLE_EQ(layout.columnWidth(), row.columnWidth) << row.width << " " << row.size;
        EXPECT_GE(layout.columnWidth(), row.size + 16);
        const Rect box = layout.boxFrame(0);
        EXPECT_DOUBLE_EQ(box.size.width, row.size);
        EXPECT_DOUBLE_EQ(box.size.height, row.size * 1.12);
    }
    EXPECT_DOUBLE_EQ(PageGridLayout(800, 240, 1, 14).boxFrame(0).size.height, 268.8);
}

TEST(PageGridLayout, CardsAreCentredInTheirCellsRowsEighteenApart) {
    const PageGridLayout layout(800, 132, 9, 14);
    ASSERT_EQ(layout.columns(), 4);
    const double cell = layout.columnWidth();
    const double cardWidth = 132 + 12, cardHeight = 132 * 1.12 + 12 + 6 + 14;
    const Rect first = layout.cardFrame(0);
    // With four columns a cell is (800 - 44 - 42) / 4 = 178.5 wide and a card 144, so 17.25 is
    // left on each side and the first card starts at 39.25.
    EXPECT_DOUBLE_EQ(first.origin.x, 22 + (cell - cardWidth) / 2);
    EXPECT_DOUBLE_EQ(first.origin.y, 22);
    EXPECT_DOUBLE_EQ(first.size.height, cardHeight);
    EXPECT_DOUBLE_EQ(layout.cardFrame(1).origin.x - first.origin.x, cell + 14);
    EXPECT_DOUBLE_EQ(layout.cardFrame(4).origin.y, 22 + cardHeight + 18);
    EXPECT_DOUBLE_EQ(layout.cardFrame(4).origin.x, first.origin.x);
    EXPECT_DOUBLE_EQ(layout.boxFrame(5).origin.x, layout.cardFrame(5).origin.x + 6);
    // Nine cards in four columns: the last row holds one card but counts at full height.
    EXPECT_EQ(layout.rows(), 3);
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 44 + 3 * cardHeight + 2 * 18);
    // An empty grid has a fixed height of 200, not just its insets.
    EXPECT_DOUBLE_EQ(PageGridLayout(800, 132, 0, 14).contentHeight(), 200);
}

// Indices start at 0, so "card 5" is index 4. Only the card itself is hit, its right edge
// excluded, not the rest of its cell. A drop that hits no card goes to the end, index 6 for six
// cards.
TEST(PageGridLayout, HitsAndDropsFollowThePointer) {
    const PageGridLayout layout(800, 132, 6, 14);
    const Rect card4 = layout.cardFrame(4);
    struct Row {
        const char* what;
        double x, y;
        std::optional<int> hit;
        int drop;
    };
    const Row rows[] = {
        {"the middle of card 5", card4.origin.x + card4.size.width / 2, card4.origin.y + card4.size.height / 2, 4, 4},
        {"card 5's top left corner", card4.origin.x, card4.origin.y, 4, 4},
        {"just past card 5's right edge", card4.origin.x + card4.size.width, card4.origin.y + 1, std::nullopt, 6},
        {"the inset", 5, 5, std::nullopt, 6},
        {"the gap between rows", card4.origin.x + 1, card4.origin.y - 9, std::nullopt, 6},
        {"a cell with no card", layout.cardFrame(3).origin.x + 1, card4.origin.y + 1, std::nullopt, 6},
        {"past the last column", 790, 30, std::nullopt, 6},
        {"card 1", layout.cardFrame(0).origin.x + 1, layout.cardFrame(0).origin.y + 1, 0, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(layout.hit(row.x, row.y), row.hit) << row.what;
        EXPECT_EQ(layout.dropIndex(row.x, row.y), row.drop) << row.what;
    }
}

// The pair is half open: first card, then one past the last. Whole rows are given, cut to the card
// count, so the third row ends at 10 and not 12. A band below all rows gives the empty range {10,
// 10}.
TEST(PageGridLayout, VisibleCardsAreThoseOfTheRowsInTheBand) {
    const PageGridLayout layout(800, 132, 10, 14); // 4 columns, 3 rows
    const double pitch = layout.cardFrame(4).origin.y - layout.cardFrame(0).origin.y;
    EXPECT_EQ(layout.visible(0, 30), (std::pair<int, int>{0, 4}));
    EXPECT_EQ(layout.visible(22 + pitch + 1, 22 + pitch + 2), (std::pair<int, int>{4, 8}));
    EXPECT_EQ(layout.visible(0, 10000), (std::pair<int, int>{0, 10}));
    EXPECT_EQ(layout.visible(10000, 20000), (std::pair<int, int>{10, 10}));
    EXPECT_EQ(PageGridLayout(800, 132, 0, 14).visible(0, 500), (std::pair<int, int>{0, 0}));
}
