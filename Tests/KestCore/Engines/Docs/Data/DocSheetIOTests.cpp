// test-label: sheets
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"

#include "DataPeers.hpp"
#include "KestCore/Formats/Sheets/DocCSV.hpp"
#include "SheetFixtures.hpp"
#include "Support/ErrorMessage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::texts;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Kind = DocCell::Kind;

// Gives the message of a failed read. The sheets are thrown away, so this suits only files that
// are meant to be refused.
std::string readFailure(const std::filesystem::path& file, const FormatID& format) {
    return KestTest::errorMessage([&] { DocSheetIO::read(file, format); });
}

// Cell kinds as a flat list, so that a whole row can be compared at once and printed on a
// mismatch.
std::vector<Kind> kinds(const DocCellRow& row) {
    std::vector<Kind> out;
    for (const DocCell& cell : row) out.push_back(cell.kind);
    return out;
}

// The rows another program's CSV export holds.
Rows csvRows(const std::filesystem::path& file) { return DocCSV::parse(KestTest::readText(file), ','); }

} // namespace

TEST(DocSheetIO, ReadsWorksheetCellsByTheirTypes) {
    KestTest::TempFolder temp;
    // Cells point here by position, counted from zero. Entry 1 joins its two runs to "rich " with
    // the preserved blank at the end and leaves out the phonetic text in rPh. Entry 2 is empty.
    const std::string shared = "<si><t>zero</t></si>"
                               "<si><r><t>ri</t></r><r><rPr/><t xml:space=\"preserve\">ch </t></r>"
                               "<rPh><t>ignored</t></rPh></si>"
                               "<si><t/></si>";
    // A cell's s attribute is a position in cellXfs, not a format number. Styles 1, 2, 5 and 6
    // count as dates. Style 3 does not, because its d and y stand inside quotes and the d of Red
    // inside brackets. Style 4, mm:ss, stays a number, and so does style 7, whose format id is no
    // number.
    const std::string styles =
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[Red]&quot;dy&quot;0.00\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"mm:ss\"/>"
        "<numFmt numFmtId=\"167\" formatCode=\"h:mm\"/>"
        "<numFmt numFmtId=\"168\" formatCode=\"d/m\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
        "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/><xf numFmtId=\"168\"/>"
        "<xf numFmtId=\"x\"/></cellXfs>";
    struct Case {
        std::string rows;
        Rows expected;
        // Checked only for as many rows as are listed, so an empty list leaves the kinds out.
        std::vector<std::vector<Kind>> kinds;
    };
    // The first case fills the gap at B1 with an empty string cell. In the second, index 5 is out
    // of range and x is no index, yet both cells keep their place as empty text. In the third, a
    // lower-case reference works, the absent row 2 becomes an empty row, a cell without a
    // reference follows B3 into column C, and row 1048577 is dropped as past the sheet's end.
    const std::vector<Case> cases = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>0</v></c></row>",
         {{"1", "", "zero"}},
         {{Kind::number, Kind::string, Kind::string}}},
        {"<row r=\"1\"><c t=\"s\"><v>1</v></c><c t=\"s\"><v>5</v></c><c t=\"s\"><v>x</v></c><c t=\"s\"><v>2</v></c>"
         "<c t=\"s\"><v>0</v></c></row>",
         {{"rich ", "", "", "", "zero"}},
         {}},
        {"<row r=\"1\"><c r=\"a1\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\" t=\"b\"><v>0</v></c>"
         "<c t=\"b\"><v>1</v></c></row><row r=\"1048577\"><c><v>9</v></c></row>",
         {{"1"}, {}, {"", "FALSE", "TRUE"}},
         {{Kind::number}, {}, {Kind::string, Kind::boolean, Kind::boolean}}},
        // Past XFD a cell has no column and goes to the end of the row.
        {"<row><c r=\"B1\" t=\"str\"><v>b</v></c><c r=\"XFE1\" t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c>"
         "<c r=\"A1\" t=\"e\"><v>#N/A</v></c></row>",
         {{"#N/A", "b", "inline"}},
         {}},
        // Rows without a number follow the rows so far; a repeated number replaces its row.
        {"<row><c><v>1</v></c></row><row><c><v>2</v></c></row><row r=\"1\"><c><v>3</v></c></row>", {{"3"}, {"2"}}, {}},
        {"<row><c s=\"1\"><v>45292</v></c><c s=\"2\"><v>45292.75</v></c><c s=\"1\"><v>0.5</v></c>"
         "<c s=\"3\"><v>45292</v></c><c s=\"4\"><v>0.5</v></c><c s=\"5\"><v>0.5</v></c><c s=\"6\"><v>45292</v></c>"
         "<c s=\"7\"><v>45292</v></c><c s=\"1\"><v>1e300</v></c><c s=\"1\" t=\"n\"><v></v></c></row>",
         {{"2024-01-01", "2024-01-01 18:00:00", "12:00:00", "45292", "0.5", "12:00:00", "2024-01-01", "45292",
           "1e+300"}},
         {{Kind::date, Kind::date, Kind::date, Kind::number, Kind::number, Kind::date, Kind::date, Kind::number,
           Kind::number}}},
        // Trailing empty cells and rows are trimmed.
        {"<row><c><v>1</v></c><c t=\"s\"><v>2</v></c></row><row><c t=\"s\"><v>2</v></c></row>", {{"1"}}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto file = KestTest::workbook(temp, "case" + std::to_string(i) + ".xlsx", cases[i].rows, shared, styles);
        const auto sheets = DocSheetIO::read(file, "xlsx");
        // Stops here on a wrong count, since the lines below index the first sheet.
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0].name, "One");
        EXPECT_EQ(texts(sheets[0]), cases[i].expected) << cases[i].rows;
        for (std::size_t r = 0; r < cases[i].kinds.size(); ++r)
            EXPECT_EQ(kinds(sheets[0].rows[r]), cases[i].kinds[r]) << cases[i].rows;
    }

    // In the 1904 system serial 0 is 1904-01-01, where the default system would put it in 1899.
    // Reading as xlsm also shows that this format takes the same route as xlsx.
    const auto in1904 = KestTest::workbook(temp, "1904.xlsx", "<row><c s=\"1\"><v>0</v></c></row>", "", styles,
                                           "<workbookPr date1904=\"true\"/>");
    EXPECT_EQ(texts(DocSheetIO::read(in1904, "xlsm")[0]), (Rows{{"1904-01-01"}}));
}

// Checks the conversion directly, without a workbook around it. No value means that the serial has
// no date between the years 1 and 9999, and the reader then keeps the cell as a number, as with
// 1e300 above.
TEST(DocSheetIO, RendersDateSerialsWithinTheCalendar) {
    struct Case {
        double serial;
        bool date1904;
        std::optional<std::string> text;
    };
    // The fraction is a share of 86,400 seconds: 0.75 gives 18:00:00, and 59.6 seconds round up to
    // a full minute. A serial of 0.5 has no whole day and gives only a time, while a plain 0 gives
    // the first day. 2958465.99998 lies 1.728 seconds before midnight and rounds to 23:59:58.
    // -693593 is the earliest day accepted, and one less has no text.
    const std::vector<Case> cases = {
        {45292, false, "2024-01-01"},
        {45292.75, false, "2024-01-01 18:00:00"},
        {0.5, false, "12:00:00"},
        {0, true, "1904-01-01"},
        {0, false, "1899-12-30"},
        {45292 + 59.6 / 86400, false, "2024-01-01 00:01:00"},
        {2958465.99998, false, "9999-12-31 23:59:58"},
        // Rounding to the second carries into the year 10000.
        {2958465.9999999, false, std::nullopt},
        {-693593, false, "0001-01-01"},
        {-693594, false, std::nullopt},
        {1e300, false, std::nullopt},
        {-1e300, true, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DocSheetIO::excelDate(c.serial, c.date1904), c.text) << c.serial;

    // Columns count from zero and the row digits are ignored. XFD is 24 × 676 + 6 × 26 + 4 =
    // 16,384, so its index is 16,383, the last one allowed.
    EXPECT_EQ(DocSheetIO::columnIndex("XFD7"), 16'383);
    // Lower case counts like upper case: aa is column 27, index 26.
    EXPECT_EQ(DocSheetIO::columnIndex("aa1"), 26);
    EXPECT_EQ(DocSheetIO::columnIndex("XFE1"), std::nullopt);
    EXPECT_EQ(DocSheetIO::columnIndex("12"), std::nullopt);
}

TEST(DocSheetIO, FindsSheetPartsAndRefusesWhatIsNoWorkbook) {
    KestTest::TempFolder temp;
    const std::string ns = KestTest::spreadsheetNS;
    // A sheet with one text cell, so the text read back tells which part a sheet was given.
    const auto sheetXML = [&](const std::string& value) {
        return "<worksheet xmlns=\"" + ns + "\"><sheetData><row><c t=\"str\"><v>" + value +
               "</v></c></row></sheetData></worksheet>";
    };
    // Without relationships, sheets take the numbered parts in natural order,
    // skipping as many as were read; a sheet left without a part is skipped.
    const auto fallback =
        KestTest::package(temp, "fallback.xlsx",
                          {{"xl/workbook.xml", "<workbook xmlns=\"" + ns +
                                                   "\"><sheets><sheet name=\"A\"/><sheet/><sheet name=\"C\"/>"
                                                   "</sheets></workbook>"},
                           {"xl/worksheets/sheet10.xml", sheetXML("ten")},
                           {"xl/worksheets/sheet2.xml", sheetXML("two")}});
    const auto sheets = DocSheetIO::read(fallback, "xlsx");
    ASSERT_EQ(sheets.size(), 2u);
    // Natural order puts sheet2.xml before sheet10.xml, where plain text order would turn them
    // round. So A gets "two", the nameless second sheet gets "ten" and the name Sheet2, and C
    // finds no part left.
    EXPECT_EQ(sheets[0].name, "A");
    EXPECT_EQ(texts(sheets[0]), (Rows{{"two"}}));
    EXPECT_EQ(sheets[1].name, "Sheet2");
    EXPECT_EQ(texts(sheets[1]), (Rows{{"ten"}}));

    struct Case {
        std::string name;
        std::filesystem::path file;
        std::string message;
    };
    // The files are written while this table is being built, so each needs its own name in the
    // shared folder. A workbook part holding only a blank gives the same message as one that is
    // absent, whereas an unclosed row or an undefined entity is reported as broken XML.
    const std::vector<Case> cases = {
        {"text renamed", temp.write("text.xlsx", "just some words\n"), ""},
        {"no workbook", KestTest::package(temp, "none.xlsx", {{"xl/other.xml", "<a/>"}}),
         "엑셀 통합 문서를 찾지 못했어요."},
        {"empty workbook", KestTest::package(temp, "empty.xlsx", {{"xl/workbook.xml", " "}}),
         "엑셀 통합 문서를 찾지 못했어요."},
        {"no sheets", KestTest::package(temp, "nosheet.xlsx", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}}),
         "시트를 찾지 못했어요."},
        {"broken sheet",
         KestTest::package(temp, "broken.xlsx",
                           {{"xl/workbook.xml", "<workbook><sheets><sheet/></sheets></workbook>"},
                            {"xl/worksheets/sheet1.xml", "<worksheet><row></worksheet>"}}),
         "XML 구조를 읽지 못했어요."},
        {"entity",
         KestTest::workbook(temp, "entity.xlsx", "<row><c t=\"s\"><v>0</v></c></row>", "<si><t>&undefined;</t></si>"),
         "XML 구조를 읽지 못했어요."},
        {"no content", KestTest::package(temp, "none.ods", {{"mimetype", "x"}}), "ODS 본문을 찾지 못했어요."},
        {"no tables", KestTest::spreadsheet(temp, "notable.ods", ""), "시트를 찾지 못했어요."},
    };
    for (const Case& c : cases) {
        // The format comes from the extension here, because the reader is told the format by its
        // caller.
        const FormatID format = c.file.extension() == ".ods" ? "ods" : "xlsx";
        const std::string message = readFailure(c.file, format);
        if (c.message.empty()) EXPECT_FALSE(message.empty()) << c.name;
        else EXPECT_EQ(message, c.message) << c.name;
    }
    // The same file was read as xlsx above, so only the format name can cause this refusal.
    EXPECT_EQ(readFailure(fallback, "xls"), "표로 읽을 수 없는 형식이에요.");
}

TEST(DocSheetIO, ReadsSpreadsheetTablesWithTheirRepeats) {
    KestTest::TempFolder temp;
    // Walks through the shapes a table can take. Rows inside table-header-rows are ordinary rows,
    // a covered cell keeps its text, and a row repeated 0 times disappears. The 1,048,000 empty
    // rows at the end must be trimmed, not built. The table nested in the last cell is not a sheet
    // of its own.
    const std::string tables =
        "<table:table table:name=\"First\">"
        "<table:table-column table:number-columns-repeated=\"3\"/>"
        "<table:table-header-rows><table:table-row><table:table-cell><text:p>head</text:p></table:table-cell>"
        "</table:table-row></table:table-header-rows>"
        // A long empty run shrinks to one cell; a short one stays.
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1,5</text:p>"
        "</table:table-cell><table:table-cell table:number-columns-repeated=\"1000\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:covered-table-cell office:value-type=\"string\"><text:p>c</text:p></table:covered-table-cell>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"2\" "
        "office:value-type=\"date\" office:date-value=\"2024-01-01T10:00:00\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"0\"><table:table-cell><text:p>gone</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M00S\"/>"
        "<table:table-cell><text:p>a<text:s text:c=\"3\"/>b<text:line-break/>c<text:tab/>"
        "<text:span>d<office:annotation><text:p>note</text:p></office:annotation></text:span><text:s/></text:p>"
        "<text:p>second</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
        "table:number-columns-repeated=\"1024\"/></table:table-row>"
        "</table:table>"
        "<table:table><table:table-row><table:table-cell><text:p>x</text:p>"
        "<table:table table:name=\"nested\"/></table:table-cell></table:table-row></table:table>";
    const auto file = KestTest::spreadsheet(temp, "book.ods", tables);
    const auto sheets = DocSheetIO::read(file, "ods");
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].name, "First");
    // Row by row: the value 1.5 wins over the shown text "1,5", 1,000 empty cells become one while
    // two stay two, and the T in a date turns into a blank. In the last row text:s gives three
    // blanks, breaks and paragraphs give line ends, and the annotation is left out.
    EXPECT_EQ(texts(sheets[0]), (Rows{{"head"},
                                      {"1.5", "", "TRUE", "", "", "c"},
                                      {"2024-01-01 10:00:00", "2024-01-01 10:00:00"},
                                      {"2024-01-01 10:00:00", "2024-01-01 10:00:00"},
                                      {"PT12H30M00S", "a   b\nc\td \nsecond"}}));
    EXPECT_EQ(kinds(sheets[0].rows[1]),
              (std::vector<Kind>{Kind::number, Kind::string, Kind::boolean, Kind::string, Kind::string, Kind::string}));
    EXPECT_EQ(sheets[0].rows[2][0].kind, Kind::date);
    // A time keeps its raw PT form as text, unlike the date above.
    EXPECT_EQ(sheets[0].rows[4][0].kind, Kind::string);
    // A table without a name is called after its place in the file.
    EXPECT_EQ(sheets[1].name, "Sheet2");
    EXPECT_EQ(texts(sheets[1]), (Rows{{"x"}}));
}

// Small files that unfold into huge tables have to be refused by counting ahead of the work, which
// is why each read is timed as well.
TEST(DocSheetIO, CountsEveryCellAgainstTheBudget) {
    KestTest::TempFolder temp;
    // One far cell per row: a few bytes a row ask for 16,384 cells each.
    std::string rows;
    for (int r = 1; r <= 4000; ++r) rows += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    // 4,000 rows of 16,384 cells make 65,536,000 cells, nearly all of them empty. Empty cells that
    // only fill a gap must count too.
    const auto wide = KestTest::workbook(temp, "wide.xlsx", rows);
    // A repeated row of repeated cells.
    const auto repeats = KestTest::spreadsheet(
        temp, "bomb.ods",
        "<table:table><table:table-row table:number-rows-repeated=\"10000\">"
        "<table:table-cell table:number-columns-repeated=\"16384\" office:value-type=\"float\" office:value=\"1\"/>"
        "</table:table-row></table:table>");
    // One long text copied by a cell's repeat, and by a row's.
    const std::string text(200'000, 'w');
    // Only 16,384 cells, but 16,384 × 200,000 characters are over three billion. The length of
    // copied text has to count, not just the number of cells.
    const auto longCell =
        KestTest::spreadsheet(temp, "long-cell.ods",
                              "<table:table><table:table-row><table:table-cell "
                              "table:number-columns-repeated=\"16384\"><text:p>" +
                                  text + "</text:p></table:table-cell></table:table-row></table:table>");
    // The same through the row: 10,000 copies of 200,000 characters make two billion, although the
    // table is one column wide.
    const auto longRow =
        KestTest::spreadsheet(temp, "long-row.ods",
                              "<table:table><table:table-row table:number-rows-repeated=\"10000\">"
                              "<table:table-cell><text:p>" +
                                  text + "</text:p></table:table-cell></table:table-row></table:table>");
    for (const auto& [file, format] : {std::pair{wide, FormatID("xlsx")}, std::pair{repeats, FormatID("ods")},
                                       std::pair{longCell, FormatID("ods")}, std::pair{longRow, FormatID("ods")}}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readFailure(file, format), "표가 너무 커요.") << file;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << file;
    }
    // Many separately repeated rows with cells run into the same budget.
    std::string many;
    // 700 groups of 10,000 rows would be seven million rows, each with eight cells. Unlike the
    // files above, this one is read without an error and cut short.
    for (int r = 0; r < 700; ++r)
        many +=
            "<table:table-row table:number-rows-repeated=\"10000\"><table:table-cell "
            "table:number-columns-repeated=\"8\" office:value-type=\"float\" office:value=\"1\"/></table:table-row>";
    const auto manyRows = KestTest::spreadsheet(temp, "many.ods", "<table:table>" + many + "</table:table>");
    const auto sheets = DocSheetIO::read(manyRows, "ods");
    // Reading stops once a table passes the row limit.
    EXPECT_EQ(sheets[0].rows.size(), 1'050'000u);
}

TEST(DocSheetIO, ReadsDelimitedFilesAsOneSheet) {
    KestTest::TempFolder temp;
    // The literal is split after the mark because the a that follows would otherwise be read as
    // part of the hex escape. The semicolon has to be recognised as the separator, although the
    // format is named csv.
    const auto csv = temp.write("data.csv", "\xEF\xBB\xBF"
                                            "a;b\r\n1;TRUE\r\n");
    const auto sheets = DocSheetIO::read(csv, "csv");
    ASSERT_EQ(sheets.size(), 1u);
    // The file has no sheet name inside, so the name comes from the file without its extension.
    EXPECT_EQ(sheets[0].name, "data");
    EXPECT_EQ(texts(sheets[0]), (Rows{{"a", "b"}, {"1", "TRUE"}}));
    EXPECT_EQ(kinds(sheets[0].rows[1]), (std::vector<Kind>{Kind::number, Kind::boolean}));
    const auto tsv = temp.write("list.tsv", "a,b\tc\n\n");
    // The comma stays in the cell, as only the tab separates here. The blank line is kept as a row
    // with one empty cell, where a worksheet would have its trailing empty rows trimmed.
    EXPECT_EQ(texts(DocSheetIO::read(tsv, "tsv")[0]), (Rows{{"a,b", "c"}, {""}}));
    EXPECT_EQ(readFailure(temp.write("open.csv", "\"never closed"), "csv"), "닫히지 않은 따옴표가 있어요.");
}

TEST(DocSheetIO, ReadsWorkbooksTheLibrariesWrite) {
    KEST_REQUIRE_PYTHON(python, "openpyxl xlsxwriter");
    KestTest::TempFolder temp;
    // The two libraries store cells differently: with constant_memory xlsxwriter writes strings
    // into the sheet itself, while openpyxl uses the shared table. The cell at F5 leaves row 4
    // empty and five empty cells before it, and the None at the end of a row must be trimmed.
    const std::string script = R"(
import datetime, openpyxl, xlsxwriter, sys
folder = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Sales'
ws.append(['when', 'amount', 'paid', 'note'])
ws.append([datetime.date(2024, 1, 1), 12.5, True, 'first'])
ws.append([datetime.datetime(2024, 1, 1, 18, 0), -3, False, None])
ws['F5'] = 'far'
costs = wb.create_sheet('Costs')
costs.append(['rent', 1000])
wb.save(folder + '/py.xlsx')
book = xlsxwriter.Workbook(folder + '/xw.xlsx', {'constant_memory': True})
sheet = book.add_worksheet('Big')
for r in range(3):
    sheet.write_row(r, 0, ['row %d' % r, r * 1.5, r % 2 == 0])
sheet.write_datetime(3, 0, datetime.datetime(2023, 12, 31, 6, 30), book.add_format({'num_format': 'yyyy-mm-dd hh:mm'}))
book.close()
)";
    ASSERT_EQ(
        KestTest::runShell(python + " -c " + KestTest::quoted(script) + " " + KestTest::quoted(temp.path())).status, 0);
    const auto book = DocSheetIO::read(temp / "py.xlsx", "xlsx");
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].name, "Sales");
    // Python's date and datetime values arrive as styled serials, so these rows also test the date
    // styles that the library writes. A midnight date has no time behind it.
    EXPECT_EQ(texts(book[0]), (Rows{{"when", "amount", "paid", "note"},
                                    {"2024-01-01", "12.5", "TRUE", "first"},
                                    {"2024-01-01 18:00:00", "-3", "FALSE"},
                                    {},
                                    {"", "", "", "", "", "far"}}));
    EXPECT_EQ(book[0].rows[1][0].kind, Kind::date);
    EXPECT_EQ(book[1].name, "Costs");
    EXPECT_EQ(texts(book[1]), (Rows{{"rent", "1000"}}));

    const auto big = DocSheetIO::read(temp / "xw.xlsx", "xlsx");
    ASSERT_EQ(big.size(), 1u);
    // Whole results such as 2 × 1.5 = 3.0 come out without a fraction.
    EXPECT_EQ(
        texts(big[0]),
        (Rows{{"row 0", "0", "TRUE"}, {"row 1", "1.5", "FALSE"}, {"row 2", "3", "TRUE"}, {"2023-12-31 06:30:00"}}));
}

TEST(DocSheetIO, ReadsTheRowsTheSpreadsheetProgramsExport) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("ssconvert");
    KestTest::TempFolder temp;
    // Holds a leap day, a quoted comma, a row of separators only and a gap in the middle of a row,
    // which the other programs turn into their own workbooks.
    temp.write("dates.csv", "day,count,label\n2024-01-01,3,alpha\n2024-02-29,4.25,\"be, ta\"\n,,\nend,,x\n");
    // Ends right before the target format, so that each call below adds the format and the file.
    // The two calls share one profile in the temporary folder.
    const std::string soffice = "cd " + KestTest::quoted(temp.path()) + " && soffice -env:UserInstallation=file://" +
                                (temp / "profile").string() + " --headless --convert-to ";
    ASSERT_EQ(KestTest::runShell(soffice + "xlsx dates.csv >/dev/null 2>&1").status, 0);
    ASSERT_EQ(KestTest::runShell(soffice + "ods dates.csv >/dev/null 2>&1").status, 0);
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(temp.path()) +
                                 " && ssconvert dates.csv gnumeric.ods >/dev/null 2>&1")
                  .status,
              0);
    // The row of bare commas becomes a row without cells, and only the gap in the last row stays,
    // because a cell follows it.
    const Rows expected = {{"day", "count", "label"},
                           {"2024-01-01", "3", "alpha"},
                           {"2024-02-29", "4.25", "be, ta"},
                           {},
                           {"end", "", "x"}};
    for (const std::string name : {"dates.xlsx", "dates.ods", "gnumeric.ods"}) {
        const auto sheets = DocSheetIO::read(temp / name, name.ends_with("xlsx") ? "xlsx" : "ods");
        ASSERT_FALSE(sheets.empty()) << name;
        // A value such as "2024-01-01 00:00:00" has a blank at index 10 and is cut to its first
        // ten characters, so that dates with and without a time compare equal.
        Rows rows = texts(sheets[0]);
        // Dates as the formats keep them: a date-styled serial, or an ODS date value.
        for (auto& row : rows)
            if (!row.empty() && row[0].size() > 10 && row[0][10] == ' ') row[0] = row[0].substr(0, 10);
        EXPECT_EQ(rows, expected) << name;
        // The other programs' own CSV export has the same rows.
        const std::string out = "ss-" + name + ".csv";
        ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(temp.path()) + " && ssconvert " + name + " " + out +
                                     " >/dev/null 2>&1")
                      .status,
                  0);
        // The export may pad rows with empty cells and end in empty rows. Both are removed first,
        // to match how the reader trims its sheets.
        Rows peer = csvRows(temp / out);
        for (auto& row : peer)
            while (!row.empty() && row.back().empty()) row.pop_back();
        while (!peer.empty() && peer.back().empty()) peer.pop_back();
        // A date exported with slashes depends on that program's own date format, so it is
        // replaced by the value read above from the same row. The pointer difference gives the
        // row's index. For such rows this comparison covers the other cells only, as the dates
        // were already compared with the expected rows.
        for (auto& row : peer)
            if (!row.empty() && row[0].find('/') != std::string::npos) row[0] = rows[&row - &peer[0]][0];
        EXPECT_EQ(peer, expected) << name;
    }
}
