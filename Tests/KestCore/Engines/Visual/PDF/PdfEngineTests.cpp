// test-label: pdf
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// An A4 page with a large heading, a body line, a bullet line and a red mark.
fs::path textPage(const TempFolder& t, const std::string& name, int number) {
    // The number goes into the heading, the body and the bullet line, so a test can tell from
    // extracted text which page it came from. The 30 and 12 point sizes are what lets the Markdown
    // export see a heading.
    const std::string n = std::to_string(number);
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='595pt' height='842pt' viewBox='0 0 595 842'>"
        "<rect x='300' y='400' width='40' height='30' fill='#ff0000'/>"
        "<text x='60' y='100' font-size='30' font-family='DejaVu Sans'>Heading " +
        n + "</text><text x='60' y='200' font-size='12' font-family='DejaVu Sans'>body words on page " + n +
        "</text><text x='60' y='240' font-size='12' font-family='DejaVu Sans'>\u2022  item " + n + "</text></svg>";
    const fs::path source = t.write(name + ".svg", svg);
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / name) + " " + quoted(source));
    return t / name;
}

// Makes pages 1 to n as separate files and joins them in that order. The parts are named after the
// document, as in doc.pdf-2.pdf, so two documents in one folder need different names.
fs::path document(const TempFolder& t, const std::string& name, int pages) {
    std::vector<fs::path> parts;
    for (int i = 1; i <= pages; ++i) parts.push_back(textPage(t, name + "-" + std::to_string(i) + ".pdf", i));
    return Pdf::joined(t, name, parts);
}

// Takes the first edge with this target. The function returns a value, so it cannot use a fatal
// assertion: it records the failure and hands back an empty edge.
ConversionEdge edgeTo(const std::string& to) {
    for (const ConversionEdge& edge : PdfEngine::edgeList())
        if (edge.to.raw == to) return edge;
    ADD_FAILURE() << "no edge to " << to;
    return {};
}

std::vector<fs::path> convert(const fs::path& input, const std::string& to, const fs::path& output,
                              const PresetOptions& options = {}) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    request.edge = edgeTo(to);
    request.original = FormatID("pdf");
    request.options = options;
    // The work folder lies beside the output and carries its name, so runs with different outputs
    // do not mix and a test can look inside afterwards: t / "rebuilt.txt" gives t /
    // "work-rebuilt.txt".
    request.work = output.parent_path() / ("work-" + output.filename().string());
    CancelToken cancel;
    return PdfEngine::shared()->convert(request, nullptr, cancel);
}

std::string failure(const fs::path& input, const std::string& to, const fs::path& output,
                    const PresetOptions& options = {}) {
    // Runs convert and returns the user's message, or "(none)" when it succeeded, so a missing
    // failure shows in the comparison. An exception that is not a UserError escapes and fails the
    // test.
    try {
        convert(input, to, output, options);
    } catch (const UserError& error) {
        return error.message();
    }
    return "(none)";
}

PresetOptions withPDF(const std::function<void(PDFOptions&)>& set) {
    PresetOptions o;
    // The optional must hold a value before set changes it; reading through an empty one is
    // undefined.
    o.pdf = PDFOptions{};
    set(*o.pdf);
    return o;
}

// Error output is joined in because several tests look for what a tool prints there. The exit
// status is lost, so checks() asks for it separately.
std::string shell(const std::string& command) { return KestTest::runShell(command + " 2>&1").out; }

// The flags go in unquoted, so they can be several words; the file name is quoted.
std::string pdfinfo(const fs::path& file, const std::string& flags = "") {
    return shell("pdfinfo " + flags + " " + quoted(file));
}

// First and last page are the same, and the final dash sends the text to standard output instead
// of a file.
std::string pageText(const fs::path& file, int page) {
    const std::string p = std::to_string(page);
    return shell("pdftotext -f " + p + " -l " + p + " " + quoted(file) + " -");
}

// qpdf also returns a non-zero status for mere warnings, so a file has to pass without any.
bool checks(const fs::path& file) { return KestTest::runShell("qpdf --check " + quoted(file)).status == 0; }

} // namespace

TEST(PdfEngine, StandsInTheEngineListWithItsEdges) {
    const auto all = VisualEngines::all();
    const auto found = std::find_if(all.begin(), all.end(), [](const auto& e) { return e->id() == "visual.pdf"; });
    // Fatal, because the lines below read through the iterator.
    ASSERT_NE(found, all.end());
    EXPECT_TRUE((*found)->status().available);
    for (const ConversionEdge& edge : (*found)->edges()) {
        EXPECT_EQ(edge.from.raw, "pdf");
        // The comparison below works both ways: these four targets must carry the condition and
        // the others must not.
        const bool textual = edge.to.raw == "txt" || edge.to.raw == "md" || edge.to.raw == "csv" ||
                             edge.to.raw == "xlsx";
        // Text and tables are offered only when the job's own file is a PDF.
        EXPECT_EQ(edge.originals.has_value(), textual) << edge.to.raw;
    }
    EXPECT_EQ(edgeTo("md").cost, 14);
}

TEST(PdfEngine, PagesBecomeImagesLikePdftoppmMakesThem) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftoppm");
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const auto written = convert(doc, "png", t / "out" / "doc.png");
    // Fatal, because the names and pictures below are read by index.
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1].filename(), "doc_p2.png");
    EXPECT_EQ(written[2].filename(), "doc_p3.png");
    // 150 dpi matches the engine's default: 595 points give 1,239.6 and 842 give 1,754.2 pixels,
    // hence 1240 × 1754. pdftoppm adds the page number to the name, which makes peer-2.png.
    Pdf::run("pdftoppm -r 150 -png -f 2 -l 2 " + quoted(doc) + " " + quoted(t / "peer"));
    EXPECT_EQ(shell("identify -format '%wx%h' " + quoted(written[1])), "1240x1754");
    // Mean absolute error over the page, as a fraction of full scale.
    const std::string error =
        shell("compare -metric MAE " + quoted(written[1]) + " " + quoted(t / "peer-2.png") + " null:");
    // compare prints the absolute error followed by the fraction in brackets, and the pattern
    // picks the fraction. The match points into the string error, so that string has to outlive
    // it.
    const std::smatch m = [&] {
        std::smatch s;
        std::regex_search(error, s, std::regex(R"(\(([0-9.e-]+)\))"));
        return s;
    }();
    ASSERT_FALSE(m.empty()) << error;
    // The two renderers may differ slightly at the edges of letters; an average of one percent
    // allows for that but not for a shifted or missing element.
    EXPECT_LT(std::stod(m[1]), 0.01) << error;
}

TEST(PdfEngine, RendersKeepTheUprightSizeAndTheirCaps) {
    // 7,200 points at 300 dpi would be 30,000 pixels a side, or 9e8 in all, so both sides shrink
    // by three to reach 1e8. 720 points at 1 dpi would be 10 pixels, so the floor applies: 720 ×
    // 0.05 = 36. The last row rounds 1,240.16 and 1,753.94 to the nearest pixel.
    struct Case {
        double w, h, dpi;
        int width, height;
    } cases[] = {
        {792, 612, 72, 792, 612},        // a turned letter page, as it looks
        {7200, 7200, 300, 10000, 10000}, // held to 1e8 pixels
        {720, 720, 1, 36, 36},           // never below 0.05 pixels a point
        {595.276, 841.89, 150, 1240, 1754},
    };
    for (const Case& c : cases) {
        const auto size = PdfExtract::renderSize(c.w, c.h, c.dpi);
        EXPECT_EQ(size.width, c.width) << c.w << " at " << c.dpi;
        EXPECT_EQ(size.height, c.height) << c.w << " at " << c.dpi;
    }
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path turned = Pdf::changed(t, "turned.pdf", Pdf::page(t, "letter.pdf", "x"), "--rotate=+90");
    // At 72 dpi a pixel is a point, so the upright page of 612 × 792 must come out as 792 × 612
    // once its turn is applied.
    PresetOptions o = withPDF([](PDFOptions& p) { p.renderDPI = 72; });
    const auto written = convert(turned, "png", t / "turned.png", o);
    EXPECT_EQ(shell("identify -format '%wx%h' " + quoted(written[0])), "792x612");
}

TEST(PdfEngine, SeveralPagesToTiffMakeOneFileUnlessSplit) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const auto one = convert(doc, "tiff", t / "a" / "doc.tiff");
    ASSERT_EQ(one.size(), 1u);
    // Prints the index of each picture in the file, so "0 1 2 " shows that all three pages are in
    // the one TIFF.
    EXPECT_EQ(shell("identify -format '%p ' " + quoted(one[0])), "0 1 2 ");
    const auto split =
        convert(doc, "tiff", t / "b" / "doc.tiff", withPDF([](PDFOptions& p) { p.split = PDFSplit::everyPage; }));
    EXPECT_EQ(split.size(), 3u);
}

TEST(PdfEngine, TextAndMarkdownOfTheSelectedPages) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const std::string md = KestTest::readText(convert(doc, "md", t / "doc.md")[0]);
    // The larger line becomes a heading, the body follows without a blank line, and the bullet
    // with its two spaces becomes a list mark with one.
    EXPECT_NE(md.find("# Heading 1\nbody words on page 1\n- item 1"), std::string::npos) << md;
    EXPECT_NE(md.find("\n\n---\n\n# Heading 2"), std::string::npos) << md;
    // Together with the next check: the text ends in exactly one line feed.
    EXPECT_EQ(md.back(), '\n');
    EXPECT_NE(md[md.size() - 2], '\n');

    // The pages are written in the order asked for, not in document order, and page 2 is left out.
    const std::string txt =
        KestTest::readText(convert(doc, "txt", t / "doc.txt", withPDF([](PDFOptions& p) { p.pages = "3,1"; }))[0]);
    EXPECT_LT(txt.find("page 3"), txt.find("page 1")) << txt;
    EXPECT_EQ(txt.find("page 2"), std::string::npos);
}

TEST(PdfEngine, MarkdownHeadingsFollowTheBodySize) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    // One size throughout: no headings, and the bullet still becomes a list item.
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='400pt' height='300pt' viewBox='0 0 400 300'>"
        "<text x='20' y='50' font-size='12' font-family='DejaVu Sans'>Plain line</text>"
        "<text x='20' y='90' font-size='12' font-family='DejaVu Sans'>\u00B7 dotted</text></svg>";
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / "flat.pdf") + " " + quoted(t.write("flat.svg", svg)));
    const std::string md = KestTest::readText(convert(t / "flat.pdf", "md", t / "flat.md")[0]);
    // Compared whole, so a stray heading mark, blank line or page rule would fail it.
    EXPECT_EQ(md, "Plain line\n- dotted\n");
}

TEST(PdfEngine, TextFailsClearlyOnPagesWithoutTextOrALock) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    // Made without any words, so the page opens normally but has no text to give.
    const fs::path blank = Pdf::page(t, "blank.pdf");
    EXPECT_EQ(failure(blank, "txt", t / "blank.txt"), PdfEngine::noTextLayerText);
    EXPECT_FALSE(fs::exists(t / "blank.txt"));
    const fs::path locked = Pdf::locked(t, "locked.pdf", Pdf::page(t, "words.pdf", "secret words"));
    EXPECT_EQ(failure(locked, "txt", t / "locked.txt"), PdfOps::lockedText);
    // The same file and the same target succeed once the password is given, so the refusal above
    // came from the lock alone.
    const auto opened = convert(locked, "txt", t / "opened.txt", withPDF([](PDFOptions& p) { p.password = "u"; }));
    EXPECT_NE(KestTest::readText(opened[0]).find("secret words"), std::string::npos);
}

TEST(PdfEngine, BadInputsFailPerFileWithNothingWritten) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const std::string whole = KestTest::readText(doc);
    // The inputs fail at different stages: the first three cannot be opened as a PDF, the fourth
    // is locked, the last opens but has no page 9. For a PDF target the password in the options
    // does not open a locked input, unlike the text export in the test above.
    struct Case {
        const char* what;
        fs::path input;
        std::string to;
        PresetOptions options;
        std::string message;
    } cases[] = {
        {"text named .pdf", t.write("junk.pdf", "just words\n"), "pdf", {}, PdfOps::unreadableText},
        {"zero bytes", t.write("zero.pdf", ""), "png", {}, PdfOps::unreadableText},
        {"only the header", t.write("cut.pdf", whole.substr(0, 15)), "txt", {}, PdfOps::unreadableText},
        {"locked", Pdf::locked(t, "locked.pdf", doc), "pdf", withPDF([](PDFOptions& p) { p.password = "u"; }),
         PdfOps::lockedText},
        {"page 9 of 3", doc, "pdf", withPDF([](PDFOptions& p) { p.pages = "9"; }), PDFRules::badRangeMessage},
    };
    for (const Case& c : cases) {
        // An output folder for each case, so the check for a leftover file concerns this case
        // alone.
        const fs::path out = t / c.what / ("out." + c.to);
        EXPECT_EQ(failure(c.input, c.to, out, c.options), c.message) << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST(PdfPipeline, SelectsTurnsAndSplitsPages) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdfinfo");
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const fs::path titled = t / "titled.pdf";
    // Pages are copied into an empty document, so the source's own document information does not
    // come along and the title set next is the one to look for.
    Pdf::run("qpdf --empty --pages " + quoted(doc) + " -- " + quoted(t / "plain.pdf"));
    // Title set through qpdf's JSON update: the file stays as qpdf wrote it.
    Pdf::run("exiftool -q -Title='Quarterly' -o " + quoted(titled) + " " + quoted(t / "plain.pdf"));
    // The same page ten times, which is enough because the range test below counts pages and does
    // not read them.
    const fs::path ten = Pdf::repeated(t, "ten.pdf", textPage(t, "one.pdf", 1), 10);

    auto left = convert(titled, "pdf", t / "left" / "doc.pdf", withPDF([](PDFOptions& p) { p.rotate = 270; }));
    EXPECT_NE(pdfinfo(left[0]).find("Page rot:        270"), std::string::npos);
    EXPECT_NE(pdfinfo(left[0]).find("Quarterly"), std::string::npos);

    // Page 1 is asked for twice. If both entries shared one page object, turning each would add up
    // to 180.
    auto twice = convert(doc, "pdf", t / "twice" / "doc.pdf", withPDF([](PDFOptions& p) {
                             p.pages = "1,1";
                             p.rotate = 90;
                         }));
    // Each copy is turned once, not the shared page twice.
    EXPECT_EQ(shell("pdfinfo -f 1 -l 2 " + quoted(twice[0]) + " | grep -c 'rot: *90'"), "2\n");

    auto ordered = convert(doc, "pdf", t / "ordered" / "doc.pdf", withPDF([](PDFOptions& p) { p.pages = "3,1"; }));
    EXPECT_EQ(Pdf::pageCount(ordered[0]), 2);
    EXPECT_NE(pageText(ordered[0], 1).find("page 3"), std::string::npos);

    // Each part of the page list becomes a file: "1-3" gives three pages and "5" gives one. The
    // suffix _p2 counts the files; it is not the page number.
    auto ranges = convert(ten, "pdf", t / "ranges" / "doc.pdf", withPDF([](PDFOptions& p) {
                              p.split = PDFSplit::range;
                              p.pages = "1-3,5";
                          }));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(Pdf::pageCount(ranges[0]), 3);
    EXPECT_EQ(ranges[1].filename(), "doc_p2.pdf");
    EXPECT_EQ(Pdf::pageCount(ranges[1]), 1);

    auto stripped =
        convert(titled, "pdf", t / "strip" / "doc.pdf", withPDF([](PDFOptions& p) { p.stripMetadata = true; }));
    EXPECT_EQ(pdfinfo(stripped[0]).find("Quarterly"), std::string::npos);
    // The QDF form leaves the objects uncompressed, so a plain text search can find the entries.
    Pdf::run("qpdf --qdf --object-streams=disable " + quoted(stripped[0]) + " " + quoted(t / "open.pdf"));
    const std::string open = KestTest::readText(t / "open.pdf");
    EXPECT_NE(open.find("/Producer ()"), std::string::npos);
    EXPECT_NE(open.find("/Creator ()"), std::string::npos);

    // Every result of this test must also be a sound PDF, not just show the right page count or
    // turn.
    for (const auto* files : {&left, &twice, &ordered, &ranges, &stripped})
        for (const fs::path& f : *files) EXPECT_TRUE(checks(f)) << f;
}

TEST(PdfPipeline, SheetsHoldSeveralPagesWithTextKept) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path five = document(t, "five.pdf", 5);
    // Five pages at four to a sheet need two sheets. The sheet keeps the A4 size of the pages, the
    // first holds pages 1 to 4 and the second page 5 alone.
    const auto out = convert(five, "pdf", t / "nup" / "doc.pdf", withPDF([](PDFOptions& p) { p.pagesPerSheet = 4; }));
    EXPECT_EQ(Pdf::pageCount(out[0]), 2);
    EXPECT_NE(pdfinfo(out[0]).find("595 x 842"), std::string::npos);
    EXPECT_NE(pageText(out[0], 1).find("page 4"), std::string::npos);
    EXPECT_NE(pageText(out[0], 2).find("page 5"), std::string::npos);

    // A turned page is drawn upright on a sheet as wide as its box is tall.
    const fs::path turned = Pdf::changed(t, "turned.pdf", textPage(t, "a.pdf", 1), "--rotate=+90");
    const auto one =
        convert(turned, "pdf", t / "turned" / "doc.pdf", withPDF([](PDFOptions& p) { p.watermark = "draft"; }));
    // pdfinfo gives the size of the page box and the turn on separate lines, so 842 x 595 means
    // that the new box itself is wide and not merely marked as turned.
    EXPECT_NE(pdfinfo(one[0]).find("842 x 595"), std::string::npos) << pdfinfo(one[0]);
    EXPECT_TRUE(checks(out[0]));
    EXPECT_TRUE(checks(one[0]));
}

TEST(PdfPipeline, WatermarkAndNumbersAreRealEmbeddedText) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdffonts");
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 3);
    const auto out = convert(doc, "pdf", t / "marked" / "doc.pdf", withPDF([](PDFOptions& p) {
                                 // The outer spaces and the mix of Hangul and Latin letters are
                                 // there on purpose: one font rarely covers both scripts.
                                 p.watermark = "  기밀 CONFIDENTIAL ";
                                 p.pageNumbers = true;
                             }));
    // The text tool reads the turned watermark a letter or two at a time.
    EXPECT_TRUE(std::regex_search(pageText(out[0], 2), std::regex(R"(\b2 ?/ ?3\b)"))) << pageText(out[0], 2);
    // One syllable is searched for instead of the whole word, since the turned text is read in
    // pieces.
    EXPECT_NE(pageText(out[0], 3).find("밀"), std::string::npos);
    const std::string fonts = shell("pdffonts " + quoted(out[0]));
    // Hangul comes from a CJK face, and every font travels with the file.
    EXPECT_NE(fonts.find("CJK"), std::string::npos) << fonts;
    std::istringstream lines(fonts);
    std::string line;
    // pdffonts prints two heading lines first, so the fonts start at the third.
    for (int n = 0; std::getline(lines, line); ++n)
        if (n >= 2) {
            EXPECT_NE(line.find(" yes "), std::string::npos) << line;
        }
    EXPECT_TRUE(checks(out[0]));
}

TEST(PdfPipeline, TrimKeepsSixPointsAroundTheInk) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt' viewBox='0 0 612 792'>"
        "<rect x='300' y='400' width='20' height='10' fill='#000'/></svg>";
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / "mark.pdf") + " " + quoted(t.write("mark.svg", svg)));
    struct Case {
        const char* turn;
    } cases[] = {{""}, {"--rotate=+90"}, {"--rotate=+180"}, {"--rotate=+270"}};
    // The crop box is stated in the page's own coordinates, before any turn, so all four turns
    // must give the same numbers: 300 - 6, 382 - 6, 320 + 6 and 392 + 6.
    for (const Case& c : cases) {
        const fs::path input =
            *c.turn ? Pdf::changed(t, std::string("m") + c.turn + ".pdf", t / "mark.pdf", c.turn) : t / "mark.pdf";
        // The turn is part of the folder name, so the four results do not land on one another.
        const auto out = convert(input, "pdf", t / (std::string("trim") + c.turn) / "doc.pdf",
                                 withPDF([](PDFOptions& p) { p.trimMargins = true; }));
        // The mark spans x 300…320 and, from the bottom, y 382…392; 6 pt around it.
        EXPECT_NE(pdfinfo(out[0], "-box").find("CropBox:           294.00   376.00   326.00   398.00"),
                  std::string::npos)
            << c.turn << pdfinfo(out[0], "-box");
    }
}

TEST(PdfPipeline, CompressionNeverGrowsAndSizeTargetsNameTheSmallest) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    Pdf::run("convert -size 1200x900 plasma:fractal -seed 3 " + quoted(t / "photo.png"));
    const fs::path scan = Pdf::scanned(t, "scan.pdf", t / "photo.png", 540, 405);
    // At this light level an equal size is allowed, as the input itself may be the best result. At
    // level 50 the file must really shrink.
    const auto light = convert(scan, "pdf", t / "light" / "doc.pdf", withPDF([](PDFOptions& p) { p.compress = 10; }));
    EXPECT_LE(fs::file_size(light[0]), fs::file_size(scan));
    const auto strong = convert(scan, "pdf", t / "strong" / "doc.pdf", withPDF([](PDFOptions& p) { p.compress = 50; }));
    EXPECT_LT(fs::file_size(strong[0]), fs::file_size(scan));
    EXPECT_TRUE(checks(strong[0]));

    // 500 bytes are too few for any version of this scan, so the run must fail and say how small
    // it got. That size varies with the tools, so just the start and the final full stop are
    // compared.
    const std::string message =
        failure(scan, "pdf", t / "tiny" / "doc.pdf", withPDF([](PDFOptions& p) { p.maxBytes = 500; }));
    EXPECT_EQ(message.rfind("목표 크기에 맞출 수 없어요 (가장 작게 만든 결과 ", 0), 0u) << message;
    EXPECT_EQ(message.back(), '.');
    const auto fitted = convert(scan, "pdf", t / "fit" / "doc.pdf", withPDF([](PDFOptions& p) { p.maxBytes = 50000; }));
    EXPECT_LE(fs::file_size(fitted[0]), 50000u);
}

TEST(PdfPipeline, ArchiveCopyIsPdfA2WithAnOutputIntent) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    const auto out =
        convert(document(t, "doc.pdf", 1), "pdf", t / "a" / "doc.pdf", withPDF([](PDFOptions& p) { p.pdfA = true; }));
    // The PDF/A part number is stated in the metadata stream, which -meta prints.
    EXPECT_NE(pdfinfo(out[0], "-meta").find("pdfaid:part='2'"), std::string::npos);
    // Unpacked first so that the output intent can be found as text. Its name is GTS_PDFA1 for
    // part 2 of the standard as well.
    Pdf::run("qpdf --qdf --object-streams=disable " + quoted(out[0]) + " " + quoted(t / "open.pdf"));
    EXPECT_NE(KestTest::readText(t / "open.pdf").find("/GTS_PDFA1"), std::string::npos);
}

TEST(PdfPipeline, PasswordsProtectWithoutLeavingTheProcess) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 2);
    // One password has spaces and Hangul, the other a line feed: both would break if passed along
    // carelessly as an argument or a line of text.
    for (const std::string& password : {std::string("pa ss 한글"), std::string("line\nfeed")}) {
        // Named by the byte length, 12 and 9, so each password has its own folder and the search
        // at the end of the loop covers its outputs and its work folder together.
        const fs::path folder = t / std::to_string(password.size());
        const auto out = convert(doc, "pdf", folder / "doc.pdf", withPDF([&](PDFOptions& p) {
                                     p.password = password;
                                     p.split = PDFSplit::everyPage;
                                 }));
        // Splitting makes two files, and each must be protected, not just the first.
        ASSERT_EQ(out.size(), 2u);
        for (const fs::path& file : out) {
            // Opened without a password, pdfinfo must refuse; its message comes through the joined
            // error output.
            EXPECT_NE(pdfinfo(file).find("Incorrect password"), std::string::npos) << file;
            // The password file is written to t, outside the folder searched below, so the search
            // does not find the test's own copy.
            const std::string shown =
                shell("qpdf --show-encryption --password-file=" + quoted(t.write("pw", password)) + " " + quoted(file));
            // Revision 6 is the AES-256 form of PDF encryption.
            EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
        }
        // Neither the outputs nor anything in the work folder holds the password in the clear.
        EXPECT_EQ(KestTest::runShell("grep -rlF " + quoted(fs::path(password.substr(0, 4))) + " " + quoted(folder)).out,
                  "");
    }
}

TEST(PdfProgram, JsonStreamStaysCleanOnDamagedFiles) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    // Spaces and a percent sign in the name have to survive both the messages and the output path.
    const fs::path good = t / "Q3 50% report.pdf";
    fs::copy_file(document(t, "doc.pdf", 2), good);
    const fs::path junk = t.write("junk.pdf", "just words\n");
    // The damaged file comes first, so the run must report it and still go on to the good one.
    const auto run = KestTest::runProgram(
        {"convert", junk.string(), good.string(), "--preset", "pdf-compress", "-o", (t / "out").string(), "--json"});
    // One failed input is enough for exit status 1, although the other file is written.
    EXPECT_EQ(run.exit, 1);
    // The events arrive on the error stream, where a PDF library's own warnings would also land. A
    // line that does not open a JSON object therefore shows such a leak.
    std::istringstream lines(run.err);
    std::string line;
    while (std::getline(lines, line)) EXPECT_EQ(line.front(), '{') << line;
    EXPECT_NE(run.err.find(PdfOps::unreadableText), std::string::npos);
    EXPECT_TRUE(fs::exists(t / "out" / "Q3 50% report.pdf"));
}

TEST(PdfEngine, TallPagesRenderInStripsAndBackgroundsCanStayClear) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    // 100 × 14,400 points at 300 dpi: 417 × 60,000 pixels, past cairo's 32,767 a side.
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100pt' height='14400pt' "
                            "viewBox='0 0 100 14400'><rect x='0' y='14300' width='100' height='100' fill='#00f'/>"
                            "</svg>";
    Pdf::run("rsvg-convert -f pdf -o " + quoted(t / "tall.pdf") + " " + quoted(t.write("tall.svg", svg)));
    // Drawing a page this tall in one go is not possible with cairo, so a full height of 60,000
    // proves that the strips were put together.
    const auto tall = convert(t / "tall.pdf", "png", t / "tall.png", withPDF([](PDFOptions& p) { p.renderDPI = 300; }));
    // ImageMagick's policy refuses pictures this tall; vips reads them.
    EXPECT_EQ(shell("vipsheader -f width " + quoted(tall[0])), "417\n");
    EXPECT_EQ(shell("vipsheader -f height " + quoted(tall[0])), "60000\n");
    // The mark at the foot of the page is drawn by the last strip.
    EXPECT_EQ(shell("vips getpoint " + quoted(tall[0]) + " 200 59900"), "0 0 255 \n");
    // Row 100 is about 24 points from the top, far from the blue mark, so it must be white. Row
    // 59,900 is at 14,376 points, inside the mark that starts at 14,300.
    EXPECT_EQ(shell("vips getpoint " + quoted(tall[0]) + " 200 100"), "255 255 255 \n");

    // At 10 dpi the same page is about 14 × 2,000 pixels, small enough for ImageMagick to read.
    PresetOptions clear = withPDF([](PDFOptions& p) { p.renderDPI = 10; });
    // The image options must exist before a field is set through the arrow.
    clear.image = ImageOptions{};
    clear.image->removeBackground = true;
    // corner is the alpha read from a pixel near the top left, away from the mark: 0 is clear and
    // 1 is opaque.
    struct Case {
        const char* ext;
        const char* corner;
    } cases[] = {{"png", "0"}, {"jpg", "1"}};
    for (const Case& c : cases) {
        const auto out = convert(t / "tall.pdf", c.ext, t / (std::string("clear.") + c.ext), clear);
        // Only PNG keeps the page's empty ground transparent; JPEG gets white.
        EXPECT_EQ(shell("convert " + quoted(out[0]) + " -format '%[fx:p{2,2}.a]' info:"), c.corner) << c.ext;
    }
}

TEST(PdfEngine, AFileGhostscriptCanRebuildIsReadFromTheRebuiltCopy) {
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    // PostScript under a PDF name: poppler refuses it, Ghostscript rewrites it as a PDF.
    const fs::path input = t.write("rebuilt.pdf", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                                                  "72 700 moveto (rebuilt words) show showpage\n");
    // Fatal, because a file that poppler could open would never need rebuilding and the rest would
    // prove nothing.
    ASSERT_EQ(PdfDocument::open(input).state(), PdfDocument::State::unreadable);
    const auto out = convert(input, "txt", t / "rebuilt.txt");
    EXPECT_NE(KestTest::readText(out[0]).find("rebuilt words"), std::string::npos);
    // The text alone does not show which way it was read. A file in the work folder whose name
    // starts with "repaired-" shows that the rebuilt copy was made.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(t / "work-rebuilt.txt"))
        kept = kept || entry.path().filename().string().rfind("repaired-", 0) == 0;
    EXPECT_TRUE(kept);
}
