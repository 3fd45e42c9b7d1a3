// test-label: sheets
#include "KestCore/Engines/Docs/Data/DocSheetEngine.hpp"

#include "DataPeers.hpp"
#include "KestCore/Engines/Docs/Core/DocIO.hpp"
#include "KestCore/Engines/Docs/Data/DocSheetIO.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "SheetFixtures.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/ProgramRun.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace KestCore;
using KestTest::texts;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The CSV and TSV files written here start with these three UTF-8 mark bytes. The constant stays
// apart from the text after it, because a hex escape would swallow a following letter such as the
// a of "a,b".
const std::string bom = "\xEF\xBB\xBF";

// Builds the request for a single edge. The work folder sits beside the output, so a failed
// conversion may leave an entry named "work" there.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& from, const std::string& to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = from;
    r.edge.to = to;
    r.edge.cost = 12;
    r.original = from;
    r.work = output.parent_path() / "work";
    return r;
}

// Runs the engine with a token that is not cancelled. Progress values go to heard in the order
// they arrive, and a null heard drops them.
std::vector<fs::path> convert(const ConvertRequest& r, std::vector<double>* heard = nullptr) {
    CancelToken cancel;
    return DocSheetEngine().convert(
        r,
        [&](double v) {
            if (heard) heard->push_back(v);
        },
        cancel);
}

// Each table tests something else: a header with a number, a comma that needs quoting beside a
// boolean word, and a single cell. The heading and the paragraph between the tables must not turn
// up in any sheet.
const std::string threeTables = "<html><body><h1>Report</h1>"
                                "<table><tr><th>name</th><th>n</th></tr><tr><td>Kim</td><td>12</td></tr></table>"
                                "<p>between</p><table><tr><td>a, b</td><td>TRUE</td></tr></table>"
                                "<table><tr><td>only</td></tr></table></body></html>";

// Sales and Costs, written by the spreadsheet library.
fs::path salesAndCosts(const std::string& python, const KestTest::TempFolder& temp) {
    const std::string script = "import openpyxl,sys\nwb=openpyxl.Workbook()\nws=wb.active\nws.title='Sales'\n"
                               "ws.append(['month','sold'])\nws.append(['Jan',3])\nc=wb.create_sheet('Costs')\n"
                               "c.append(['rent',1000])\nwb.save(sys.argv[1])\n";
    const fs::path file = temp / "book.xlsx";
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that returns a path. After a failure the path still comes back, and the caller
    // fails on the file.
    EXPECT_EQ(KestTest::runShell(python + " -c " + KestTest::quoted(script) + " " + KestTest::quoted(file)).status, 0);
    return file;
}

} // namespace

TEST(DocSheetEngine, OffersItsEdgesAndPicksSheets) {
    const auto edges = DocSheetEngine().edges();
    std::vector<std::string> listed;
    for (const auto& edge : edges)
        listed.push_back(edge.from.raw + ">" + edge.to.raw + " " + std::to_string(edge.cost));
    // The count and the entries checked by position pin the order of the edges as well as their
    // costs, so adding or moving an edge means updating these lines.
    EXPECT_EQ(listed.size(), 29u);
    EXPECT_EQ(listed.front(), "xlsx>ods 12");
    EXPECT_EQ(listed[3], "xlsm>xlsx 12");
    EXPECT_EQ(listed.back(), "mhtml>ods 14");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "csv>csv 12"), 0);

    // The third sheet is named "2" on purpose, so that a selector can match one sheet by name and
    // another by number.
    const std::vector<DocSheet> sheets = {{"Sales", {}}, {"Costs", {}}, {"2", {}}, {"Notes", {}}};
    struct Case {
        std::optional<std::string> selector;
        std::string picked; // empty: fails
    };
    // A missing or empty selector takes the first sheet. "2" gives the third sheet, because a name
    // wins over the number that would mean Costs. "4" matches no name and counts from one to
    // Notes. "costs" fails because names are case-sensitive, and "5" is past the end.
    const std::vector<Case> cases = {
        {std::nullopt, "Sales"}, {"", "Sales"}, {"Costs", "Costs"}, {"2", "2"},
        {"4", "Notes"},          {"costs", ""}, {"5", ""},          {"Profit", ""},
    };
    for (const Case& c : cases) {
        std::string picked;
        const std::string failure =
            KestTest::errorMessage([&] { picked = DocSheetEngine::pick(sheets, c.selector).name; });
        if (c.picked.empty()) {
            // Every failing case must carry a selector, because it is dereferenced for the
            // expected message.
            EXPECT_EQ(failure, "'" + *c.selector + "' 시트를 찾지 못했어요.");
        } else {
            EXPECT_EQ(picked, c.picked) << c.selector.value_or("(none)");
        }
    }
}

TEST(DocSheetEngine, DocumentTablesBecomeSheetsAndExtraFiles) {
    KestTest::TempFolder temp;
    const fs::path html = temp.write("report.html", threeTables);
    std::vector<double> heard;
    const auto csvs = convert(request(html, temp / "out" / "report.csv", "html", "csv"), &heard);
    // The first table keeps the requested name and later ones get _p2 and _p3 before the
    // extension, in table order.
    ASSERT_EQ(csvs, (std::vector<fs::path>{temp / "out" / "report.csv", temp / "out" / "report_p2.csv",
                                           temp / "out" / "report_p3.csv"}));
    EXPECT_EQ(KestTest::readText(csvs[0]), bom + "name,n\r\nKim,12\r\n");
    EXPECT_EQ(KestTest::readText(csvs[1]), bom + "\"a, b\",TRUE\r\n");
    EXPECT_EQ(KestTest::readText(csvs[2]), bom + "only\r\n");
    // Progress comes twice for the whole conversion, not once per written file.
    EXPECT_EQ(heard, (std::vector<double>{0.6, 1}));

    // A workbook target takes all three tables into one file, with sheet names numbered from one.
    convert(request(html, temp / "out" / "report.xlsx", "html", "xlsx"));
    const auto book = DocSheetIO::read(temp / "out" / "report.xlsx", "xlsx");
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0].name, "표 1");
    EXPECT_EQ(book[2].name, "표 3");
    EXPECT_EQ(texts(book[1]), (Rows{{"a, b", "TRUE"}}));
    // HTML holds only text, so the boolean here and the number below show that cell text is given
    // a type on its way into the workbook.
    EXPECT_EQ(book[1].rows[0][1].kind, DocCell::Kind::boolean);
    EXPECT_EQ(book[0].rows[1][1].kind, DocCell::Kind::number);

    // A document without a table, and a target no table goes to.
    DocDocument plain;
    plain.blocks.push_back(DocParagraph{});
    // A real docx with text but no table, so the failure comes from the missing table and not from
    // an unreadable file.
    DocIO::write(DocIO::plain("no tables here"), temp / "plain.docx", "docx");
    EXPECT_EQ(
        KestTest::errorMessage([&] { convert(request(temp / "plain.docx", temp / "o2" / "x.xlsx", "docx", "xlsx")); }),
        "문서에서 표를 찾지 못했어요.");
    EXPECT_EQ(KestTest::errorMessage([&] { convert(request(html, temp / "o3" / "x.pdf", "html", "pdf")); }),
              "지원하지 않는 표 형식이에요.");
    // The failed conversion may leave nothing at all or just its work folder, but no workbook.
    EXPECT_TRUE(KestTest::fileNames(temp / "o2").empty() ||
                KestTest::fileNames(temp / "o2") == std::vector<std::string>{"work"});
}

TEST(DocSheetEngine, WorkbooksKeepEverySheetAndDelimitedTargetsTakeOne) {
    KestTest::TempFolder temp;
    // The comma inside a cell is plain data in TSV and has to be quoted in CSV, while the quotes
    // around q are TSV quoting and vanish on reading.
    const fs::path tsv = temp.write("list.tsv", "a\tb,c\n1\t\"q\"\n");
    const auto csv = convert(request(tsv, temp / "out" / "list.csv", "tsv", "csv"));
    EXPECT_EQ(KestTest::readText(csv.front()), bom + "a,\"b,c\"\r\n1,q\r\n");
    // Reads back the file just written, so its leading mark must not end up in the first cell. The
    // comma cell loses its quotes again, as a tab now separates.
    convert(request(csv.front(), temp / "out" / "list.tsv", "csv", "tsv"));
    EXPECT_EQ(KestTest::readText(temp / "out" / "list.tsv"), bom + "a\tb,c\r\n1\tq\r\n");
    // Delimited to delimited picks its one sheet like any other source.
    ConvertRequest named = request(tsv, temp / "named" / "list.csv", "tsv", "csv");
    // The document options are optional and have to exist before a sheet can be set on them.
    named.options.document = DocumentOptions{};
    // A delimited file's only sheet is named after the file without its extension, so "list" finds
    // it by name and "1" by number.
    for (const std::string selector : {"list", "1"}) {
        named.options.document->sheet = selector;
        EXPECT_EQ(convert(named), std::vector<fs::path>{named.output}) << selector;
    }
    named.options.document->sheet = "2";
    // The loop above left this file behind. Without removing it, the check below could not show
    // that the failed call wrote nothing.
    fs::remove(named.output);
    EXPECT_EQ(KestTest::errorMessage([&] { convert(named); }), "'2' 시트를 찾지 못했어요.");
    EXPECT_FALSE(fs::exists(named.output));

    const auto two =
        KestTest::spreadsheet(temp, "two.ods",
                              "<table:table table:name=\"Sales\"><table:table-row><table:table-cell "
                              "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>"
                              "<table:table table:name=\"Costs\"><table:table-row><table:table-cell>"
                              "<text:p>rent</text:p></table:table-cell></table:table-row></table:table>");
    // Going to xlsx and back to ods shows that both sheets, their order and their names survive
    // each direction.
    convert(request(two, temp / "out" / "two.xlsx", "ods", "xlsx"));
    convert(request(temp / "out" / "two.xlsx", temp / "back" / "two.ods", "xlsx", "ods"));
    const auto back = DocSheetIO::read(temp / "back" / "two.ods", "ods");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].name, "Costs");
    EXPECT_EQ(texts(back[1]), (Rows{{"rent"}}));

    // A CSV target takes one sheet from a workbook, unlike the HTML tables above, which spread
    // over several files. Costs is second, so a default choice would be noticed.
    ConvertRequest pick = request(two, temp / "out" / "two.csv", "ods", "csv");
    pick.options.document = DocumentOptions{};
    pick.options.document->sheet = "Costs";
    convert(pick);
    EXPECT_EQ(KestTest::readText(temp / "out" / "two.csv"), bom + "rent\r\n");

    // Cancelled while reading: nothing is written.
    CancelToken cancel;
    // The token is set before the call, so the result does not hang on timing.
    cancel.cancel();
    const fs::path late = temp / "late" / "two.xlsx";
    EXPECT_THROW(DocSheetEngine().convert(request(two, late, "ods", "xlsx"), {}, cancel), CancelledError);
    EXPECT_FALSE(fs::exists(late));
}

TEST(DocSheetEngine, ConvertsFromTheCommandLine) {
    KEST_REQUIRE_PYTHON(python, "openpyxl");
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path book = salesAndCosts(python, temp);
    // No sheet is named, so the first one, Sales, is taken. The output file gets its name from the
    // input.
    auto result = KestTest::runProgram({"convert", book.string(), "--to", "csv", "-o", (temp / "out").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(KestTest::readText(temp / "out" / "book.csv"), bom + "month,sold\r\nJan,3\r\n");

    // A preset naming a sheet picks it, by name or number.
    const fs::path data = home.path() / "data";
    // This path has to lie under the folder that XDG_DATA_HOME names below, or the program would
    // not find the presets.
    LibraryStore store(data / "Kestrand" / "library.json");
    store.update([](Library& library) {
        // Only the first entry spells out std::pair, and the braced ones take their type from it.
        // Id and name are equal, so the preset argument means the same either way.
        for (const auto& [id, sheet] :
             {std::pair{"sheet-costs", "Costs"}, {"sheet-two", "2"}, {"sheet-profit", "Profit"}}) {
            Preset preset;
            preset.id = id;
            preset.name = id;
            preset.target = FormatID("csv");
            preset.options.document = DocumentOptions{};
            preset.options.document->sheet = sheet;
            library.presets.push_back(preset);
        }
    });
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", data.string()}};
    // No sheet in this book is named "2", so that preset falls back to the number and gives Costs
    // too.
    for (const std::string preset : {"sheet-costs", "sheet-two"}) {
        const fs::path out = temp / preset;
        result = KestTest::runProgram({"convert", book.string(), "--preset", preset, "-o", out.string()}, {}, env);
        ASSERT_EQ(result.exit, 0) << preset << result.err;
        EXPECT_EQ(KestTest::readText(out / "book.csv"), bom + "rent,1000\r\n") << preset;
    }
    result = KestTest::runProgram({"convert", book.string(), "--preset", "sheet-profit", "-o", (temp / "p").string()},
                                  {}, env);
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("'Profit' 시트를 찾지 못했어요."), std::string::npos) << result.err;
    // The unknown sheet must leave no file in the output folder, not even a partial one.
    EXPECT_TRUE(KestTest::fileNames(temp / "p").empty());

    // A LibreOffice document with tables gives one sheet per table.
    if (!KestTest::findProgram("soffice")) GTEST_SKIP() << "needs the program soffice";
    temp.write("tables.html", threeTables);
    // The profile inside the temporary folder keeps the run apart from the user's own settings and
    // from an office program already open.
    ASSERT_EQ(KestTest::runShell("cd " + KestTest::quoted(temp.path()) + " && soffice -env:UserInstallation=file://" +
                                 (temp / "profile").string() +
                                 " --headless --convert-to 'docx:MS Word 2007 XML' tables.html >/dev/null 2>&1")
                  .status,
              0);
    result = KestTest::runProgram(
        {"convert", (temp / "tables.docx").string(), "--to", "xlsx", "-o", (temp / "docx").string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    const auto sheets = DocSheetIO::read(temp / "docx" / "tables.xlsx", "xlsx");
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "표 1");
    EXPECT_EQ(texts(sheets[0]), (Rows{{"name", "n"}, {"Kim", "12"}}));
}

// Runs the whole program once per bad file and expects a plain failure: exit code 1, the file's
// name in the error output, an empty output folder and a bounded time.
TEST(DocSheetEngine, RefusesBadInputsFileByFile) {
    KestTest::TempFolder temp;
    KestTest::IsolatedHome home;
    const fs::path in = temp / "in";
    struct Case {
        std::string name;
        std::string target;
        std::string message; // a part of the file's message
    };
    std::vector<Case> cases = {
        {"text.xlsx", "csv", ""},
        {"nosheets.xlsx", "csv", "시트를 찾지 못했어요."},
        {"wide.xlsx", "csv", "표가 너무 커요."},
        {"bomb.ods", "csv", "표가 너무 커요."},
        {"zipbomb.xlsx", "csv", ""},
        {"quote.csv", "xlsx", "닫히지 않은 따옴표가 있어요."},
        {"many.csv", "tsv", "행이 너무 많아요."},
        {"tall.csv", "xlsx", "시트 한도(1,048,576행 × 16,384열)를 넘는 표예요."},
        {"plain.docx", "xlsx", "문서에서 표를 찾지 못했어요."},
    };
    temp.write("in/text.xlsx", "this is only text\n");
    KestTest::package(temp, "in/nosheets.xlsx", {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}});
    std::string rows;
    // A single cell in column XFD makes its row 16,384 wide, so 4,000 short rows ask for
    // 65,536,000 cells.
    for (int r = 1; r <= 4000; ++r) rows += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    KestTest::workbook(temp, "in/wide.xlsx", rows);
    KestTest::spreadsheet(temp, "in/bomb.ods",
                          "<table:table><table:table-row table:number-rows-repeated=\"10000\"><table:table-cell "
                          "table:number-columns-repeated=\"16384\" office:value-type=\"float\" office:value=\"1\"/>"
                          "</table:table-row></table:table>");
    {
        // 600 MiB of blanks pack down to a small archive. The braces free the string before the
        // next large inputs are built.
        const std::string zeros(600u << 20, ' ');
        KestTest::package(temp, "in/zipbomb.xlsx",
                          {{"xl/workbook.xml", "<workbook><sheets><sheet/></sheets></workbook>"},
                           {"xl/worksheets/sheet1.xml", "<worksheet>" + zeros + "</worksheet>"}});
    }
    temp.write("in/quote.csv", "a,\"b\nc,d\n");
    // 5,000,001 line ends make as many empty rows. The target is TSV, so the sheet limit of the
    // next case plays no part and the row limit of reading has to answer.
    temp.write("in/many.csv", std::string(5'000'001, '\n'));
    std::string tall;
    tall.reserve(1'048'577 * 2);
    // 1,048,577 rows are one more than a sheet holds. CSV itself may be that long, so the refusal
    // belongs to the xlsx target.
    for (int i = 0; i < 1'048'577; ++i) tall += "1\n";
    temp.write("in/tall.csv", tall);
    DocIO::write(DocIO::plain("no tables here"), in / "plain.docx", "docx");

    for (const Case& c : cases) {
        // Each case has its own output folder, so a leftover can be traced to its input.
        const fs::path out = temp / ("out-" + c.name);
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            KestTest::runProgram({"convert", (in / c.name).string(), "--to", c.target, "-o", out.string()});
        EXPECT_EQ(result.exit, 1) << c.name << result.err;
        EXPECT_NE(result.err.find(c.name), std::string::npos) << c.name << result.err;
        // An empty message means the wording is left open, while the exit code and the file name
        // are still checked.
        if (!c.message.empty()) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << result.err;
        }
        EXPECT_TRUE(KestTest::fileNames(out).empty()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
    }
}
