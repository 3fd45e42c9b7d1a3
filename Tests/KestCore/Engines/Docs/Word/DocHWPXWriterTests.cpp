// test-label: hwpx
#include "KestCore/Engines/Docs/Core/DocLimits.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Docs/Word/DocHWPX.hpp"
#include "KestCore/Formats/DocError.hpp"

#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"
#include "WordDump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// The order is part of the expectation: the golden test compares zip entries to this list by
// index, and the lint test walks it by name. A part that the writer gains, loses or moves has to
// change here as well, and mimetype has to stay at the front.
const std::vector<std::string> partOrder{"mimetype",
                                         "version.xml",
                                         "Contents/header.xml",
                                         "Contents/section0.xml",
                                         "Contents/content.hpf",
                                         "settings.xml",
                                         "META-INF/container.xml",
                                         "META-INF/manifest.xml"};

// Yields "(absent)" for a part the package lacks, so a failed comparison shows the reason in its
// output. A search that expects zero matches passes on that text too, so at least one positive
// check should look at the same part.
std::string member(const fs::path& file, const std::string& name) {
    const DocZipReader package(file);
    return std::string(package.data(name).value_or("(absent)"));
}

std::size_t count(const std::string& text, const std::string& piece) {
    // Matches do not overlap, because the search resumes after the whole piece. The piece must not
    // be empty: an empty one is found at the same place again and the loop would not end.
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

DocInline text(std::string value) { return DocInline{.text = std::move(value)}; }

// One document shared by three tests, built so that neighbouring blocks matter: two page breaks in
// a row before a heading, a break before a table without rows, and list levels that go deeper,
// return and leave the valid range. Adding, removing or moving a block shifts paragraph ids and
// occurrence counts, so the expectations of both the mapping test and the read-back test have to
// move with it.
DocDocument everyBlock() {
    return DocDocument{.title = "A & B",
                       .author = "Kim",
                       .blocks = {
                           DocHeading{.level = 0, .runs = {{.text = "Zero", .bold = true}}},
                           DocParagraph{.runs = {text("a\tb\nc <d>"),
                                                 {.text = "bi", .bold = true, .italic = true},
                                                 {.text = "code", .bold = true, .code = true},
                                                 {.text = "link", .link = "https://example.com"}}},
                           DocPageBreak{},
                           DocPageBreak{},
                           DocHeading{.level = 9, .runs = {text("Nine")}},
                           DocPageBreak{},
                           DocTable{.rows = {}, .header = true},
                           DocParagraph{.runs = {text("after empty table")}},
                           DocList{.items = {{.inlines = {text("one")}, .level = 0, .ordered = true},
                                             {.inlines = {text("inner")}, .level = 1, .ordered = true},
                                             {.inlines = {text("two")}, .level = 0, .ordered = true},
                                             {.inlines = {text("deep")}, .level = 7},
                                             {.inlines = {text("negative")}, .level = -3}}},
                           DocTable{.rows = {{"h"}, {"1", "2", "3"}, {"x", "y"}}, .header = true},
                           DocTable{.rows = {{"plain"}}, .header = false},
                           DocImage{.src = "map.png", .alt = "지도"},
                           DocImage{.src = "x.png"},
                           DocCode{.text = "int x;\n"},
                           DocQuote{.runs = {text("said")}},
                           DocRule{},
                       }};
}

} // namespace

TEST(DocHWPXWriter, AnEmptyDocumentsPartsEqualTheGoldenFilesWithTheMimetypeStoredFirst) {
    TempFolder folder;
    const fs::path out = folder / "empty.hwpx";
    DocHWPX::write(DocDocument{}, out);
    const KestTest::ZipLayout layout = KestTest::readZipLayout(KestTest::readText(out));
    ASSERT_EQ(layout.error, "");
    // Fatal on purpose of the loop below, which indexes the entries by position in partOrder and
    // would run past the end of a shorter list.
    ASSERT_EQ(layout.entries.size(), partOrder.size());
    for (std::size_t i = 0; i < partOrder.size(); ++i) EXPECT_EQ(layout.entries[i].name, partOrder[i]);
    // Method 0 is "stored" in the zip format, so the bytes of mimetype stand uncompressed at the
    // start of the package.
    EXPECT_EQ(layout.entries[0].method, 0);
    const fs::path golden = fs::path(KEST_FIXTURES) / "Docs" / "HWPX" / "empty";
    // The golden folder mirrors the package paths, one file per part, and the comparison is exact.
    // A change in whitespace or attribute order therefore needs new golden files even when the XML
    // means the same.
    for (const std::string& name : partOrder) EXPECT_EQ(member(out, name), KestTest::readText(golden / name)) << name;
}

TEST(DocHWPXWriter, EveryPartIsWellFormedAndUnzipListsTheMimetypeFirstStored) {
    KEST_REQUIRE_PROGRAM("xmllint");
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    const fs::path out = folder / "every.hwpx";
    DocHWPX::write(everyBlock(), out);
    const auto listing = KestTest::runShell("unzip -v " + KestTest::quoted(out));
    ASSERT_EQ(listing.status, 0);
    const std::size_t first = listing.out.find("mimetype");
    ASSERT_NE(first, std::string::npos);
    // Steps back to the line break before the name, so that "Stored" is looked for only in the
    // columns of mimetype's own row. Another stored entry elsewhere in the listing cannot satisfy
    // the check.
    const std::size_t lineStart = listing.out.rfind('\n', first);
    EXPECT_NE(listing.out.substr(lineStart, first - lineStart).find("Stored"), std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("version.xml"), listing.out.find("version.xml", 0));
    EXPECT_LT(first, listing.out.find("version.xml"));
    for (const std::string& name : partOrder) {
        // The mimetype part is bare text, not XML, and xmllint would reject it.
        if (name == "mimetype") continue;
        const fs::path part = folder.write("parts/" + name, member(out, name));
        EXPECT_EQ(KestTest::runShell("xmllint --noout " + KestTest::quoted(part) + " 2>&1").status, 0) << name;
    }
}

TEST(DocHWPXWriter, BlocksMapToParagraphsRunsAndTables) {
    TempFolder folder;
    const fs::path out = folder / "every.hwpx";
    DocHWPX::write(everyBlock(), out);
    const std::string body = member(out, "Contents/section0.xml");
    // The count is exact, so a piece that turns up too often fails as well, and a count of 0
    // asserts absence.
    struct Case {
        const char* what;
        std::string piece;
        std::size_t times;
    };
    // Pieces are literal markup, so attribute order counts. Style numbers follow the level after
    // clamping: heading 9 becomes 6 with charPrIDRef 10, and heading 0 becomes 1 with charPrIDRef
    // 5. List level 0 uses paraPrIDRef 10, level 1 uses 11, level 7 stops at 14 and level -3 falls
    // back to 10. The ragged table has rows of 1, 3 and 2 cells, so it is squared to 3 by 3: nine
    // cells of 42519 / 3 = 14173 width, height 3 * 1500 = 4500, two padding cells in the header
    // row and one in the last.
    const std::vector<Case> cases{
        {"first generated paragraph, heading 0 as level 1 without its bold",
         R"(<hp:p id="2" paraPrIDRef="1" styleIDRef="1" pageBreak="0" columnBreak="0" merged="0">)"
         R"(<hp:run charPrIDRef="5"><hp:t>Zero</hp:t></hp:run></hp:p>)",
         1},
        {"tab, line break and escaping inside one t",
         R"(<hp:run charPrIDRef="0"><hp:t>a<hp:tab/>b<hp:lineBreak/>c &lt;d&gt;</hp:t></hp:run>)", 1},
        {"bold italic", R"(<hp:run charPrIDRef="3"><hp:t>bi</hp:t>)", 1},
        {"code wins over bold", R"(<hp:run charPrIDRef="4"><hp:t>code</hp:t>)", 1},
        {"two page breaks count as one; heading 9 as level 6",
         R"(styleIDRef="6" pageBreak="1" columnBreak="0" merged="0"><hp:run charPrIDRef="10"><hp:t>Nine)", 1},
        {"a break before a table is dropped, and the empty table writes nothing",
         R"(pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0"><hp:t>after empty table)", 1},
        {"ordered 1.", R"(<hp:run charPrIDRef="0"><hp:t>1. </hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>one)", 1},
        {"deeper restarts",
         R"(paraPrIDRef="11" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0">)"
         R"(<hp:run charPrIDRef="0"><hp:t>1. </hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>inner)",
         1},
        {"back at level 0 continues", R"(<hp:t>2. </hp:t></hp:run><hp:run charPrIDRef="0"><hp:t>two)", 1},
        {"level 7 uses the deepest bullet",
         R"(paraPrIDRef="14" styleIDRef="0" pageBreak="0" columnBreak="0" )"
         R"(merged="0"><hp:run charPrIDRef="0"><hp:t>◦ </hp:t></hp:run>)"
         R"(<hp:run charPrIDRef="0"><hp:t>deep)",
         1},
        {"a negative level writes as 0",
         R"(paraPrIDRef="10" styleIDRef="0" pageBreak="0" columnBreak="0" )"
         R"(merged="0"><hp:run charPrIDRef="0"><hp:t>• </hp:t></hp:run>)"
         R"(<hp:run charPrIDRef="0"><hp:t>negative)",
         1},
        {"ragged rows take the widest",
         R"(<hp:tbl id="1001" zOrder="0" numberingType="TABLE" textWrap="TOP_AND_BOTTOM" textFlow="BOTH_SIDES" )"
         R"(lock="0" dropcapstyle="None" pageBreak="CELL" repeatHeader="1" rowCnt="3" colCnt="3" cellSpacing="0" )"
         R"(borderFillIDRef="2" noAdjust="0"><hp:sz width="42519" widthRelTo="ABSOLUTE" height="4500")",
         1},
        {"cell width", R"(<hp:cellSz width="14173" height="1500"/>)", 9},
        {"header cells", R"(<hp:tc name="" header="1")", 3},
        {"header runs are bold", R"(<hp:run charPrIDRef="1"><hp:t>h</hp:t>)", 1},
        {"padding cells", R"(<hp:run charPrIDRef="0"><hp:t></hp:t></hp:run>)", 1},
        {"padding header cells", R"(<hp:run charPrIDRef="1"><hp:t></hp:t></hp:run>)", 2},
        {"no header table", R"(repeatHeader="0" rowCnt="1" colCnt="1")", 1},
        {"pictures as placeholders", R"(<hp:run charPrIDRef="2"><hp:t>[그림: 지도]</hp:t>)", 1},
        {"a picture without alt", R"(<hp:t>[그림]</hp:t>)", 1},
        {"code lines, the trailing line feed giving an empty one",
         R"(paraPrIDRef="2" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="4">)", 2},
        {"quote",
         R"(paraPrIDRef="3" styleIDRef="0" pageBreak="0" columnBreak="0" merged="0"><hp:run charPrIDRef="0"><hp:t>said)",
         1},
        {"rule", R"(<hp:t>──────────────────────────────</hp:t>)", 1},
        {"links leave no trace", "example.com", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(count(body, c.piece), c.times) << c.what << "\n" << c.piece;

    // Cell paragraphs take their ids before the paragraph that holds their table.
    const std::size_t holder = body.find("<hp:tbl id=\"1001\"");
    // Searching backwards from the table finds the nearest paragraph opened before it, which is
    // the one that contains it. The same search from the closing tag finds the paragraph of the
    // last cell.
    const std::size_t holderStart = body.rfind("<hp:p id=\"", holder);
    const std::size_t lastCell = body.rfind("<hp:p id=\"", body.find("</hp:tbl>", holder));
    // The offset 10 is the length of the searched text up to and including the opening quote.
    // std::stoi then stops at the closing quote, so the rest of the body does no harm.
    auto idAt = [&](std::size_t at) { return std::stoi(body.substr(at + 10)); };
    EXPECT_EQ(idAt(holderStart), idAt(lastCell) + 1);
    EXPECT_NE(member(out, "Contents/content.hpf").find("<opf:title>A &amp; B</opf:title>"), std::string::npos);
}

// The limit has to be checked before the target is touched, since the test expects the previous
// content back.
TEST(DocHWPXWriter, ATableOverTheCellBudgetFailsAndLeavesTheOutputAsItWas) {
    TempFolder folder;
    const fs::path out = folder.write("kept.hwpx", "old");
    DocRows rows(10'000);
    // Only one row has cells, 5,001 of them, but rows are padded to the widest. The grid would be
    // 10,000 * 5,001 = 50,010,000 cells, from a small input.
    rows[0].assign(5'001, "");
    try {
        DocHWPX::write(DocDocument{.blocks = {DocTable{.rows = std::move(rows)}}}, out);
        // FAIL returns from the test, so the checks on the folder below run only after a DocError
        // was caught.
        FAIL() << "no failure";
    } catch (const DocError& error) {
        EXPECT_EQ(error.message(), docTableTooLargeText);
    }
    EXPECT_EQ(KestTest::readText(out), "old");
    // The folder may hold nothing but the old file, so a temporary file left behind by the failed
    // write fails here.
    EXPECT_EQ(KestTest::fileNames(folder.path()), std::vector<std::string>{"kept.hwpx"});
}

TEST(DocHWPXWriter, WhatTheWriterKeepsReadsBack) {
    TempFolder folder;
    const fs::path out = folder / "round.hwpx";
    DocHWPX::write(everyBlock(), out);
    const DocDocument back = DocHWPX::read(out);
    EXPECT_EQ(back.title, "A & B");
    // The expected dump records what the format loses. Ordered items come back as paragraphs
    // because their numbers were written as text, while bullets are recognised as list items but
    // at level 0. The link target and the code style vanish, so "code" and "link" merge into one
    // plain run. The table written without a header comes back with one, and quote, code and rule
    // return as ordinary paragraphs, without the empty last code line.
    EXPECT_EQ(KestTest::dump(back.blocks),
              (std::vector<std::string>{"h1[Zero|]", "p[a\tb\nc <d>|][bi|bi][codelink|]", "break", "h6[Nine|]",
                                        "p[after empty table|]", "p[1. one|]", "p[1. inner|]", "p[2. two|]",
                                        "list 0u[deep|] 0u[negative|]", "table+h (h,,) (1,2,3) (x,y,)",
                                        "table+h (plain)", "p[[그림: 지도]|i]", "p[[그림]|i]", "p[int x;|]", "p[said|]",
                                        "p[──────────────────────────────|]"}));
}
