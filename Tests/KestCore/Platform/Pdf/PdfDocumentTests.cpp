// test-label: renders
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/StderrCapture.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// Exercises opening, measuring, drawing and text reading of PDF documents, then the assembly of
// new documents from the pages of others. The tests build their fixtures in a temporary folder and
// compare the answers with known values, with a second rendering or with what command-line tools
// report. Drawing is judged by sampling single pixels through the small helpers here. Assembly
// goes in a fixed order: sources are added first, pages are appended by source number and index,
// and writing ends one document while keeping the sources for the next.
struct RGB {
    int r, g, b;
    bool operator==(const RGB&) const = default;
};

// The whole row is fetched for each pixel, packed three bytes to a pixel, so x = 150 is read from
// bytes 450 to 452. Neither x nor y is checked here, so callers must stay inside the bitmap.
RGB pixel(const PdfBitmap& bitmap, int x, int y) {
    std::vector<unsigned char> row(std::size_t(bitmap.width()) * 3);
    bitmap.rowRGB(y, row.data());
    return {row[std::size_t(x) * 3], row[std::size_t(x) * 3 + 1], row[std::size_t(x) * 3 + 2]};
}

// The limits leave slack for small colour differences, whereas white must match exactly. A blended
// edge such as (255, 128, 128) counts as neither.
bool reddish(RGB c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool white(RGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }

} // namespace

TEST(PdfDocument, TellsHowAFileOpens) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Hello");
    const fs::path three = Pdf::repeated(t, "three.pdf", page, 3);
    // Read up front because one row below writes only the first half of these bytes.
    const std::string whole = KestTest::readText(three);
    struct Case {
        const char* what;
        fs::path file;
        PdfDocument::State state;
        int pages;
        bool copying;
    };
    // Whatever does not open is expected to report 0 pages and no copying. The row that forbids
    // copying still opens with its page, so permission and state are told apart.
    const Case cases[] = {
        {"plain", three, PdfDocument::State::open, 3, true},
        {"open password", Pdf::locked(t, "locked.pdf", page), PdfDocument::State::locked, 0, false},
        {"copying forbidden", Pdf::copyForbidden(t, "nocopy.pdf", page), PdfDocument::State::open, 1, false},
        {"text named .pdf", t.write("text.pdf", "just words\n"), PdfDocument::State::unreadable, 0, false},
        {"cut in half", t.write("cut.pdf", whole.substr(0, whole.size() / 2)), PdfDocument::State::unreadable, 0,
         false},
        {"empty", t.write("empty.pdf", ""), PdfDocument::State::unreadable, 0, false},
        {"missing", t / "missing.pdf", PdfDocument::State::unreadable, 0, false},
        {"name needing escapes",
         [&] {
             // In a file URI a bare # would begin a fragment and a bare % an escape, so this name
             // opens only if the path is escaped wherever it becomes a URI.
             fs::copy_file(page, t / "50% #1 문서.pdf");
             return t / "50% #1 문서.pdf";
         }(),
         PdfDocument::State::open, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PdfDocument doc = PdfDocument::open(c.file);
        EXPECT_EQ(doc.state(), c.state);
        EXPECT_EQ(doc.pageCount(), c.pages);
        EXPECT_EQ(doc.allowsCopying(), c.copying);
        // The same bytes held in memory open the same way.
        if (!fs::exists(c.file)) continue;
        const PdfDocument held = PdfDocument::open(std::make_shared<const std::string>(KestTest::readText(c.file)));
        EXPECT_EQ(held.state(), c.state);
        EXPECT_EQ(held.pageCount(), c.pages);
        EXPECT_EQ(held.allowsCopying(), c.copying);
    }
}

TEST(PdfDocument, OpensARelativePathAsTheFileItNames) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    Pdf::repeated(t, "two.pdf", Pdf::page(t, "page.pdf"), 2);
    // The working directory belongs to the whole process, so it is put back before anything is
    // checked. The page count is then asked from the old directory, where the bare name no longer
    // leads to the file.
    const fs::path before = fs::current_path();
    fs::current_path(t.path());
    const PdfDocument doc = PdfDocument::open("two.pdf");
    fs::current_path(before);
    EXPECT_EQ(doc.pageCount(), 2);
}

// A page stored 300 × 200 and turned a quarter clockwise is 200 × 300 upright;
// its drawing is turned with it.
TEST(PdfDocument, TurnedPagesAreMeasuredAndDrawnUpright) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path wide = Pdf::page(t, "wide.pdf", "", 300, 200);
    // The option adds a quarter turn to page 1 and leaves its stored box alone, which is why the
    // crop box below is still 300 by 200 while the upright size is swapped.
    const fs::path turned = Pdf::changed(t, "turned.pdf", wide, "--rotate=+90:1");
    const PdfDocument plain = PdfDocument::open(wide), doc = PdfDocument::open(turned);
    ASSERT_EQ(doc.pageCount(), 1);
    EXPECT_FALSE(plain.quarterTurned(0));
    EXPECT_TRUE(doc.quarterTurned(0));
    const PdfBox box = doc.cropBox(0);
    EXPECT_DOUBLE_EQ(box.width, 300);
    EXPECT_DOUBLE_EQ(box.height, 200);
    EXPECT_EQ(doc.uprightSize(0), (std::pair<double, double>(200, 300)));
    EXPECT_EQ(plain.uprightSize(0), (std::pair<double, double>(300, 200)));
    // Held in memory, the turn is read from the same bytes.
    const PdfDocument held = PdfDocument::open(std::make_shared<const std::string>(KestTest::readText(turned)));
    EXPECT_EQ(held.rotation(0), 90);
    EXPECT_EQ(held.uprightSize(0), (std::pair<double, double>(200, 300)));

    // The box's centre (150, 100) from the top left lies at (200 − 100, 150) once turned.
    const PdfBitmap upright = plain.render(0, 1, 300, 200), drawn = doc.render(0, 1, 200, 300);
    // The clockwise turn takes (x, y) to (200 − y, x). The white point (20, 180) therefore lands
    // on (20, 20), and (150, 100) is white in the turned drawing because the mark would be there
    // only if it had not moved.
    EXPECT_TRUE(reddish(pixel(upright, 150, 100)));
    EXPECT_TRUE(white(pixel(upright, 20, 180)));
    EXPECT_TRUE(reddish(pixel(drawn, 100, 150)));
    EXPECT_TRUE(white(pixel(drawn, 150, 100)));
    EXPECT_TRUE(white(pixel(drawn, 20, 20)));
}

// A band of rows is those rows of the whole page, whatever the scale.
TEST(PdfDocument, ABandIsThoseRowsOfTheWholePage) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const PdfDocument doc = PdfDocument::open(Pdf::page(t, "page.pdf", "Band"));
    // At half scale, 306 by 396 pixels cover a page of 612 by 792 points.
    const double scale = 0.5;
    const PdfBitmap whole = doc.render(0, scale, 306, 396);
    for (int top : {0, 30, 49, 120}) {
        SCOPED_TRACE(top);
        const PdfBitmap band = doc.render(0, scale, 306, 40, top);
        // The loop reads rows up to 39, so a shorter band has to stop the test here.
        ASSERT_EQ(band.height(), 40);
        // Sampling every third row and fifth column keeps this affordable, since each pixel read
        // copies a full row.
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 306; x += 5) ASSERT_EQ(pixel(band, x, y), pixel(whole, x, top + y)) << x << "," << y;
    }
    EXPECT_THROW(doc.render(0, 1, 10, 40000), PdfError);
    // Page indexes start at 0, so 1 is already past the end of this one-page document.
    EXPECT_THROW(doc.render(1, 1, 10, 10), PdfError);
}

TEST(PdfDocument, TextLayerReadsLikePopplersOwnTool) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder t;
    const fs::path file = Pdf::joined(t, "two.pdf", {Pdf::page(t, "a.pdf", "Alpha beta"), Pdf::page(t, "b.pdf")});
    const PdfDocument doc = PdfDocument::open(file);
    // The tool counts pages from 1, so its page 1 is index 0 here; the closing dash sends the text
    // to standard output.
    const std::string tool = KestTest::runShell("pdftotext -f 1 -l 1 " + KestTest::quoted(file) + " -").out;
    // The tool ends a page with line breaks and a form feed.
    EXPECT_EQ(doc.text(0), tool.substr(0, tool.find_last_not_of("\n\f") + 1));
    EXPECT_EQ(doc.text(1), "");
    EXPECT_THROW(doc.text(2), PdfError);
}

TEST(PdfAssembly, TakesPagesInTheOrderAskedRepeatsIncluded) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder t;
    const fs::path first =
        Pdf::joined(t, "first.pdf", {Pdf::page(t, "a.pdf", "PageA"), Pdf::page(t, "b.pdf", "PageB")});
    const fs::path second = Pdf::page(t, "c.pdf", "PageC");
    PdfAssembly assembly;
    const int one = assembly.addSource(first), two = assembly.addSource(second);
    EXPECT_EQ(assembly.pageCount(one), 2);
    for (auto [source, index] : std::vector<std::pair<int, int>>{{two, 0}, {one, 1}, {one, 1}, {one, 0}, {two, 0}})
        assembly.append(source, index);
    // Repeats count: page 1 of the first source is taken twice and adds two.
    EXPECT_EQ(assembly.pagesTaken(), 5);
    assembly.write(t / "out.pdf");
    // Writing clears the pages taken but not the sources, so the number in one is still good for
    // the append further down.
    EXPECT_EQ(assembly.pagesTaken(), 0);
    // qpdf also exits with a nonzero status for mere warnings, so 0 asks for a file without
    // either.
    EXPECT_EQ(KestTest::runShell("qpdf --check " + KestTest::quoted(t / "out.pdf")).status, 0);
    std::string words = KestTest::runShell("pdftotext " + KestTest::quoted(t / "out.pdf") + " -").out;
    // Without breaks and form feeds the page texts run together, so one comparison checks order,
    // repeats and completeness.
    std::erase_if(words, [](char c) { return c == '\n' || c == '\f'; });
    EXPECT_EQ(words, "PageCPageBPageBPageAPageC");
    // The next document starts empty and may take the same pages again.
    assembly.append(one, 1);
    assembly.write(t / "again.pdf");
    EXPECT_EQ(Pdf::pageCount(t / "again.pdf"), 1);
    EXPECT_THROW(assembly.append(one, 2), PdfError);
    EXPECT_THROW(assembly.addSource(t.write("text.pdf", "words")), PdfError);
}

// Only pages travel: the source's document information stays behind, and
// what qpdf says about a damaged source reaches no one.
TEST(PdfAssembly, CarriesNoDocumentInformationAndSaysNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Info");
    // The source must really carry this word, or its absence from the output would prove nothing.
    ASSERT_NE(KestTest::runShell("pdfinfo " + KestTest::quoted(page)).out.find("cairo"), std::string::npos);
    // A cross-reference table pointing at the wrong places: qpdf repairs it and warns.
    std::string bytes = KestTest::readText(page);
    // The last startxref is the one a reader goes by, so the search runs from the end. Everything
    // before it is kept, leaving the page's objects there for the repair.
    const std::size_t start = bytes.rfind("startxref");
    ASSERT_NE(start, std::string::npos);
    bytes = bytes.substr(0, start) + "startxref\n12\n%%EOF\n";
    const fs::path damaged = t.write("damaged.pdf", bytes);
    // Capturing starts before the assembly exists, so messages from adding the source, appending
    // and writing are all caught.
    KestTest::StderrCapture err;
    PdfAssembly assembly;
    assembly.append(assembly.addSource(damaged), 0);
    assembly.write(t / "out.pdf");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(KestTest::runShell("pdfinfo " + KestTest::quoted(t / "out.pdf")).out.find("cairo"), std::string::npos);
    // The page must still arrive; silence alone could also come from an empty result.
    EXPECT_EQ(Pdf::pageCount(t / "out.pdf"), 1);
}
