// test-label: speed2
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Six pages that all name one resource dictionary holding every page's
// picture, so that a careless split copies all six pictures into each part.
fs::path sharedPages(const TempFolder& folder, int pages = 6, bool outline = false) {
    const fs::path out = folder / "shared.pdf";
    // Both paths are quoted because the line goes through a shell, where a blank in the temporary
    // folder's name would split it into two arguments. The last word is added only on request, so
    // by default the script gets three arguments.
    KestTest::Pdf::run("python3 " + KestTest::quoted(fs::path(KEST_SOURCE_DIR) / "Tests/Support/pdf_shared_pages.py") +
                       " " + std::to_string(pages) + " " + KestTest::quoted(out) + " 120" +
                       (outline ? " outline" : ""));
    return out;
}

// qpdf's account of the file's outline: "[]" when it has none.
std::string outlineOf(const fs::path& file) {
    const KestTest::CommandResult result =
        KestTest::runShell("qpdf --json --json-key=outlines " + KestTest::quoted(file));
    std::string compact;
    // Dropping blanks and newlines makes the search below independent of how qpdf indents its
    // JSON.
    for (const char c : result.out)
        if (c != ' ' && c != '\n') compact += c;
    const std::size_t at = compact.find("\"outlines\":");
    // The key with its quotes and colon is 11 characters long, so the value starts at `at + 11`.
    // Two characters are enough: an empty list gives "[]", a filled one starts with "[{". Output
    // without the key gives "?", which never equals "[]".
    return at == std::string::npos ? "?" : compact.substr(at + 11, 2);
}

// The check is an EXPECT because gtest's fatal assertions need a function that returns void. A
// file that does not open is therefore recorded as a failure and the document is still handed
// back.
PdfDocument opened(const fs::path& file) {
    PdfDocument doc = PdfDocument::open(file);
    EXPECT_EQ(doc.state(), PdfDocument::State::open) << file;
    return doc;
}

// The page's pixels at a small scale: pictures and text as drawn.
std::vector<unsigned char> pixels(const PdfDocument& doc, int index) {
    constexpr double scale = 0.25;
    const auto [w, h] = doc.uprightSize(index);
    // Fractions of a pixel are cut off, so a 612 by 792 page becomes 153 by 198. Two pages compare
    // equal only if their sizes agree as well, because the size decides the length of the vector.
    const int width = static_cast<int>(w * scale), height = static_cast<int>(h * scale);
    const PdfBitmap bitmap = doc.render(index, scale, width, height);
    std::vector<unsigned char> out(std::size_t(width) * 3 * std::size_t(height));
    // Rows are packed without padding, three bytes a pixel: row y starts at y * width * 3. For a
    // 153 by 198 picture that makes 90882 bytes in all.
    for (int y = 0; y < height; ++y) bitmap.rowRGB(y, out.data() + std::size_t(y) * std::size_t(width) * 3);
    return out;
}

std::vector<fs::path> process(const fs::path& input, const fs::path& output, const PDFOptions& options) {
    CancelToken cancel;
    const fs::path work = output.parent_path() / "work";
    // The work folder lies inside the output's folder, so creating it also creates the output's
    // folder. The work folder is not removed here, and a test that lists the output's folder has
    // to expect it.
    fs::create_directories(work);
    return PdfOps::process(input, output, options, work, nullptr, cancel);
}

struct SplitCase {
    const char* name;
    PDFSplit split;
    std::optional<int> splitN;
    std::optional<std::string> pages;
    int rotate;
    // These are zero-based, while the `pages` option counts from one: "5,2-3" stands for {4} and
    // {1, 2}.
    std::vector<std::vector<int>> parts; // source pages of each output, in order
};

TEST(PdfSplitParts, EachPartHoldsItsPagesWithOnlyTheirPictures) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("qpdf");
    const TempFolder folder;
    const fs::path source = sharedPages(folder);
    const PdfDocument original = opened(source);
    // This has to be fatal, since the cases below index source pages up to 5.
    ASSERT_EQ(original.pageCount(), 6);
    const auto whole = static_cast<double>(fs::file_size(source));

    // Six pages in fours leave a short last part of two, and three parts get two pages each.
    // Ranges come out in the order they are written, so page 5 is the first part. The last case
    // repeats the first with a quarter turn.
    const std::vector<SplitCase> cases = {
        {"every-page", PDFSplit::everyPage, std::nullopt, std::nullopt, 0, {{0}, {1}, {2}, {3}, {4}, {5}}},
        {"every-4", PDFSplit::everyN, 4, std::nullopt, 0, {{0, 1, 2, 3}, {4, 5}}},
        {"three-parts", PDFSplit::nParts, 3, std::nullopt, 0, {{0, 1}, {2, 3}, {4, 5}}},
        {"ranges", PDFSplit::range, std::nullopt, std::string("5,2-3"), 0, {{4}, {1, 2}}},
        {"turned", PDFSplit::everyPage, std::nullopt, std::nullopt, 90, {{0}, {1}, {2}, {3}, {4}, {5}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        PDFOptions options;
        options.split = c.split;
        options.splitN = c.splitN;
        options.pages = c.pages;
        options.rotate = c.rotate;
        const fs::path out = folder / c.name / "out.pdf";
        // Each case gets its own folder, because the first part is called out.pdf every time.
        fs::create_directories(out.parent_path());
        const std::vector<fs::path> made = process(source, out, options);
        // The loop indexes `c.parts` by output, so a wrong number of files must end the test here.
        ASSERT_EQ(made.size(), c.parts.size());
        for (std::size_t k = 0; k < made.size(); ++k) {
            SCOPED_TRACE(made[k].filename().string());
            // The first part keeps the requested name and the others are numbered from 2: out.pdf,
            // out_p2.pdf, out_p3.pdf.
            EXPECT_EQ(made[k].filename().string(), k == 0 ? "out.pdf" : "out_p" + std::to_string(k + 1) + ".pdf");
            const PdfDocument part = opened(made[k]);
            const std::vector<int>& pages = c.parts[k];
            ASSERT_EQ(part.pageCount(), static_cast<int>(pages.size()));
            for (std::size_t i = 0; i < pages.size(); ++i) {
                const int from = pages[i], at = static_cast<int>(i);
                EXPECT_EQ(part.text(at), original.text(from)) << "page " << from + 1;
                EXPECT_EQ(part.rotation(at), c.rotate);
                // Pixels are compared only without a turn, since a turned page is drawn
                // differently from its source. The turned case relies on the text, the rotation
                // and the file size.
                if (c.rotate == 0) EXPECT_EQ(pixels(part, at), pixels(original, from)) << "page " << from + 1;
            }
            // A page's own picture is a sixth of the file; the shared one and
            // the text are small. All six pictures would be the whole file.
            const double share = static_cast<double>(fs::file_size(made[k])) / whole;
            // The limit is 0.3 of the source for one page, 0.5 for two and 0.9 for four. A part
            // that carried all six pictures would come close to 1.0 and fail even the widest of
            // these.
            EXPECT_LT(share, 0.1 + 0.2 * static_cast<double>(pages.size())) << fs::file_size(made[k]);
        }
    }
}

TEST(PdfSplitParts, PagesWithTheirOwnResourcesSplitAsTheyAre) {
    KEST_REQUIRE_PDF_TOOLS();
    const TempFolder folder;
    // The counterpart to the shared dictionary: three separately made pages are joined, and each
    // must come out with its own text and look.
    const fs::path source = KestTest::Pdf::joined(folder, "own.pdf",
                                                  {KestTest::Pdf::page(folder, "a.pdf", "Alpha"),
                                                   KestTest::Pdf::page(folder, "b.pdf", "Beta"),
                                                   KestTest::Pdf::page(folder, "c.pdf", "Gamma")});
    const PdfDocument original = opened(source);
    PDFOptions options;
    options.split = PDFSplit::everyPage;
    // The "out" folder does not exist yet; the helper creates it on the way to its work folder.
    const std::vector<fs::path> made = process(source, folder / "out" / "own.pdf", options);
    ASSERT_EQ(made.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const PdfDocument part = opened(made[std::size_t(k)]);
        ASSERT_EQ(part.pageCount(), 1);
        EXPECT_EQ(part.text(0), original.text(k));
        EXPECT_EQ(pixels(part, 0), pixels(original, k));
    }
}

TEST(PdfSplitParts, AWholeResultLeavesTheInputInPlace) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("qpdf");
    const TempFolder folder;
    const fs::path source = sharedPages(folder, 3);
    // The bytes are kept so that each run can show the input was neither moved nor rewritten.
    const std::string before = KestTest::readText(source);
    // Three ways to ask for the whole document: no options, a turn only, and a single range that
    // covers all three pages. Each must give one file under exactly the requested name.
    const std::vector<PDFOptions> runs = [] {
        PDFOptions plain, turned, oneRange;
        turned.rotate = -90;
        oneRange.split = PDFSplit::range;
        oneRange.pages = "1-3";
        return std::vector<PDFOptions>{plain, turned, oneRange};
    }();
    int n = 0;
    for (const PDFOptions& options : runs) {
        SCOPED_TRACE(n);
        const fs::path out = folder / ("run" + std::to_string(n++)) / "whole.pdf";
        fs::create_directories(out.parent_path());
        ASSERT_EQ(process(source, out, options), std::vector<fs::path>{out});
        EXPECT_EQ(KestTest::readText(source), before);
        const PdfDocument result = opened(out);
        ASSERT_EQ(result.pageCount(), 3);
        // A turn of -90 reads back as 270, the same angle counted from 0 up to 360.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(result.rotation(i), options.rotate == 0 ? 0 : 270);
        // Nothing of the result is left under a stage name beside it.
        EXPECT_EQ(KestTest::fileNames(out.parent_path()), (std::vector<std::string>{"whole.pdf", "work"}));
    }
}

// All pages once and in order make a new document of the pages alone, as
// any other selection does: the source's information travels (or is
// emptied), its outline does not.
TEST(PdfSplitParts, AllPagesCarryTheInformationAndNothingElseOfTheCatalogue) {
    KEST_REQUIRE_PROGRAM("python3");
    KEST_REQUIRE_PROGRAM("qpdf");
    const TempFolder folder;
    const fs::path source = sharedPages(folder, 3, true);
    // The source must have an outline to begin with, or finding none in the results would prove
    // nothing.
    ASSERT_NE(outlineOf(source), "[]");
    struct Case {
        const char* name;
        std::optional<std::string> pages;
        bool strip;
        PdfInfo info;
    };
    // The comparison covers all four keys asked for below, so these cases also require that
    // Producer and Creator are absent. The stripped case is the reverse: those two are present but
    // empty, while Title and Author are gone.
    const PdfInfo carried{{"Title", "Shared pages"}, {"Author", "Kestrand tests"}};
    const std::vector<Case> cases = {
        {"all", std::nullopt, false, carried},
        {"all-listed", std::string("1-3"), false, carried},
        {"reordered", std::string("3,2,1"), false, carried},
        {"all-stripped", std::nullopt, true, {{"Producer", ""}, {"Creator", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFOptions options;
        options.pages = c.pages;
        options.stripMetadata = c.strip;
        // The same half turn on every page reads back alike in any page order, so one check serves
        // the reordered case too.
        options.rotate = 180;
        const fs::path out = folder / c.name / "out.pdf";
        fs::create_directories(out.parent_path());
        ASSERT_EQ(process(source, out, options).size(), 1u);
        EXPECT_EQ(outlineOf(out), "[]");
        const PdfEdit result(out);
        EXPECT_EQ(result.sourceInfo({"Title", "Author", "Producer", "Creator"}), c.info);
        ASSERT_EQ(result.sourcePages(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(result.rotation(i), 180);
    }
}

} // namespace
