// test-label: no-loss
// The PDF page tools of the command line with home, cache and output on one
// nearly full disk: the no-space message, exit 1, and nothing placed.
#include "Support/PdfFixtures.hpp"
#include "Support/ProgramRun.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

// These run the built KEST_PROGRAM, which the build makes first.
namespace fs = std::filesystem;
using namespace KestTest;

TEST(KestrandFullDiskPdf, PageToolsOnANearlyFullDiskSayNoSpaceAndPlaceNothing) {
    KEST_REQUIRE_PDF_TOOLS();
    TempFolder folder;
    std::vector<fs::path> kinds, pages;
    for (int i = 0; i < 4; ++i)
        kinds.push_back(Pdf::page(folder, "k" + std::to_string(i) + ".pdf", "page " + std::to_string(i) + " words"));
    for (int i = 0; i < 40; ++i) pages.push_back(kinds[std::size_t(i % 4)]);
    const fs::path made = Pdf::joined(folder, "forty.pdf", pages);
    SmallDisk disk(folder / "disk", "2m");
    KEST_REQUIRE_SMALL_DISK(disk);
    fs::copy_file(made, disk.path() / "forty.pdf");
    const auto environment = homeOn(disk.path() / "home");
    // A first run makes the stores a run keeps, so that the disk is then full for the result alone.
    ASSERT_EQ(
        runProgram({"convert", "forty.pdf", "--preset", "pdf-rotate-right", "-o", "warm"}, disk.path(), environment)
            .exit,
        0);
    fs::remove_all(disk.path() / "warm");

    const char* presets[] = {"pdf-rotate-right", "pdf-split", "pdf-compress"};
    int n = 0;
    for (const char* preset : presets) {
        SCOPED_TRACE(preset);
        disk.fill(8192);
        const std::string out = "out" + std::to_string(++n);
        fs::create_directories(disk.path() / out);
        const ProgramResult result =
            runProgram({"convert", "forty.pdf", "--preset", preset, "-o", out}, disk.path(), environment);
        EXPECT_EQ(result.exit, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("저장 공간이 부족해요."), std::string::npos) << result.err;
        EXPECT_EQ(fileNames(disk.path() / out), std::vector<std::string>{});
        fs::remove(disk.path() / ".filler");
    }
}
