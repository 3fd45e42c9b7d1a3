// test-label: fixed-start
// `Kestrand convert` binding TIFF scans: libtiff alone when every input is a
// scan it reads, the image module as soon as one is not; on a nearly full
// disk either says so and places nothing.
#include "Support/ProgramRun.hpp"
#include "Support/SmallDisk.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

// These run the built KEST_PROGRAM, which the build makes first.
namespace fs = std::filesystem;
using namespace KestTest;

namespace {

void make(const fs::path& file, const std::string& picture) {
    const auto made = runShell("convert " + picture + " " + quoted(file) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
}

int pages(const fs::path& tiff) {
    const auto listed = runShell("tiffinfo " + quoted(tiff) + " 2>/dev/null | grep -c '^TIFF Directory'");
    return std::stoi(listed.out);
}

} // namespace

TEST(KestrandTiffBinding, ScansAreBoundWithoutTheImageLibraryUnlessAnInputNeedsIt) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("tiffinfo");
    IsolatedHome home;
    TempFolder t;
    make(t / "a.tif", "-size 60x40 plasma:fractal -seed 1 -depth 8 -compress lzw");
    make(t / "b.tif", "-size 50x30 plasma:fractal -seed 2 -colorspace Gray -depth 8");
    make(t / "c.png", "-size 40x20 plasma:fractal -seed 3");
    struct Case {
        std::vector<std::string> inputs;
        bool imageLibrary;
    };
    const Case cases[] = {
        {{"a.tif", "b.tif"}, false},
        {{"a.tif", "c.png"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = "out" + std::to_string(++n);
        SCOPED_TRACE(out);
        std::vector<std::string> arguments{"convert"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        arguments.insert(arguments.end(), {"--preset", "img-multipage-tiff", "-o", out});
        const ProgramResult run = runProgram(arguments, t.path(), {{"LD_DEBUG", "libs"}});
        ASSERT_EQ(run.exit, 0) << run.err;
        const std::string log = run.out + run.err;
        EXPECT_EQ(log.find("libvips.so") != std::string::npos, c.imageLibrary);
        EXPECT_EQ(log.find("kestrand-image.so") != std::string::npos, c.imageLibrary);
        const std::vector<std::string> made = fileNames(t / out);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(pages(t / out / made[0]), 2);
    }
}

TEST(KestrandTiffBinding, OnANearlyFullDiskEitherRoadSaysNoSpaceAndPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder folder;
    SmallDisk disk(folder / "disk", "3m");
    KEST_REQUIRE_SMALL_DISK(disk);
    const auto environment = homeOn(disk.path() / "home");
    // Uncompressed noise: LZW cannot make the pages much smaller than the scans.
    for (int i = 1; i <= 3; ++i)
        make(disk.path() / ("s" + std::to_string(i) + ".tif"),
             "-size 300x300 xc: +noise Random -seed " + std::to_string(i) + " -depth 8 -compress none");
    make(disk.path() / "p.png", "-size 300x300 xc: +noise Random -seed 4");
    // A first run makes the stores a run keeps, so that the disk is then full for the result alone.
    ASSERT_EQ(
        runProgram({"convert", "s1.tif", "--preset", "img-multipage-tiff", "-o", "warm"}, disk.path(), environment)
            .exit,
        0);
    fs::remove_all(disk.path() / "warm");
    const std::vector<std::vector<std::string>> inputs = {{"s1.tif", "s2.tif", "s3.tif"},
                                                          {"s1.tif", "s2.tif", "p.png"}};
    int n = 0;
    for (const auto& names : inputs) {
        const std::string out = "out" + std::to_string(++n);
        SCOPED_TRACE(out);
        disk.fill(200 * 1024);
        std::vector<std::string> arguments{"convert"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        arguments.insert(arguments.end(), {"--preset", "img-multipage-tiff", "-o", out});
        const ProgramResult result = runProgram(arguments, disk.path(), environment);
        EXPECT_EQ(result.exit, 1) << result.out << result.err;
        EXPECT_NE(result.err.find("저장 공간이 부족해요."), std::string::npos) << result.err;
        EXPECT_TRUE(!fs::exists(disk.path() / out) || fileNames(disk.path() / out).empty());
        fs::remove(disk.path() / ".filler");
    }
}
