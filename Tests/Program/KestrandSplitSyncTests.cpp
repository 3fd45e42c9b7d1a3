// test-label: fixed-start
// The parts of a split are synced together, before the first of them takes
// its final name, instead of one sync and rename after another.
#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

// These run the built KEST_PROGRAM, which the build makes first.
namespace fs = std::filesystem;
using namespace KestTest;

TEST(KestrandSplitSync, EveryPartIsSyncedBeforeAnyIsPlaced) {
    KEST_REQUIRE_PDF_TOOLS();
    KEST_REQUIRE_PROGRAM("strace");
    IsolatedHome home;
    TempFolder folder;
    std::vector<fs::path> pages;
    for (int i = 0; i < 6; ++i) pages.push_back(Pdf::page(folder, "p" + std::to_string(i) + ".pdf", "page"));
    Pdf::joined(folder, "six.pdf", pages);
    const fs::path out = folder / "out";
    const fs::path log = folder / "trace";
    const ProgramResult result = runProgram(
        {"convert", "six.pdf", "--preset", "pdf-split", "-o", out.string()}, folder.path(), {},
        {*findProgram("strace"), "-f", "-y", "-qq", "-e", "trace=fsync,fdatasync,renameat2", "-o", log.string()});
    ASSERT_EQ(result.exit, 0) << result.err;
    ASSERT_EQ(fileNames(out).size(), 6u);

    // Each part is a .pdf of the job's work folder, synced once, then renamed into `out`.
    int synced = 0, placed = 0;
    for (const std::string& line : lines(readText(log))) {
        const bool sync = line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
        if (sync && line.find(".pdf>") != std::string::npos && line.find(out.string()) == std::string::npos) {
            EXPECT_EQ(placed, 0) << "a part synced after another was placed: " << line;
            ++synced;
        }
        if (line.find("renameat2(") != std::string::npos && line.find(out.string() + "/") != std::string::npos &&
            line.find("= 0") != std::string::npos)
            ++placed;
    }
    EXPECT_EQ(synced, 6);
    EXPECT_EQ(placed, 6);
}
