// test-label: donutpage
// The menu editor page's rules without a view: slider value texts, extension chips, the
// flip-key table and the capacity badge's spoken text.
#include "KestCore/MenuKit/Editor/DonutEditorPageRules.hpp"

#include <gtest/gtest.h>

#include <clocale>

using namespace KestCore::MenuKit;
namespace Page = KestCore::MenuKit::DonutEditorPage;

TEST(DonutEditorPageRules, ValueTexts) {
    struct Case {
        double value;
        Page::ValueUnit unit;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0.25, Page::ValueUnit::percent, "25%"}, {0.29, Page::ValueUnit::percent, "29%"},
        {0.57, Page::ValueUnit::percent, "57%"}, {0.36, Page::ValueUnit::percent, "36%"},
        {0.999, Page::ValueUnit::percent, "99%"}, {1.0, Page::ValueUnit::percent, "100%"},
        {150.7, Page::ValueUnit::points, "150pt"}, {110, Page::ValueUnit::points, "110pt"},
        {219.99, Page::ValueUnit::points, "219pt"}, {1.0, Page::ValueUnit::times, "1.0배"},
        {0.8, Page::ValueUnit::times, "0.8배"},   {1.6, Page::ValueUnit::times, "1.6배"},
        {1.04, Page::ValueUnit::times, "1.0배"},
    };
    // A locale with a decimal comma must not change them.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases) EXPECT_EQ(Page::valueText(c.value, c.unit), c.text) << c.value;
    std::setlocale(LC_NUMERIC, restore.c_str());
}

TEST(DonutEditorPageRules, ChipsShowThreeThenACount) {
    struct Case {
        std::vector<std::string> extensions;
        Page::Chips chips;
    };
    const std::vector<Case> cases = {
        {{}, {{}, 0}},
        {{"jpg", "png", "webp"}, {{"JPG", "PNG", "WEBP"}, 0}},
        {{"jpg", "png", "webp", "heic"}, {{"JPG", "PNG", "WEBP"}, 1}},
        {{"a", "b", "c", "d", "e", "f"}, {{"A", "B", "C"}, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(Page::chips(c.extensions), c.chips) << c.extensions.size();
}

TEST(DonutEditorPageRules, FlipKeysAndTheSpokenCapacity) {
    struct Case {
        std::uint16_t code;
        std::optional<std::size_t> index;
        std::string_view name;
    };
    const std::vector<Case> cases = {
        {48, 0, "Tab"}, {50, 1, "`"}, {49, 2, "Space"}, {10, 3, "§"}, {36, std::nullopt, "Tab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Page::flipKeyIndex(c.code), c.index) << c.code;
        EXPECT_EQ(Page::flipKeyName(c.code), c.name) << c.code;
    }
    EXPECT_EQ(Page::capacitySpoken(12), "칸 12개, 최대 12개");
    EXPECT_EQ(Page::capacitySpoken(0), "칸 0개, 최대 12개");
}

// The settings window's page is 669 wide at the window's own 860 and 569 at its smallest; the
// side columns give way there, and the three columns always add up to the page.
TEST(DonutEditorPageRules, ColumnsGiveWayOnANarrowPage) {
    namespace Page = KestCore::MenuKit::DonutEditorPage;
    const struct {
        int page;
        Page::Columns columns;
    } cases[] = {
        {1200, {196, 252, 750}}, // wide: the given widths, the ring takes the rest
        {858, {196, 252, 408}},  // just room for a 380 ring and its padding
        {758, {152, 204, 400}},  // the sides shrink in proportion, the palette to its floor first
        {669, {148, 204, 315}},  // the window's own size: both at their floors
        {569, {148, 204, 215}},  // its smallest
        {100, {148, 204, 0}},    // never negative
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Page::columns(c.page), c.columns) << c.page;
        if (c.columns.ring > 0) EXPECT_EQ(c.columns.profiles + c.columns.palette + c.columns.ring + 2, c.page);
    }
}
