// test-label: toolkit
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolBatchFooterState.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolSliderValues.hpp"

#include "Support/FakeToolWindow.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;

namespace {

// A dragged value goes to the nearest multiple of the step, and the range is applied after that.
// 42.5 / 5 is 8.5, which rounds away from zero to 9 and gives 45; -42.5 gives -45 in the same way.
// With a step of 30 the top of a 0 to 100 range cannot be reached: 100 / 30 rounds to 3, so 90 is
// stored.
TEST(ToolSliderValues, StepsCountFromZeroRoundHalvesAwayAndStayInRange) {
    struct Case {
        double lower, upper;
        // With no step the dragged value is kept as it is, so 42.4 stays 42.4.
        std::optional<double> step;
        double dragged, stored;
    };
    const Case cases[] = {
        {0, 100, 5, 42.4, 40},    {0, 100, 5, 42.5, 45},    {0, 100, 5, 99, 100},
        {0, 100, 30, 100, 90},    {0, 100, 40, 100, 100}, // 120 before the range holds it
        {10, 100, 30, 10, 10},                            // 0 before the range holds it
        {10, 100, 30, 44, 30},                            // not 40: multiples of the step from zero
        {-50, 50, 5, -42.5, -45}, {0, 1, 0.25, 0.375, 0.5}, {0, 100, std::nullopt, 42.4, 42.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + "…" + std::to_string(c.upper) + " at " + std::to_string(c.dragged));
        EXPECT_DOUBLE_EQ(ToolSliderValues::stepped(c.dragged, c.lower, c.upper, c.step), c.stored);
    }
}

// The text is a whole number in plain digits, so a million has neither an exponent nor separators.
// -0.4 rounds to zero and must lose its sign rather than read "-0". Not-a-number and 1e300, which
// is far beyond the built-in integer types, become a dash.
TEST(ToolSliderValues, DefaultFormatRoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {-0.4, "0"},
        {2.5, "3"},
        {42.5, "43"},
        {-2.5, "-3"},
        {-0.5, "-1"},
        {1e6, "1000000"},
        {std::numeric_limits<double>::quiet_NaN(), "–"},
        {1e300, "–"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToolSliderValues::defaultFormat(c.value), c.shown) << c.value;
}

// position() turns a value into a whole knob position from 0 to positions, and value() turns it
// back. Both ends must come back exactly, or a slider could not be dragged to its own limits.
TEST(ToolSliderValues, WholePositionsReachBothEnds) {
    EXPECT_EQ(ToolSliderValues::position(10, 10, 100), 0);
    EXPECT_EQ(ToolSliderValues::position(100, 10, 100), ToolSliderValues::positions);
    EXPECT_EQ(ToolSliderValues::value(ToolSliderValues::positions, 10, 100), 100);
    EXPECT_EQ(ToolSliderValues::value(0, 10, 100), 10);
    // A value outside the range puts the knob at its end, not past it.
    EXPECT_EQ(ToolSliderValues::position(500, 10, 100), ToolSliderValues::positions);
    // 55 lies halfway, (55 - 10) / 90 = 0.5. Positions are whole numbers, so a value between the
    // ends may return slightly off, and the check allows 0.01.
    const int middle = ToolSliderValues::position(55, 10, 100);
    EXPECT_NEAR(ToolSliderValues::value(middle, 10, 100), 55, 0.01);
}

class ToolBatchFooterTest : public ::testing::Test {
protected:
    // The expected titles and tooltips below are Korean, so the language is fixed before each
    // test.
    void SetUp() override { L10n::setLanguage("ko"); }
};

TEST_F(ToolBatchFooterTest, TitlesTooltipsAndWhatBusyBlocks) {
    struct Case {
        const char* name;
        // The braces fill this by position: the file count, the usual title, the tool's own title
        // or empty, whether the tool is ready, and whether it is busy. The two flags at the end
        // are both bool, so swapping them would still compile.
        ToolBatchFooterInput input;
        bool closeEnabled, skipShown, primaryEnabled;
        const char* closeTooltip;
        const char* primaryTitle;
        const char* primaryTooltip;
    };
    const Case cases[] = {
        {"one file", {1, "저장", {}, true, false}, true, false, true, "닫기 (Esc)", "저장", "저장 (⏎)"},
        {"two files",
         {2, "저장하고 다음", {}, true, false},
         true,
         true,
         true,
         "닫기 (Esc)",
         "저장하고 다음",
         "저장하고 다음 (⏎)"},
        {"busy",
         {3, "저장하고 다음", {}, true, true},
         false,
         true,
         false,
         "저장이 끝나면 닫을 수 있어요",
         "저장하고 다음",
         "저장하고 다음 (⏎)"},
        {"tool's own title",
         {3, "저장하고 다음", "내보내기", true, false},
         true,
         true,
         true,
         "닫기 (Esc)",
         "내보내기",
         "내보내기 (⏎)"},
        {"not ready", {3, "저장", {}, false, false}, true, true, false, "닫기 (Esc)", "저장", "저장 (⏎)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolBatchFooterState state = presentBatchFooter(c.input);
        EXPECT_EQ(state.closeTitle, "닫기");
        EXPECT_EQ(state.closeEnabled, c.closeEnabled);
        EXPECT_EQ(state.closeTooltip, c.closeTooltip);
        // Whether the skip button shows depends on the count and not on busy: the busy case with 3
        // files still shows it, but disabled.
        EXPECT_EQ(state.skipShown, c.skipShown);
        EXPECT_EQ(state.skipTitle, "건너뛰기");
        EXPECT_EQ(state.skipTooltip, "이 파일은 저장하지 않고 다음으로");
        // This holds for the single file as well, where the button is hidden yet still counts as
        // enabled.
        EXPECT_EQ(state.skipEnabled, !c.input.busy);
        EXPECT_EQ(state.spinner, c.input.busy);
        // A title set by the tool replaces the usual one, and the tooltip is built from whichever
        // title is shown.
        EXPECT_EQ(state.primaryTitle, c.primaryTitle);
        EXPECT_EQ(state.primaryTooltip, c.primaryTooltip);
        EXPECT_EQ(state.primaryEnabled, c.primaryEnabled);
    }
}

TEST_F(ToolBatchFooterTest, PrimaryTitleFollowsTheContextToTheLastFile) {
    ToolContext context(ToolWindowKind::crop, {"/a.png", "/b.png", "/c.png"});
    // The footer input is built again from the context after the skips, since the title depends on
    // where the index stands at that moment.
    EXPECT_EQ(presentBatchFooter(batchFooterInput(context, {}, true, false)).primaryTitle, "저장하고 다음");
    // Nothing here reports unsaved changes, so two skips take the index from 0 straight to 2, the
    // last of three files.
    skipFile(context);
    skipFile(context);
    EXPECT_EQ(context.index(), 2);
    EXPECT_EQ(presentBatchFooter(batchFooterInput(context, {}, true, false)).primaryTitle, "저장");
}

TEST_F(ToolBatchFooterTest, SkipAndCloseAskFirstAndARefusalChangesNothing) {
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "discard" : "keep");
        int asked = 0;
        std::vector<ToolResult> results;
        // The last argument answers the discard question: it counts the call and returns this
        // round's answer.
        ToolContext context(ToolWindowKind::crop, {"/a.png", "/b.png"}, std::nullopt, {},
                            [&](const DiscardQuestion&) { return ++asked, agree; });
        auto window = std::make_shared<KestTest::FakeToolWindow>(context);
        context.window = window;
        context.completion = [&](const ToolResult& result) { results.push_back(result); };
        // Changes are reported as unsaved throughout, even after a skip, so both the skip and the
        // close have to ask.
        context.hasUnsavedChanges = [] { return true; };

        skipFile(context);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(context.index(), agree ? 1 : 0);
        // The close asks again whatever the skip was told, which brings the count to 2 in both
        // rounds. Only agreement closes the window.
        closeBatch(context);
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(window->open, !agree);
        // Nothing was saved, so an agreed close reports Cancelled once. A refusal must not call
        // the completion, because the batch is still running.
        if (agree) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<ToolResults::Cancelled>(results[0]));
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
}

TEST_F(ToolBatchFooterTest, SkipOnTheLastFileEndsWithWhatWasSaved) {
    std::vector<ToolResult> results;
    ToolContext context(ToolWindowKind::crop, {"/a.png", "/b.png", "/c.png", "/d.png", "/e.png"});
    auto window = std::make_shared<KestTest::FakeToolWindow>(context);
    context.window = window;
    context.completion = [&](const ToolResult& result) { results.push_back(result); };
    // Starting on the third of five files shows that a skip before the last file just moves on,
    // from 2 to 3.
    context.setIndex(2);
    skipFile(context);
    EXPECT_EQ(context.index(), 3);
    // The saved path is put in by hand, so the end of the batch has something to report without
    // writing a file.
    context.saved.push_back("/out/d.png");
    context.setIndex(4);
    skipFile(context);
    EXPECT_FALSE(window->open);
    ASSERT_EQ(results.size(), 1u);
    // One saved file is enough for the batch to end as Saved and not as Cancelled; the skipped
    // files leave no entry.
    EXPECT_EQ(results[0], ToolResult(ToolResults::Saved{{"/out/d.png"}}));
}

} // namespace
