// test-label: pdf-office
#include "KestCore/Engines/Visual/OOXMLWriter.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Archives/Deflate.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"
#include "Support/ZipLayout.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;
namespace fs = std::filesystem;
namespace Pdf = KestTest::Pdf;

namespace {

const std::string python = "/usr/bin/python3";
const fs::path fixtures = fs::path(KEST_FIXTURES) / "Docs" / "Office";

// The one-page price table, printed by the office suite once for the whole program.
const fs::path& priceTable() {
    // Both statics live until the program ends, so the printed PDF outlasts the test that first
    // asked for it. A set folder means printing was already tried: a failed run is not repeated,
    // and the path comes back whether or not the file exists. The caller has to check that.
    static std::unique_ptr<TempFolder> folder;
    static fs::path pdf;
    if (folder) return pdf;
    folder = std::make_unique<TempFolder>();
    // HOME and the profile folder both point into the temporary folder, so the run neither reads
    // nor changes the user's own office settings. The suite writes its result into the current
    // folder, hence the cd.
    runShell("cd " + quoted(folder->path()) + " && HOME=" + quoted(folder->path()) +
             " soffice -env:UserInstallation=file://" + (folder->path() / "profile").string() +
             " --headless --convert-to pdf " + quoted(fixtures / "price-table.fods") + " >/dev/null 2>&1");
    pdf = folder->path() / "price-table.pdf";
    return pdf;
}

// A macro and not a function, because ASSERT_TRUE returns only from the function it stands in;
// from a helper the test would carry on. The program checks come first, since priceTable() starts
// soffice.
#define KEST_REQUIRE_PRICE_TABLE()                                                                                     \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("soffice");                                                                               \
        KEST_REQUIRE_PDF_TOOLS();                                                                                      \
        ASSERT_TRUE(fs::exists(priceTable())) << "the office suite printed no price table";                           \
    } while (0)

// The cells as the PDF prints them: 1.50 keeps its last zero, lines end in CRLF, and the comma
// inside "Cherry, red" forces the quotes.
const std::string priceCSV = "Name,Qty,Price\r\nApple,3,1.50\r\nBanana,12,0.25\r\n\"Cherry, red\",7,10\r\n";

ConversionEdge edgeTo(const std::string& to) {
    for (const ConversionEdge& edge : PdfEngine::edgeList())
        if (edge.to.raw == to) return edge;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty edge lets the caller go on.
    ADD_FAILURE() << "no edge to " << to;
    return {};
}

// Runs the engine directly, without the program around it. Progress values are appended to
// reports, so a vector used twice must be cleared in between; with a null pointer they are
// dropped.
std::vector<fs::path> convert(const fs::path& input, const std::string& to, const fs::path& output,
                              const std::optional<PDFOptions>& pdf = std::nullopt,
                              std::vector<double>* reports = nullptr) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    request.edge = edgeTo(to);
    request.original = FormatID("pdf");
    request.options.pdf = pdf;
    // The work folder lies beside the output and carries its name, as in work-three.csv, so
    // conversions into one folder stay apart. The bad-input test tells these folders from results
    // by the prefix.
    request.work = output.parent_path() / ("work-" + output.filename().string());
    CancelToken cancel;
    return PdfEngine::shared()->convert(
        request, [&](double f) { if (reports) reports->push_back(f); }, cancel);
}

// Gives the message of a refused conversion, or "(none)" when it succeeded, so both outcomes can
// be compared as text. Only UserError is caught; another exception escapes and fails the test.
std::string failure(const fs::path& input, const std::string& to, const fs::path& output,
                    const std::optional<PDFOptions>& pdf = std::nullopt) {
    try {
        convert(input, to, output, pdf);
    } catch (const UserError& error) {
        return error.message();
    }
    return "(none)";
}

PDFOptions pages(const std::string& list) {
    PDFOptions o;
    o.pages = list;
    return o;
}

// The names keep the order of the archive, which the map loses by sorting. Tests that check
// positions use names, tests that check contents use parts.
struct Package {
    std::vector<std::string> names;
    std::map<std::string, std::string> parts;
};

Package unpacked(const fs::path& file) {
    Package p;
    const auto layout = KestTest::readZipLayout(KestTest::readText(file));
    // A layout error is recorded but does not stop the reading. If a part is missing afterwards,
    // parts.at() in the test throws.
    EXPECT_EQ(layout.error, "") << file;
    for (const auto& e : layout.entries) {
        p.names.push_back(e.name);
        // Zip method 8 is deflate without a zlib header, so the raw codec is needed. Entries with
        // another method are taken as stored bytes.
        p.parts[e.name] = e.method == 8 ? Deflate::decompress(Deflate::Codec::rawDeflate, e.payload, e.usize).bytes
                                        : e.payload;
    }
    return p;
}

// The repr shows the type of B2 in the active sheet: a number prints as 3, a text as '3'. Error
// output is merged in, so a Python traceback shows up in the failed comparison.
std::string openpyxl(const TempFolder& t, const fs::path& book) {
    const fs::path script = t.write("read.py", R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames, repr(wb.active['B2'].value))
)");
    return runShell(python + " " + quoted(script) + " " + quoted(book) + " 2>&1").out;
}

// Asks the same interpreter that openpyxl() runs, so the answer holds for that later call.
bool hasOpenpyxl() { return runShell(python + " -c 'import openpyxl' 2>/dev/null").status == 0; }

// The cells of `pdftotext -layout`: runs of two or more blanks part them.
std::string layoutAsCSV(const fs::path& pdf) {
    std::istringstream lines(runShell("pdftotext -layout " + quoted(pdf) + " -").out);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(lines, line)) {
        // Besides outer blanks this removes the form feed pdftotext puts after a page; left in, it
        // would count as a row of its own.
        line = std::regex_replace(line, std::regex("^\\s+|\\s+$|\f"), "");
        if (line.empty()) continue;
        std::vector<std::string> row;
        static const std::regex gap(" {2,}");
        // Index -1 yields the pieces between the gaps. A single blank is no gap, so "Cherry, red"
        // stays one cell.
        for (std::sregex_token_iterator it(line.begin(), line.end(), gap, -1), end; it != end; ++it)
            row.push_back(*it);
        rows.push_back(row);
    }
    // Quoting and line ends come from the engine's own writer, so comparing with this text tests
    // how cells are split. The literal priceCSV tests the writing.
    return PdfExtract::csv(rows);
}

// Reads a page's size in points from pdfinfo, which pads the page number to four places: four
// blanks before 1, three before 10. This fits pages 1 to 99. A missing line gives {0, 0}, which
// then fails the size check.
std::pair<double, double> pageSize(const std::string& info, int page) {
    const std::string label = "Page" + std::string(page < 10 ? "    " : "   ") + std::to_string(page) + " size:";
    double w = 0, h = 0;
    const std::size_t at = info.find(label);
    if (at == std::string::npos || std::sscanf(info.c_str() + at + label.size(), " %lf x %lf", &w, &h) != 2)
        return {0, 0};
    return {w, h};
}

} // namespace

TEST(PdfOffice, TablesAndSlidesStandInTheEdgeList) {
    struct Case {
        const char* to;
        int cost;
        bool onlyPDF;
    } cases[] = {{"csv", 22, true}, {"xlsx", 22, true}, {"pptx", 18, false}};
    for (const Case& c : cases) {
        const ConversionEdge edge = edgeTo(c.to);
        EXPECT_EQ(edge.cost, c.cost) << c.to;
        EXPECT_EQ(edge.originals.has_value(), c.onlyPDF) << c.to;
        EXPECT_EQ(edge.mode, EdgeMode::convert) << c.to;
    }
    // In their places: after Markdown, in the order csv, xlsx, pptx.
    std::vector<std::string> tail;
    for (const ConversionEdge& edge : PdfEngine::edgeList()) tail.push_back(edge.to.raw);
    // Only the last four edges are compared, so an edge added further up does not disturb this
    // check, while one added at the end does.
    tail.erase(tail.begin(), tail.end() - 4);
    EXPECT_EQ(tail, (std::vector<std::string>{"md", "csv", "xlsx", "pptx"}));
}

TEST(PdfOffice, ThePriceTableBecomesTheRowsPdftotextLaysOut) {
    KEST_REQUIRE_PRICE_TABLE();
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder t;
    std::vector<double> reports;
    const auto written = convert(priceTable(), "csv", t / "out" / "invoice.csv", std::nullopt, &reports);
    ASSERT_EQ(written, std::vector<fs::path>{t / "out" / "invoice.csv"});
    EXPECT_EQ(KestTest::readText(written[0]), priceCSV);
    EXPECT_EQ(KestTest::readText(written[0]), layoutAsCSV(priceTable()));
    // Progress opens at 0.02, moves by pages done over pages chosen, and closes with 1. With one
    // page the page step is already 1, so 1 comes twice.
    EXPECT_EQ(reports, (std::vector<double>{0.02, 1, 1}));

    // A turned page keeps its table: characters are read in the page's own space.
    const fs::path turned = Pdf::changed(t, "turned.pdf", priceTable(), "--rotate=+90");
    convert(turned, "csv", t / "out" / "turned.csv");
    EXPECT_EQ(KestTest::readText(t / "out" / "turned.csv"), priceCSV);
}

TEST(PdfOffice, SeveralTablesPartByAnEmptyLineOrBecomeSheets) {
    KEST_REQUIRE_PRICE_TABLE();
    TempFolder t;
    // A page without text first: it gives no table and no sheet.
    const fs::path blank = Pdf::page(t, "blank.pdf");
    const fs::path three = Pdf::joined(t, "three.pdf", {blank, priceTable(), priceTable()});
    convert(three, "csv", t / "out" / "three.csv");
    // The first table ends with its own CRLF, so the one added here makes the empty line. The
    // blank page adds no separator.
    EXPECT_EQ(KestTest::readText(t / "out" / "three.csv"), priceCSV + "\r\n" + priceCSV);

    convert(three, "xlsx", t / "out" / "three.xlsx");
    const Package book = unpacked(t / "out" / "three.xlsx");
    EXPECT_EQ(book.names.back(), "xl/worksheets/sheet2.xml");
    // Sheets are named after the page in the PDF, so they start at 2 here, while ids and part
    // names count the sheets from 1.
    EXPECT_NE(book.parts.at("xl/workbook.xml").find("<sheet name=\"2쪽\" sheetId=\"1\" r:id=\"rId1\"/>"
                                                    "<sheet name=\"3쪽\" sheetId=\"2\" r:id=\"rId2\"/>"),
              std::string::npos);

    std::vector<double> reports;
    convert(three, "xlsx", t / "out" / "second.xlsx", pages("2"), &reports);
    const std::string workbook = unpacked(t / "out" / "second.xlsx").parts.at("xl/workbook.xml");
    // Choosing page 2 alone still names the sheet after page 2, not after its place in the
    // selection.
    EXPECT_NE(workbook.find("<sheets><sheet name=\"2쪽\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"),
              std::string::npos);
    EXPECT_EQ(reports, (std::vector<double>{0.02, 1, 1}));
    reports.clear();
    convert(three, "csv", t / "out" / "both.csv", pages("3,1"), &reports);
    EXPECT_EQ(KestTest::readText(t / "out" / "both.csv"), priceCSV);
    // Steps count chosen pages, not tables: the blank page 1 takes its half although it adds
    // nothing to the CSV.
    EXPECT_EQ(reports, (std::vector<double>{0.02, 0.5, 1, 1}));
}

TEST(PdfOffice, ThePdfTablesPresetMakesAWorkbookPeersRead) {
    KEST_REQUIRE_PRICE_TABLE();
    KEST_REQUIRE_PROGRAM("unzip");
    KEST_REQUIRE_PROGRAM("xmllint");
    if (!hasOpenpyxl()) GTEST_SKIP() << "needs python3-openpyxl";
    TempFolder t;
    const fs::path invoice = t / "invoice.pdf";
    // The result is named after the input, so the copy's name decides that invoice.xlsx is
    // written.
    fs::copy_file(priceTable(), invoice);
    const auto run = KestTest::runProgram({"convert", invoice.string(), "--preset", "pdf-tables", "-o",
                                           (t / "out").string()},
                                          t.path(), {{"HOME", t.path().string()}});
    ASSERT_EQ(run.exit, 0) << run.err;
    const fs::path book = t / "out" / "invoice.xlsx";
    EXPECT_EQ(openpyxl(t, book), "['1쪽'] 3\n");

    const std::string listing = runShell("unzip -Z1 " + quoted(book)).out;
    // unzip -Z1 lists names in archive order, so this fixes both the set of parts and their order.
    EXPECT_EQ(listing, "[Content_Types].xml\n_rels/.rels\nxl/workbook.xml\nxl/_rels/workbook.xml.rels\nxl/styles.xml\n"
                       "xl/worksheets/sheet1.xml\n");
    const auto tested = runShell("unzip -t " + quoted(book) + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.out;
    for (const auto& [name, text] : unpacked(book).parts) {
        // Without a schema, xmllint checks only that the part is well-formed XML.
        const auto lint = runShell("xmllint --noout " + quoted(t.write("part.xml", text)) + " 2>&1");
        EXPECT_EQ(lint.status, 0) << name << ": " << lint.out;
    }
    const auto office = runShell("cd " + quoted(t / "out") + " && HOME=" + quoted(t.path()) +
                                 " soffice -env:UserInstallation=file://" + (t / "profile").string() +
                                 " --headless --convert-to csv invoice.xlsx >/dev/null 2>&1");
    ASSERT_EQ(office.status, 0);
    // The office suite shows the numbers as numbers: 1.50 is 1.5 now.
    EXPECT_EQ(KestTest::readText(t / "out" / "invoice.csv"),
              "Name,Qty,Price\nApple,3,1.5\nBanana,12,0.25\n\"Cherry, red\",7,10\n");
}

TEST(PdfOffice, APageWithoutTextHasNoTable) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    ASSERT_EQ(runShell("convert -size 300x200 plasma:fractal -seed 3 " + quoted(t / "scan.png")).status, 0);
    const fs::path scan = Pdf::scanned(t, "scan.pdf", t / "scan.png", 300, 200);
    // The engine run writes below "engine" and the program below "out". Sharing one folder would
    // leave the engine's work folder in the listing that must be empty.
    EXPECT_EQ(failure(scan, "xlsx", t / "engine" / "scan.xlsx"), PdfEngine::noTableText);
    EXPECT_FALSE(fs::exists(t / "engine" / "scan.xlsx"));
    const auto run = KestTest::runProgram({"convert", scan.string(), "--to", "csv", "-o", (t / "out").string()},
                                          t.path(), {{"HOME", t.path().string()}});
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find(PdfEngine::noTableText), std::string::npos) << run.err;
    EXPECT_EQ(KestTest::fileNames(t / "out"), std::vector<std::string>{});
}

TEST(PdfOffice, PagesBecomeSlidesOfTheFirstPagesSize) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("identify");
    TempFolder t;
    const fs::path portrait = Pdf::page(t, "portrait.pdf", "portrait");
    const fs::path landscape = Pdf::page(t, "landscape.pdf", "landscape", 792, 612);
    // The landscape page comes first on purpose: it sets the slide size, and the portrait pages
    // must follow it.
    const fs::path deck = Pdf::joined(t, "deck.pdf", {landscape, portrait, portrait});
    std::vector<double> reports;
    const auto written = convert(deck, "pptx", t / "out" / "deck.pptx", std::nullopt, &reports);
    ASSERT_EQ(written, std::vector<fs::path>{t / "out" / "deck.pptx"});
    // The three pages share the first 0.9, so each adds 0.3; the closing 1 follows.
    EXPECT_EQ(reports, (std::vector<double>{0.02, 0.3, 0.6, 0.9, 1}));
    const Package p = unpacked(written[0]);
    // Nine parts belong to the deck and three to each slide, 18 in all. Index 9 is thus the first
    // picture and 17 the last slide's relationships.
    ASSERT_EQ(p.names.size(), 9u + 3 * 3);
    EXPECT_EQ(p.names[9], "ppt/media/image1.jpeg");
    EXPECT_EQ(p.names[17], "ppt/slides/_rels/slide3.xml.rels");
    // Slide sizes are in EMU, 12700 to a point: 792 points give 10058400 and 612 give 7772400.
    EXPECT_NE(p.parts.at("ppt/presentation.xml").find("<p:sldSz cx=\"10058400\" cy=\"7772400\"/>"), std::string::npos);
    // 150 dots an inch, JPEG at quality 88.
    const fs::path first = t.write("first.jpeg", p.parts.at("ppt/media/image1.jpeg"));
    const fs::path second = t.write("second.jpeg", p.parts.at("ppt/media/image2.jpeg"));
    // At 150 dots an inch, 792 points are 792 / 72 * 150 = 1650 pixels and 612 are 1275. The
    // second picture keeps its portrait shape although the slide is landscape.
    EXPECT_EQ(runShell("identify -format '%m %wx%h %Q' " + quoted(first)).out, "JPEG 1650x1275 88");
    EXPECT_EQ(runShell("identify -format '%wx%h' " + quoted(second)).out, "1275x1650");

    // A quarter-turned first page gives its upright size; a render resolution is taken.
    const fs::path turned = Pdf::changed(t, "turned.pdf", portrait, "--rotate=+90");
    PDFOptions o;
    // At 72 dots an inch one pixel is one point, so the picture measures 792x612.
    o.renderDPI = 72;
    convert(turned, "pptx", t / "out" / "turned.pptx", o);
    const Package q = unpacked(t / "out" / "turned.pptx");
    EXPECT_NE(q.parts.at("ppt/presentation.xml").find("<p:sldSz cx=\"10058400\" cy=\"7772400\"/>"), std::string::npos);
    EXPECT_EQ(runShell("identify -format '%wx%h' " + quoted(t.write("t.jpeg", q.parts.at("ppt/media/image1.jpeg"))))
                  .out,
              "792x612");

    // The first page means the first chosen one: page 2 is portrait, so width and height change
    // places.
    convert(deck, "pptx", t / "out" / "letter.pptx", pages("2"));
    EXPECT_NE(unpacked(t / "out" / "letter.pptx")
                  .parts.at("ppt/presentation.xml")
                  .find("<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"),
              std::string::npos);

    // The program routes a PDF to slides through this engine.
    const auto run = KestTest::runProgram({"convert", deck.string(), "--to", "pptx", "-o", (t / "cli").string()},
                                          t.path(), {{"HOME", t.path().string()}});
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(unpacked(t / "cli" / "deck.pptx").names, p.names);

    // Asked for only here, so the checks above also run where the office suite is not installed.
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    ASSERT_EQ(runShell("cd " + quoted(t / "out") + " && HOME=" + quoted(t.path()) +
                       " soffice -env:UserInstallation=file://" + (t / "profile").string() +
                       " --headless --convert-to pdf deck.pptx >/dev/null 2>&1")
                  .status,
              0);
    const std::string info = runShell("pdfinfo -f 1 -l 3 " + quoted(t / "out" / "deck.pdf")).out;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    for (int page = 1; page <= 3; ++page) {
        const auto [w, h] = pageSize(info, page);
        // A deck has one slide size, so the portrait pages 2 and 3 also come back as 792 by 612.
        // Half a point leaves room for rounding in the office suite.
        EXPECT_NEAR(w, 792, 0.5) << page;
        EXPECT_NEAR(h, 612, 0.5) << page;
    }
}

TEST(PdfOffice, BadInputsFailAloneAndLeaveNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = Pdf::repeated(t, "doc.pdf", Pdf::page(t, "one.pdf", "words"), 3);
    const std::string whole = KestTest::readText(doc);
    // Cut before the first page's content: nothing a repair could bring back.
    const fs::path truncated = t.write("truncated.pdf", whole.substr(0, 200));
    const fs::path locked = Pdf::locked(t, "locked.pdf", doc);
    // The page-list refusal is the shared page-list reader's.
    std::string pageRefusal;
    try {
        // Page 9 of a three-page document is refused. Taking the message from the reader itself
        // keeps this test free of a copy of its wording.
        VisualKit::pageIndices(std::string("9"), 3);
    } catch (const UserError& error) {
        pageRefusal = error.message();
    }
    // An empty text would mean that nothing was thrown, and the last case below would have no
    // message to compare with.
    ASSERT_FALSE(pageRefusal.empty());
    struct Case {
        fs::path input;
        std::optional<PDFOptions> options;
        std::string message;
    } cases[] = {
        {truncated, std::nullopt, PdfOps::unreadableText},
        {t.write("junk.pdf", "just words\n"), std::nullopt, PdfOps::unreadableText},
        {locked, std::nullopt, PdfOps::lockedText},
        {doc, pages("9"), pageRefusal},
    };
    for (const Case& c : cases) {
        for (const char* to : {"csv", "xlsx", "pptx"}) {
            // Input name and format together make each output path, and so each work folder,
            // different across the twelve runs.
            const fs::path out = t / "out" / (c.input.stem().string() + "." + to);
            EXPECT_EQ(failure(c.input, to, out, c.options), c.message) << c.input.filename() << " to " << to;
        }
    }
    // Only the work folders are left, no result and no temporary file beside one.
    for (const std::string& name : KestTest::fileNames(t / "out")) EXPECT_EQ(name.rfind("work-", 0), 0u) << name;
    // The same locked file converts once the password is given, so the refusal above came from the
    // lock. This stands after the folder listing because it leaves a real result there.
    PDFOptions password;
    password.password = "u";
    EXPECT_EQ(failure(locked, "pptx", t / "out" / "unlocked.pptx", password), "(none)");
}

TEST(PdfOffice, ACancelledJobStopsBeforeThePagesAndWritesNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = Pdf::repeated(t, "doc.pdf", Pdf::page(t, "one.pdf", "words"), 3);
    for (const char* to : {"csv", "xlsx", "pptx"}) {
        // Built by hand because the convert() helper makes its own token, which a test cannot
        // reach.
        ConvertRequest request;
        request.input = doc;
        request.output = t / "out" / (std::string("doc.") + to);
        request.edge = edgeTo(to);
        request.original = FormatID("pdf");
        request.work = t / "work";
        CancelToken cancel;
        // Cancelled before the call, so the outcome does not depend on timing.
        cancel.cancel();
        EXPECT_THROW(PdfEngine::shared()->convert(request, nullptr, cancel), CancelledError) << to;
        EXPECT_FALSE(fs::exists(request.output)) << to;
    }
}
