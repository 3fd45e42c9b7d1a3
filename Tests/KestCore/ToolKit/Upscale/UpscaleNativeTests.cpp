// test-label: upscale
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sched.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

// Every band stays below 255 before the cast: at width 10 the last column is 9 * 255 / 10 = 229.5.
// The third band depends on both axes, so a picture that was flipped or turned would not look the
// same. The final copy only relabels the bands as sRGB and leaves the pixels as they are.
vips::VImage gradient(int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    return (xy[0] * 255 / width)
        .bandjoin(xy[1] * 255 / height)
        .bandjoin((xy[0] + xy[1]) * 127 / (width + height))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Only a ToolError becomes text. Any other exception passes through and fails the calling test,
// and a call that throws nothing gives a marker that no expected message equals.
std::string message(const std::function<void()>& action) {
    try {
        action();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "(no error)";
}

// Asks the vipsheader program rather than the library under test, so tests that call it must first
// require that program. The printed value ends in a newline, which is cut off so that it compares
// equal to a plain number string.
std::string header(const fs::path& file, const char* field) {
    auto out = runShell("vipsheader -f " + std::string(field) + " " + quoted(file)).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class UpscaleNativeTest : public ::testing::Test {
protected:
    // The expected error text in these tests is Korean, so the language has to be fixed before a
    // message is built.
    void SetUp() override { L10n::setLanguage("ko"); }
    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
};

} // namespace

// The sides are odd and unequal, so swapped sides or a rounded size would show: at 3 the result
// must be 111 × 69. The saved file is measured, not the buffer, which covers the writing step as
// well.
TEST_F(UpscaleNativeTest, EnlargesByExactlyTheScale) {
    KEST_REQUIRE_PROGRAM("vipsheader");
    const fs::path source = folder / "small.png";
    gradient(37, 23).pngsave(source.c_str());
    const ToolImage image = ToolImageIO::load(source);
    ASSERT_TRUE(image);
    // Below 1 counts as 1: the source's size, still sharpened.
    for (const auto& [scale, factor] : std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}) {
        // Each pass saves beside the same source and takes its path from the return value, since
        // the name changes once earlier results occupy the folder.
        const fs::path written = UpscaleNative::save(UpscaleNative::upscale(image, scale), source, "png");
        EXPECT_EQ(header(written, "width"), std::to_string(37 * factor)) << scale;
        EXPECT_EQ(header(written, "height"), std::to_string(23 * factor)) << scale;
    }
}

TEST_F(UpscaleNativeTest, RefusesResultsPastThePixelLimitBeforeAllocating) {
    // 4000 × 3000 at 4 is 192 million pixels, under the limit; at 5 it is
    // 300 million and must fail without asking for the memory.
    auto picture = std::make_shared<VisualKit::PixelBuffer>();
    picture->width = 4000;
    picture->height = 3000;
    // Four bytes a pixel make 48 million bytes for the source alone. Colour and alpha are both
    // 200, which is valid premultiplied data, so the size is the only reason to refuse it.
    picture->data.assign(std::size_t(4000) * 3000 * 4, 200);
    EXPECT_EQ(UpscaleNative::upscale(picture, 5), nullptr);
    EXPECT_EQ(UpscaleNative::upscale(picture, 8), nullptr);
    // Scale 4 is checked through the limit function alone, 16000 × 12000, because really enlarging
    // to that size would need 768 million bytes.
    EXPECT_TRUE(ImageLayer::withinPixelLimit(4000 * 4, 3000 * 4));
}

TEST_F(UpscaleNativeTest, SharpensBrightnessAndKeepsPremultipliedColourWithinAlpha) {
    // A soft step: the sharpened side of the edge gets brighter and darker
    // than the flat areas; colour never passes alpha on a half-clear picture.
    auto step = std::make_shared<VisualKit::PixelBuffer>();
    step->width = 8;
    step->height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // The edge lies between columns 3 and 4. With alpha at 128 the bright side has only 8
            // levels of headroom above 120, so a strong sharpening soon meets the alpha limit.
            const std::uint8_t v = x < 4 ? 60 : 120;
            step->data.insert(step->data.end(), {v, v, v, 128});
        }
    VisualKit::PixelBuffer sharpened = *step;
    // Sharpening works in place, so it is given a copy and the original step stays available for
    // the flat case below.
    ASSERT_TRUE(ToolFilters::lumaSharpen(sharpened, 2.0));
    // Reads the red byte of row 1, an inner row. The three colours are equal, so one of them is
    // enough.
    const auto at = [&](int x) { return sharpened.data[(std::size_t(1) * 8 + x) * 4]; };
    EXPECT_LT(at(3), 60);
    EXPECT_GT(at(4), 120);
    // Columns 0 and 7 are four columns from the nearest pixel across the edge. They must keep
    // their values, so the filter's effect may not spread that far.
    EXPECT_EQ(at(0), 60);
    EXPECT_EQ(at(7), 120);
    for (std::size_t i = 0; i < sharpened.data.size(); i += 4)
        for (int c = 0; c < 3; ++c) ASSERT_LE(sharpened.data[i + c], sharpened.data[i + 3]);
    // A flat picture is left as it is; a bad amount is refused.
    VisualKit::PixelBuffer flat = *step;
    // Only the colour bytes are replaced; alpha stays at 128, so this also covers a flat picture
    // that is half clear.
    for (std::size_t i = 0; i < flat.data.size(); i += 4) flat.data[i] = flat.data[i + 1] = flat.data[i + 2] = 90;
    const auto before = flat.data;
    ASSERT_TRUE(ToolFilters::lumaSharpen(flat, 0.35));
    EXPECT_EQ(flat.data, before);
    // NaN compares false with everything, so a plain range check such as "amount < 0" would let it
    // through. The call has to report failure instead.
    EXPECT_FALSE(ToolFilters::lumaSharpen(flat, std::nan("")));
}

TEST_F(UpscaleNativeTest, SharpeningInStripesMatchesOneStripe) {
    // Each stripe reads its neighbours' edge rows as they were before any
    // stripe wrote: the result may not depend on how many threads ran.
    cpu_set_t all;
    // The calling thread's allowed processors are saved first, both to restore them later and to
    // learn whether more than one stripe can run at all.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one processor: only one stripe can run";
    VisualKit::PixelBuffer picture;
    picture.width = 24;
    // This gives 581 rows, an odd number, so two equal stripes are impossible.
    picture.height = 64 * 9 + 5; // stripes of uneven height
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // The value stays within 0 to 199, so the three colours reach at most 199, 99 and 200,
            // all below the alpha of 230. Neighbouring rows differ strongly, so a stripe that read
            // an already sharpened row would give different bytes.
            const auto v = std::uint8_t((x * 37 + y * 11 + (y / 3) * 50) % 200);
            picture.data.insert(picture.data.end(), {v, std::uint8_t(v / 2), std::uint8_t(200 - v), 230});
        }
    VisualKit::PixelBuffer alone = picture, striped = picture;
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor this process may use. Processor 0 may be outside the allowed set,
    // for example in a container, and then pinning to it would fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // The result is kept in a variable and asserted only after the processor set is restored. A
    // failed assertion returns from the test at once and would leave later tests pinned to one
    // processor.
    const bool aloneDone = ToolFilters::lumaSharpen(alone, 1.5);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_TRUE(aloneDone);
    ASSERT_TRUE(ToolFilters::lumaSharpen(striped, 1.5));
    // Without this check, a sharpening that changed nothing would pass the comparison below.
    EXPECT_NE(alone.data, picture.data) << "the picture was sharpened";
    // Comparing row by row lets a failure name the row, which shows whether it lies at the border
    // of a stripe.
    for (int y = 0; y < picture.height; ++y) {
        const auto row = [&](const VisualKit::PixelBuffer& p) {
            // A row is 24 * 4 = 96 bytes with no padding, so row y starts at byte y * 96.
            return std::vector<std::uint8_t>(p.data.begin() + y * picture.width * 4,
                                             p.data.begin() + (y + 1) * picture.width * 4);
        };
        ASSERT_EQ(row(striped), row(alone)) << "row " << y;
    }
}

TEST_F(UpscaleNativeTest, ResamplingKeepsPremultipliedColourWithinAlpha) {
    // Hard stripes of colour under a constant half alpha: the filter's
    // overshoot beside each edge would lift the colour above its alpha.
    auto stripes = std::make_shared<VisualKit::PixelBuffer>();
    stripes->width = 16;
    stripes->height = 40; // 160 rows out: more than one stripe of rows
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 16; ++x) {
            // Stripes are two pixels wide, and green is the opposite of red and blue. In each
            // pixel some band therefore equals the alpha of 128 exactly, so the slightest
            // overshoot breaks the rule.
            const std::uint8_t v = (x / 2) % 2 ? 128 : 0;
            stripes->data.insert(stripes->data.end(), {v, std::uint8_t(128 - v), v, 128});
        }
    const ToolFilters::Buffer out = ToolFilters::lanczos(*stripes, 64, 160);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->data.size(), std::size_t(64) * 160 * 4);
    for (std::size_t i = 0; i < out->data.size(); i += 4)
        for (int c = 0; c < 3; ++c) ASSERT_LE(out->data[i + c], out->data[i + 3]) << "pixel " << i / 4 << " band " << c;

    // An opaque picture (resampled in its colour alone) comes out opaque and
    // as one with a single clear corner pixel does beyond that pixel's reach.
    VisualKit::PixelBuffer opaque = *stripes, corner;
    // Raising alpha alone to 255 keeps the colours valid, since none of them exceeds 128.
    for (std::size_t i = 0; i < opaque.data.size(); i += 4) opaque.data[i + 3] = 255;
    corner = opaque;
    // The first four bytes are pixel (0, 0). Clearing its colour along with its alpha keeps it
    // valid as premultiplied data, and that one pixel stops the picture from counting as opaque.
    std::fill_n(corner.data.begin(), 4, 0);
    const ToolFilters::Buffer whole = ToolFilters::lanczos(opaque, 64, 160), cornered = ToolFilters::lanczos(corner, 64, 160);
    ASSERT_TRUE(whole && cornered);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::size_t at = (std::size_t(y) * 64 + x) * 4;
            ASSERT_EQ(whole->data[at + 3], 255) << x << "," << y;
            // At four times the size, 16 result pixels are 4 source pixels. Only the square where
            // both coordinates are that close to the clear corner may differ; everywhere else the
            // two results must agree byte for byte.
            if (x < 16 && y < 16) continue;
            for (int c = 0; c < 4; ++c) ASSERT_EQ(whole->data[at + c], cornered->data[at + c]) << x << "," << y << " band " << c;
        }
}

TEST_F(UpscaleNativeTest, NamesResultsBesideTheSource) {
    const fs::path png = folder / "name.png";
    gradient(10, 8).pngsave(png.c_str());
    const fs::path photo = folder / "photo.jpg";
    gradient(10, 8).jpegsave(photo.c_str());
    const fs::path jpeg = folder / "photo.jpeg";
    gradient(10, 8).jpegsave(jpeg.c_str());
    // A type the image layer reads but does not write itself: the result is PNG.
    const fs::path webp = folder / "clip.webp";
    gradient(10, 8).webpsave(webp.c_str());
    struct Case {
        fs::path source;
        std::string format;
        std::string expected;
    };
    // The order matters, because each result stays in the folder and affects the next name.
    // "photo.png" is free the first time and taken the second. Numbers count per full name: "photo
    // (2).png" already exists when "photo (2).jpeg" is chosen. An unknown format gives PNG here,
    // as does asking for webp.
    std::vector<Case> cases = {
        {png, "same", "name (2).png"},
        {photo, "png", "photo.png"},
        {photo, "png", "photo (2).png"},
        {jpeg, "jpg", "photo (2).jpeg"},
        {png, "bogus", "name (3).png"},
        {webp, "same", "clip.png"},
        {webp, "webp", "clip (2).png"},
    };
    for (const Case& c : cases) {
        const ToolImage image = ToolImageIO::load(c.source);
        ASSERT_TRUE(image) << c.source;
        // The loaded picture is saved without enlarging, since only the chosen name is tested.
        EXPECT_EQ(UpscaleNative::save(image, c.source, c.format).filename(), c.expected) << c.format;
    }
}

TEST_F(UpscaleNativeTest, JPEGIsFlattenedOnWhiteAndPNGKeepsAlpha) {
    KEST_REQUIRE_PROGRAM("vipsheader");
    const fs::path clear = folder / "clear.png";
    // Left half opaque red, right half fully clear.
    const vips::VImage xy = vips::VImage::xyz(20, 10);
    // Columns 0 to 9 get alpha 255 and columns 10 to 19 get 0, so after doubling the border stands
    // at column 20.
    const vips::VImage alpha = (xy[0] < 10).ifthenelse(255, 0);
    // The clear half holds red as well. If alpha were merely dropped for JPEG, that half would
    // come out red and fail the test for white.
    vips::VImage red = vips::VImage::black(20, 10).new_from_image({255, 0, 0}).cast(VIPS_FORMAT_UCHAR);
    red.bandjoin(alpha.cast(VIPS_FORMAT_UCHAR))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(clear.c_str());
    const ToolImage image = ToolImageIO::load(clear);
    ASSERT_TRUE(image);
    const fs::path jpg = UpscaleNative::save(UpscaleNative::upscale(image, 2), clear, "jpg");
    EXPECT_EQ(jpg.filename(), "clear.jpg");
    const vips::VImage flat = vips::VImage::new_from_file(jpg.c_str());
    EXPECT_EQ(flat.bands(), 3);
    // The result is 40 × 20, so this point lies deep in the clear half, far from the ringing and
    // blur around column 20.
    const auto corner = flat.getpoint(38, 18);
    // JPEG is lossy, so the test asks for nearly white rather than exactly 255.
    for (double v : corner) EXPECT_GT(v, 245);
    const fs::path kept = UpscaleNative::save(UpscaleNative::upscale(image, 2), clear, "png");
    const vips::VImage withAlpha = vips::VImage::new_from_file(kept.c_str());
    ASSERT_EQ(withAlpha.bands(), 4);
    EXPECT_EQ(withAlpha.getpoint(38, 18)[3], 0);
    EXPECT_EQ(withAlpha.getpoint(2, 2)[3], 255);
}

TEST_F(UpscaleNativeTest, AJPEGKeepsItsMetadataUprightWithoutTheOldThumbnail) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("identify");
    const fs::path photo = folder / "photo.jpg";
    // The tag is set on a copy, since libvips wants a private image before its metadata is
    // changed.
    vips::VImage stored = gradient(30, 20).copy();
    stored.set(VIPS_META_ORIENTATION, 6);
    stored.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 90));
    const fs::path thumbnail = folder / "thumb.jpg";
    // Exiftool stores this small picture as the embedded thumbnail, whose tags belong to IFD1.
    gradient(8, 8).jpegsave(thumbnail.c_str());
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -Make=Camera -Model=One -GPSLatitude=37.5 "
                       "-GPSLatitudeRef=N '-ThumbnailImage<=" + thumbnail.string() + "' " + quoted(photo))
                  .status,
              0);
    // Proves the source really has a thumbnail; otherwise the empty IFD1 expected of the result
    // would show nothing.
    ASSERT_NE(runShell("exiftool -q -q -IFD1:all " + quoted(photo)).out, "");

    const fs::path written = UpscaleNative::save(UpscaleNative::upscale(ToolImageIO::load(photo), 2), photo, "same");
    EXPECT_EQ(written.filename(), "photo (2).jpg");
    // Upright: the orientation-6 picture of 30 × 20 stands 40 × 60.
    EXPECT_EQ(runShell("identify -format %wx%h " + quoted(written)).out, "40x60");
    // The source was saved at 90, so 95 shows that the result uses its own quality and does not
    // carry over the source's.
    EXPECT_EQ(runShell("identify -format %Q " + quoted(written)).out, "95");
    // The # after a tag name asks for the raw number, so orientation prints as 1 and latitude as
    // 37.5 instead of as words or degrees.
    const std::string tags = runShell("exiftool -q -q -s -Orientation# -Make -Model -GPSLatitude# " + quoted(written)).out;
    EXPECT_NE(tags.find("Orientation                     : 1"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Camera"), std::string::npos) << tags;
    EXPECT_NE(tags.find("One"), std::string::npos) << tags;
    EXPECT_NE(tags.find("37.5"), std::string::npos) << tags;
    EXPECT_EQ(runShell("exiftool -q -q -IFD1:all " + quoted(written)).out, "");
    // Stated pixel sizes describe the result, not the source.
    const std::string sizes = runShell("exiftool -q -q -s -s -s -ExifImageWidth -ExifImageHeight " + quoted(written)).out;
    // The size tags may be missing, but if present they must be 40 and 60. Three -s options print
    // bare values, one to a line.
    EXPECT_TRUE(sizes.empty() || sizes == "40\n60\n") << sizes;
}

TEST_F(UpscaleNativeTest, AdoptRemovesOnlyTheRunFolderInsideScratch) {
    const fs::path scratch = folder / "cache" / "upscale";
    const fs::path source = folder / "shot.png";
    gradient(12, 10).pngsave(source.c_str());
    // Creates the run folder, and scratch with it if needed, because the picture is written into
    // it straight afterwards.
    const auto runFolder = [&](const std::string& name) {
        fs::create_directories(scratch / name);
        return scratch / name;
    };

    // Success: the result lands beside the source, its run folder is gone.
    const fs::path ok = runFolder("run-1") / "shot.png";
    gradient(24, 20).pngsave(ok.c_str());
    // The name comes from the source, not from the scratch file: "shot.png" is taken by the source
    // itself, so the result becomes "shot (2).png".
    const fs::path written = UpscaleNative::adopt(ok, source, "same", scratch);
    EXPECT_EQ(written, folder / "shot (2).png");
    EXPECT_FALSE(fs::exists(ok.parent_path()));
    EXPECT_TRUE(fs::exists(scratch));

    // Failure: the message, and still no run folder.
    const fs::path broken = runFolder("run-2") / "shot.png";
    std::ofstream(broken) << "not a picture";
    // The text says that the enlarged image could not be read. The failure must still clean up, or
    // broken runs would pile up in scratch.
    EXPECT_EQ(message([&] { UpscaleNative::adopt(broken, source, "same", scratch); }), "확대한 이미지를 읽지 못했어요.");
    EXPECT_FALSE(fs::exists(broken.parent_path()));

    // A file outside the scratch folder, or in it directly, is left alone.
    const fs::path outside = folder / "elsewhere" / "big.png";
    fs::create_directories(outside.parent_path());
    gradient(24, 20).pngsave(outside.c_str());
    UpscaleNative::adopt(outside, source, "same", scratch);
    EXPECT_TRUE(fs::exists(outside));
    const fs::path direct = scratch / "direct.png";
    gradient(24, 20).pngsave(direct.c_str());
    // The parent of this file is scratch itself, so deleting the parent without a check would take
    // the whole scratch folder and every other run in it.
    UpscaleNative::adopt(direct, source, "same", scratch);
    EXPECT_TRUE(fs::exists(direct));
    EXPECT_TRUE(fs::exists(scratch));

    // A link planted in scratch towards another folder: nothing there goes.
    const fs::path victim = folder / "victim";
    fs::create_directories(victim);
    gradient(24, 20).pngsave((victim / "keep.png").c_str());
    fs::create_directory_symlink(victim, scratch / "link");
    // Judged by its spelling this path lies inside scratch, but its parent resolves to the victim
    // folder. The check has to follow the link before anything is deleted.
    UpscaleNative::adopt(scratch / "link" / "keep.png", source, "same", scratch);
    EXPECT_TRUE(fs::exists(victim / "keep.png"));
    EXPECT_TRUE(fs::is_symlink(scratch / "link"));
    // A run folder holding a link: the link goes, not what it points at.
    const fs::path run3 = runFolder("run-3");
    fs::create_directory_symlink(victim, run3 / "inner");
    gradient(24, 20).pngsave((run3 / "out.png").c_str());
    UpscaleNative::adopt(run3 / "out.png", source, "same", scratch);
    // The run folder goes completely, including the link inside it, so the deletion may not
    // descend through that link.
    EXPECT_FALSE(fs::exists(run3));
    EXPECT_TRUE(fs::exists(victim / "keep.png"));
}
