// test-label: fixed-start
// A TIFF page with a strip that cannot be read fails every road that decodes
// it, every time, with the unreadable-picture message; read through the image
// library's own threaded copy it came back now and then as blank rows.
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/DamagedTiff.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Through the image library's threaded copy a damaged last strip came through about half the time:
// enough reads that a road which only sometimes fails shows.
constexpr int reads = 12;

struct Road {
    const char* what;
    // Reads page `page` of the file, writing anything it makes into `folder`.
    std::function<void(const fs::path& file, int page, const fs::path& folder)> read;
};

const std::vector<Road>& roads() {
    static const std::vector<Road> all = {
        {"a page decoded whole",
         [](const fs::path& f, int page, const fs::path&) { ImageSource::open(f).frame(page); }},
        {"a page decoded smaller",
         [](const fs::path& f, int page, const fs::path&) { ImageSource::open(f).frame(page, 40); }},
        {"a tool's whole picture",
         [](const fs::path& f, int page, const fs::path&) {
             VisualKit::pixels(ImageSource::open(f).stream(page, {}).image);
         }},
        {"a decode within the memory budget",
         [](const fs::path& f, int page, const fs::path&) { VisualKit::loadImage(ImageSource::open(f), page, 48); }},
        {"a conversion to PNG",
         [](const fs::path& f, int, const fs::path& folder) {
             CancelToken cancel;
             ImageEngine::render(f, "png", folder / "out.png", {}, nullptr, cancel);
         }},
    };
    return all;
}

TEST(TiffDamagedStrip, EveryRoadFailsEveryTimeAndPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char* what;
        int page, strip;
    };
    const Case cases[] = {
        {"the last strip", 0, -1},
        {"a middle strip", 0, 3},
    };
    for (const Case& c : cases) {
        TempFolder t;
        const fs::path bad = KestTest::twoPageScan(t, "bad.tif");
        KestTest::damageStrip(bad, c.page, c.strip);
        for (const Road& road : roads()) {
            const fs::path folder = t / "out";
            int cameThrough = 0, placed = 0;
            for (int i = 0; i < reads; ++i) {
                fs::remove_all(folder);
                fs::create_directories(folder);
                if (KestTest::errorMessage([&] { road.read(bad, c.page, folder); }) != "이미지를 읽을 수 없어요.")
                    ++cameThrough;
                if (!fs::is_empty(folder)) ++placed;
            }
            EXPECT_EQ(cameThrough, 0) << road.what << ", " << c.what << ": reads not failed of " << reads;
            EXPECT_EQ(placed, 0) << road.what << ", " << c.what << ": results placed";
        }
    }
}

// The later page of a scan is read on its own: its damage fails it, and the
// sound first page still reads.
TEST(TiffDamagedStrip, ALaterPagesDamageFailsThatPageOnly) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    const fs::path bad = KestTest::twoPageScan(t, "bad.tif");
    KestTest::damageStrip(bad, 1, -1);
    const ImageSource source = ImageSource::open(bad);
    int cameThrough = 0;
    for (int i = 0; i < reads; ++i)
        if (KestTest::errorMessage([&] { source.frame(1); }) != "이미지를 읽을 수 없어요.") ++cameThrough;
    EXPECT_EQ(cameThrough, 0) << "reads not failed of " << reads;
    EXPECT_EQ(KestTest::errorMessage([&] { source.frame(0); }), "");
}

// Sound scans read as the image library itself decodes them: the same
// pixels, bands, sample format, colour model and resolution, on every road.
TEST(TiffDamagedStrip, ASoundScanReadsAsTheLibraryDecodesIt) {
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char *what, *command;
    };
    const Case cases[] = {
        {"eight-row LZW strips, two pages",
         "convert -size 96x64 gradient:red-blue plasma:fractal -seed 7 -depth 8 -compress lzw "
         "-define tiff:rows-per-strip=8 %s"},
        {"16-bit grey, one strip, 300 dpi", "convert -size 70x50 gradient:black-white -depth 16 -colorspace Gray "
                                            "-density 300 -units PixelsPerInch -compress zip %s"},
        {"tiles with alpha", "convert -size 90x70 plasma:fractal -seed 3 -alpha set -channel A -evaluate set 60% "
                             "+channel -depth 8 -define tiff:tile-geometry=32x32 %s"},
    };
    for (const Case& c : cases) {
        TempFolder t;
        const fs::path file = t / "sound.tif";
        std::string command = c.command;
        command.replace(command.find("%s"), 2, KestTest::quoted(file));
        ASSERT_EQ(KestTest::runShell(command + " 2>&1").status, 0) << c.what;
        const ImageSource source = ImageSource::open(file);
        for (int page = 0; page < source.frameCount(); ++page) {
            const vips::VImage want =
                vips::VImage::tiffload(file.c_str(), vips::VImage::option()->set("page", page)).copy_memory();
            for (const vips::VImage& got : {source.frame(page), source.stream(page, {}).image}) {
                ASSERT_EQ(got.width(), want.width()) << c.what;
                ASSERT_EQ(got.height(), want.height()) << c.what;
                ASSERT_EQ(got.bands(), want.bands()) << c.what;
                EXPECT_EQ(got.format(), want.format()) << c.what;
                EXPECT_EQ(got.interpretation(), want.interpretation()) << c.what;
                EXPECT_EQ(got.xres(), want.xres()) << c.what;
                EXPECT_EQ((got - want).abs().max(), 0) << c.what << ", page " << page;
            }
        }
        CancelToken cancel;
        const fs::path png = t / "out.png";
        ImageEngine::render(file, "png", png, {}, nullptr, cancel);
        EXPECT_TRUE(fs::is_regular_file(png)) << c.what;
    }
}

} // namespace
