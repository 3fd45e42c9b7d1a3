// test-label: speed3
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfText.hpp"
#include "KestCore/Platform/Processes/BufferPool.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// `pages` pages, each with "page N" and a line of words of its own.
fs::path document(const TempFolder& t, const std::string& name, int pages) {
    std::vector<fs::path> parts;
    for (int i = 1; i <= pages; ++i)
        parts.push_back(Pdf::page(t, name + "-" + std::to_string(i) + ".pdf",
                                  "page " + std::to_string(i) + " of " + name + " words"));
    return Pdf::joined(t, name, parts);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::string pdftotext(const fs::path& pdf) { return KestTest::runShell("pdftotext " + quoted(pdf) + " -").out; }

std::vector<fs::path> process(const fs::path& input, const fs::path& output, const PDFOptions& options) {
    CancelToken cancel;
    const fs::path work = output.parent_path() / "work";
    fs::create_directories(work);
    return PdfOps::process(input, output, options, work, nullptr, cancel);
}

} // namespace

// A rewrite that Ghostscript or our own re-save does from the input itself
// must leave that input where and as it was, whether or not the result is
// smaller than it.
TEST(PdfReadOnce, ARewriteReadsTheInputAndLeavesIt) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("gs");
    const TempFolder t;
    const fs::path input = document(t, "doc", 3);
    const std::string before = KestTest::readText(input);
    struct Case {
        const char* name;
        int compress;
        PDFSplit split;
        int outputs;
    };
    for (const Case& c : {Case{"ghostscript", 50, PDFSplit::none, 1}, Case{"own-resave", 10, PDFSplit::none, 1},
                          Case{"then-split", 50, PDFSplit::everyPage, 3}}) {
        SCOPED_TRACE(c.name);
        PDFOptions options;
        options.compress = c.compress;
        options.split = c.split;
        const fs::path out = t / c.name / "out.pdf";
        fs::create_directories(out.parent_path());
        const std::vector<fs::path> made = process(input, out, options);
        ASSERT_EQ(made.size(), std::size_t(c.outputs));
        int pages = 0;
        for (const fs::path& file : made) pages += Pdf::pageCount(file);
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(words(pdftotext(made.front())).front(), "page");
        ASSERT_TRUE(fs::exists(input));
        EXPECT_EQ(KestTest::readText(input), before);
    }
}

// PDF files alone go to the PDF module; each is read once, and an
// unreadable or locked one is still named in the message.
TEST(PdfReadOnce, APdfOnlyMergeJoinsThePiecesInTheModule) {
    KEST_REQUIRE_PDF_TOOLS();
    const TempFolder t;
    const fs::path a = document(t, "a.pdf", 2), b = document(t, "b.pdf", 3);
    const fs::path locked = Pdf::locked(t, "c.pdf", a);
    const fs::path text = t.write("notes.pdf", "just some words\n");
    const fs::path work = t / "work";
    const auto merge = [&](const std::vector<fs::path>& inputs, const fs::path& output) {
        CancelToken cancel;
        PresetOptions options;
        options.merge = MergeOptions{};
        options.merge->sort = MergeSort::name;
        return MergePDFBatch::shared()->run(inputs, output, options, work, nullptr, cancel);
    };
    const std::vector<fs::path> made = merge({b, a}, t / "out" / "all.pdf");
    ASSERT_EQ(made, std::vector<fs::path>{t / "out" / "all.pdf"});
    EXPECT_EQ(Pdf::pageCount(made.front()), 5);
    // The merge order is the names', whatever the order given.
    const std::vector<std::string> all = words(pdftotext(made.front()));
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
              (std::vector<std::string>{"page", "1", "of", "a.pdf"}));

    struct Case {
        std::vector<fs::path> inputs;
        fs::path output;
        std::string message;
    };
    const Case cases[] = {
        {{a, locked}, t / "out" / "x.pdf", "c: 암호가 걸린 PDF예요."},
        {{a, text}, t / "out" / "y.pdf", "notes PDF를 열 수 없어요."},
        {{a, b}, a, VisualBatchKit::overwriteText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestTest::errorMessage([&] { merge(c.inputs, c.output); }), c.message);
        if (c.output != a) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(Pdf::pageCount(a), 2);
}

// The small text front reads what a text extractor reads; a file it does
// not open (locked, damaged tree) goes to the full layer and its messages.
TEST(PdfReadOnce, TextComesFromTheSmallFrontAsTheExtractorReadsIt) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("pdftotext");
    const TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 4);
    const std::optional<PdfText> front = PdfText::open(doc, std::nullopt);
    ASSERT_TRUE(front);
    ASSERT_EQ(front->pageCount(), 4);
    std::string joined;
    for (int i = 0; i < 4; ++i) joined += front->text(i) + "\n";
    EXPECT_EQ(words(joined), words(pdftotext(doc)));
    EXPECT_EQ(front->text(2).find("page 3 of doc.pdf words"), 0u) << front->text(2);
    EXPECT_EQ(front->text(2).back(), 's');

    const fs::path locked = Pdf::locked(t, "locked.pdf", doc);
    EXPECT_FALSE(PdfText::open(locked, std::nullopt));
    EXPECT_FALSE(PdfText::open(locked, std::string("wrong")));
    const std::optional<PdfText> opened = PdfText::open(locked, std::string("u"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(words(opened->text(0)), words(front->text(0)));

    // A page listed twice in its tree.
    std::vector<std::string> objects = KestTest::PdfTrees::start(4);
    objects.push_back("<< /Type /Pages /Kids [5 0 R 5 0 R] /Count 2 >>");
    objects.push_back(KestTest::PdfTrees::page(4));
    const fs::path damaged = t.write("damaged.pdf", KestTest::PdfTrees::written(objects));
    EXPECT_FALSE(PdfText::open(damaged, std::nullopt));
    EXPECT_FALSE(PdfText::open(t.write("cut.pdf", KestTest::readText(doc).substr(0, 40)), std::nullopt));
}

// Page after page draws into the same pooled memory: a transparent page
// drawn where an opaque one was must not show what that one left.
TEST(PdfReadOnce, ReusedPageMemoryStartsClear) {
    KEST_REQUIRE_PDF_TOOLS();
    const TempFolder t;
    const fs::path doc = document(t, "doc.pdf", 2);
    const PdfDocument document = PdfDocument::open(doc);
    ASSERT_EQ(document.state(), PdfDocument::State::open);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const vips::VImage opaque = PdfExtract::render(document, 0, 72, false);
        EXPECT_EQ(opaque.bands(), 3);
        EXPECT_EQ(opaque.extract_area(0, 0, 20, 20).min(), 255); // white paper
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const vips::VImage clear = PdfExtract::render(document, 1, 72, true);
        ASSERT_EQ(clear.bands(), 4);
        // No ink in the top left corner: nothing at all there.
        EXPECT_EQ(clear.extract_area(0, 0, 20, 20).extract_band(3).max(), 0);
        // The red box (50, 50 pt) is drawn, opaque.
        EXPECT_EQ(clear.getpoint(100, 100), (std::vector<double>{255, 0, 0, 255}));
    }
}

TEST(BufferPool, TakesBackWhatWasGivenAndKeepsFew) {
    // Sizes no other buffer of this process has.
    constexpr std::size_t odd = (1 << 20) + 12345, large = std::size_t{48} << 20;
    void* a = BufferPool::take(odd);
    ASSERT_NE(a, nullptr);
    BufferPool::give(a);
    void* b = BufferPool::take(odd);
    EXPECT_EQ(b, a);
    BufferPool::give(b);
    std::vector<void*> many;
    for (std::size_t i = 0; i < BufferPool::keptBuffers + 3; ++i) many.push_back(BufferPool::take(large + i));
    for (void* m : many) BufferPool::give(m);
    // Past the kept count the smallest were freed: the largest is still there.
    void* largest = BufferPool::take(large + BufferPool::keptBuffers + 2);
    EXPECT_EQ(largest, many.back());
    BufferPool::give(largest);
    BufferPool::give(nullptr);
}
