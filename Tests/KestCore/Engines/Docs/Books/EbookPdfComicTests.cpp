// test-label: ebooks
#include "KestCore/Engines/Docs/Books/DocEbookEngine.hpp"
#include "KestCore/Formats/DocError.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Turns small PDFs into comic archives through DocEbookEngine and checks the pages with Python's
// zipfile, unzip and the vips tools. toCBZ runs one conversion and folds its end into an Outcome:
// the progress values as they came, and an error text that stays empty on success, so a test looks
// at the failure before it opens the archive. The last test takes another road: a Python script
// writes damaged books, and the built program has to turn each of them down.
struct Outcome {
    std::vector<double> progress;
    std::string failure; // empty when it converted
};

Outcome toCBZ(const fs::path& pdf, const fs::path& out, std::optional<int> dpi, bool cancelled = false) {
    ConvertRequest request;
    request.input = pdf;
    request.output = out;
    request.edge.from = FormatID("pdf");
    request.edge.to = FormatID("cbz");
    request.edge.cost = 15;
    request.original = FormatID("pdf");
    request.work = out.parent_path() / "work";
    // Without a dpi the PDF options stay unset, so the engine's own default applies. The size
    // cases below show that it gives the same pixels as 150.
    if (dpi) {
        PDFOptions options;
        options.renderDPI = dpi;
        request.options.pdf = options;
    }
    CancelToken cancel;
    // Cancelled before the conversion starts, so the result does not hang on timing.
    if (cancelled) cancel.cancel();
    Outcome run;
    try {
        // The callback writes into run by reference, so values reported before a failure are kept
        // as well. An exception that is neither DocError nor CancelledError passes through and
        // fails the test.
        DocEbookEngine().convert(request, [&](double f) { run.progress.push_back(f); }, cancel);
    } catch (const DocError& error) {
        run.failure = error.message();
    } catch (const CancelledError&) {
        run.failure = "cancelled";
    }
    return run;
}

// "name stored|deflated" per member, as Python's zipfile sees them.
std::string members(const fs::path& cbz) {
    // compress_type 0 is ZIP's stored method; any other number prints as deflated. The lines
    // follow the order of the archive's directory, so a comparison with this text fixes the order
    // of the members too.
    return KestTest::runShell("/usr/bin/python3 -c \"import zipfile,sys\n"
                              "for i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                              "print(i.filename, 'stored' if i.compress_type == 0 else 'deflated')\" " +
                              quoted(cbz))
        .out;
}

// One member unpacked, then "width height" by vipsheader.
std::string memberSize(const TempFolder& folder, const fs::path& cbz, const std::string& name) {
    const fs::path to = folder / ("m-" + name);
    // The member name goes into the shell unquoted, so it must hold no spaces or shell characters.
    KestTest::runShell("unzip -p " + quoted(cbz) + " " + name + " > " + quoted(to));
    return KestTest::runShell("vipsheader -f width " + quoted(to) + " && vipsheader -f height " + quoted(to)).out;
}

} // namespace

TEST(EbookPdfToComic, PagesBecomeStoredNumberedJPEGsAtTheirResolution) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("vipsheader");
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    const fs::path a4 = KestTest::Pdf::page(folder, "a4.pdf", "A4", 595, 842);
    const fs::path three = KestTest::Pdf::repeated(folder, "three.pdf", a4, 3);

    const fs::path cbz = folder / "o" / "three.cbz";
    fs::create_directories(cbz.parent_path());
    const Outcome run = toCBZ(three, cbz, std::nullopt);
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(members(cbz), "0001.jpg stored\n0002.jpg stored\n0003.jpg stored\n");
    ASSERT_FALSE(run.progress.empty());
    // Progress may repeat a value but must not step back, and it has to end at exactly 1.
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);

    // Sides cut toward zero; the resolution clamped to 36…600.
    const struct {
        // Pixels are points × dpi / 72. A4 at 150 gives 595 × 150 / 72 = 1239.6 and 842 × 150 / 72
        // = 1754.2, cut to 1239 and 1754. 1000 is held to 600, giving 4958.3 and 7016.7; 10 is
        // raised to 36, giving 297.5 and 421.
        std::optional<int> dpi;
        const char* size;
    } cases[] = {{std::nullopt, "1239\n1754\n"}, {150, "1239\n1754\n"}, {1000, "4958\n7016\n"}, {10, "297\n421\n"}};
    for (const auto& c : cases) {
        // The path is the same for all four cases, so from the second on the archive of the case
        // before lies there and has to be replaced.
        const fs::path out = folder / "d" / "a4.cbz";
        fs::create_directories(out.parent_path());
        ASSERT_EQ(toCBZ(a4, out, c.dpi).failure, "");
        // A 0 in the failure message stands for the case without a dpi.
        EXPECT_EQ(memberSize(folder, out, "0001.jpg"), c.size) << c.dpi.value_or(0);
    }
}

TEST(EbookPdfToComic, ATurnedPageComesOutAsAViewerShowsIt) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("unzip");
    TempFolder folder;
    // Letter, red box 200 × 100 points at (50, 50) from the top left, turned a quarter clockwise.
    const fs::path turned =
        KestTest::Pdf::changed(folder, "turned.pdf", KestTest::Pdf::page(folder, "p.pdf"), "--rotate=+90:1");
    const fs::path cbz = folder / "o" / "turned.cbz";
    fs::create_directories(cbz.parent_path());
    // At 72 dpi one point is one pixel, so positions in points serve as pixel positions. The
    // Letter page of 612 × 792 lies on its side after the turn, hence the width of 792 below.
    ASSERT_EQ(toCBZ(turned, cbz, 72).failure, "");
    const fs::path jpeg = folder / "page.jpg";
    KestTest::runShell("unzip -p " + quoted(cbz) + " 0001.jpg > " + quoted(jpeg));
    EXPECT_EQ(KestTest::runShell("vipsheader -f width " + quoted(jpeg)).out, "792\n");
    // The box now lies along the top right; where it stood before is white.
    const auto red = [&](int x, int y) {
        const std::string point =
            KestTest::runShell("vips getpoint " + quoted(jpeg) + " " + std::to_string(x) + " " + std::to_string(y)).out;
        int r = 0, g = 0, b = 0;
        std::sscanf(point.c_str(), "%d %d %d", &r, &g, &b);
        return r > 200 && g < 60 && b < 60;
    };
    // A clockwise quarter turn takes (x, y) to (792 - y, x). The box's middle was (50 + 100, 50 +
    // 50) = (150, 100), so it moves to (692, 150).
    EXPECT_TRUE(red(692, 150));
    EXPECT_FALSE(red(150, 100));
}

TEST(EbookPdfToComic, RefusedInputsWriteNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    const fs::path page = KestTest::Pdf::page(folder, "p.pdf");
    const struct {
        fs::path input;
        bool cancelled;
        const char* failure;
    } cases[] = {
        {KestTest::Pdf::locked(folder, "locked.pdf", page), false, "암호가 걸린 PDF예요."},
        {folder.write("text.pdf", "not a pdf at all\n"), false, "PDF를 열 수 없어요. 암호가 걸려 있을 수 있어요."},
        {page, true, "cancelled"},
    };
    for (const auto& c : cases) {
        // The folder name comes from the input and the cancel flag, such as o-locked or o-p-c, so
        // a file left by one case cannot be taken for another's.
        const fs::path out = folder / ("o-" + c.input.stem().string() + (c.cancelled ? "-c" : "")) / "book.cbz";
        fs::create_directories(out.parent_path());
        EXPECT_EQ(toCBZ(c.input, out, std::nullopt, c.cancelled).failure, c.failure) << c.input;
        EXPECT_FALSE(fs::exists(out)) << c.input;
    }
}

// Through the built program: each bad book one clear line, exit 1, nothing in the output folder.
TEST(EbookBadInputs, EachFailsOnItsOwnAndWritesNothing) {
    KEST_REQUIRE_PROGRAM("python3");
    TempFolder folder;
    // 600 MiB of zeros posing as a page, a comic without pictures, an EPUB without its container,
    // one cut at 3000 bytes, nested entities and plain text. The cut falls inside the 5000 stored
    // bytes of c.opf, so the ZIP directory at the end is lost. The entities grow tenfold in each
    // of nine steps: 12 characters × 10^9. The raw string ends at the first closing bracket
    // followed by a double quote, so the script must not contain that pair.
    const fs::path maker = folder.write("make.py", R"(import zipfile, sys
d = sys.argv[1]
with zipfile.ZipFile(d + '/zeros.cbz', 'w', zipfile.ZIP_DEFLATED) as z:
    with z.open('001.jpg', 'w') as f:
        block = bytes(1 << 20)
        for _ in range(600): f.write(block)
with zipfile.ZipFile(d + '/text.cbz', 'w') as z:
    z.writestr('a.txt', 'hello'); z.writestr('b.txt', 'x')
with zipfile.ZipFile(d + '/nocontainer.epub', 'w') as z:
    z.writestr('mimetype', 'application/epub+zip'); z.writestr('OEBPS/a.xhtml', '<html/>')
with zipfile.ZipFile(d + '/whole.epub', 'w') as z:
    z.writestr('mimetype', 'application/epub+zip')
    z.writestr('META-INF/container.xml', '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0"><rootfiles><rootfile full-path="c.opf" media-type="application/oebps-package+xml"/></rootfiles></container>')
    z.writestr('c.opf', 'x' * 5000)
open(d + '/cut.epub', 'wb').write(open(d + '/whole.epub', 'rb').read()[:3000])
lol = '<!ENTITY l0 "lollollollol">' + ''.join('<!ENTITY l%d "%s">' % (i, ('&l%d;' % (i - 1)) * 10) for i in range(1, 10))
open(d + '/bomb.fb2', 'w').write('<?xml version="1.0"?><!DOCTYPE f [' + lol + ']><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><body><section><p>&l9;</p></section></body></FictionBook>')
open(d + '/plain.fb2', 'w').write('just text\n')
)");
    ASSERT_EQ(KestTest::runShell("/usr/bin/python3 " + quoted(maker) + " " + quoted(folder.path())).status, 0);
    const struct {
        const char* file;
        const char* to;
    } cases[] = {{"zeros.cbz", "pdf"},        {"text.cbz", "pdf"},  {"cut.epub", "txt"},
                 {"nocontainer.epub", "txt"}, {"bomb.fb2", "epub"}, {"plain.fb2", "epub"}};
    for (const auto& c : cases) {
        // The cases share one output folder, so a file left by an earlier case would also show up
        // in the later checks.
        const fs::path out = folder / "out";
        const auto run = KestTest::runProgram({"convert", (folder / c.file).string(), "--to", c.to, "-o", out.string()});
        EXPECT_EQ(run.exit, 1) << c.file << ": " << run.err;
        // The error output has to name the book it is about, as in "text.cbz: ".
        EXPECT_NE(run.err.find(std::string(c.file) + ": "), std::string::npos) << run.err;
        EXPECT_TRUE(KestTest::fileNames(out).empty()) << c.file;
    }
}
