// test-label: docs
#include "KestCore/Engines/Docs/Core/DocModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;

namespace {

// Builds small documents in memory and checks what the document model derives from them: the
// title, the list of tables, the cut into chapters, and equality of blocks. Expected values mostly
// sit in tables of named cases, and the name is printed when a case fails. Two helpers make blocks
// with a single text run. Chapters are reduced to short strings before they are compared, so a
// separate test looks at the blocks themselves.
DocBlock heading(std::int64_t level, std::string text) { return DocHeading{.level = level, .runs = {{.text = text}}}; }
DocBlock paragraph(std::string text) { return DocParagraph{.runs = {{.text = text}}}; }

// Titles and first-block kinds of each chapter, compact enough for a table.
std::vector<std::string> outline(const std::vector<DocChapter>& chapters) {
    std::vector<std::string> out;
    for (const auto& chapter : chapters) {
        std::string line = chapter.title + ":";
        for (const auto& block : chapter.blocks) {
            // A block that is not a heading counts as p, so a table would look like a paragraph
            // here. A chapter titled A with a level 1 heading and one paragraph becomes "A: h1 p".
            if (const auto* h = std::get_if<DocHeading>(&block)) line += " h" + std::to_string(h->level);
            else line += " p";
        }
        out.push_back(line);
    }
    return out;
}

} // namespace

// The title comes from the document's own title if that is not empty, then from the first heading
// in reading order, whatever its level: "Deep" at level 3 wins over a later "Top" at level 1. A
// first heading without text still ends the search and gives an empty title, not the default.
TEST(DocDocumentTitle, FallsBackToFirstHeadingThenDefault) {
    struct Case {
        const char* name;
        DocDocument document;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"own title", {.title = "Report", .blocks = {heading(2, "Intro")}}, "Report"},
        {"empty title counts as none",
         {.title = "", .blocks = {paragraph("x"), heading(3, "Deep"), heading(1, "Top")}},
         "Deep"},
        {"heading runs joined",
         {.blocks = {DocHeading{.level = 1, .runs = {{.text = "A "}, {.text = "b", .bold = true}}}}},
         "A b"},
        {"empty first heading wins", {.blocks = {DocHeading{.level = 1}, heading(1, "Second")}}, ""},
        {"nothing at all", {}, "문서"},
        {"no headings", {.blocks = {paragraph("just text")}}, "문서"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.document.plainTitle(), c.title) << c.name;
}

TEST(DocDocumentTables, ListsRowsInOrderWithoutHeaderFlags) {
    const DocDocument document{.blocks = {
                                   DocTable{.rows = {{"a", "b"}, {"c"}}, .header = true},
                                   paragraph("between"),
                                   DocTable{},
                                   DocTable{.rows = {{"z"}}},
                               }};
    // The table without rows keeps its place as an empty entry, so the result has three entries
    // for the three tables, and the paragraph between them leaves no trace.
    EXPECT_EQ(document.tables(), (std::vector<DocRows>{{{"a", "b"}, {"c"}}, {}, {{"z"}}}));
    EXPECT_TRUE(DocDocument{}.tables().empty());
}

// With two or more level 1 headings the cut is made at level 1; otherwise level 2 headings cut as
// well, and level 3 does not. Blocks before the first cut form a chapter named by plainTitle(),
// which is why "A: p" comes before "A: h1". An empty document still gives one chapter.
TEST(DocDocumentChapters, CutsAtTheSplitLevel) {
    struct Case {
        const char* name;
        DocDocument document;
        std::vector<std::string> outline;
    };
    const std::vector<Case> cases = {
        {"empty document", {.title = "T"}, {"T:"}},
        {"two top headings cut at level 1",
         {.blocks = {heading(1, "A"), heading(2, "a1"), heading(2, "a2"), heading(1, "B"), heading(2, "b1")}},
         {"A: h1 h2 h2", "B: h1 h2"}},
        {"one top heading cuts at level 2 too",
         {.blocks = {heading(1, "A"), paragraph("x"), heading(2, "a1"), heading(2, "a2")}},
         {"A: h1 p", "a1: h2", "a2: h2"}},
        {"blocks before the first cut",
         {.blocks = {paragraph("x"), heading(1, "A"), heading(1, "B")}},
         {"A: p", "A: h1", "B: h1"}},
        {"only deep headings",
         {.title = "T", .blocks = {heading(3, "c"), paragraph("x"), heading(3, "d")}},
         {"T: h3 p h3"}},
        {"empty heading takes the document title",
         {.title = "T", .blocks = {heading(1, "A"), DocHeading{.level = 1}, paragraph("x")}},
         {"A: h1", "T: h1 p"}},
        {"heading text kept untrimmed", {.blocks = {heading(2, " spaced ")}}, {" spaced : h2"}},
        {"level below one also cuts", {.blocks = {paragraph("x"), heading(0, "zero")}}, {"zero: p", "zero: h0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(outline(c.document.chapters()), c.outline) << c.name;
}

TEST(DocDocumentChapters, KeepsBlocksWhole) {
    const DocBlock table = DocTable{.rows = {{"1"}}, .header = true};
    const DocDocument document{.blocks = {heading(1, "A"), table, heading(1, "B")}};
    const auto chapters = document.chapters();
    // Stops the test here on a wrong count, because the next line indexes into the vector.
    ASSERT_EQ(chapters.size(), 2u);
    // The heading that starts a chapter stays as its first block, and the table keeps its header
    // flag, which tables() drops.
    EXPECT_EQ(chapters[0].blocks, (std::vector<DocBlock>{heading(1, "A"), table}));
}

TEST(DocBlockEquality, ComparesEveryField) {
    struct Case {
        const char* name;
        DocBlock a, b;
        bool equal;
    };
    // The length is passed because a string built from the bare literal would end at the leading
    // zero byte. Both images would then hold no data and compare equal.
    const DocImage image{.data = std::string("\0\1", 2), .ext = "png", .src = "a.png", .alt = "", .width = 2};
    DocImage otherData = image;
    otherData.data = std::string("\0\2", 2);
    // One copy leaves the height unset and the other sets it to 0. They must differ, just as an
    // empty link differs from no link in the cases below.
    DocImage noHeight = image, withHeight = image;
    withHeight.height = 0;
    const std::vector<Case> cases = {
        {"same table", DocTable{.rows = {{"a"}}, .header = true}, DocTable{.rows = {{"a"}}, .header = true}, true},
        {"header flag", DocTable{.rows = {{"a"}}, .header = true}, DocTable{.rows = {{"a"}}}, false},
        {"link", DocParagraph{.runs = {{.text = "a", .link = "x"}}}, DocParagraph{.runs = {{.text = "a", .link = "y"}}},
         false},
        {"link against none", DocParagraph{.runs = {{.text = "a", .link = ""}}}, DocParagraph{.runs = {{.text = "a"}}},
         false},
        {"run flag", DocQuote{.runs = {{.text = "a", .code = true}}}, DocQuote{.runs = {{.text = "a"}}}, false},
        {"cases with the same runs", DocParagraph{.runs = {{.text = "a"}}}, DocQuote{.runs = {{.text = "a"}}}, false},
        {"rule and page break", DocRule{}, DocPageBreak{}, false},
        {"heading level", heading(1, "a"), heading(2, "a"), false},
        {"list item level", DocList{.items = {{.inlines = {{.text = "a"}}, .level = 1}}},
         DocList{.items = {{.inlines = {{.text = "a"}}, .level = 0}}}, false},
        {"list item kind", DocList{.items = {{.ordered = true}}}, DocList{.items = {{}}}, false},
        {"image bytes by content", image, DocImage(image), true},
        {"image bytes", image, otherData, false},
        {"absent against zero", noHeight, withHeight, false},
        {"code text", DocCode{.text = "a\n"}, DocCode{.text = "a"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}
