// test-label: mends
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPageTree.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "Support/PdfTrees.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
namespace Trees = KestTest::PdfTrees;

namespace {

// Runs sound and malformed page trees through the tree survey, through document opening, editing,
// sheets and assembly, and through whole PdfEngine conversions, and fixes which of them are
// refused and with which error. The table from trees() pairs each generated PDF with its expected
// verdict. convert() runs one conversion in a work folder named after the output, and anyNamed()
// then searches that folder for traces of a rebuild. The last tests turn to the rebuild by
// Ghostscript: the time it is given and the note it leaves on the result.
struct Tree {
    const char* name;
    std::string bytes;
    bool damaged;
    // Compared only when `damaged` is false; the 0 in the damaged rows is a filler.
    long long pages;
};

// The limit is inclusive: a chain of exactly depthLimit still yields its one page, one level more
// is damaged. "twice" shows that a single repeat is enough to refuse a tree, so size is not what
// decides.
std::vector<Tree> trees() {
    return {
        {"repeated", Trees::repeated(100000), true, 0},
        {"twice", Trees::repeated(2), true, 0},
        {"looped", Trees::looped(), true, 0},
        {"shared-subtree", Trees::sharedSubtree(), true, 0},
        {"chain-10000", Trees::deep(10000), true, 0},
        {"chain-over-limit", Trees::deep(PdfPageTree::depthLimit + 1), true, 0},
        {"chain-at-limit", Trees::deep(PdfPageTree::depthLimit), false, 1},
        {"chain-30", Trees::deep(30), false, 1},
        {"flat-5", Trees::flat(5), false, 5},
    };
}

// rfind from position 0 can match only at the start of the name, so this is a starts-with test.
bool anyNamed(const fs::path& folder, const std::string& prefix) {
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

std::vector<fs::path> convert(const fs::path& input, const std::string& to, const fs::path& output,
                              const PresetOptions& options = {},
                              std::shared_ptr<std::vector<std::string>> notes = nullptr) {
    ConvertRequest request;
    request.input = input;
    request.output = output;
    // `to` has to equal the raw name of an edge's target in the engine's own list; without a match
    // request.edge keeps its default.
    for (const ConversionEdge& edge : PdfEngine::edgeList())
        if (edge.to.raw == to) request.edge = edge;
    request.original = FormatID("pdf");
    request.options = options;
    // For "out.png" this is "work-out.png" beside the output. The refusal test builds the same
    // name by hand, so the two must change together.
    request.work = output.parent_path() / ("work-" + output.filename().string());
    request.notes = std::move(notes);
    CancelToken cancel;
    return PdfEngine::shared()->convert(request, nullptr, cancel);
}

} // namespace

TEST(PdfPageTreeMends, EveryReaderOfTheLayerRefusesATreeThatRepeatsLoopsOrRunsTooDeep) {
    TempFolder t;
    for (const Tree& tree : trees()) {
        SCOPED_TRACE(tree.name);
        const fs::path file = t.write(std::string(tree.name) + ".pdf", tree.bytes);
        const auto survey = PdfPageTree::survey(file, nullptr);
        // Damage is a verdict, not a failed survey: even the looped tree must give a result, which
        // the next lines dereference.
        ASSERT_TRUE(survey);
        EXPECT_EQ(survey->damaged, tree.damaged);
        if (!tree.damaged) {
            EXPECT_EQ(survey->pages, tree.pages);
        }

        const PdfDocument document = PdfDocument::open(file);
        EXPECT_EQ(document.state(), tree.damaged ? PdfDocument::State::damaged : PdfDocument::State::open);
        // The same bytes opened from memory must end in the same state as the file.
        const PdfDocument held = PdfDocument::open(std::make_shared<const std::string>(tree.bytes));
        EXPECT_EQ(held.state(), document.state());
        if (!tree.damaged) {
            EXPECT_EQ(document.pageCount(), tree.pages);
        }
        if (tree.damaged) {
            // PdfEdit refuses in its constructor. The sheets and the assembly start empty, so
            // their refusal comes from addSource.
            EXPECT_THROW(PdfEdit edit(file), PdfUnreadable);
            PdfSheets sheets;
            EXPECT_THROW(sheets.addSource(file), PdfError);
            PdfAssembly assembly;
            EXPECT_THROW(assembly.addSource(file), PdfError);
        } else {
            EXPECT_EQ(PdfEdit(file).sourcePages(), tree.pages);
        }
    }
}

TEST(PdfPageTreeMends, AFileQpdfCannotReadIsLeftToTheOtherReaders) {
    TempFolder t;
    const fs::path text = t.write("words.pdf", "plain words\n");
    // An empty survey means no verdict, which is different from `damaged`; opening the same file
    // then gives the state unreadable.
    EXPECT_FALSE(PdfPageTree::survey(text, nullptr));
    EXPECT_EQ(PdfDocument::open(text).state(), PdfDocument::State::unreadable);
}

// Every path of the engine opens through the layer: a damaged tree fails with
// the damaged-file message and is never handed to Ghostscript to rebuild.
TEST(PdfPageTreeMends, TheEngineRefusesADamagedTreeWithoutTryingARepair) {
    // Ghostscript has to be there although it must not be used: otherwise finding no repaired file
    // would prove nothing.
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    const fs::path hostile = t.write("hostile.pdf", Trees::repeated(100000));
    PresetOptions split;
    split.pdf = PDFOptions{};
    split.pdf->split = PDFSplit::everyPage;
    struct Case {
        const char* to;
        PresetOptions options;
    } cases[] = {{"png", {}}, {"pptx", {}}, {"pdf", split}, {"txt", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const fs::path output = t / (std::string("out.") + c.to);
        try {
            convert(hostile, c.to, output, c.options);
            // Reached only when convert returns. An exception of another type passes the catch
            // below and fails the test through gtest.
            ADD_FAILURE() << "converted";
        } catch (const VisualError& error) {
            EXPECT_EQ(error.message(), PdfOps::unreadableText);
        }
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(anyNamed(t / ("work-out." + std::string(c.to)), "repaired-"));
    }
}

TEST(PdfPageTreeMends, TheRepairDeadlineGrowsWithTheFileAndStopsAtThreeMinutes) {
    struct Case {
        std::int64_t bytes;
        double seconds;
    } cases[] = {{-1, 30},          {0, 30},           {600'000, 36},       {1'000'000, 40},
                 {10'000'000, 130}, {15'000'000, 180}, {2'000'000'000, 180}};
    // The rows fit 30 seconds plus one for each 100,000 bytes, capped at 180: 600,000 bytes give
    // 30 + 6 = 36, and 15,000,000 reach the cap exactly. A size of -1 counts as 0.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(PdfOps::repairTimeout(c.bytes).count(), c.seconds) << c.bytes;
}

TEST(PdfPageTreeMends, ARebuiltInputLeavesOneNoteOnItsResultAndASoundOneNone) {
    KEST_REQUIRE_PROGRAM("gs");
    TempFolder t;
    // PostScript under a PDF name: only Ghostscript's rebuild reads it.
    const fs::path rebuilt = t.write("rebuilt.pdf", "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                                                    "72 700 moveto (rebuilt words) show showpage\n");
    const fs::path sound = t.write("sound.pdf", Trees::flat(2));
    struct Case {
        fs::path input;
        const char* to;
        std::size_t notes;
    } cases[] = {{rebuilt, "txt", 1}, {rebuilt, "pdf", 1}, {rebuilt, "png", 1}, {sound, "pdf", 0}, {sound, "png", 0}};
    // Numbers the outputs, because both inputs are converted to pdf and png: out2.pdf comes from
    // the rebuilt one, out4.pdf from the sound one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.filename().string() + " " + c.to);
        // A new list for each case, so the count belongs to one conversion. The test keeps its own
        // pointer to read the list after the request is gone.
        const auto notes = std::make_shared<std::vector<std::string>>();
        EXPECT_FALSE(convert(c.input, c.to, t / ("out" + std::to_string(++n) + "." + c.to), {}, notes).empty());
        // Stops here on a wrong count, so front() below is not called on an empty list.
        ASSERT_EQ(notes->size(), c.notes);
        if (c.notes) {
            EXPECT_EQ(notes->front(), L10n::t(PdfEngine::repairedNote));
        }
    }
    // Without a keeper the note is dropped, not a failure.
    EXPECT_EQ(convert(rebuilt, "txt", t / "quiet.txt"), std::vector<fs::path>{t / "quiet.txt"});
}
