// test-label: speed3
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Every pixel different from its neighbours, so that a strip out of place,
// cut short or repeated shows.
vips::VImage pattern(int width, int height, int bands) {
    ImageLayer::start();
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
    std::vector<vips::VImage> planes{(x * 7 + y * 3) % 256, (x * 5 + y * 11) % 256, (x + y * 13) % 256,
                                     (x * 3 + y) % 200 + 55};
    planes.resize(std::size_t(bands));
    return vips::VImage::bandjoin(planes)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

// Pages are written strip by strip: pages of one row, of a part of a
// strip, of several strips and a short last one, with and without alpha,
// read back pixel for pixel.
TEST(TiffStrips, PagesComeBackPixelForPixel) {
    KEST_REQUIRE_PROGRAM("tiffinfo");
    struct Case {
        int width, height, bands;
    };
    const std::vector<Case> cases = {{1, 1, 3}, {40000, 1, 3}, {300, 7, 3}, {900, 401, 3}, {700, 333, 4}};
    std::vector<vips::VImage> pages;
    for (const Case& c : cases) pages.push_back(pattern(c.width, c.height, c.bands));
    const TempFolder t;
    const fs::path out = t / "bound.tif";
    CancelToken cancel;
    ImageWriter::writeTIFF({static_cast<int>(pages.size()), [&](int i) { return pages[std::size_t(i)]; }}, std::nullopt,
                           out, cancel);
    const std::string info = KestTest::runShell("tiffinfo " + quoted(out) + " 2>&1").out;
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
    ASSERT_EQ(ImageSource::open(out).frameCount(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].width) + "x" + std::to_string(cases[i].height));
        const vips::VImage back =
            vips::VImage::new_from_file(out.c_str(), vips::VImage::option()->set("page", static_cast<int>(i)));
        ASSERT_EQ(back.width(), cases[i].width);
        ASSERT_EQ(back.height(), cases[i].height);
        ASSERT_EQ(back.bands(), cases[i].bands);
        EXPECT_EQ((back - pages[i]).abs().max(), 0);
    }
}
