// test-label: pdf-office
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestCore;
using KestTest::TempFolder;
using PdfExtract::Glyph;
using PdfExtract::Rows;
namespace fs = std::filesystem;

namespace {

// One character `w` wide and `h` high whose box starts at (x, bottom).
Glyph at(const std::string& ch, double x, double bottom, double w = 5, double h = 10) {
    return Glyph{ch, PdfBox{x, bottom, w, h}};
}

// A word of 5-point characters set tight from x, on the line whose bottom is `bottom`.
std::vector<Glyph> word(const std::string& text, double x, double bottom) {
    std::vector<Glyph> out;
    for (char c : text) {
        out.push_back(at(std::string(1, c), x, bottom));
        x += 5;
    }
    return out;
}

// Lines from the top down, 20 points apart; each a list of (x, word).
Rows layout(const std::vector<std::vector<std::pair<double, std::string>>>& lines) {
    std::vector<Glyph> glyphs;
    double bottom = 700;
    for (const auto& line : lines) {
        for (const auto& [x, text] : line) {
            const auto w = word(text, x, bottom);
            glyphs.insert(glyphs.end(), w.begin(), w.end());
        }
        bottom -= 20;
    }
    return PdfExtract::rows(glyphs);
}

} // namespace

TEST(PdfTables, GapsJoinSpaceOrSplitAtTheAverageWidth) {
    struct Case {
        double gap;
        Rows rows;
    } cases[] = {
        {2, {{"ab"}}},
        {3, {{"a b"}}},
        {7, {{"a", "b"}}},
        {-1, {{"ab"}}}, // overlapping characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfExtract::rows({at("b", 10 + c.gap, 0), at("a", 5, 0)}), c.rows) << c.gap;
}

TEST(PdfTables, LinesGatherByTheSmallerHeight) {
    struct Case {
        double h1, h2, apart;
        std::size_t lines;
    } cases[] = {
        {10, 12, 4.9, 1},
        {10, 12, 5.1, 2},
        {2, 3, 1.9, 1}, // the reach never drops below 2 points
        {2, 3, 2.1, 2},
    };
    for (const Case& c : cases) {
        // Centres `apart` points from each other.
        const Glyph a = at("a", 0, 100 - c.h1 / 2, 5, c.h1);
        const Glyph b = at("b", 5, 100 - c.apart - c.h2 / 2, 5, c.h2);
        EXPECT_EQ(PdfExtract::rows({a, b}).size(), c.lines) << c.h1 << "/" << c.h2 << " " << c.apart;
    }
    // Top of the page first, whatever the order the text came in.
    EXPECT_EQ(PdfExtract::rows({at("low", 0, 10), at("high", 0, 500)}), (Rows{{"high"}, {"low"}}));
}

TEST(PdfTables, ColumnsAreTheStartsSeveralLinesShare) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::pair<double, std::string>>> lines;
        Rows rows;
    } cases[] = {
        {"running text", {{{50, "one"}}, {{50, "two"}}, {{60, "three"}}}, {{"one"}, {"two"}, {"three"}}},
        {"starts 100, 103, 112, 113",
         {{{100, "a"}, {200, "b"}}, {{103, "c"}, {200, "d"}}, {{112, "e"}, {200, "f"}}, {{113, "g"}, {200, "h"}}},
         {{"a", "", "b"}, {"c", "", "d"}, {"", "e", "f"}, {"", "g", "h"}}},
        {"a start one line uses is no column",
         {{{100, "a"}, {200, "b"}}, {{100, "c"}, {200, "d"}}, {{150, "e"}, {200, "f"}}},
         {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"a heading sits in the column of its left edge, cells of one column join",
         {{{200, "Title"}}, {{100, "a"}, {200, "b"}}, {{100, "c"}, {130, "x"}, {200, "d"}}, {{100, "e"}, {200, "f"}}},
         {{"", "Title"}, {"a", "b"}, {"c x", "d"}, {"e", "f"}}},
        {"trailing empty cells go, inner ones stay",
         {{{100, "a"}, {200, "b"}, {300, "c"}}, {{100, "d"}, {300, "e"}}, {{100, "f"}}, {{100, "g"}, {200, "h"}}},
         {{"a", "b", "c"}, {"d", "", "e"}, {"f"}, {"g", "h"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(layout(c.lines), c.rows) << c.what;
}

TEST(PdfTables, PaddingCountsAgainstTheCellBudget) {
    // A wide table whose last line fills only the far column: three padded cells before it.
    std::vector<Glyph> glyphs;
    for (double x : {100, 200, 300, 400}) {
        glyphs.push_back(at("a", x, 700));
        glyphs.push_back(at("b", x, 680));
    }
    glyphs.push_back(at("z", 400, 660));
    std::int64_t exact = 4 + 4 + 4;
    EXPECT_EQ(PdfExtract::rows(glyphs, exact), (Rows{{"a", "a", "a", "a"}, {"b", "b", "b", "b"}, {"", "", "", "z"}}));
    EXPECT_EQ(exact, 0);
    std::int64_t short_ = 11;
    try {
        PdfExtract::rows(glyphs, short_);
        ADD_FAILURE() << "no failure";
    } catch (const VisualError& error) {
        EXPECT_EQ(error.message(), tableTooLargeText);
    }
}

TEST(PdfTables, CSVQuotesOnlyWhatNeedsIt) {
    struct Case {
        Rows rows;
        std::string text;
    } cases[] = {
        {{{"a,b", "say \"hi\"", "plain"}}, "\"a,b\",\"say \"\"hi\"\"\",plain\r\n"},
        {{{"two\r\nlines"}, {}, {"x", "", "y"}}, "\"two\r\nlines\"\r\n\r\nx,,y\r\n"},
        {{}, "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(PdfExtract::csv(c.rows), c.text);
}

TEST(PdfTables, OnlyVisibleCharactersWithUsableBoxesAreGlyphs) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // One box a code point, line breaks and blanks included.
    const std::string text = "AAA B\n\u00A0\u2028CDEFGH\u3000\uAC00";
    const std::vector<PdfBox> boxes = {
        {10, 10, 5, 10},   // A
        {10, 10, 5, 10},   // A again on the same spot: dropped
        {10.5, 10, 5, 10}, // A half a point on: kept
        {0, 0, 1, 1},      // blank
        {20, 10, 5, 10},   // B
        {0, 0, 1, 1},      // line feed
        {0, 0, 1, 1},      // no-break space
        {0, 0, 1, 1},      // line separator
        {30, 10, -1, 10},  // C: negative width
        {30, 10, 5, 0},    // D: no height
        {30, 10, 5, nan},  // E
        {inf, 10, 5, 10},  // F
        {nan, 10, 5, 10},  // G
        {40, 10, 0, 10},   // H: no width is fine
        {0, 0, 1, 1},      // ideographic space
        {50, 10, 10, 10},  // 가
    };
    std::string kept;
    for (const Glyph& g : PdfExtract::glyphs(text, boxes)) kept += g.ch + ",";
    EXPECT_EQ(kept, "A,A,B,H,가,");
    // Only so many positions are read of one page.
    const std::vector<PdfBox> many(PdfExtract::glyphPositionLimit + 5, PdfBox{0, 0, 5, 10});
    std::string letters;
    for (int i = 0; i < PdfExtract::glyphPositionLimit + 5; ++i) letters += i % 2 ? 'a' : 'b';
    EXPECT_EQ(PdfExtract::glyphs(letters, many).size(), std::size_t(PdfExtract::glyphPositionLimit));
}

TEST(PdfTables, GlyphsComeFromThePageInItsOwnSpace) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>"
                            "<g font-family='DejaVu Sans' font-size='20'>"
                            "<text x='100' y='100'>A</text><text x='300' y='100'>B</text>"
                            "<text x='100' y='300'>x y</text></g></svg>";
    const fs::path page = t / "page.pdf";
    KestTest::Pdf::run("rsvg-convert -f pdf -o " + KestTest::quoted(page) + " " +
                       KestTest::quoted(t.write("page.svg", svg)));
    const fs::path turned = KestTest::Pdf::changed(t, "turned.pdf", page, "--rotate=+90");
    for (const fs::path& file : {page, turned}) {
        const PdfDocument document = PdfDocument::open(file);
        const std::vector<Glyph> glyphs = PdfExtract::glyphs(document, 0);
        ASSERT_EQ(glyphs.size(), 4u) << file.filename();
        const auto a = std::find_if(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.ch == "A"; });
        ASSERT_NE(a, glyphs.end());
        // y grows upward from the page's bottom, whatever the page's turn.
        EXPECT_NEAR(a->rect.x, 100, 2) << file.filename();
        EXPECT_GT(a->rect.y, 680) << file.filename();
        EXPECT_LT(a->rect.y, 700) << file.filename();
        EXPECT_EQ(PdfExtract::table(document, 0), (Rows{{"A", "B"}, {"x y"}})) << file.filename();
    }
}
