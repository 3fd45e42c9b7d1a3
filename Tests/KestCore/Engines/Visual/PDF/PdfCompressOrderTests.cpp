// test-label: speed2
// Compression runs our own re-save only when Ghostscript does not give a
// smaller file, and still returns the smallest file it made.
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"

#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
namespace Pdf = KestTest::Pdf;

namespace {

// What a compression left in its work folder: how many files each of the two ways made, told by
// name prefix, and the smallest size to be had.
struct Made {
    int ghostscript = 0, ours = 0;
    std::uintmax_t smallest = 0;
};

Made madeIn(const fs::path& work, const fs::path& input) {
    Made made;
    // Starts from the input's own size, because handing back the input is a valid result when
    // nothing smaller was made.
    made.smallest = fs::file_size(input);
    for (const auto& entry : fs::directory_iterator(work)) {
        const std::string name = entry.path().filename().string();
        // The comparison is a bool, so it adds 1 or 0.
        made.ghostscript += name.starts_with("gs-");
        made.ours += name.starts_with("kit-");
        // An empty file is no usable result and would otherwise win as the smallest.
        if (entry.file_size() > 0) made.smallest = std::min(made.smallest, entry.file_size());
    }
    return made;
}

} // namespace

TEST(PdfCompressOrder, OurReSaveRunsOnlyWhenGhostscriptLeavesTheInput) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("gs");
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    Pdf::run("convert -size 1200x900 plasma:fractal -seed 5 " + quoted(t / "photo.png"));
    const fs::path scan = Pdf::scanned(t, "scan.pdf", t / "photo.png", 540, 405);
    // Text pages, which Ghostscript's rewrite makes larger than cairo's file.
    const fs::path text =
        Pdf::joined(t, "text.pdf", {Pdf::page(t, "p1.pdf", "first page"), Pdf::page(t, "p2.pdf", "second page")});

    struct Case {
        const char* name;
        fs::path input;
        int level;
        int ghostscript, ours;
    };
    // The strong scan is settled by Ghostscript alone. At level 10 Ghostscript is not run, so the
    // re-save does the work. The text pages need both, as Ghostscript's file comes out no smaller.
    const std::vector<Case> cases{
        {"scan, strong", scan, 50, 1, 0},
        {"scan, light", scan, 10, 0, 1},
        {"text, strong", text, 75, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, since madeIn counts everything it finds there.
        const fs::path work = t / (std::string(c.name) + " work");
        fs::create_directories(work);
        CancelToken cancel;
        const fs::path result = PdfOps::compress(c.input, c.level, work, cancel);
        const Made made = madeIn(work, c.input);
        EXPECT_EQ(made.ghostscript, c.ghostscript);
        EXPECT_EQ(made.ours, c.ours);
        EXPECT_EQ(fs::file_size(result), made.smallest);
    }
}
