// test-label: askpages
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Dialogs/PageRange.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace KestCore;
using Failure = PageRangeParser::Failure;

namespace {

// Table-driven checks of how typed page text becomes an ordered page list, how that list is cut
// into groups, and how it is written back as text. The parser answers with pages or a failure, and
// the plan functions take such a page list from there. The last test closes the loop: it writes
// random lists out and reads them back through both PDFRules and the dialog's parser. Page numbers
// start at 1 here, while PDFRules::pageIndices counts from 0. The fixture sets Korean before each
// test because the expected titles and messages are Korean literals.
class PageRange : public ::testing::Test {
protected:
    void SetUp() override { L10n::setLanguage("ko"); }
};

// A failing row leaves pages empty, so the table also checks that a failure hands back no partial
// list: "1-3, 5, 99" of 10 pages must not return 1, 2, 3, 5.
struct ParseCase {
    const char* text;
    int count;
    std::vector<int> pages;
    std::optional<Failure> failure;
    // Decides what blank text means: all pages when true, an empty failure when false. With a
    // count of 0 there are no pages to stand for "all", so blank text fails even when this is
    // true.
    bool emptyMeansAll = true;
};

} // namespace

TEST_F(PageRange, Grammar) {
    // Some rows settle which rule wins. "3-0" is reversed rather than out of range, "9-12" of 10
    // pages names its end 12, and "11-12" names 11. A space inside a token is dropped, so "1 2" is
    // page 12, while a tab there stays and is a syntax failure. A page named twice keeps its first
    // place, so "2, 2, 1-2" gives 2, 1.
    const ParseCase cases[] = {
        {"", 4, {1, 2, 3, 4}, {}},
        {"", 0, {}, Failure::empty()},
        {"", 4, {}, Failure::empty(), false},
        {", ; ,", 4, {1, 2, 3, 4}, {}},
        {", ; ,", 4, {}, Failure::empty(), false},
        {"  ", 3, {1, 2, 3}, {}},
        {"\u3000\t\u00a0", 2, {1, 2}, {}},
        // A line break is no blank: it stays in its token.
        {"\n", 3, {}, Failure::syntax("\n")},
        {"1-3, 5, 8-", 10, {1, 2, 3, 5, 8, 9, 10}, {}},
        {"-3", 10, {1, 2, 3}, {}},
        {"-", 4, {1, 2, 3, 4}, {}},
        {"7-end", 9, {7, 8, 9}, {}},
        {"7-END", 9, {7, 8, 9}, {}},
        {"7-끝", 9, {7, 8, 9}, {}},
        {"7-", 9, {7, 8, 9}, {}},
        {"end", 9, {}, Failure::syntax("end")},
        {"끝-3", 9, {}, Failure::syntax("끝-3")},
        {"1~3", 10, {1, 2, 3}, {}},
        {"1\u20133", 10, {1, 2, 3}, {}},
        {"1\u20143", 10, {}, Failure::syntax("1\u20143")},
        {"3-1", 10, {}, Failure::reversed("3-1")},
        {"3-0", 10, {}, Failure::reversed("3-0")},
        {"0", 10, {}, Failure::outOfRange(0)},
        {"0-3", 10, {}, Failure::outOfRange(0)},
        {"11", 10, {}, Failure::outOfRange(11)},
        {"11-12", 10, {}, Failure::outOfRange(11)},
        {"9-12", 10, {}, Failure::outOfRange(12)},
        {"1 2", 20, {12}, {}},
        {" 1 - 3 ", 10, {1, 2, 3}, {}},
        {"1\t2", 20, {}, Failure::syntax("1\t2")},
        {"2, 2, 1-2", 10, {2, 1}, {}},
        {"5, 1-3, 2", 10, {5, 1, 2, 3}, {}},
        {"5;1", 10, {5, 1}, {}},
        {"+3", 10, {}, Failure::syntax("+3")},
        {"+3-5", 10, {3, 4, 5}, {}},
        {"3-+5", 10, {3, 4, 5}, {}},
        {"a b", 10, {}, Failure::syntax("a b")},
        {"1-2-3", 10, {}, Failure::syntax("1-2-3")},
        {"--3", 10, {}, Failure::syntax("--3")},
        {"abc", 10, {}, Failure::syntax("abc")},
        // Digits of other scripts are numbers but no integer.
        {"\u0663", 10, {}, Failure::syntax("\u0663")},
        {"\uff13", 10, {}, Failure::syntax("\uff13")},
        // Too large for 64 bits as a page, and as the end of a range.
        {"99999999999999999999", 10, {}, Failure::syntax("99999999999999999999")},
        {"1-99999999999999999999", 10, {}, Failure::syntax("1-99999999999999999999")},
        {"9223372036854775807", 10, {}, Failure::outOfRange(9223372036854775807LL)},
        {"1-3, 5, 99", 10, {}, Failure::outOfRange(99)},
        {"1-3, x, 99", 10, {}, Failure::syntax("x")},
        {"5", 0, {}, Failure::outOfRange(5)},
        {"-", 0, {}, Failure::outOfRange(1)},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = PageRangeParser::parse(c.text, c.count, c.emptyMeansAll);
        EXPECT_EQ(result.pages, c.pages);
        // Comparing the optionals covers both directions: a row that should parse must have no
        // failure at all, and a failing row must equal the expected one.
        EXPECT_EQ(result.failure, c.failure);
    }
}

TEST_F(PageRange, FailureMessagesQuoteTheTokenAsTyped) {
    // In " 3 - 1 " the outer blanks are trimmed from the quoted token but the inner ones stay,
    // although parsing ignores both.
    const std::pair<const char*, const char*> cases[] = {
        {"a b", "\"a b\"을(를) 이해하지 못했어요."}, {"0", "0쪽은 없어요."},       {"9-12", "12쪽은 없어요."},
        {" 3 - 1 ", "\"3 - 1\" 범위가 거꾸로예요."}, {"", "페이지를 입력하세요."},
    };
    for (const auto& [text, message] : cases) {
        // emptyMeansAll is false so that the "" row gives a message; with true it would parse as
        // all ten pages and have no failure to read.
        const auto result = PageRangeParser::parse(text, 10, false);
        ASSERT_TRUE(result.failure) << text;
        EXPECT_EQ(result.failure->message(), message);
    }
}

TEST_F(PageRange, ModesMatchTheEngineSplits) {
    const std::tuple<PageSplitMode, const char*, PDFSplit> cases[] = {
        {PageSplitMode::single, "한 파일로", PDFSplit::none},
        {PageSplitMode::everyPage, "쪽마다", PDFSplit::everyPage},
        {PageSplitMode::everyN, "N쪽씩", PDFSplit::everyN},
        {PageSplitMode::nParts, "N등분", PDFSplit::nParts},
    };
    for (const auto& [mode, title, split] : cases) {
        EXPECT_EQ(PageSplitModes::title(mode), title);
        EXPECT_EQ(PageSplitModes::split(mode), split);
        EXPECT_EQ(PageSplitModes::fromSplit(split), mode);
        EXPECT_EQ(fromRawValue<PageSplitMode>(rawValue(mode)), mode);
    }
    // PDFSplit::range has no mode of its own and falls back to single, so the mapping is not one
    // to one: range goes in, but split(single) gives none.
    EXPECT_EQ(PageSplitModes::fromSplit(PDFSplit::range), PageSplitMode::single);
    EXPECT_EQ(fromRawValue<PageSplitMode>("range"), std::nullopt);
    EXPECT_EQ(fromRawValue<PageSplitMode>("Single"), std::nullopt);
}

namespace {
std::vector<std::size_t> sizes(const std::vector<std::vector<int>>& groups) {
    std::vector<std::size_t> out;
    for (const auto& g : groups) out.push_back(g.size());
    return out;
}
} // namespace

TEST_F(PageRange, Plans) {
    // Starts with 9, out of order, so that a plan that sorted its pages would fail the joined
    // comparison below.
    const std::vector<int> seven{9, 1, 2, 3, 4, 5, 6};
    struct Case {
        std::vector<int> pages;
        PageSplitMode mode;
        int n;
        std::vector<std::size_t> sizes;
    };
    // everyN fills groups of n and leaves the remainder last (7 by 3 is 3, 3, 1), and an n below 1
    // counts as 1. nParts puts the larger groups at the end (7 in 3 is 2, 2, 3) and never makes an
    // empty group, so 9 parts of 7 pages are 7 groups. An empty page list gives no groups, not one
    // empty group.
    const Case cases[] = {
        {seven, PageSplitMode::single, 3, {7}},
        {seven, PageSplitMode::everyPage, 3, {1, 1, 1, 1, 1, 1, 1}},
        {seven, PageSplitMode::everyN, 3, {3, 3, 1}},
        {seven, PageSplitMode::everyN, 1, {1, 1, 1, 1, 1, 1, 1}},
        {seven, PageSplitMode::everyN, 0, {1, 1, 1, 1, 1, 1, 1}},
        {seven, PageSplitMode::everyN, -4, {1, 1, 1, 1, 1, 1, 1}},
        {seven, PageSplitMode::everyN, 7, {7}},
        {seven, PageSplitMode::everyN, 50, {7}},
        {seven, PageSplitMode::nParts, 3, {2, 2, 3}},
        {seven, PageSplitMode::nParts, 1, {7}},
        {seven, PageSplitMode::nParts, 0, {7}},
        {seven, PageSplitMode::nParts, 9, {1, 1, 1, 1, 1, 1, 1}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, PageSplitMode::nParts, 3, {3, 3, 4}},
        {{1, 2}, PageSplitMode::nParts, 5, {1, 1}},
        {{}, PageSplitMode::single, 2, {}},
        {{}, PageSplitMode::nParts, 2, {}},
        {{}, PageSplitMode::everyPage, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.mode)) + " n=" + std::to_string(c.n));
        const auto groups = PageSplitPlan::plan(c.pages, c.mode, c.n);
        EXPECT_EQ(sizes(groups), c.sizes);
        // Groups are the list cut in order, nothing lost or moved.
        std::vector<int> joined;
        for (const auto& g : groups) joined.insert(joined.end(), g.begin(), g.end());
        EXPECT_EQ(joined, c.pages);
    }
}

TEST_F(PageRange, CompactAndSummaryForms) {
    // Only rising neighbours fold into a run, and two are enough: 4, 5 becomes "4-5" while 5, 4
    // stays two lone pages. The engine form uses a hyphen and no blanks, the summary an en dash
    // and a space after each comma.
    const std::tuple<std::vector<int>, const char*, const char*> cases[] = {
        {{}, "", ""},
        {{4}, "4", "4"},
        {{4, 5}, "4-5", "4\u20135"},
        {{5, 4}, "5,4", "5, 4"},
        {{3, 2, 1}, "3,2,1", "3, 2, 1"},
        {{1, 2, 3, 5, 7, 8}, "1-3,5,7-8", "1\u20133, 5, 7\u20138"},
        {{8, 9, 10, 1, 2}, "8-10,1-2", "8\u201310, 1\u20132"},
    };
    for (const auto& [pages, list, summary] : cases) {
        EXPECT_EQ(PageSplitPlan::engineSpec(pages), list);
        EXPECT_EQ(PageSplitPlan::summary(pages), summary);
    }
}

// Whatever the dialog hands the engines must select the very pages it showed.
TEST_F(PageRange, EngineSpecReadsBackThroughTheEngines) {
    // The fixed seed yields the same lists on each run with the same library, so a failing round
    // can be repeated.
    std::mt19937 random(65);
    for (int round = 0; round < 2000; ++round) {
        const int count = 1 + int(random() % 40);
        std::vector<int> pool(static_cast<std::size_t>(count));
        for (int p = 0; p < count; ++p) pool[std::size_t(p)] = p + 1;
        std::shuffle(pool.begin(), pool.end(), random);
        // Sorted stretches and shuffled ones, so that runs and lone pages both occur.
        pool.resize(1 + random() % pool.size());
        if (round % 2 == 0) std::sort(pool.begin(), pool.end());
        const std::string list = PageSplitPlan::engineSpec(pool);
        SCOPED_TRACE(list);
        std::vector<int> read;
        // pageIndices counts from 0, so 1 is added before comparing with the page numbers in pool.
        for (int index : PDFRules::pageIndices(list, count)) read.push_back(index + 1);
        EXPECT_EQ(read, pool);
        // And the dialog's own grammar agrees on it.
        EXPECT_EQ(PageRangeParser::parse(list, count, false).pages, pool);
        // The summary is made for display but must parse too, which holds because the grammar
        // takes the en dash as a range mark and skips the blanks.
        EXPECT_EQ(PageRangeParser::parse(PageSplitPlan::summary(pool), count, false).pages, pool);
    }
}
