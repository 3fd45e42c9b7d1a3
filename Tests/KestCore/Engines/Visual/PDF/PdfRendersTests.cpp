// test-label: renders
#include "KestCore/Engines/Visual/PDF/PdfRenders.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Formats/Fronts/TextRecognition.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// Runs the PDF recipes on small generated files and checks what they write with outside tools:
// pdftotext for words, vips for sizes and pixels, pdftocairo for a reference drawing. The comma
// expression installs the recipes while statics are initialised, before a test body can look one
// up through recipe(). failure() turns a refused run into its message, so tables of bad inputs can
// be compared as text. Some tests call PdfRenders directly, to hand over several inputs or to
// cancel at a chosen moment.
const bool installed = (RecipeSetup::install(), true);

// The id must be a registered one, since the result of find() is dereferenced at once.
const Recipe& recipe(const std::string& id) { return *Recipe::find(id); }

RunOptions withPixels(std::int64_t pixels) {
    RunOptions o;
    o.pixels = pixels;
    return o;
}

// Gives "(none)" when the run succeeds, so a refusal that did not happen shows up as a plain text
// mismatch. Only WorkError is caught; other exceptions reach gtest.
std::string failure(const std::string& id, const std::vector<fs::path>& inputs, const RunOptions& options = {}) {
    try {
        recipe(id).run(inputs, options);
    } catch (const WorkError& error) {
        return error.message();
    }
    return "(none)";
}

// "W×H" as vips reads the file.
std::string imageSize(const fs::path& file) {
    // atoi stops at the line end the tool prints; output without a number becomes 0, so a file
    // that cannot be read shows as "0x0".
    const auto w = KestTest::runShell("vipsheader -f width " + quoted(file));
    const auto h = KestTest::runShell("vipsheader -f height " + quoted(file));
    return std::to_string(std::atoi(w.out.c_str())) + "x" + std::to_string(std::atoi(h.out.c_str()));
}

// The line ends are cut because the value is compared as text and also pasted into a vips command
// line.
std::string field(const fs::path& file, const std::string& name) {
    std::string out = KestTest::runShell("vipsheader -f " + name + " " + quoted(file)).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

double number(const std::string& command) { return std::atof(KestTest::runShell(command).out.c_str()); }

} // namespace

TEST(PdfRenders, PageSelectionTakesPartsInTheOrderWritten) {
    struct Case {
        const char* text;
        std::vector<int> pages;
    };
    // Order and repeats are kept as written, a plus sign and leading zeros are accepted, and
    // blanks or tabs around a part are dropped.
    const Case cases[] = {
        {"1-3,5", {1, 2, 3, 5}},
        {" 2 ,\t4-4 ", {2, 4}},
        {"3,1", {3, 1}},
        {"1,1", {1, 1}},
        {"+2", {2}},
        {"1", {1}},
        {"5-5", {5}},
        {"+1-+2", {1, 2}},
        {"05", {5}},
        {"1-5", {1, 2, 3, 4, 5}},
        {"2-3,2", {2, 3, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(PdfRenders::pageSelection(c.text, 5), c.pages) << c.text;
    // One bad part refuses the whole text. Blanks inside a part ("1 - 3") are not dropped, nor is
    // a line end ("2\n"); a falling range is not turned round, and a number too large for an
    // integer is refused like page 6 of 5.
    for (const char* refused : {"",    " ",     "0",   "6",  "3-1", "1-2-3", "1,,2", "2-",  "-2",
                                "a",   "1 - 3", "1,",  ",1", "-",   "1-6",   "1.0",  "1 2", "99999999999999999999",
                                "2\n", "-1",    "+-1", "1-+"})
        EXPECT_EQ(PdfRenders::pageSelection(refused, 5), std::nullopt) << "\"" << refused << "\"";
}

TEST(PdfRenders, RangeMergeAndSplitPutPagesTogether) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    TempFolder t;
    std::vector<fs::path> pages;
    for (const char* word : {"One", "Two", "Three", "Four", "Five"})
        pages.push_back(Pdf::page(t, std::string(word) + ".pdf", word));
    const fs::path five = Pdf::joined(t, "five.pdf", pages);
    const auto words = [](const fs::path& pdf) {
        std::string out = KestTest::runShell("pdftotext " + quoted(pdf) + " -").out;
        // pdftotext ends each page with a form feed. With those gone, line ends turned into blanks
        // and runs of blanks reduced to one, each page leaves its word and one blank, hence the
        // blank that closes the expected texts.
        std::erase_if(out, [](char c) { return c == '\f'; });
        std::replace(out.begin(), out.end(), '\n', ' ');
        return std::regex_replace(out, std::regex(" +"), " ");
    };

    RunOptions range;
    range.pages = "1-3,5";
    const fs::path chosen = recipe("pdf-range").run({five}, range);
    // The input already holds the name five.pdf in this folder, so the result gets the numbered
    // one.
    EXPECT_EQ(chosen, t / "five (2).pdf");
    EXPECT_EQ(Pdf::pageCount(chosen), 4);
    EXPECT_EQ(words(chosen), "One Two Three Five ");
    range.pages = "4,4";
    EXPECT_EQ(words(recipe("pdf-range").run({five}, range)), "Four Four ");
    // The default selection is the first page.
    EXPECT_EQ(words(recipe("pdf-range").run({five}, {})), "One ");
    // Bad syntax and a page past the end give the same message: "1 - 3" cannot be read, "6" can
    // but the file has five pages.
    range.pages = "1 - 3";
    EXPECT_EQ(failure("pdf-range", {five}, range), "페이지 범위를 확인하세요. 예: 1-3,5");
    range.pages = "6";
    EXPECT_EQ(failure("pdf-range", {five}, range), "페이지 범위를 확인하세요. 예: 1-3,5");

    const fs::path two = Pdf::joined(t, "two.pdf", {pages[0], pages[1]});
    const fs::path three = Pdf::joined(t, "three.pdf", {pages[2], pages[3], pages[4]});
    std::vector<double> seen;
    const fs::path merged = recipe("pdf-merge").run({two, three}, {}, {}, [&](double x) { seen.push_back(x); });
    EXPECT_EQ(words(merged), "One Two Three Four Five ");
    // The runner's 0.05 first; this worker's 0.475 after the first document; up to 0.95.
    ASSERT_GE(seen.size(), 6u);
    // Each document has an equal share of 0.95 whatever its page count: 0.95 / 2 = 0.475. The
    // indexes fit one report a page, 1 and 2 for two.pdf, 3 to 5 for three.pdf.
    EXPECT_DOUBLE_EQ(seen[2], 0.475);
    EXPECT_DOUBLE_EQ(seen[5], 0.95);
    // Starts at 1 because the first value is the runner's; only the worker's own reports are
    // compared with each other.
    EXPECT_TRUE(std::is_sorted(seen.begin() + 1, seen.end()));

    const fs::path folder = recipe("pdf-split").run({three}, {});
    EXPECT_EQ(KestTest::fileNames(folder), (std::vector<std::string>{"0001.pdf", "0002.pdf", "0003.pdf"}));
    // The numbers restart with the file being split: its second page is the fourth word.
    EXPECT_EQ(words(folder / "0002.pdf"), "Four ");
}

TEST(PdfRenders, PageNamesHaveAtLeastFourDigits) {
    // Four digits are a minimum width, not a cut: 12345 keeps all five.
    EXPECT_EQ(PdfRenders::pageFileName(1, "pdf"), "0001.pdf");
    EXPECT_EQ(PdfRenders::pageFileName(999, "png"), "0999.png");
    EXPECT_EQ(PdfRenders::pageFileName(12345, "jpg"), "12345.jpg");
}

// The page images are poppler's drawing: they must match its own tool's.
TEST(PdfRenders, PageImagesMatchPopplersToolAndAreBounded) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftocairo");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Render me");
    const fs::path doc = Pdf::joined(t, "doc.pdf", {page, Pdf::changed(t, "turned.pdf", page, "--rotate=+90:1")});
    const fs::path pngs = recipe("pdf-render").run({doc}, withPixels(1600));
    ASSERT_EQ(KestTest::fileNames(pngs), (std::vector<std::string>{"0001.png", "0002.png"}));
    // The pixel count sets the longer side. The page is 612 by 792 points, so 1600 high gives 612
    // * 1600 / 792 = 1236.4, cut to 1236; the turned page has the two sides swapped.
    EXPECT_EQ(imageSize(pngs / "0001.png"), "1236x1600");
    EXPECT_EQ(imageSize(pngs / "0002.png"), "1600x1236");
    // Scales the longer side to 1600 as well, and writes ref-1.png and ref-2.png for the loop
    // below.
    KestTest::Pdf::run("cd " + quoted(t.path()) + " && pdftocairo -png -scale-to 1600 " + quoted(doc) + " ref");
    for (const char* n : {"1", "2"}) {
        SCOPED_TRACE(n);
        const fs::path ours = pngs / ("000" + std::string(n) + ".png"), theirs = t / ("ref-" + std::string(n) + ".png");
        EXPECT_EQ(field(ours, "bands"), "3");
        // The tool rounds its sizes up; compare the common part.
        const std::string crop = " && vips crop " + quoted(theirs) + " " + quoted(t / "c.v") + " 0 0 " +
                                 field(ours, "width") + " " + field(ours, "height");
        // Differences can be negative, so abs comes before the average; otherwise lighter and
        // darker pixels would cancel out.
        KestTest::Pdf::run("true" + crop + " && vips subtract " + quoted(ours) + " " + quoted(t / "c.v") + " " +
                           quoted(t / "d.v") + " && vips abs " + quoted(t / "d.v") + " " + quoted(t / "a.v"));
        // A mean difference below 2 of 255 levels leaves room for small differences in edge
        // smoothing but not for shifted or lost content.
        EXPECT_LT(number("vips avg " + quoted(t / "a.v")), 2.0);
    }

    RunOptions jpg = withPixels(20000);
    jpg.quality = 60;
    const fs::path jpgs = recipe("pdf-jpg").run({page}, jpg);
    ASSERT_EQ(KestTest::fileNames(jpgs), (std::vector<std::string>{"0001.jpg"}));
    // 20000 is lowered to 8192 for the longer side, and 612 * 8192 / 792 = 6330.2 gives the width.
    EXPECT_EQ(imageSize(jpgs / "0001.jpg"), "6330x8192");
    EXPECT_EQ(field(jpgs / "0001.jpg", "bands"), "3");
    // Zero is raised to one pixel, and the shorter side, 0.77 by the same scale, is kept at one
    // too.
    EXPECT_EQ(imageSize(recipe("pdf-render").run({page}, withPixels(0)) / "0001.png"), "1x1");
}

TEST(PdfRenders, LongImageStacksPagesWithinItsPixelLimit) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Long");
    const fs::path twelve = Pdf::repeated(t, "twelve.pdf", page, 12);
    const fs::path thirteen = Pdf::repeated(t, "thirteen.pdf", page, 13);
    std::vector<double> seen;
    const fs::path tall = recipe("pdf-long").run({twelve}, withPixels(1600), {}, [&](double x) { seen.push_back(x); });
    EXPECT_EQ(tall, t / "twelve.png");
    // Here the pixel count is the width. A page takes 1600 * 792 / 612 = 2070.6, rounded to 2071
    // rows, and 12 * 2071 = 24852. That is 39.8 million pixels, just under the limit of 40
    // million.
    EXPECT_EQ(imageSize(tall), "1600x24852");
    EXPECT_EQ(field(tall, "bands"), "3");
    // The runner's 0.05 first and its 1.0 last.
    ASSERT_EQ(seen.size(), 14u);
    // One report a page, each a twelfth of 0.95; with the runner's two that makes the 14 above.
    EXPECT_DOUBLE_EQ(seen[1], 0.95 / 12);
    EXPECT_DOUBLE_EQ(seen[12], 0.95);
    // Each page's red box at its place: 2071 rows a page.
    for (int p : {0, 5, 11}) {
        // The scale is 1600 / 612 = 2.614, so column 392 and row 261 of a page are a point 150 by
        // 100 points from its top left, inside the box. A rounding error per page would add up and
        // move the later boxes.
        const int y = p * 2071 + 261;
        EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(tall) + " 392 " + std::to_string(y)).out, "255 0 0 \n")
            << p;
    }

    const std::string limit = "긴 이미지가 4천만 픽셀을 넘거나 페이지 크기가 잘못됐어요. 폭을 줄여 보세요.";
    // At a width of 1600 a thirteenth page would bring the image to 43.1 million pixels.
    EXPECT_EQ(failure("pdf-long", {thirteen}), limit);
    // The width is first lowered to 8192, but one page of this shape is then about 10601 rows
    // high, some 87 million pixels.
    EXPECT_EQ(failure("pdf-long", {page}, withPixels(10000)), limit);
    // The refusal must leave no output file behind.
    EXPECT_FALSE(fs::exists(t / "thirteen.png"));
    EXPECT_EQ(imageSize(recipe("pdf-long").run({page}, withPixels(0))), "1x1");
    const fs::path strip = Pdf::page(t, "strip.pdf", "", 792, 100);
    // The same lowered width passes for a flat page: 100 * 8192 / 792 = 1034 rows, about 8.5
    // million pixels.
    EXPECT_EQ(imageSize(recipe("pdf-long").run({strip}, withPixels(10000))), "8192x1034");

    // A page turned a quarter stands upright: 612 wide for 792 high, its box at the top right.
    const fs::path turned = Pdf::changed(t, "turned.pdf", page, "--rotate=+90:1");
    const fs::path wide = recipe("pdf-long").run({Pdf::joined(t, "mixed.pdf", {turned, page})}, withPixels(792));
    // The turned page is 792 wide already and takes 612 rows; the upright one is enlarged to 792 *
    // 792 / 612 = 1025 rows. Together 1637.
    EXPECT_EQ(imageSize(wide), "792x1637");
    // A quarter turn clockwise takes the point 150, 100 to 792 - 100 = 692, 150.
    EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(wide) + " 692 150").out, "255 0 0 \n");
    // Where the box would be had the page not been turned.
    EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(wide) + " 150 100").out, "255 255 255 \n");
    // Below the 612 rows of the first page; 129 rows at a scale of 1.294 are the same 100 points
    // down.
    EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(wide) + " 150 " + std::to_string(612 + 129)).out,
              "255 0 0 \n");
}

TEST(PdfRenders, TextLayerPagesAreJoinedByABlankLine) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path blank = Pdf::page(t, "blank.pdf");
    // Three empty texts with two separators of two line ends each make four; nothing follows the
    // last page.
    EXPECT_EQ(KestTest::readText(recipe("pdf-text").run({Pdf::repeated(t, "three.pdf", blank, 3)}, {})), "\n\n\n\n");
    const fs::path words = Pdf::joined(t, "words.pdf", {Pdf::page(t, "a.pdf", "First"), blank});
    const fs::path other = Pdf::page(t, "b.pdf", "Second");
    EXPECT_EQ(KestTest::readText(recipe("pdf-text").run({words}, {})), "First\n\n");
    // Several inputs (the runner hands over one) go on in order.
    PdfRenders::PdfCall call;
    call.id = "pdf-text";
    PdfRenders::renderPDF(call, {words, other}, t / "both.txt", {}, {});
    // The separator also stands between documents, and the blank page in the middle keeps its
    // place, so four line ends meet.
    EXPECT_EQ(KestTest::readText(t / "both.txt"), "First\n\n\n\nSecond");
}

TEST(PdfRenders, ProtectedAndBrokenInputsAreRefusedBeforeAnythingIsWritten) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path page = Pdf::page(t, "page.pdf", "Guarded");
    const fs::path locked = Pdf::locked(t, "locked.pdf", page);
    const fs::path forbidden = Pdf::copyForbidden(t, "forbidden.pdf", page);
    const std::string whole = KestTest::readText(Pdf::repeated(t, "four.pdf", page, 4));
    // The first half has lost the end of the file, where a PDF keeps the pointer to its
    // cross-reference table.
    const fs::path cut = t.write("cut.pdf", whole.substr(0, whole.size() / 2));
    const fs::path text = t.write("notes.pdf", "plain words, no PDF\n");
    // Two messages cover all the cases: the first for files that do not open, whether locked, cut
    // or no PDF at all, the second for those that open but forbid copying.
    const std::string notOpen = "잠금이 해제된 PDF를 선택하세요.", noCopy = "이 PDF는 콘텐츠 복사가 제한되어 있어요.";
    struct Case {
        const char* id;
        std::vector<fs::path> inputs;
        std::string message;
    };
    const Case cases[] = {
        {"pdf-text", {locked}, notOpen},          {"pdf-merge", {page, locked}, notOpen},
        {"pdf-long", {locked}, notOpen},          {"pdf-text", {forbidden}, noCopy},
        {"pdf-merge", {page, forbidden}, noCopy}, {"pdf-long", {forbidden}, noCopy},
        {"pdf-render", {forbidden}, noCopy},      {"pdf-split", {cut}, notOpen},
        {"pdf-render", {text}, notOpen},          {"pdf-merge", {text, page}, notOpen},
    };
    // Taken after the fixtures are written, so a new name afterwards can only come from a refused
    // run. The merges with a good first page show that later inputs are checked before output
    // starts.
    const std::vector<std::string> before = KestTest::fileNames(t.path());
    for (const Case& c : cases) EXPECT_EQ(failure(c.id, c.inputs), c.message) << c.id << " " << c.inputs.back();
    EXPECT_EQ(KestTest::fileNames(t.path()), before);
}

TEST(PdfRenders, CancellingASplitKeepsThePagesWritten) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder t;
    const fs::path doc = Pdf::repeated(t, "doc.pdf", Pdf::page(t, "page.pdf"), 4);
    fs::create_directory(t / "pages");
    int asked = 0;
    PdfRenders::PdfCall call;
    call.id = "pdf-split";
    call.folderOutput = true;
    // The callback says no twice and yes at the third question. Two files on disk therefore mean
    // one question a page, asked before that page is written.
    EXPECT_THROW(PdfRenders::renderPDF(call, {doc}, t / "pages", [&] { return ++asked > 2; }, {}), CancelledError);
    EXPECT_EQ(KestTest::fileNames(t / "pages"), (std::vector<std::string>{"0001.pdf", "0002.pdf"}));
}

TEST(PdfRenders, RecognitionReadsScannedPages) {
    // Skipped rather than failed, since the recognition data is an optional part of the machine.
    if (!TextRecognition::ready()) GTEST_SKIP() << "text recognition with Korean and English data is not installed";
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pango-view");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    Pdf::run("pango-view --no-display --dpi=200 --margin=60 --font='Noto Sans CJK KR 28' --text='안녕하세요 세계\n"
             "Hello scanned world' -o " +
             quoted(t / "words.png"));
    Pdf::run("convert -size 858x348 xc:white " + quoted(t / "blank.png"));
    // 200 dots an inch: what the page is recognised at.
    const auto [w, h] =
        std::pair(std::atoi(KestTest::runShell("vipsheader -f width " + quoted(t / "words.png")).out.c_str()),
                  std::atoi(KestTest::runShell("vipsheader -f height " + quoted(t / "words.png")).out.c_str()));
    // Pixels to points: at 200 dots an inch a width of 858 is 858 * 72 / 200 = 308.9 points, which
    // is how the blank page below gets its 309 by 125.
    const fs::path scan = Pdf::scanned(t, "scan.pdf", t / "words.png", w * 72 / 200, h * 72 / 200);
    const fs::path blank = Pdf::scanned(t, "blank.pdf", t / "blank.png", 309, 125);
    const std::string text = KestTest::readText(recipe("pdf-ocr").run({scan}, {}));
    // Looks for fragments only, so the spacing and line breaks of the recognised text are free to
    // vary.
    EXPECT_NE(text.find("Hello scanned world"), std::string::npos) << text;
    EXPECT_NE(text.find("안녕하세요"), std::string::npos) << text;
    // Pages without a single character are an error, not an empty text file.
    EXPECT_EQ(failure("pdf-ocr", {Pdf::repeated(t, "blanks.pdf", blank, 2)}), "인식된 글자가 없어요.");
}
