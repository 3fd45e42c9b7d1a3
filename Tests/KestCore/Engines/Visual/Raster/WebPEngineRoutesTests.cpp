// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "Support/TestSupport.hpp"

#include <functional>
#include <sstream>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// Checks which route WebPImageEngine takes for different inputs and what arrives in the WebP. Each
// test makes its inputs in the fixture's folder, runs them through the fixture's convert, then
// inspects the result with webpmux, webpinfo or the image layer. Animations must keep frames,
// delays and quality, while still pictures are judged by whether an intermediate file appears in
// the work folder. That folder is named after the output, so the tests can find it afterwards.
bool shell(const std::string& command) { return KestTest::runShell(command + " >/dev/null 2>&1").status == 0; }

struct FrameInfo {
    int width, height, duration;
    bool operator==(const FrameInfo&) const = default;
};

// The frame table of `webpmux -info`; empty for a still image.
std::vector<FrameInfo> frames(const fs::path& webp) {
    std::istringstream lines(KestTest::runShell("webpmux -info " + quoted(webp)).out);
    std::vector<FrameInfo> out;
    // Keeps only lines that parse as a table row: a number ending in a colon, width, height,
    // alpha, x, y, duration. The heading fails at the first integer and other lines fail in the
    // same way, so no line count is assumed.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string number, alpha;
        FrameInfo f{};
        int x = 0, y = 0;
        if (words >> number >> f.width >> f.height >> alpha >> x >> y >> f.duration && number.back() == ':')
            out.push_back(f);
    }
    return out;
}

// The average colour of each frame, as the image layer decodes the file.
std::vector<std::vector<double>> frameColours(const fs::path& webp) {
    // n = -1 loads all frames, stacked into one tall picture. The page height then tells where
    // each begins: three frames of 16 rows give 48 rows, cut at 0, 16 and 32.
    vips::VImage all = vips::VImage::webpload(webp.c_str(), vips::VImage::option()->set("n", -1));
    const int height = vips_image_get_page_height(all.get_image());
    std::vector<std::vector<double>> out;
    for (int top = 0; top + height <= all.height(); top += height) {
        std::vector<double> colour;
        const vips::VImage frame = all.extract_area(0, top, all.width(), height);
        // Only the three colour bands are averaged, so a file with alpha gives comparable numbers.
        for (int b = 0; b < 3; ++b) colour.push_back(frame[b].avg());
        out.push_back(colour);
    }
    return out;
}

} // namespace

class WebPRoutes : public ::testing::Test {
protected:
    // The tests call vips directly, so the image layer has to be started before each body runs.
    void SetUp() override { ImageLayer::start(); }

    // Runs one file through the shared engine. Names must differ within a test, because both the
    // output and the "work-" folder are derived from the name.
    std::vector<fs::path> convert(const fs::path& input, const ImageOptions& options, const std::string& name) {
        const auto engine = WebPImageEngine::shared();
        ConvertRequest r;
        r.input = input;
        r.output = folder / name;
        r.edge = engine->edges().front();
        r.options.image = options;
        r.work = folder / ("work-" + name);
        CancelToken cancel;
        return engine->convert(r, nullptr, cancel);
    }

    // The framework builds a new fixture for each test, so files of one test never meet those of
    // another.
    KestTest::TempFolder folder;
};

TEST_F(WebPRoutes, AnimationsKeepEveryFrameAndDelay) {
    KEST_REQUIRE_PROGRAM("webpmux");
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path gif = folder / "three.gif";
    // ImageMagick counts delays in hundredths of a second and applies each to the images after it:
    // red and lime get 20 (200 ms), blue gets 50 (500 ms).
    ASSERT_TRUE(shell("convert -delay 20 -size 24x16 xc:red xc:lime -delay 50 xc:blue -loop 0 " + quoted(gif)));
    // The same three frames as an animated PNG and an animated WebP.
    ImageWriter::FrameFeed feed;
    // Seconds here, matching the GIF's 20, 20 and 50 hundredths, so one expected table serves all
    // three inputs.
    feed.delays = {0.2, 0.2, 0.5};
    // Called with the frame's index. Adding the colour makes the pixels float, so they are cast
    // back to bytes and tagged as sRGB.
    feed.image = [](int i) {
        const std::vector<double> colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        return (vips::VImage::black(24, 16, vips::VImage::option()->set("bands", 3)) + colours[i])
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    };
    CancelToken cancel;
    ImageWriter::writeAnimation(feed, "apng", folder / "three.png", cancel);
    ImageWriter::writeAnimatedWebP(feed, 90, true, folder / "three.webp", cancel);

    // webpmux reports durations in milliseconds.
    const std::vector<FrameInfo> expected{{24, 16, 200}, {24, 16, 200}, {24, 16, 500}};
    const std::vector<std::vector<double>> colours{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const fs::path& input : {gif, folder / "three.png", folder / "three.webp"}) {
        SCOPED_TRACE(input.filename().string());
        const std::string name = input.filename().string() + ".webp";
        // An animation gives one output file, not one per frame.
        ASSERT_EQ(convert(input, ImageOptions{}, name), std::vector<fs::path>{folder / name});
        EXPECT_EQ(frames(folder / name), expected);
        const auto found = frameColours(folder / name);
        // The loop indexes by the expected frames, so the count must match first. The tolerance of
        // 12 leaves room for the colour shifts of lossy coding.
        ASSERT_EQ(found.size(), colours.size());
        for (std::size_t f = 0; f < colours.size(); ++f)
            for (int b = 0; b < 3; ++b) EXPECT_NEAR(found[f][std::size_t(b)], colours[f][std::size_t(b)], 12) << f;
        // The saver's own EXIF block (made-up resolution, the strip's height) is not kept.
        EXPECT_EQ(KestTest::runShell("webpmux -info " + quoted(folder / name)).out.find("EXIF"), std::string::npos);
    }
}

TEST_F(WebPRoutes, AnimationsTakeThePresetQuality) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path gif = folder / "noise.gif";
    // Noise makes the file size depend strongly on quality; flat colours would compress to nearly
    // the same size at either setting.
    ASSERT_TRUE(shell("convert -delay 10 -size 96x96 plasma:fractal plasma:fractal -loop 0 " + quoted(gif)));
    ImageOptions low, high, lossless;
    low.quality = 10;
    high.quality = 95;
    lossless.losslessWebP = true;
    convert(gif, low, "low.webp");
    convert(gif, high, "high.webp");
    convert(gif, lossless, "lossless.webp");
    // The factor of two makes this more than a chance difference: if the quality were ignored,
    // both files would come out about equal.
    EXPECT_LT(fs::file_size(folder / "low.webp") * 2, fs::file_size(folder / "high.webp"));
    EXPECT_NE(KestTest::runShell("webpmux -info " + quoted(folder / "lossless.webp")).out.find("lossless"),
              std::string::npos);
}

// Our encoder reads the original only where its own decoders give what the
// image layer gives; everything else reaches it as the pipeline's PNG.
TEST_F(WebPRoutes, OnlyJpegPngAndWebPGoStraightToOurEncoder) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("webpinfo");
    ASSERT_TRUE(WebPImageEngine::shared()->status().available);
    struct Case {
        std::string name, make;
        bool straight;
    };
    // The extension alone does not decide: cmyk.jpg is a JPEG and still takes the detour. The GIF
    // has a single frame, so it has to end as a still picture.
    const Case cases[] = {
        {"photo.jpg", "-size 40x30 plasma:fractal", true},
        {"photo.png", "-size 40x30 plasma:fractal", true},
        {"photo.webp", "-size 40x30 plasma:fractal", true},
        {"cmyk.jpg", "-size 40x30 plasma:fractal -colorspace cmyk", false},
        {"photo.tif", "-size 40x30 plasma:fractal", false},
        {"one-frame.gif", "-size 40x30 xc:orange", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder / c.name;
        ASSERT_TRUE(shell("convert " + c.make + " " + quoted(input)));
        const std::string name = c.name + ".webp";
        ASSERT_EQ(convert(input, ImageOptions{}, name), std::vector<fs::path>{folder / name});
        const std::string info = KestTest::runShell("webpinfo " + quoted(folder / name)).out;
        // Both routes must keep the 40 pixel width and give a still file, so a wrong route cannot
        // hide behind a good result or the reverse.
        EXPECT_NE(info.find("Width: 40"), std::string::npos) << info;
        EXPECT_EQ(info.find("Animation: 1"), std::string::npos) << info;
        bool piped = false;
        // A name starting with webp-src- is the picture the pipeline wrote for the encoder; rfind
        // with position 0 tests only the start of the name. This relies on the work folder still
        // being there after convert.
        for (const std::string& file : KestTest::fileNames(folder / ("work-" + name)))
            piped = piped || file.rfind("webp-src-", 0) == 0;
        EXPECT_EQ(piped, !c.straight);
    }
}
