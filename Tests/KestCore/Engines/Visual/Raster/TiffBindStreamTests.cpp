// test-label: fixed-start
// Binding scans into one TIFF takes each scan strip by strip into its page:
// the pages come out as the scans hold them, and a damaged strip anywhere
// fails the job with nothing under the result's name.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/DamagedTiff.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;
using KestTest::twoPageScan;

namespace {

// Drives the TIFF binder with default options and compares its result with the scans that went in.
// bind passes the output's own folder as the fourth argument, a progress callback that does
// nothing and a token that nobody cancels, so each test has to create that folder before calling
// it.
std::vector<fs::path> bind(const std::vector<fs::path>& inputs, const fs::path& output) {
    CancelToken cancel;
    return MultipageTIFFBatch::run(inputs, output, PresetOptions{}, output.parent_path(), [](double) {}, cancel);
}

// Zero means that every sample matches, because max runs over all pixels and all bands.
double largestDifference(const vips::VImage& a, const vips::VImage& b) { return (a - b).abs().max(); }

TEST(TiffBindStream, PagesHoldTheScansPixels) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    const fs::path scan = twoPageScan(t, "scan.tif");
    const fs::path output = t / "out" / "bound.tif";
    fs::create_directories(output.parent_path());
    ASSERT_EQ(bind({scan, scan}, output), std::vector<fs::path>{output});
    const ImageSource in = ImageSource::open(scan), out = ImageSource::open(output);
    ASSERT_EQ(out.frameCount(), 4);
    for (int page = 0; page < 4; ++page) {
        // Pages 0 to 3 pair with scan pages 0, 1, 0, 1, so the second copy must follow the first
        // with its order kept.
        const vips::VImage want = in.frame(page % 2), got = out.frame(page);
        ASSERT_EQ(got.width(), want.width());
        ASSERT_EQ(got.height(), want.height());
        // Only the first three bands count; a further band would not enter the difference.
        EXPECT_EQ(largestDifference(got.extract_band(0, vips::VImage::option()->set("n", 3)),
                                    want.extract_band(0, vips::VImage::option()->set("n", 3))),
                  0)
            << "page " << page;
    }
}

TEST(TiffBindStream, ADamagedStripFailsTheJobAndPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char* what;
        int page, strip;
    };
    const Case cases[] = {
        {"the last strip of the last page", 1, -1},
        {"a middle strip of the last page", 1, 3},
        {"the first strip of the first page", 0, 0},
    };
    for (const Case& c : cases) {
        TempFolder t;
        // The sound scan comes first, so a readable first input must not save the job.
        const fs::path good = twoPageScan(t, "good.tif"), bad = twoPageScan(t, "bad.tif");
        KestTest::damageStrip(bad, c.page, c.strip);
        const fs::path output = t / "out" / "bound.tif";
        fs::create_directories(output.parent_path());
        EXPECT_EQ(KestTest::errorMessage([&] { bind({good, bad}, output); }), "이미지를 읽을 수 없어요.") << c.what;
        // This folder was also handed to run, so the check covers leftovers under other names too.
        EXPECT_TRUE(fs::is_empty(output.parent_path())) << c.what;
    }
}

} // namespace
