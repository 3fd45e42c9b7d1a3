// test-label: fixed-start
// Binding scans into one TIFF takes each scan strip by strip into its page:
// the pages come out as the scans hold them, and a damaged strip anywhere
// fails the job with nothing under the result's name.
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// A two-page LZW TIFF of eight-row strips, as ImageMagick writes a scan.
fs::path twoPageScan(const TempFolder& t, const std::string& name) {
    const fs::path file = t / name;
    const KestTest::CommandResult made =
        KestTest::runShell("convert -size 96x64 gradient:red-blue plasma:fractal -seed 7 -depth 8 -compress lzw "
                           "-define tiff:rows-per-strip=8 " +
                           quoted(file) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return file;
}

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

// Points strip `strip` of page `page` past the file's end, as a file cut
// short or written over would: the strip's data cannot be read. (Bytes
// written over a strip are no test: libtiff's LZW decoder does not always
// notice them.) ImageMagick writes little-endian classic TIFF.
void damage(const fs::path& file, int page, int strip) {
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    ASSERT_TRUE(tiff);
    ASSERT_TRUE(TIFFSetDirectory(tiff, static_cast<tdir_t>(page)));
    const int strips = static_cast<int>(TIFFNumberOfStrips(tiff));
    const std::size_t directory = static_cast<std::size_t>(TIFFCurrentDirOffset(tiff));
    TIFFClose(tiff);
    if (strip < 0) strip += strips;
    std::string bytes = KestTest::readText(file);
    ASSERT_EQ(bytes.substr(0, 2), "II");
    const std::uint32_t entries = le(bytes, directory, 2);
    for (std::uint32_t e = 0; e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (le(bytes, entry, 2) != TIFFTAG_STRIPOFFSETS) continue;
        ASSERT_EQ(le(bytes, entry + 2, 2), 4u) << "offsets as LONG";
        const std::size_t at = (strips == 1 ? entry + 8 : le(bytes, entry + 8, 4)) + 4 * std::size_t(strip);
        const std::uint32_t past = static_cast<std::uint32_t>(bytes.size() + 4096);
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = static_cast<char>(past >> (8 * i) & 0xff);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return;
    }
    FAIL() << "no strip offsets in " << file;
}

std::vector<fs::path> bind(const std::vector<fs::path>& inputs, const fs::path& output) {
    CancelToken cancel;
    return MultipageTIFFBatch::run(inputs, output, PresetOptions{}, output.parent_path(), [](double) {}, cancel);
}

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
        const vips::VImage want = in.frame(page % 2), got = out.frame(page);
        ASSERT_EQ(got.width(), want.width());
        ASSERT_EQ(got.height(), want.height());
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
        const fs::path good = twoPageScan(t, "good.tif"), bad = twoPageScan(t, "bad.tif");
        damage(bad, c.page, c.strip);
        const fs::path output = t / "out" / "bound.tif";
        fs::create_directories(output.parent_path());
        EXPECT_EQ(KestTest::errorMessage([&] { bind({good, bad}, output); }), "이미지를 읽을 수 없어요.") << c.what;
        EXPECT_TRUE(fs::is_empty(output.parent_path())) << c.what;
    }
}

} // namespace
