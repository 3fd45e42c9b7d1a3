// test-label: datarecipes
#include "KestCore/Formats/Sheets/CellBudget.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Recipes/Data/PackageText.hpp"
#include "KestCore/Recipes/Data/Structured.hpp"

#include "DataTestSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace KestCore;
using KestTest::outcome;
using KestTest::quoted;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// A ZIP made by python's zipfile from name/content pairs given as JSON.
void zipOf(const fs::path& archive, const std::string& membersJSON, const TempFolder& folder) {
    const fs::path members = folder.write("members.json", membersJSON);
    const fs::path script = folder.write("zip.py", R"(import json, sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in json.load(open(sys.argv[1], encoding="utf-8")):
        z.writestr(name, text)
)");
    ASSERT_EQ(runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(members) + " " + quoted(archive)).status, 0);
}

// Makes a JSON string literal by escaping quotes, backslashes and line feeds; UTF-8 bytes pass
// through as they are. Other control characters are not escaped, and Python's JSON reader rejects
// them, so texts given here must hold none.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets its backslash here and then falls into the `else` below, which
        // adds the character itself.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else out += c;
    }
    return out + "\"";
}

// Runs one package conversion in its own staging folder; the outcome and the output.
std::pair<std::string, std::string> runOn(const std::string& id, const fs::path& input) {
    TempFolder work;
    const fs::path out = work / "result";
    const std::string message = outcome([&] { Structured::run(id, input, out, work.path(), {}); });
    return {message, fs::exists(out) ? readText(out) : "<none>"};
}

// Goes the whole way from member texts to converter output: the pairs become a JSON list, the list
// becomes `in.zip`, and that archive is the input of `runOn`. Members a/x and b/y give
// `[["a","x"],["b","y"]]`.
std::pair<std::string, std::string> runOnMembers(const std::string& id,
                                                 const std::vector<std::pair<std::string, std::string>>& members) {
    TempFolder folder;
    std::string json = "[";
    for (const auto& [name, text] : members)
        json += (json.size() > 1 ? ",[" : "[") + jsonString(name) + "," + jsonString(text) + "]";
    zipOf(folder / "in.zip", json + "]", folder);
    return runOn(id, folder / "in.zip");
}

std::string sheetXML(const std::string& rows) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows +
           "</sheetData></worksheet>";
}

// Index 0 is `zero`, index 1 is split over two runs, and index 2 carries a phonetic run beside its
// text. Indices 5 and -1, which the cell cases use, lie outside this table.
const char* sharedStrings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                            R"(<si><t>zero</t></si><si><r><t>o</t></r><r><t>ne</t></r></si>)"
                            R"(<si><t>漢字</t><rPh><t>かんじ</t></rPh></si></sst>)";

// Splitting at whitespace lets two texts be compared word by word, whatever their line breaks and
// indents.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

} // namespace

TEST(PackageText, SheetCells) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    // XFD is column 24*676 + 6*26 + 4 = 16384, so a lone cell there needs 16383 empty cells before
    // it. XFE would be column 16385 and is refused.
    const auto emptyCells = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "\"\",";
        return out;
    };
    struct Case {
        const char* label;
        std::string rows, outcome, csv;
    };
    // A cell reference moves the position only when it points past the cells the row already
    // holds. With C1 before A1, C1 pads two cells and becomes the third, A1 lies to the left and
    // is appended fourth, and the cell without a reference comes fifth. A shared index outside the
    // table leaves the number as text. Row numbers do not pad: rows 1, 3 and 5 give three lines,
    // the middle one empty.
    const std::vector<Case> cases = {
        {"a gap is padded", R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1"><v>3</v></c></row>)", "ok",
         "\"1\",\"\",\"3\""},
        {"a cell left of the row's end is appended",
         R"(<row><c r="C1"><v>3</v></c><c r="A1"><v>1</v></c><c><v>x</v></c></row>)", "ok",
         "\"\",\"\",\"3\",\"1\",\"x\""},
        {"shared strings by index, runs and phonetic runs joined",
         R"(<row><c t="s"><v>1</v></c><c t="s"><v>2</v></c><c t="s"><v>5</v></c><c t="s"><v>-1</v></c></row>)", "ok",
         "\"one\",\"漢字かんじ\",\"5\",\"-1\""},
        {"inline strings, booleans and errors as stored",
         R"(<row><c t="inlineStr"><is><t>in</t><t>line</t></is></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c></row>)",
         "ok", "\"inline\",\"1\",\"#N/A\""},
        {"rows 1 and 5 are consecutive, an empty row stays",
         R"(<row r="1"><c r="A1"><v>a</v></c></row><row r="3"/><row r="5"><c r="A5"><v>b</v></c></row>)", "ok",
         "\"a\"\r\n\r\n\"b\""},
        {"XFD passes", R"(<row><c r="XFD1"><v>z</v></c></row>)", "ok", emptyCells(16383) + "\"z\""},
        {"XFE fails", R"(<row><c r="XFE1"><v>z</v></c></row>)", "열 범위 초과", "<none>"},
        {"lower-case letters are no column", R"(<row><c r="b1"><v>z</v></c></row>)", "ok", "\"z\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runOnMembers("sheet-csv", {{"xl/sharedStrings.xml", sharedStrings},
                                             {"xl/worksheets/sheet1.xml", sheetXML(c.rows)}}),
                  std::make_pair(c.outcome, c.csv))
            << c.label;
    // One sheet is read, the lowest by number: sheet2 comes before sheet10, though it sorts after
    // it as plain text. The package also does without shared strings, since no cell refers to
    // them.
    EXPECT_EQ(runOnMembers("sheet-csv", {{"xl/worksheets/sheet2.xml", sheetXML("<row><c><v>2</v></c></row>")},
                                         {"xl/worksheets/sheet10.xml", sheetXML("<row><c><v>10</v></c></row>")}}),
              std::make_pair(std::string("ok"), std::string("\"2\"")));
    EXPECT_EQ(runOnMembers("sheet-csv", {{"xl/worksheets/other.xml", sheetXML("")}}).first, "시트를 찾지 못했어요.");
}

TEST(PackageText, SheetValuesEqualOpenpyxls) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    if (runShell("/usr/bin/python3 -c 'import openpyxl' 2>/dev/null").status != 0) GTEST_SKIP() << "needs openpyxl";
    TempFolder folder;
    // openpyxl saves the workbook, loads it again and prints the first sheet in the form the
    // converter writes: each cell quoted, CR LF between rows, trailing empty cells cut and the
    // last line break dropped. C1, B2 and A4 are left unset inside their rows and must come out as
    // empty cells.
    const fs::path script = folder.write("book.py", R"(import csv, io, sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet["A1"] = "이름"; sheet["B1"] = 2.5; sheet["D1"] = 7
sheet["A2"] = 'say "hi", twice'; sheet["C2"] = -0.125; sheet["B4"] = "이름"
book.create_sheet("second")["A1"] = "not read"
book.save(sys.argv[1])
out = io.StringIO()
writer = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\r\n")
for row in openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows(values_only=True):
    cells = ["" if v is None else str(v) for v in row]
    while cells and cells[-1] == "":
        cells.pop()
    writer.writerow(cells)
sys.stdout.write(out.getvalue()[:-2])
)");
    const auto expected = runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(folder / "book.xlsx"));
    ASSERT_EQ(expected.status, 0);
    // openpyxl lists rows 1 to 4; the file holds rows 1, 2 and 4 only.
    std::string csv = expected.out;
    // Row 3 was printed as a bare line break, so row 2 is followed by two breaks. Erasing two
    // characters removes one of them and leaves row 4 right after row 2.
    csv.erase(csv.find("\r\n\r\n"), 2);
    EXPECT_EQ(runOn("sheet-csv", folder / "book.xlsx"), std::make_pair(std::string("ok"), csv));
}

TEST(PackageText, PaddingPastTheCellBudgetIsRefusedQuickly) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    TempFolder folder;
    // Each of the 1,300,000 rows holds one empty cell in column 16384, so padding would make
    // 1,300,000 * 16384 = 21,299,200,000 cells. The repeated text deflates well, which keeps the
    // archive small on disk.
    const fs::path script = folder.write("wide.py", R"(import sys, zipfile
head = '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/worksheets/sheet1.xml", head + '<row><c r="XFD1"/></row>' * 1300000 + "</sheetData></worksheet>")
)");
    ASSERT_EQ(runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(folder / "wide.xlsx")).status, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runOn("sheet-csv", folder / "wide.xlsx").first, tableTooLargeText);
    // Generous: the point is that 21 billion cells are never made.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(PackageText, SlidesInFileOrder) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    const auto slide = [](const std::string& paragraphs) {
        return R"(<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" )"
               R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree><p:sp><p:txBody>)" +
               paragraphs + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
    };
    // slide10 is listed first and has to come last. The relationships file and the `.bak` member
    // are near misses of a slide's name and must add no section.
    const auto [message, text] = runOnMembers(
        "slides-md", {{"ppt/slides/slide10.xml", slide("<a:p><a:r><a:t>ten</a:t></a:r></a:p>")},
                      {"ppt/slides/slide2.xml", slide("")},
                      {"ppt/slides/slide1.xml", slide("<a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t>"
                                                      "</a:r></a:p><a:p/><a:p><a:r><a:t>x</a:t></a:r></a:p>")},
                      {"ppt/slides/_rels/slide1.xml.rels", "<r/>"},
                      {"ppt/slides/slide3.xml.bak", slide("")}});
    EXPECT_EQ(message, "ok");
    // Headings count positions, not file numbers, so slide10 is headed 3. Runs join without a gap
    // and paragraphs with one line break, so the empty paragraph between `Hello` and `x` shows as
    // a blank line. slide2 has no text but keeps its heading.
    EXPECT_EQ(text, "## 슬라이드 1\n\nHello\n\nx\n\n## 슬라이드 2\n\n\n\n## 슬라이드 3\n\nten");
    EXPECT_EQ(runOnMembers("slides-md", {{"ppt/slides/notes.xml", "<x/>"}}).first, "본문을 찾지 못했어요.");
    EXPECT_NE(runOnMembers("slides-md", {{"ppt/other.xml", "<x/>"}}).first, "ok");
    EXPECT_EQ(runOnMembers("slides-pdf", {{"a.txt", "x"}}).first, "지원하지 않는 문서 작업");
}

TEST(PackageText, SlidesOfAPandocPresentation) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    folder.write("talk.md", "# 하나\n\n첫 문단\n\n# Two\n\n- a point\n- another\n");
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && pandoc talk.md -o talk.pptx").status, 0);
    const auto [message, text] = runOn("slides-md", folder / "talk.pptx");
    ASSERT_EQ(message, "ok");
    // `rfind` with position 0 can match only at the start, so this is a prefix test; whatever
    // follows the first paragraph is left open.
    EXPECT_EQ(text.rfind("## 슬라이드 1\n\n하나\n첫 문단", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n## 슬라이드 2\n\nTwo\na point\nanother"), std::string::npos) << text;
}

TEST(PackageText, EpubWordsEqualPandocs) {
    KEST_REQUIRE_PROGRAM("pandoc");
    TempFolder folder;
    folder.write("book.md", "% 책 제목\n\n# 첫 장\n\n본문 *강조* 문단입니다.\n\n# Second\n\nWords here, and more.\n");
    ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && pandoc book.md -t epub3 -o book.epub").status, 0);
    const auto [message, text] = runOn("epub-text", folder / "book.epub");
    ASSERT_EQ(message, "ok");
    // Our reading order starts with the title page, which pandoc's plain text leaves out.
    std::vector<std::string> expected = {"책", "제목"};
    for (std::string& word : words(runShell("pandoc -f epub -t plain " + quoted(folder / "book.epub")).out))
        expected.push_back(std::move(word));
    EXPECT_EQ(words(text), expected);
}

TEST(PackageText, EpubPathsAndManifest) {
    KEST_REQUIRE_PROGRAM("/usr/bin/python3");
    // The package document sits in `OPS`, so manifest paths resolve against that folder and not
    // against the archive root.
    const std::string container = R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
                                  R"(<rootfile media-type="application/oebps-package+xml" full-path="OPS/book.opf"/>)"
                                  R"(</rootfiles></container>)";
    const auto opf = [](const std::string& manifest, const std::string& spine) {
        return R"(<package xmlns="http://www.idpf.org/2007/opf"><manifest>)" + manifest + "</manifest><spine>" + spine +
               "</spine></package>";
    };
    const auto chapter = [](const std::string& body) {
        return R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>)" + body +
               "</body></html>";
    };
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> members;
        std::string outcome, text;
    };
    // In the first case the later item `a` wins, `%20` is decoded to reach `my ch.xhtml`, ids
    // absent from the manifest are passed over, and the repeated `a` is read once. Neither
    // `old.xhtml` nor `b.xhtml` is in the archive. `/OPS/c.xhtml` is joined to the package folder
    // and becomes `OPS/OPS/c.xhtml`, while paths that climb out are refused. In the entity case
    // six levels repeat the one below 16 times, so full expansion would mean 16^6 = 16,777,216
    // copies of `a`.
    const std::vector<Case> cases = {
        {"escapes, repeats, missing ids, a later item wins",
         {{"META-INF/container.xml", container},
          {"OPS/book.opf",
           opf(R"(<item id="a" href="old.xhtml"/><item id="a" href="my%20ch.xhtml"/><item id="b" href="b.xhtml"/><item id="b"/>)",
               R"(<itemref idref="a"/><itemref idref="gone"/><itemref idref="b"/><itemref/><itemref idref="a"/>)")},
          {"OPS/my ch.xhtml", chapter("<p>one <b>two</b></p>")}},
         "ok",
         "one  two"},
        {"a chapter above the package",
         {{"META-INF/container.xml", container},
          {"OPS/book.opf", opf(R"(<item id="a" href="../../x"/>)", R"(<itemref idref="a"/>)")}},
         "전자책 내부 경로 오류",
         "<none>"},
        {"a package document above the package",
         {{"META-INF/container.xml",
           R"(<container><rootfiles><rootfile full-path="../evil.opf"/></rootfiles></container>)"}},
         "전자책 내부 경로 오류",
         "<none>"},
        {"an absolute href stays inside",
         {{"META-INF/container.xml", container},
          {"OPS/book.opf", opf(R"(<item id="a" href="/OPS/c.xhtml"/>)", R"(<itemref idref="a"/>)")},
          {"OPS/OPS/c.xhtml", chapter("in")}},
         "ok",
         "in"},
        {"no rootfile", {{"META-INF/container.xml", "<container/>"}}, "전자책 목차를 읽을 수 없어요.", "<none>"},
        {"nothing in the spine that the manifest has",
         {{"META-INF/container.xml", container}, {"OPS/book.opf", opf("", R"(<itemref idref="a"/>)")}},
         "본문을 찾지 못했어요.",
         "<none>"},
        {"an entity bomb is not expanded",
         {{"META-INF/container.xml",
           R"(<?xml version="1.0"?><!DOCTYPE c [<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">)"
           R"(<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">)"
           R"(<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;"><!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">)"
           R"(<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;"><!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">)"
           R"(]><container><rootfiles><rootfile full-path="&g;"/></rootfiles></container>)"}},
         "",
         "<none>"},
    };
    for (const Case& c : cases) {
        const auto [message, text] = runOnMembers("epub-text", c.members);
        // An empty expected outcome accepts any failure, so the case does not hang on the wording
        // of the XML parser.
        if (c.outcome.empty()) EXPECT_NE(message, "ok") << c.label;
        else EXPECT_EQ(message, c.outcome) << c.label;
        EXPECT_EQ(text, c.text) << c.label;
    }
}

TEST(PackageText, MembersInNaturalOrder) {
    TempFolder folder;
    // `slide1.xml~` and `xslide3.xml` fail the anchors of the pattern, and `Slide4.xml` fails
    // because matching is case-sensitive.
    for (const char* name : {"slide10.xml", "slide2.xml", "slide1.xml", "slide1.xml~", "xslide3.xml", "Slide4.xml"})
        folder.write(std::string("s/") + name, "");
    std::vector<std::string> names;
    for (const fs::path& path : Structured::PackageText::members(folder / "s", "^slide[0-9]+\\.xml$"))
        names.push_back(path.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"slide1.xml", "slide2.xml", "slide10.xml"}));
    // A missing folder is an error and not an empty list, so callers can tell it from a folder
    // without matches.
    EXPECT_THROW(Structured::PackageText::members(folder / "none", "x"), FileError);
}
