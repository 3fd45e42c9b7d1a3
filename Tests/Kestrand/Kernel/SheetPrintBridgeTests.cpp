// test-label: sheetprint
#include "KestCore/Engines/Docs/Tools/SheetPrinting.hpp"
#include "KestCore/Formats/Sheets/SheetNames.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintJob.hpp"
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Support/OfficePackages.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace KestCore;
namespace ToolBridge = Kestrand::ToolBridge;
namespace fs = std::filesystem;

namespace {

// A flat spreadsheet of three sheets: A1 says which sheet it is, B2:H60 is filled.
std::string threeSheets() {
    // The filled cells read the same on the three sheets, so A1 alone tells which sheet a printed
    // page came from.
    std::string body;
    for (const std::string& name : {"Alpha", "Beta", "Gamma"}) {
        body += "<table:table table:name=\"" + name + "\">";
        for (int row = 1; row <= 60; ++row) {
            body += "<table:table-row>";
            for (int column = 1; column <= 8; ++column) {
                // Row 1 and column 1 stay empty apart from A1. On Alpha, row 1 column 1 gives
                // "first-of-Alpha", row 1 column 2 gives an empty text and row 2 column 2 gives
                // "cell2x2".
                std::string text = row == 1 && column == 1 ? "first-of-" + name
                                   : row == 1 || column == 1 ? ""
                                                             : "cell" + std::to_string(row) + "x" + std::to_string(column);
                // An empty cell still needs its element: a cell's column follows from its place in
                // the row, so leaving it out would shift the later cells to the left.
                body += text.empty() ? "<table:table-cell/>"
                                     : "<table:table-cell office:value-type=\"string\"><text:p>" + text +
                                           "</text:p></table:table-cell>";
            }
            body += "</table:table-row>";
        }
        body += "</table:table>";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document )"
           R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
           R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
           R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" office:version="1.2" )"
           R"(office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>)" +
           body + "</office:spreadsheet></office:body></office:document>";
}

// One page's measures in points, as pdfinfo reports them.
struct PageSize {
    double width = 0, height = 0;
};

// Every page's size in points, in order.
std::vector<PageSize> pageSizes(const fs::path& pdf) {
    // Given a page range, pdfinfo prints a size line for each page instead of a single one for the
    // document. Pages after the 99th would not be listed.
    const auto info = KestTest::runShell("pdfinfo -f 1 -l 99 " + KestTest::quoted(pdf));
    EXPECT_EQ(info.status, 0) << info.out;
    std::vector<PageSize> sizes;
    for (const std::string& line : KestTest::lines(info.out)) {
        const auto at = line.find(" size: ");
        // Both tests are needed: "File size:" contains the marker but is no page line, and a
        // page's "rot:" line begins with "Page " but has no size.
        if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
        PageSize size;
        // The offset 7 skips the length of " size: ". A line such as "Page    1 size: 595.3 x
        // 841.9 pts" then gives 595.3 and 841.9; a line where either number fails to parse adds
        // nothing.
        if (std::sscanf(line.c_str() + at + 7, " %lf x %lf", &size.width, &size.height) == 2) sizes.push_back(size);
    }
    return sizes;
}

} // namespace

TEST(SheetPrintBridge, SheetsPrintWithTheirOwnPaperAndOneCellPrintsAlone) {
    KEST_REQUIRE_PROGRAM("soffice");
    KEST_REQUIRE_PROGRAM("pdfinfo");
    KEST_REQUIRE_PROGRAM("pdftotext");
    if (!SheetPrinting::status().available) GTEST_SKIP() << "sheet printing is not available here";
    KestTest::TempFolder folder;
    // The flat format can be written as plain text; the office suite then turns it into the xlsx
    // workbook that the bridge prints.
    folder.write("Book.fods", threeSheets());
    const auto made = KestTest::runShell("cd " + KestTest::quoted(folder.path()) + " && " +
                                         KestTest::officeCommand(folder) +
                                         " --convert-to xlsx Book.fods >/dev/null 2>&1");
    ASSERT_EQ(made.status, 0);
    const fs::path book = folder / "Book.xlsx";
    // The converter's exit status alone does not prove that a workbook was written.
    ASSERT_TRUE(fs::exists(book));

    // Printing needs just the cache root, the sheet status and the exporter, so the upscaling
    // services stay unset. The cache root lies in the temporary folder, which keeps the output out
    // of the user's cache.
    ToolBridge::Services services;
    services.cacheRoot = folder / "cache";
    services.sheetStatus = [] { return SheetPrinting::status(); };
    services.exportPDF = [](const fs::path& input, const fs::path& output,
                            const std::vector<SheetPrintSettings>& settings, bool perSheet, const fs::path& work,
                            CancelToken& cancel) {
        return SheetPrinting::exportPDF(input, output, settings, perSheet, work, cancel);
    };

    SheetPrintJob job;
    job.source = book;
    // The names come from the converted workbook itself. Their order matters, because the settings
    // below go by index: 0 is Alpha, 1 is Beta, 2 is Gamma.
    for (const std::string& name : SheetNames::read(book)) job.sheets.push_back(SheetPrintSheet{.name = name});
    ASSERT_EQ(job.sheets.size(), 3u);
    // Sheet 0 keeps the default paper and orientation, which the expected sizes below take to be
    // A4 portrait.
    job.sheets[1].paper = SheetPaper::letter;
    job.sheets[1].landscape = true;
    job.sheets[2].paper = SheetPaper::legal;
    job.onePDFPerSheet = true;
    // With one PDF per sheet, the returned path is the first sheet's file; the others lie beside
    // it, numbered from _p2.
    const fs::path first = ToolBridge::renderSheets(services, job);
    EXPECT_EQ(first.filename(), "Book.pdf");
    // A4 portrait, Letter landscape, Legal portrait.
    const std::vector<PageSize> expected = {{595.3, 841.9}, {792, 612}, {612, 1008}};
    const std::vector<fs::path> files = {first, first.parent_path() / "Book_p2.pdf", first.parent_path() / "Book_p3.pdf"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto sizes = pageSizes(files[i]);
        // Without this check a PDF with no readable page sizes would pass, since the loop below
        // would have nothing to compare.
        ASSERT_FALSE(sizes.empty()) << files[i];
        // A filled sheet may run over several pages, and each must have its own sheet's paper. One
        // point of tolerance absorbs rounding.
        for (const PageSize& size : sizes) {
            EXPECT_NEAR(size.width, expected[i].width, 1) << files[i].filename();
            EXPECT_NEAR(size.height, expected[i].height, 1) << files[i].filename();
        }
    }

    // A single cell, as the window accepts it, prints that cell and nothing else.
    job.onePDFPerSheet = false;
    // The job is reused, so Beta and Gamma are still in its list; naming Alpha here is what leaves
    // them out. The range goes on index 0 because that is Alpha.
    job.only = "Alpha";
    job.sheets[0].range = "A1";
    const fs::path cell = ToolBridge::renderSheets(services, job);
    // The final dash makes pdftotext write to standard output, where the test can read it.
    const auto text = KestTest::runShell("pdftotext " + KestTest::quoted(cell) + " -");
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("first-of-Alpha"), std::string::npos) << text.out;
    // "cell2x2" stands on Alpha too, so its absence shows that the range was applied, while the
    // absence of "Beta" shows that the other sheets were left out.
    EXPECT_EQ(text.out.find("cell2x2"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Beta"), std::string::npos) << text.out;
}
