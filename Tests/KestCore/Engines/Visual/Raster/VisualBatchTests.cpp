// test-label: batch
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"

#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/VisualEngines.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// A failing command is recorded with its text but does not stop the test; the caller goes on with
// whatever was printed.
std::string shell(const std::string& command) {
    const KestTest::CommandResult result = KestTest::runShell(command);
    EXPECT_EQ(result.status, 0) << command;
    return result.out;
}

// A plain picture made by ImageMagick.
fs::path picture(const TempFolder& t, const std::string& name, int width, int height,
                 const std::string& fill = "xc:blue") {
    shell("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " " + fill + " " +
          quoted(t / name));
    return t / name;
}

// `pages` letter pages, each saying "<name> page <n>".
fs::path textPDF(const TempFolder& t, const std::string& name, int pages) {
    // Makes one file per page and joins them, so textPDF(t, "a", 3) leaves a-1.pdf to a-3.pdf
    // beside a.pdf. The stem "a" is what the bookmark checks later expect as title.
    std::vector<fs::path> parts;
    for (int i = 1; i <= pages; ++i)
        parts.push_back(Pdf::page(t, name + "-" + std::to_string(i) + ".pdf", name + " page " + std::to_string(i)));
    return Pdf::joined(t, name + ".pdf", parts);
}

// Sets environment variables for one scope.
class Environment {
public:
    // An empty optional unsets the variable, which differs from setting it to an empty string.
    explicit Environment(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // Copies the old value before the change, because the pointer from getenv may no
            // longer hold after setenv or unsetenv.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // Variables that did not exist before are removed again, so a later test sees the same locale
    // as if this object had never lived.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Clears LC_ALL because it outranks LC_PAPER. The caller must keep the returned object in a
// variable, since its destructor undoes the settings; returning it directly makes no copy, so they
// are undone once.
Environment paperRegion(const std::string& locale) {
    return Environment({{"LC_ALL", std::nullopt}, {"LC_PAPER", locale}, {"LANG", "C.UTF-8"}});
}

struct Outcome {
    std::vector<fs::path> written;
    std::vector<double> progress;
};

// Runs one batch with a token that is not cancelled and records the progress values in the order
// reported. Exceptions from the batch pass through to the caller.
Outcome runBatch(ImageModule::BatchRun batch, const std::vector<fs::path>& inputs, const fs::path& output,
                 const PresetOptions& options, const fs::path& work) {
    Outcome out;
    CancelToken cancel;
    out.written = batch(
        inputs, output, options, work, [&](double p) { out.progress.push_back(p); }, cancel);
    return out;
}

// Outline titles and their 1-based pages, from qpdf's JSON.
std::vector<std::pair<std::string, int>> outline(const fs::path& pdf) {
    // Plain text search is enough for the simple titles used here: a title ends at the next quote,
    // and escaped quotes are not handled.
    const std::string json = shell("qpdf --json --json-key=outlines " + quoted(pdf));
    std::vector<std::pair<std::string, int>> out;
    std::size_t at = 0;
    while ((at = json.find("\"title\": \"", at)) != std::string::npos) {
        // Skips the ten characters of the key, its colon and the opening quote, so that at stands
        // on the title's first letter.
        at += 10;
        const std::string title = json.substr(at, json.find('"', at) - at);
        // Searches backwards because qpdf writes an entry's page key before its title. A title
        // with no such key before it gets page -1.
        const std::size_t page = json.rfind("\"destpageposfrom1\": ", at);
        out.emplace_back(title, page == std::string::npos ? -1 : std::atoi(json.c_str() + page + 20));
    }
    return out;
}

std::vector<std::pair<double, double>> pageBoxes(const fs::path& pdf) {
    // With a page range pdfinfo prints the size of each page on its own line; without one it
    // reports a single size.
    const std::string info = shell("pdfinfo -f 1 -l 1000 " + quoted(pdf));
    std::vector<std::pair<double, double>> out;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" size: ");
        // Both tests are needed: the rotation lines also start with "Page ", but lack " size: ".
        // The seven characters of that mark are skipped before the two numbers are read.
        if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
        double w = 0, h = 0;
        std::sscanf(line.c_str() + at + 7, "%lf x %lf", &w, &h);
        out.emplace_back(w, h);
    }
    return out;
}

// Each vipsheader call ends its number with a line feed, so these are stripped to turn
// "1000\nx1500\n" into "1000x1500".
std::string vipsSize(const fs::path& image) {
    const std::string out =
        shell("vipsheader -f width " + quoted(image)) + "x" + shell("vipsheader -f height " + quoted(image));
    std::string clean;
    for (char c : out)
        if (c != '\n') clean += c;
    return clean;
}

} // namespace

// ---- Order and paper ----

TEST(VisualBatchKit, MergeOrders) {
    TempFolder t;
    const fs::path a = t.write("Scan 2.jpg", "a"), b = t.write("scan 10.jpg", "b"), c = t.write("Scan 1.jpg", "c");
    // Digits compare as numbers and case is ignored: folding case alone would put "scan 10" before
    // "Scan 2".
    EXPECT_EQ(VisualBatchKit::sorted({a, b, c}, MergeSort::name), (std::vector<fs::path>{c, a, b}));
    // A file given twice stays twice; sorting does not remove duplicates.
    EXPECT_EQ(VisualBatchKit::sorted({a, b, a}, MergeSort::asGiven), (std::vector<fs::path>{a, b, a}));
    // The same name in two folders keeps the given order.
    const fs::path x = t.write("one/same.png", "x"), y = t.write("two/same.png", "y");
    // The file in "two" is given first and stays first, so the folder must not take part in the
    // comparison.
    EXPECT_EQ(VisualBatchKit::sorted({y, x}, MergeSort::name), (std::vector<fs::path>{y, x}));

    // Dates: an unreadable one first, equal ones as given.
    const auto stamp = [](const fs::path& file, int minutes) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    };
    stamp(a, 10);
    stamp(b, 30);
    stamp(c, 30);
    // Two calls to stamp read the clock at different moments, so the time is copied to make b and
    // c exactly equal.
    fs::last_write_time(c, fs::last_write_time(b));
    const fs::path missing = t / "gone.jpg";
    // Oldest comes first: b and c are 30 minutes old, a is 10. Between the equal two, c precedes b
    // because the input lists it first.
    EXPECT_EQ(VisualBatchKit::sorted({a, c, missing, b}, MergeSort::date), (std::vector<fs::path>{missing, c, b, a}));
}

TEST(VisualBatchKit, PaperFollowsTheFirstLocaleVariableSet) {
    struct Case {
        std::optional<std::string> all, paper, lang;
        PaperSize expected;
    };
    // LC_ALL decides if set, then LC_PAPER, then LANG. The fourth row shows that the first one set
    // wins even when it names no region: C.UTF-8 gives A4 although LC_PAPER says en_US. The United
    // States, Canada and Mexico get letter here, the rest A4.
    const Case cases[] = {
        {std::nullopt, "en_US.UTF-8", "ko_KR.UTF-8", MergeRules::letter},
        {std::nullopt, "ko_KR.UTF-8", "en_US.UTF-8", MergeRules::a4},
        {"en_CA.UTF-8", "ko_KR.UTF-8", std::nullopt, MergeRules::letter},
        {"C.UTF-8", "en_US.UTF-8", std::nullopt, MergeRules::a4},
        {std::nullopt, std::nullopt, "es_MX.UTF-8", MergeRules::letter},
        {std::nullopt, std::nullopt, "en_GB.UTF-8", MergeRules::a4},
        {std::nullopt, std::nullopt, std::nullopt, MergeRules::a4},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each case starts from the original environment.
        Environment env({{"LC_ALL", c.all}, {"LC_PAPER", c.paper}, {"LANG", c.lang}});
        EXPECT_EQ(VisualBatchKit::paper(), c.expected) << c.all.value_or("-") << " " << c.paper.value_or("-");
    }
}

TEST(VisualBatches, RegisteredInOrderAndReady) {
    std::vector<BatchKind> kinds;
    for (const BatchEngineRef& engine : VisualEngines::batch()) {
        kinds.push_back(engine->kind());
        EXPECT_EQ(engine->status(), EngineStatus::ready());
        EXPECT_TRUE(engine->accepts().count(FormatID("png")));
        // The image merge must refuse PDF, while the other two batches accept it beside PNG.
        EXPECT_EQ(engine->accepts().count(FormatID("pdf")), engine->kind() == BatchKind::mergeImages ? 0u : 1u);
    }
    // The order is part of the contract checked here, so a reordered registration fails as well as
    // an absent engine.
    EXPECT_EQ(kinds, (std::vector<BatchKind>{BatchKind::mergePDF, BatchKind::mergeImages, BatchKind::multipageTIFF}));
}

// ---- Image merge placement ----

TEST(MergeImagesBatch, Placement) {
    struct Case {
        const char* name;
        MergeLayout layout;
        bool sameWidth;
        int gap;
        std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
        std::int64_t width, height;
        MergeImagesBatch::Placed second;
    };
    // When stacked, 500x500 grows to the common width 1000 and so to 1000x1000, giving height 500
    // + 1000 = 1500. With own widths it stays small and is centred at (1000 - 500) / 2 = 250. Side
    // by side, sameWidth evens out the heights instead: 400x200 becomes 600x300, so the second
    // picture starts at 600. A negative gap counts as 0. The capped sheet of 10000x16000 shrinks
    // by about 0.79 on both sides, from 160 to about 100 million pixels; the sheet is rounded to
    // whole pixels, the placements are not.
    const Case cases[] = {
        {"stacked", MergeLayout::vertical, true, 0, {{1000, 500}, {500, 500}}, 1000, 1500, {0, 500, 1000, 1000}},
        {"gap", MergeLayout::vertical, true, 20, {{1000, 500}, {500, 500}}, 1000, 1520, {0, 520, 1000, 1000}},
        {"negative gap", MergeLayout::vertical, true, -5, {{1000, 500}, {500, 500}}, 1000, 1500, {0, 500, 1000, 1000}},
        {"own widths", MergeLayout::vertical, false, 0, {{1000, 500}, {500, 500}}, 1000, 1000, {250, 500, 500, 500}},
        {"side by side", MergeLayout::horizontal, true, 0, {{400, 200}, {300, 300}}, 900, 300, {600, 0, 300, 300}},
        {"capped",
         MergeLayout::vertical,
         true,
         0,
         {{10000, 8000}, {10000, 8000}},
         7906,
         12649,
         {0, 6324.555, 7905.694, 6324.555}},
    };
    for (const Case& c : cases) {
        MergeOptions options;
        options.layout = c.layout;
        options.sameWidth = c.sameWidth;
        options.gap = c.gap;
        const MergeImagesBatch::Placement placed = MergeImagesBatch::place(c.sizes, options);
        EXPECT_EQ(placed.width, c.width) << c.name;
        EXPECT_EQ(placed.height, c.height) << c.name;
        // Stops the test here if the count is wrong, because the checks below index the second
        // picture.
        ASSERT_EQ(placed.pictures.size(), 2u);
        EXPECT_NEAR(placed.pictures[1].x, c.second.x, 0.01) << c.name;
        EXPECT_NEAR(placed.pictures[1].y, c.second.y, 0.01) << c.name;
        EXPECT_NEAR(placed.pictures[1].width, c.second.width, 0.01) << c.name;
        EXPECT_NEAR(placed.pictures[1].height, c.second.height, 0.01) << c.name;
    }
    EXPECT_EQ(KestTest::errorMessage([] { MergeImagesBatch::place({}, {}); }), MergeImagesBatch::nothingText);
    // Too thin to keep a whole pixel across once scaled under the cap.
    EXPECT_EQ(KestTest::errorMessage([] {
                  // A billion pixels in one row need a scale of about 0.32 to fit, which would
                  // leave a height of 0.32 pixels, so place() must refuse instead of returning an
                  // empty sheet.
                  MergeImagesBatch::place({{1'000'000'000, 1}}, {});
              }),
              MergeImagesBatch::tooLargeText);
}

// Feeds combine() solid pictures through load callbacks, so single pixels tell which part of the
// sheet they belong to, and asked shows what size was requested from each loader.
TEST(MergeImagesBatch, CombineDrawsEachPieceOntoTheBackground) {
    ImageLayer::start();
    std::vector<std::optional<int>> asked;
    const auto piece = [&](int w, int h, double red) {
        // The sizes and the colour are captured by value because the loader runs after this lambda
        // has returned; asked outlives it and is captured by reference.
        return MergeImagesBatch::Piece{
            w, h, [&, w, h, red](std::optional<int> longSide) {
                asked.push_back(longSide);
                // Makes a picture of one colour, red and blue adding up to 255. The copy changes
                // the colour space label and leaves the pixels as they are.
                return vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3))
                    .new_from_image({red, 0.0, 255.0 - red})
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            }};
    };
    MergeOptions options;
    options.gap = 4;
    options.sameWidth = false;
    options.background = "#00FF00";
    const vips::VImage out = MergeImagesBatch::combine({piece(40, 20, 255), piece(20, 10, 0)}, options);
    EXPECT_EQ(out.width(), 40);
    // 20 rows, a gap of 4 and 10 more rows.
    EXPECT_EQ(out.height(), 34);
    // Neither picture has to shrink, so both loaders are called once and without a limit on the
    // long side.
    EXPECT_EQ(asked, (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
    const auto at = [&](int x, int y) { return out.getpoint(x, y); };
    EXPECT_EQ(at(5, 5), (std::vector<double>{255, 0, 0, 255}));   // first picture
    EXPECT_EQ(at(5, 22), (std::vector<double>{0, 255, 0, 255}));  // gap
    // The narrow picture is 20 wide on a sheet of 40, so it covers x from 10 to 29 and rows from
    // 24 on. x 5 in the same row must show the background.
    EXPECT_EQ(at(5, 28), (std::vector<double>{0, 255, 0, 255}));  // margin beside the narrow one
    EXPECT_EQ(at(20, 28), (std::vector<double>{0, 0, 255, 255})); // the narrow one, centred
    options.background = "not a colour";
    // A colour that cannot be parsed gives a white background and no error.
    EXPECT_EQ(MergeImagesBatch::combine({piece(40, 20, 255), piece(20, 10, 0)}, options).getpoint(5, 22),
              (std::vector<double>{255, 255, 255, 255}));
}

// ---- Runs ----

class VisualBatchRuns : public ::testing::Test {
protected:
    // One absent program skips the whole run, since the helpers above check results with these
    // tools.
    void SetUp() override {
        for (const char* program :
             {"convert", "rsvg-convert", "qpdf", "pdfinfo", "pdftotext", "vipsheader", "tiffinfo"})
            if (!KestTest::findProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    TempFolder t;
    // Just a path inside the test's folder; it is not created here.
    fs::path work() const { return t / "work"; }
};

TEST_F(VisualBatchRuns, MergesPDFsAndImagesWithBookmarks) {
    const fs::path a = textPDF(t, "a", 3), c = textPDF(t, "c", 2);
    const fs::path b = picture(t, "b.png", 300, 200);
    const Outcome merged = runBatch(MergePDFBatch::run, {a, b, c}, t / "out" / "all.pdf", {}, work());
    ASSERT_EQ(merged.written, (std::vector<fs::path>{t / "out" / "all.pdf"}));
    const fs::path out = merged.written.front();
    EXPECT_EQ(Pdf::pageCount(out), 6);
    EXPECT_EQ(KestTest::runShell("qpdf --check " + quoted(out)).status, 0);
    // A bookmark marks the first page of each input: a fills pages 1 to 3, the picture is page 4,
    // and c starts on page 5.
    EXPECT_EQ(outline(out), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 4}, {"c", 5}}));
    const std::string text = shell("pdftotext " + quoted(out) + " -");
    EXPECT_NE(text.find("a page 3"), std::string::npos);
    EXPECT_NE(text.find("c page 2"), std::string::npos);
    // Index 3 is the picture. With no resolution given, one pixel becomes one point.
    EXPECT_EQ(pageBoxes(out)[3], (std::pair<double, double>{300, 200}));
    // Pictures become pages at the image options' resolution.
    PresetOptions dense;
    dense.image = ImageOptions{};
    dense.image->dpi = 300;
    const fs::path big = picture(t, "big.png", 1200, 600);
    // At 300 dpi, 1200 pixels are 4 inches or 288 points, and 600 pixels are 144.
    EXPECT_EQ(pageBoxes(runBatch(MergePDFBatch::run, {big}, t / "dense.pdf", dense, work()).written.front()),
              (std::vector<std::pair<double, double>>{{288, 144}}));
    ASSERT_FALSE(merged.progress.empty());
    // Progress may repeat a value but must not go back; it ends at exactly 1.
    EXPECT_TRUE(std::is_sorted(merged.progress.begin(), merged.progress.end()));
    EXPECT_DOUBLE_EQ(merged.progress.front(), 0.1);
    EXPECT_DOUBLE_EQ(merged.progress.back(), 1.0);

    // Without bookmarks, and again over the same output.
    PresetOptions plain;
    plain.merge = MergeOptions{};
    plain.merge->bookmarks = false;
    // The output already exists with six pages from the run above, so a count of five proves that
    // it was replaced.
    runBatch(MergePDFBatch::run, {a, c}, out, plain, work());
    EXPECT_EQ(Pdf::pageCount(out), 5);
    EXPECT_TRUE(outline(out).empty());
}

TEST_F(VisualBatchRuns, FitsPagesOntoTheRegionsPaper) {
    const fs::path tall = textPDF(t, "tall", 1);
    const fs::path wide = Pdf::page(t, "wide.pdf", "wide words", 800, 300);
    // A portrait page turned a quarter shows as landscape.
    const fs::path turned = Pdf::changed(t, "turned.pdf", Pdf::page(t, "p.pdf", "", 600, 800), "--rotate=+90");
    PresetOptions options;
    options.merge = MergeOptions{};
    options.merge->fitPaper = true;
    struct Case {
        std::string locale;
        double shorter, longer;
    };
    // Letter and A4 in points. The upright page must take the shorter side as width, the other two
    // the longer one.
    for (const Case& c : {Case{"en_US.UTF-8", 612, 792}, Case{"ko_KR.UTF-8", 595.28, 841.89}}) {
        // Has to stay in scope until the batch has run, as the paper is looked up from the
        // environment.
        auto env = paperRegion(c.locale);
        const fs::path out = t / (c.locale + ".pdf");
        runBatch(MergePDFBatch::run, {tall, wide, turned}, out, options, work());
        const auto boxes = pageBoxes(out);
        ASSERT_EQ(boxes.size(), 3u) << c.locale;
        EXPECT_NEAR(boxes[0].first, c.shorter, 0.01);
        EXPECT_NEAR(boxes[0].second, c.longer, 0.01);
        // The second page is wide by its own box, the third only through its rotation, so the fit
        // has to take the rotation into account.
        for (int i : {1, 2}) {
            EXPECT_NEAR(boxes[std::size_t(i)].first, c.longer, 0.01) << c.locale << " page " << i + 1;
            EXPECT_NEAR(boxes[std::size_t(i)].second, c.shorter, 0.01) << c.locale << " page " << i + 1;
        }
        const std::string text = shell("pdftotext " + quoted(out) + " -");
        EXPECT_NE(text.find("tall page 1"), std::string::npos);
        EXPECT_NE(text.find("wide words"), std::string::npos);
        // The merge options are set here for the paper alone, and bookmarks still appear: they are
        // on by default.
        EXPECT_EQ(outline(out), (std::vector<std::pair<std::string, int>>{{"tall", 1}, {"wide", 2}, {"turned", 3}}));
    }

    // Encrypted but open to all: merged all the same.
    const fs::path open = Pdf::copyForbidden(t, "open.pdf", tall);
    EXPECT_EQ(Pdf::pageCount(runBatch(MergePDFBatch::run, {open, tall}, t / "o.pdf", options, work()).written.front()),
              2);
}

TEST_F(VisualBatchRuns, APasswordAloneProtectsTheMergedFile) {
    const fs::path a = textPDF(t, "a", 1);
    PresetOptions options;
    options.pdf = PDFOptions{};
    options.pdf->password = "s3cret";
    const fs::path out = runBatch(MergePDFBatch::run, {a, a}, t / "locked.pdf", options, work()).written.front();
    // Without the password the check must fail, which shows that the file needs it to open.
    EXPECT_NE(KestTest::runShell("qpdf --check " + quoted(out) + " 2>/dev/null").status, 0);
    const std::string shown = shell("qpdf --password=s3cret --show-encryption " + quoted(out));
    // Revision 6 with AESv3 is the 256-bit AES encryption of PDF 2.0.
    EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
    EXPECT_NE(shown.find("AESv3"), std::string::npos) << shown;
}

TEST_F(VisualBatchRuns, AnImageGivesAtMost500Pages) {
    // The first frame and 699 duplicates make 700, well over the limit. The surplus is left out
    // without an error.
    shell("convert -size 8x8 xc:red -duplicate 699 " + quoted(t / "many.tif"));
    const fs::path many = t / "many.tif";
    EXPECT_EQ(Pdf::pageCount(runBatch(MergePDFBatch::run, {many}, t / "many.pdf", {}, work()).written.front()), 500);
}

TEST_F(VisualBatchRuns, BadInputsFailClearlyAndWriteNothing) {
    const fs::path good = textPDF(t, "good", 1);
    const fs::path locked = Pdf::locked(t, "a.pdf", good);
    const fs::path text = t.write("notes.pdf", "just some words\n");
    const fs::path png = picture(t, "whole.png", 200, 200, "plasma:");
    const std::string bytes = KestTest::readText(png);
    // Half the bytes keep the PNG header readable but break off the pixel data. The plasma pattern
    // compresses badly, so there is plenty of data to lose.
    const fs::path cut = t.write("cut.png", bytes.substr(0, bytes.size() / 2));
    const fs::path output = t / "out" / "result.pdf";
    fs::create_directories(output.parent_path());
    // Reaches an input under another name, so comparing the paths as text would not notice that
    // the output is a source file.
    fs::create_symlink(good, t / "out" / "link.pdf");

    struct Case {
        ImageModule::BatchRun batch;
        std::vector<fs::path> inputs;
        fs::path output;
        std::string message;
    };
    const fs::path tiff = t / "out" / "result.tif", image = t / "out" / "result.png";
    // The bad input often follows a good one, so the failure strikes after work has begun. The PDF
    // merge names the file by its stem, "a", while the TIFF batch keeps the extension, "a.pdf".
    const Case cases[] = {
        {MergePDFBatch::run, {good, locked}, output, "a: 암호가 걸린 PDF예요."},
        {MergePDFBatch::run, {text}, output, "notes PDF를 열 수 없어요."},
        {MergePDFBatch::run, {cut}, output, "이미지를 읽을 수 없어요."},
        {MergePDFBatch::run, {good}, t / "out" / "link.pdf", "원본 파일에 덮어쓸 수 없어요."},
        {MergePDFBatch::run, {}, output, MergePDFBatch::emptyText},
        {MultipageTIFFBatch::run, {png, locked}, tiff, "a.pdf PDF를 열 수 없어요."},
        {MultipageTIFFBatch::run, {text}, tiff, "notes.pdf PDF를 열 수 없어요."},
        {MultipageTIFFBatch::run, {png, cut}, tiff, "이미지를 읽을 수 없어요."},
        {MultipageTIFFBatch::run, {}, tiff, MultipageTIFFBatch::emptyText},
        {MergeImagesBatch::run, {png, cut}, image, "이미지를 읽을 수 없어요."},
        {MergeImagesBatch::run, {png, png}, png, "원본 파일에 덮어쓸 수 없어요."},
        {MergeImagesBatch::run, {}, image, MergeImagesBatch::emptyText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestTest::errorMessage([&] { runBatch(c.batch, c.inputs, c.output, {}, work()); }), c.message)
            << c.message;
    }
    // The link made above is the sole entry left, so no failed run leaves a partial result.
    EXPECT_EQ(KestTest::fileNames(t / "out"), (std::vector<std::string>{"link.pdf"}));
    // The two inputs that were also used as outputs, one through the link and one directly, must
    // be unchanged.
    EXPECT_EQ(Pdf::pageCount(good), 1);
    EXPECT_EQ(KestTest::readText(png), bytes);

    // Cancelled before the first input: no progress at all.
    CancelToken cancel;
    cancel.cancel();
    std::vector<double> progress;
    // Calls the batch directly because runBatch owns its token and offers no way to cancel it.
    EXPECT_THROW(MergePDFBatch::run(
                     {good}, output, {}, work(), [&](double p) { progress.push_back(p); }, cancel),
                 CancelledError);
    EXPECT_TRUE(progress.empty());
}

TEST_F(VisualBatchRuns, StacksImages) {
    const fs::path wide = picture(t, "wide.png", 1000, 500, "xc:red"), square = picture(t, "square.jpg", 500, 500);
    struct Case {
        std::string name;
        MergeLayout layout;
        bool sameWidth;
        int gap;
        std::string size;
    };
    // The square grows to 1000x1000 when stacked at the same width. In a row both are already 500
    // high, so the widths add up to 1500, or 1510 with a gap of 10.
    const Case cases[] = {
        {"stacked.png", MergeLayout::vertical, true, 0, "1000x1500"},
        {"gap.png", MergeLayout::vertical, true, 20, "1000x1520"},
        {"own.png", MergeLayout::vertical, false, 0, "1000x1000"},
        {"row.png", MergeLayout::horizontal, true, 0, "1500x500"},
        {"photo.jpeg", MergeLayout::vertical, true, 0, "1000x1500"},
        {"photo.tif", MergeLayout::horizontal, false, 10, "1510x500"},
    };
    for (const Case& c : cases) {
        PresetOptions options;
        options.merge = MergeOptions{};
        options.merge->layout = c.layout;
        options.merge->sameWidth = c.sameWidth;
        options.merge->gap = c.gap;
        const fs::path out =
            runBatch(MergeImagesBatch::run, {wide, square}, t / "out" / c.name, options, {}).written.front();
        EXPECT_EQ(vipsSize(out), c.size) << c.name;
    }
    // The first bytes prove that the extension chose the real format: FF D8 FF opens a JPEG, "II"
    // a little-endian TIFF.
    EXPECT_EQ(KestTest::readText(t / "out" / "photo.jpeg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(KestTest::readText(t / "out" / "photo.tif").substr(0, 2), "II");
    const fs::path pdf = runBatch(MergeImagesBatch::run, {wide, square}, t / "out" / "one.pdf", {}, {}).written.front();
    // As PDF the stacked sheet becomes one page, with one point per pixel.
    EXPECT_EQ(pageBoxes(pdf), (std::vector<std::pair<double, double>>{{1000, 1500}}));
}

TEST_F(VisualBatchRuns, BindsImagesAndPDFPagesIntoOneTIFF) {
    const fs::path a = picture(t, "a.png", 300, 200), b = picture(t, "b.jpg", 100, 150, "xc:red");
    const fs::path doc = textPDF(t, "doc", 3);
    const auto directories = [&](const fs::path& tiff) { return shell("tiffinfo " + quoted(tiff) + " 2>/dev/null"); };
    // Counts occurrences by moving on one character after each match.
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };

    const fs::path plain = runBatch(MultipageTIFFBatch::run, {a, b, doc}, t / "plain.tif", {}, {}).written.front();
    std::string info = directories(plain);
    // Two pictures and three PDF pages, one directory each.
    EXPECT_EQ(count(info, "TIFF Directory"), 5);
    EXPECT_EQ(count(info, "Compression Scheme: LZW"), 5);
    // Without image options no resolution is written at all, not even for the rendered pages.
    EXPECT_EQ(count(info, "Resolution:"), 0);
    EXPECT_NE(info.find("Image Width: 300 Image Length: 200"), std::string::npos);
    // A letter page of 8.5 by 11 inches rendered at the default 200 dpi.
    EXPECT_NE(info.find("Image Width: 1700 Image Length: 2200"), std::string::npos);

    PresetOptions options;
    options.image = ImageOptions{};
    options.image->dpi = 300;
    options.pdf = PDFOptions{};
    options.pdf->renderDPI = 100;
    info = directories(runBatch(MultipageTIFFBatch::run, {a, doc}, t / "dpi.tif", options, {}).written.front());
    // The two settings are independent: renderDPI 100 sets the pixels of a PDF page, 850x1100,
    // while the image dpi of 300 is the resolution written into all four directories.
    EXPECT_EQ(count(info, "Resolution: 300, 300 pixels/inch"), 4);
    EXPECT_NE(info.find("Image Width: 850 Image Length: 1100"), std::string::npos);
}

TEST_F(VisualBatchRuns, PageExtractionStacksPagesWithMergeOptions) {
    const fs::path doc = textPDF(t, "doc", 2);
    const PdfDocument document = PdfDocument::open(doc);
    PresetOptions options;
    options.pdf = PDFOptions{};
    // At 72 dpi a point is a pixel, so a letter page is 612x792.
    options.pdf->renderDPI = 72;
    options.merge = MergeOptions{};
    options.merge->gap = 10;
    struct Case {
        std::string name;
        int rotate;
        std::optional<int> width;
        std::string size;
    };
    // Two pages and the gap give 792 + 10 + 792 = 1594. Turned, each page is 792x612, so 612 + 10
    // + 612 = 1234. At width 306 a page is 396 high and the total is 802: pages are resized before
    // stacking, and the gap keeps its full 10 pixels.
    const Case cases[] = {
        {"long.png", 0, std::nullopt, "612x1594"},
        {"turned.png", 90, std::nullopt, "792x1234"},
        {"narrow.jpg", 0, 306, "306x802"},
    };
    for (const Case& c : cases) {
        // Starts from fresh options so that the rotation or width of one case does not carry over
        // into the next.
        options.image = ImageOptions{};
        options.image->rotate = c.rotate;
        if (c.width) {
            options.image->resize = ResizeMode::width;
            options.image->width = *c.width;
        }
        CancelToken cancel;
        // The format is passed without the dot, hence substr(1).
        const auto written = PdfExtract::images(document, fs::path(c.name).extension().string().substr(1), t / c.name,
                                                options, {}, cancel);
        ASSERT_EQ(written, (std::vector<fs::path>{t / c.name}));
        EXPECT_EQ(vipsSize(t / c.name), c.size) << c.name;
    }
}

// ---- From the command line ----

TEST_F(VisualBatchRuns, TheBuiltInPresetsTakeTheVisualBatches) {
    KestTest::IsolatedHome home;
    const fs::path data = home.path() / "data";
    // Writes the library under the folder that XDG_DATA_HOME names below, so the started program
    // finds the added preset there.
    LibraryStore store(data / "Kestrand" / "library.json");
    store.update([](Library& library) {
        Preset fit;
        fit.id = "fit-paper";
        fit.name = fit.id;
        fit.target = FormatID("pdf");
        fit.batch = BatchKind::mergePDF;
        fit.options.merge = MergeOptions{};
        fit.options.merge->fitPaper = true;
        library.presets.push_back(fit);
    });
    const std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_DATA_HOME", data.string()}, {"LC_ALL", ""}, {"LC_PAPER", "en_US.UTF-8"}};
    const fs::path a = textPDF(t, "a", 3), c = textPDF(t, "c", 2);
    picture(t, "b.png", 300, 200);
    picture(t, "d.jpg", 500, 500);

    // Output names are chosen by the program, so this picks the one file in the folder. An empty
    // folder fails the check and yields an empty path, as front() must not be called then.
    const auto single = [&](const fs::path& folder) {
        const auto names = KestTest::fileNames(folder);
        EXPECT_EQ(names.size(), 1u) << folder;
        return names.empty() ? fs::path() : folder / names.front();
    };
    auto result = KestTest::runProgram({"convert", "a.pdf", "b.png", "c.pdf", "--preset", "pdf-merge", "-o", "merged"},
                                       t.path(), env);
    ASSERT_EQ(result.exit, 0) << result.err;
    const fs::path merged = single(t / "merged");
    EXPECT_EQ(Pdf::pageCount(merged), 6);
    EXPECT_EQ(outline(merged), (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 4}, {"c", 5}}));

    result = KestTest::runProgram({"convert", "a.pdf", "b.png", "--preset", "fit-paper", "-o", "fit"}, t.path(), env);
    ASSERT_EQ(result.exit, 0) << result.err;
    // The three pages of a.pdf stay upright on letter paper, and the 300x200 picture lies on a
    // landscape sheet.
    EXPECT_EQ(pageBoxes(single(t / "fit")),
              (std::vector<std::pair<double, double>>{{612, 792}, {612, 792}, {612, 792}, {792, 612}}));

    result = KestTest::runProgram({"convert", "b.png", "d.jpg", "--preset", "img-merge", "-o", "stack"}, t.path(), env);
    ASSERT_EQ(result.exit, 0) << result.err;
    // The 300x200 picture grows to width 500 and so to height 333; with the 500x500 one below it
    // that makes 833.
    EXPECT_EQ(vipsSize(single(t / "stack")), "500x833");

    // The preset takes images only; PDF pages are bound by the engine itself (above).
    result = KestTest::runProgram({"convert", "b.png", "d.jpg", "--preset", "img-multipage-tiff", "-o", "tiff"},
                                  t.path(), env);
    ASSERT_EQ(result.exit, 0) << result.err;
    EXPECT_EQ(shell("tiffinfo " + quoted(single(t / "tiff")) + " 2>/dev/null | grep -c 'TIFF Directory'"), "2\n");

    Pdf::locked(t, "locked.pdf", a);
    // The good file comes first, yet the run must end with exit code 1, name the locked file and
    // leave no output behind.
    result =
        KestTest::runProgram({"convert", "a.pdf", "locked.pdf", "--preset", "pdf-merge", "-o", "bad"}, t.path(), env);
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("locked: 암호가 걸린 PDF예요."), std::string::npos) << result.err;
    EXPECT_TRUE(KestTest::fileNames(t / "bad").empty());
}
