// test-label: sheets
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "SheetFixtures.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::texts;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Kind = DocCell::Kind;

DocSheet sheet(std::string name, std::vector<DocCellRow> rows) { return DocSheet{std::move(name), std::move(rows)}; }

// Runs the xlsx writer without a file: xlsxEntries hands over each package part by name and text,
// and the map lets a test look up any one of them. The callback's third argument is ignored.
// Assigning the view to a std::string copies it, so the map does not depend on how long the writer
// keeps its buffers.
std::map<std::string, std::string> entries(const std::vector<DocSheet>& sheets,
                                           const DocSheetIO::WorkbookOptions& options) {
    std::map<std::string, std::string> out;
    DocSheetIO::xlsxEntries(sheets, options,
                            [&](std::string_view name, std::string_view data, bool) { out[std::string(name)] = data; });
    return out;
}

// Reads one entry of a written package as text. The bytes are copied into a string of their own
// because the reader is gone once the function returns. An entry that is not there gives "", so a
// test sees it as a plain mismatch.
std::string member(const std::filesystem::path& file, const std::string& name) {
    const DocZipReader package(file);
    return std::string(package.data(name).value_or(""));
}

// Cuts out what lies between two markers, so an expectation can leave out the surrounding XML.
// With "<a>x</a>" the opening marker is at 0, the closing one at 4, and 4 - 0 - 3 leaves the one
// character "x". A missing opening marker gives "".
std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const auto start = text.find(from);
    if (start == std::string::npos) return "";
    // The search starts behind the opening marker, so the first closing marker after it counts. If
    // there is none, the length computed from npos reaches past the end and substr returns the
    // rest of the text.
    const auto end = text.find(to, start + from.size());
    return text.substr(start + from.size(), end - start - from.size());
}

} // namespace

// Names must be usable in a workbook and differ without regard to case, so "sales" after "Sales"
// becomes "sales (2)". Forbidden characters and outer apostrophes are dropped first, and a name
// left empty falls back to its position: "''" in third place gives "Sheet3".
TEST(DocSheetIOWrite, NamesSheetsSafelyAndDistinctly) {
    struct Case {
        std::vector<std::string> wanted;
        std::vector<std::string> names;
    };
    // 40 characters, 39 without the colon. The first sheet keeps 9 + 22 = 31 of them. The second
    // has to fit " (2)" into the same 31, so only 9 + 18 remain before the suffix.
    const std::string forty = "Quarterly:" + std::string(30, 'x');
    // "Plan " takes 5 units, the family 8 and the y's 16, which makes 29. The thumb with its skin
    // tone needs 4 more and would end at 33, so it is left out whole, and "end" goes with it.
    const std::string emoji = std::string("Plan ") + "👩‍👩‍👧" + std::string(16, 'y') + "👍🏽end";
    const std::vector<Case> cases = {
        {{"Sales", "sales", ""}, {"Sales", "sales (2)", "Sheet3"}},
        {{forty, forty}, {"Quarterly" + std::string(22, 'x'), "Quarterly" + std::string(18, 'x') + " (2)"}},
        {{"'quoted'", "a[b]c*d?e/f\\g", "''", "::"}, {"quoted", "abcdefg", "Sheet3", "Sheet4"}},
        // 31 UTF-16 units, never inside a character: a family emoji is 8 units.
        {{emoji}, {std::string("Plan ") + "👩‍👩‍👧" + std::string(16, 'y')}},
        {{"표 1", "표 1", "표 1"}, {"표 1", "표 1 (2)", "표 1 (3)"}},
    };
    for (const Case& c : cases) {
        std::vector<DocSheet> sheets;
        for (const std::string& name : c.wanted) sheets.push_back(sheet(name, {}));
        EXPECT_EQ(DocSheetIO::sheetNames(sheets), c.names) << c.wanted.front();
    }
    DocSheetIO::WorkbookOptions plain;
    // Without the numbered fallback an empty name becomes plain "Sheet", and the usual suffix for
    // duplicates tells the second one apart.
    plain.numberFallback = false;
    EXPECT_EQ(DocSheetIO::sheetNames({sheet("", {}), sheet("", {})}, plain),
              (std::vector<std::string>{"Sheet", "Sheet (2)"}));
}

TEST(DocSheetIOWrite, WritesWorksheetCellsByKind) {
    // The first row holds cells that all claim to be numbers, though only "12.50" and "-2E-3" are
    // written as such. A space, a hex prefix, inf, nan or a value beyond a double's range such as
    // 1e999 turns the cell into text, so nothing is lost or changed. The empty second row and the
    // empty second cell of the third row check that positions hold.
    const std::vector<DocSheet> sheets = {sheet("S", {{{"12.50", Kind::number},
                                                       {"1 234", Kind::number},
                                                       {"inf", Kind::number},
                                                       {"0x10", Kind::number},
                                                       {"nan", Kind::number},
                                                       {"1e999", Kind::number},
                                                       {"-2E-3", Kind::number}},
                                                      {},
                                                      {{"x", Kind::string},
                                                       {"", Kind::string},
                                                       {"y<&>\"", Kind::string},
                                                       {"FALSE", Kind::boolean},
                                                       {"TRUE", Kind::boolean},
                                                       {"2024-01-01", Kind::date},
                                                       {"two\nlines", Kind::string}}})};
    const auto parts = entries(sheets, {});
    const std::string xml = parts.at("xl/worksheets/sheet1.xml");
    // Numbers keep their source text, so 12.50 is not shortened. The empty row is still written as
    // row 2, while the empty cell B3 is left out and the next one carries its own reference, C3.
    // Dates go out as text, booleans as 0 or 1, and a double quote needs no escape inside element
    // text.
    EXPECT_EQ(between(xml, "<sheetData>", "</sheetData>"),
              "<row r=\"1\"><c r=\"A1\"><v>12.50</v></c>"
              "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1 234</t></is></c>"
              "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">inf</t></is></c>"
              "<c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">0x10</t></is></c>"
              "<c r=\"E1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">nan</t></is></c>"
              "<c r=\"F1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1e999</t></is></c>"
              "<c r=\"G1\"><v>-2E-3</v></c></row>"
              "<row r=\"2\"></row>"
              "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c>"
              "<c r=\"C3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">y&lt;&amp;&gt;\"</t></is></c>"
              "<c r=\"D3\" t=\"b\"><v>0</v></c><c r=\"E3\" t=\"b\"><v>1</v></c>"
              "<c r=\"F3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">2024-01-01</t></is></c>"
              "<c r=\"G3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">two\nlines</t></is></c></row>");
    // The sheet's r:id has to match a relationship in the rels part, which is how a reader finds
    // the worksheet. The sheet takes rId1, and the next check expects a further relationship after
    // it.
    EXPECT_NE(parts.at("xl/workbook.xml").find("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"), std::string::npos);
    EXPECT_NE(parts.at("xl/_rels/workbook.xml.rels").find("Id=\"rId2\""), std::string::npos);

    // The table writers' rule: numbers by pattern on trimmed text, texts cut.
    DocSheetIO::WorkbookOptions tables;
    // By pattern, the text decides and not the cell's kind: " 12 " is a string cell but is written
    // as the number 12, and the boolean cell TRUE goes out as text.
    tables.numbers = DocSheetIO::WorkbookOptions::Numbers::byPattern;
    // The limit counts UTF-16 units. In "ab😀cd" the letters take 2 and the emoji 2, so the cut
    // falls right behind the emoji. The 16 digits are not taken as a number here and are cut to
    // "1234" like other text.
    tables.maxTextUnits = 4;
    const auto cut = entries({sheet("T", {{{" 12 ", Kind::string},
                                           {"1234567890123456", Kind::string},
                                           {"TRUE", Kind::boolean},
                                           {"ab😀cd", Kind::string}}})},
                             tables);
    EXPECT_EQ(between(cut.at("xl/worksheets/sheet1.xml"), "<sheetData>", "</sheetData>"),
              "<row r=\"1\"><c r=\"A1\"><v>12</v></c>"
              "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">1234</t></is></c>"
              "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">TRUE</t></is></c>"
              "<c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">ab😀</t></is></c></row>");
    // No sheets still make a workbook.
    EXPECT_NE(entries({}, tables).at("xl/workbook.xml").find("name=\"Sheet1\""), std::string::npos);
}

TEST(DocSheetIOWrite, RefusesTablesPastTheLimitsBeforeWriting) {
    KestTest::TempFolder temp;
    DocSheet tall = sheet("tall", {});
    // One row more than a sheet can hold. The rows stay empty, so the row count alone has to
    // trigger the refusal.
    tall.rows.resize(1'048'577);
    // One column more than a sheet can hold, in a single row, so the width is tested apart from
    // the height.
    DocSheet wide = sheet("wide", {DocCellRow(16'385, DocCell{"1", Kind::number})});
    for (const DocSheet& over : {tall, wide}) {
        const auto xlsx = temp / (over.name + ".xlsx");
        const auto ods = temp / (over.name + ".ods");
        EXPECT_EQ(KestTest::errorMessage([&] { DocSheetIO::writeXLSX({over}, xlsx); }),
                  "시트 한도(1,048,576행 × 16,384열)를 넘는 표예요.");
        EXPECT_EQ(KestTest::errorMessage([&] { DocSheetIO::writeODS({over}, ods); }),
                  "시트 한도(1,048,576행 × 16,384열)를 넘는 표예요.");
        // The size must be checked before the target is opened: a refused table may not leave an
        // empty or half-written file behind.
        EXPECT_FALSE(std::filesystem::exists(xlsx));
        EXPECT_FALSE(std::filesystem::exists(ods));
    }
    // Cutting instead keeps the first rows and columns.
    DocSheetIO::WorkbookOptions cut;
    // With this option the same wide table is written instead of refused. XFD is column 24 × 676 +
    // 6 × 26 + 4 = 16,384, the last one allowed, so XFD1 must be there and XFE1 must not.
    cut.cutOverLimits = true;
    const std::string xml = entries({wide}, cut).at("xl/worksheets/sheet1.xml");
    EXPECT_NE(xml.find("r=\"XFD1\""), std::string::npos);
    EXPECT_EQ(xml.find("r=\"XFE1\""), std::string::npos);
    // The whole folder is checked as well, which also catches a leftover under some other name
    // than the two targets.
    EXPECT_TRUE(KestTest::fileNames(temp.path()).empty());
}

TEST(DocSheetIOWrite, WritesSpreadsheetTablesCompactly) {
    KestTest::TempFolder temp;
    const auto file = temp / "out.ods";
    // The rows differ in length on purpose: one, three and two cells. The widest sets the column
    // count, and the shorter ones have to be filled up with blank cells.
    DocSheetIO::writeODS({sheet("Mixed", {{{"a", Kind::string}},
                                          {{"1.5", Kind::number}, {"", Kind::string}, {"FALSE", Kind::boolean}},
                                          {{"  lead  two  ", Kind::string}, {"x\ny\tz", Kind::string}}}),
                          sheet("Empty", {})},
                         file);
    const DocZipReader package(file);
    ASSERT_FALSE(package.names().empty());
    // OpenDocument packages start with the mimetype entry so that programs can tell the type from
    // the first bytes. The order of the entries matters here, not just their presence.
    EXPECT_EQ(package.names().front(), "mimetype");
    EXPECT_EQ(package.data("mimetype").value_or(""), "application/vnd.oasis.opendocument.spreadsheet");
    const std::string content = member(file, "content.xml");
    // Two trailing blanks are folded into one repeated cell, while a single blank stands without a
    // repeat count. OpenDocument collapses runs of spaces, so only the first space after a word is
    // written as such and the rest become text:s; a leading run has no word before it and goes
    // into text:s whole. A line break starts a new paragraph and a tab becomes its own element.
    EXPECT_EQ(between(content, "<table:table table:name=\"Mixed\">", "</table:table>"),
              "<table:table-column table:number-columns-repeated=\"3\"/>"
              "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
              "<table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>"
              "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1.5</text:p>"
              "</table:table-cell><table:table-cell/><table:table-cell office:value-type=\"boolean\" "
              "office:boolean-value=\"false\"><text:p>FALSE</text:p></table:table-cell></table:table-row>"
              "<table:table-row><table:table-cell office:value-type=\"string\"><text:p><text:s text:c=\"2\"/>lead "
              "<text:s/>two <text:s/></text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
              "<text:p>x</text:p><text:p>y<text:tab/>z</text:p></table:table-cell><table:table-cell/>"
              "</table:table-row>");
    // A sheet without rows still gets one column, one row and one blank cell.
    EXPECT_NE(content.find("<table:table table:name=\"Empty\"><table:table-column "
                           "table:number-columns-repeated=\"1\"/><table:table-row><table:table-cell/>"
                           "</table:table-row></table:table>"),
              std::string::npos);

    // What is written reads back as it was.
    const auto back = DocSheetIO::read(file, "ods");
    // The check stops the test here if the count is wrong, since the lines below index into the
    // result. The blanks that filled up the first row do not come back, but the empty cell between
    // 1.5 and FALSE does.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(texts(back[0]), (Rows{{"a"}, {"1.5", "", "FALSE"}, {"  lead  two  ", "x\ny\tz"}}));
    // The comparison above sees only strings, where a boolean and the text "FALSE" look alike, so
    // the kind is checked on its own.
    EXPECT_EQ(back[0].rows[1][2].kind, Kind::boolean);
}

TEST(DocSheetIOWrite, WorkbooksOpenInTheOtherProgramsAndComeBackTheSame) {
    KEST_REQUIRE_PYTHON(python, "openpyxl");
    KestTest::TempFolder temp;
    // Each field tests one risk: doubled quotes, a line break inside quotes, a row of empty
    // fields, a date, and 007, which has to stay text because a number would lose its zeros.
    const std::string csv = "name,amount,paid,when,note\r\nKim,12.50,TRUE,2024-01-01,\"says \"\"hi\"\"\"\r\n"
                            "Lee,-3,FALSE,,\"two\nlines\"\r\n,,,,\r\n한글,007,x,y,z\r\n";
    const auto sheets = std::vector<DocSheet>{
        DocSheet::fromStrings("data", DocCSV::parse(csv), true),
        DocSheet::fromStrings("data", {{"second"}}, true),
    };
    DocSheetIO::writeXLSX(sheets, temp / "data.xlsx");
    DocSheetIO::writeODS(sheets, temp / "data.ods");

    // Prints each sheet's title and cell values as JSON, so types show: 12.5 and true stand
    // without quotes, while "007" and the date keep theirs. The second sheet asked for the same
    // name and must appear as "data (2)".
    const std::string script = "import openpyxl,json,sys\nwb=openpyxl.load_workbook(sys.argv[1])\n"
                               "print(json.dumps([[ws.title,[[c.value for c in r] for r in ws.iter_rows()]] "
                               "for ws in wb.worksheets],ensure_ascii=False))\n";
    const auto read =
        KestTest::runShell(python + " -c " + KestTest::quoted(script) + " " + KestTest::quoted(temp / "data.xlsx"));
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.out, "[[\"data\", [[\"name\", \"amount\", \"paid\", \"when\", \"note\"], "
                        "[\"Kim\", 12.5, true, \"2024-01-01\", \"says \\\"hi\\\"\"], "
                        "[\"Lee\", -3, false, null, \"two\\nlines\"], [null, null, null, null, null], "
                        "[\"한글\", \"007\", \"x\", \"y\", \"z\"]]], [\"data (2)\", [[\"second\"]]]]\n");

    // Our own reader gives the same rows back from both, numbers in their shortest text.
    for (const std::string name : {"data.xlsx", "data.ods"}) {
        const auto back = DocSheetIO::read(temp / name, name.ends_with("ods") ? "ods" : "xlsx");
        ASSERT_EQ(back.size(), 2u);
        // The source is brought into the form the readers return before comparing: trimmed, and
        // with 12.50 as 12.5, because the reader formats the number anew.
        DocSheet expected = sheets[0];
        expected.trim();
        expected.rows[1][1].text = "12.5";
        EXPECT_EQ(texts(back[0]), texts(expected)) << name;
    }

    // The skip stands this late so that the checks with openpyxl and our own reader have already
    // run; only the rest needs LibreOffice.
    if (!KestTest::findProgram("soffice")) GTEST_SKIP() << "needs the program soffice";
    // A profile inside the temp folder keeps the run apart from the user's own settings and from
    // an office that is already open. The command ends in a space because the loop appends the
    // file name.
    const std::string soffice = "cd " + KestTest::quoted(temp.path()) + " && soffice -env:UserInstallation=file://" +
                                (temp / "profile").string() + " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir lo ";
    for (const std::string name : {"data.xlsx", "data.ods"}) {
        ASSERT_EQ(KestTest::runShell(soffice + name + " >/dev/null 2>&1").status, 0) << name;
        // Both files convert to the same lo/data.csv, so each result has to be read before the
        // next conversion replaces it.
        const auto peer = DocCSV::parse(KestTest::readText(temp / "lo" / "data.csv"), ',');
        EXPECT_EQ(peer, (Rows{{"name", "amount", "paid", "when", "note"},
                              {"Kim", "12.5", "TRUE", "2024-01-01", "says \"hi\""},
                              {"Lee", "-3", "FALSE", "", "two\nlines"},
                              {"", "", "", "", ""},
                              {"한글", "007", "x", "y", "z"}}))
            << name;
    }
}
