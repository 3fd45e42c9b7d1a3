// test-label: background
// The framing drawn on small real pictures and saved beside their sources:
// backdrops, corners, the shadow's plate, names and types, the messages, and
// nothing of the source's metadata in the copy.
#include "Kestrand/Tools/Background/BackgroundRenderer.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runShell;
using Kestrand::BackgroundRenderer::export_;
using Kestrand::BackgroundRenderer::render;

// Draws a background style around flat pictures in memory and compares single pixels, then exports
// real files and examines the copies on disk. render() takes the picture, the style and an
// optional backdrop picture, and returns the canvas or null. export_() takes a path, writes a new
// file beside it, returns its path and reports failure by throwing. The helpers build the pictures
// and styles, read one pixel and turn a thrown error into text that can be compared.
K::ToolImage filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
    auto out = std::make_shared<K::VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    for (int i = 0; i < width * height; ++i) out->data.insert(out->data.end(), rgba.begin(), rgba.end());
    return out;
}

// Rows follow each other without padding, four bytes to a pixel. On a 140 × 120 canvas the point
// 139, 119 starts at byte (119 × 140 + 139) × 4 = 67196, the last four of 67200. The point is not
// checked against the size.
std::array<int, 4> pixel(const K::ToolImage& image, int x, int y) {
    const std::size_t at = (std::size_t(y) * image->width + x) * 4;
    return {image->data[at], image->data[at + 1], image->data[at + 2], image->data[at + 3]};
}

// The wanted colour runs from 0 to 1 and is scaled to bytes, so 0.4 stands for 102. Alpha is not
// compared.
void near(const std::array<int, 4>& got, const K::BackgroundFill::RGBA& want, int slack, const char* what) {
    EXPECT_NEAR(got[0], want.r * 255, slack) << what;
    EXPECT_NEAR(got[1], want.g * 255, slack) << what;
    EXPECT_NEAR(got[2], want.b * 255, slack) << what;
}

// Corners and shadow are off unless a test asks for them, so a check sees one effect at a time.
K::BackgroundStyle with(K::BackgroundFill fill, double padding = 0.2, double radius = 0, double shadow = 0) {
    return {std::move(fill), padding, radius, shadow, K::BackgroundShape::auto_};
}

// Catches ToolError and no other type; anything else escapes and fails the test. An action that
// does not throw gives a text that no expected message equals.
std::string message(const std::function<void()>& action) {
    try {
        action();
    } catch (const K::ToolError& error) {
        return error.what();
    }
    return "(no error)";
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder. The
// language is fixed because the error messages are compared in Korean.
class BackgroundRendererTest : public ::testing::Test {
protected:
    void SetUp() override { K::L10n::setLanguage("ko"); }
    KestTest::TempFolder folder;
};

} // namespace

TEST_F(BackgroundRendererTest, BackdropsCornersAndShadow) {
    const K::ToolImage red = filled(100, 80, {255, 0, 0, 255});
    // Gradient: preset a at the top left, b at the bottom right; indices clamped.
    struct Case {
        // The index asked for, then the preset expected: -3 is raised to 0 and 99 is lowered to 7.
        int index;
        int preset;
    } cases[] = {{3, 3}, {-3, 0}, {99, 7}};
    for (const Case& c : cases) {
        const K::ToolImage out = render(red, with(K::BackgroundFill::gradient(c.index)), nullptr);
        ASSERT_TRUE(out);
        // Padding 0.2 of the width 100 is 20 on each side, which makes 100 × 80 into 140 × 120.
        EXPECT_EQ(out->width, 140);
        EXPECT_EQ(out->height, 120);
        const auto& preset = K::BackgroundStyle::gradient(c.preset);
        // A gradient's end colours are met only approximately at the corner pixels, hence a slack
        // of 6 where flat colours get 1.
        near(pixel(out, 0, 0), preset.a, 6, preset.key);
        near(pixel(out, 139, 119), preset.b, 6, preset.key);
    }
    // Solid, and a picture fill without its picture: 90 % grey.
    near(pixel(render(red, with(K::BackgroundFill::solid({0.2, 0.4, 0.6})), nullptr), 1, 1), {0.2, 0.4, 0.6}, 1, "solid");
    // render() does not open the path; a null backdrop is enough for the grey. export_() refuses a
    // missing picture instead, as tested further down.
    near(pixel(render(red, with(K::BackgroundFill::picture("/nowhere.jpg")), nullptr), 1, 1), {0.9, 0.9, 0.9}, 1, "grey");
    // A backdrop picture covers the canvas.
    near(pixel(render(red, with(K::BackgroundFill::picture("/b.jpg")), filled(10, 10, {0, 0, 255, 255})), 1, 1),
         {0, 0, 1}, 1, "backdrop");

    // Radius 0.25 on 400 × 300: the corner of the picture shows the backdrop.
    const K::ToolImage big = filled(400, 300, {255, 0, 0, 255});
    const auto rounded = render(big, with(K::BackgroundFill::solid({0, 1, 0}), 0.1, 0.25), nullptr);
    // The picture starts at 40, 40 (0.1 of 400), so 42, 42 lies inside its square corner but
    // outside the rounded one.
    near(pixel(rounded, 40 + 2, 40 + 2), {0, 1, 0}, 2, "rounded corner");
    near(pixel(rounded, 40 + 200, 40 + 150), {1, 0, 0}, 1, "middle");

    // A clear picture: the backdrop shows without a shadow, the white plate with one.
    const K::ToolImage clear = filled(100, 80, {0, 0, 0, 0});
    // The point 70, 60 is the middle of the 140 × 120 canvas, well inside the clear picture.
    near(pixel(render(clear, with(K::BackgroundFill::solid({0, 0, 1}), 0.2, 0, 0), nullptr), 70, 60), {0, 0, 1}, 1,
         "no shadow");
    const auto plated = render(clear, with(K::BackgroundFill::solid({0, 0, 1}), 0.2, 0, 0.5), nullptr);
    near(pixel(plated, 70, 60), {1, 1, 1}, 1, "plate");
    // The shadow falls downward: just below the plate is darker than just above it.
    const auto cast = render(filled(400, 300, {0, 0, 0, 0}), with(K::BackgroundFill::solid({0, 0, 1}), 0.2, 0, 1), nullptr);
    // Padding is 80 (0.2 of 400), so the plate covers rows 80 to 379. Rows 75 and 385 lie just
    // outside it at the same distance, on the canvas's middle column.
    const auto above = pixel(cast, 280, 80 - 5), below = pixel(cast, 280, 380 + 5);
    // Blue is the channel to compare, because the backdrop is pure blue and the shadow lowers it.
    // The margin of 10 keeps rounding from deciding the result.
    EXPECT_LT(below[2] + 10, above[2]);
    // Some shadow reaches above the plate as well; it is weaker there, not absent.
    EXPECT_LT(above[2], 255);
}

TEST_F(BackgroundRendererTest, ACanvasPastThePixelLimitIsRefused) {
    // 12000 × 12000 padded by 0.3 on each side is 19200² ≈ 369 MP.
    auto huge = std::make_shared<K::VisualKit::PixelBuffer>();
    huge->width = 12000;
    huge->height = 12000;
    huge->data.resize(std::size_t(12000) * 12000 * 4);
    // The picture alone is 144 MP; the padding brings the canvas to the refused size. Refusal is a
    // null image, not an exception.
    EXPECT_EQ(render(huge, with(K::BackgroundFill::gradient(0), 0.3), nullptr), nullptr);
}

TEST_F(BackgroundRendererTest, NamesTypesAndMessagesOfTheSavedCopy) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    const K::BackgroundStyle style = with(K::BackgroundFill::gradient(2), 0.1, 0.05, 0.5);
    const fs::path jpg = folder / "name.jpg";
    ASSERT_EQ(runShell("convert -size 120x80 plasma:fractal -set comment hello " + quoted(jpg)).status, 0);
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -Artist=Someone -GPSLatitude=37.5 -GPSLatitudeRef=N " + quoted(jpg)).status, 0);
    // Makes sure the source really carries the tag; otherwise its absence from the copy would
    // prove nothing.
    ASSERT_NE(runShell("exiftool -q -q -a -G1 -s " + quoted(jpg)).out.find("GPSLatitude"), std::string::npos);
    const fs::path png = folder / "pic.png";
    ASSERT_EQ(runShell("convert -size 60x40 xc:'rgba(0,0,255,0.5)' " + quoted(png)).status, 0);
    const fs::path misnamed = folder / "x.png";
    // The jpg: prefix makes convert write JPEG data under a .png name.
    ASSERT_EQ(runShell("convert -size 60x40 xc:orange jpg:" + quoted(misnamed)).status, 0);

    // The two exports run in this order, so the second finds "name (2).jpg" taken and moves on to
    // 3.
    const fs::path first = export_(jpg, style), second = export_(jpg, style);
    EXPECT_EQ(first, folder / "name (2).jpg");
    EXPECT_EQ(second, folder / "name (3).jpg");
    const auto head = vips::VImage::new_from_file(first.c_str());
    EXPECT_EQ(head.bands(), 3); // flattened: no transparency in a JPEG
    EXPECT_EQ(export_(png, style), folder / "pic (2).png");
    const fs::path fromMisnamed = export_(misnamed, style);
    EXPECT_EQ(fromMisnamed.stem(), "x");
    // The copy's type follows the source's content, not its name; the JPEG start bytes below
    // confirm it.
    EXPECT_NE(fromMisnamed.extension(), ".png");
    EXPECT_EQ(KestTest::readText(fromMisnamed).substr(0, 2), "\xFF\xD8");
    // Nothing of the source's metadata goes along.
    for (const fs::path& made : {first, folder / "pic (2).png"}) {
        // The query is limited to EXIF, XMP and IPTC, so the file's own properties do not appear
        // in the output.
        const std::string tags = runShell("exiftool -q -q -a -G1 -s -EXIF:all -XMP:all -IPTC:all " + quoted(made)).out;
        EXPECT_EQ(tags.find("Artist"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("GPS"), std::string::npos) << tags;
    }

    // A backdrop picture deleted after it was chosen.
    const fs::path gone = folder / "gone.jpg";
    EXPECT_EQ(message([&] { export_(jpg, with(K::BackgroundFill::picture(gone))); }),
              "배경 사진을 읽을 수 없어요: gone.jpg. 다른 사진을 고르세요.");
    const fs::path broken = folder / "broken.png";
    std::ofstream(broken) << "nope";
    EXPECT_EQ(message([&] { export_(broken, style); }), "이미지를 읽을 수 없어요.");

    // A folder that cannot be written: the message, and nothing left in it.
    if (geteuid() != 0) {
        // Runs for ordinary users alone, since root may write whatever the permission bits say.
        const fs::path locked = folder / "locked";
        fs::create_directories(locked);
        fs::copy_file(png, locked / "pic.png");
        chmod(locked.c_str(), 0555);
        EXPECT_EQ(message([&] { export_(locked / "pic.png", style); }), "이미지를 저장하지 못했어요.");
        EXPECT_EQ(KestTest::fileNames(locked), std::vector<std::string>{"pic.png"});
        // The right to write comes back so that the temporary folder can be emptied. The checks
        // above are EXPECTs, so a failure there still reaches this line.
        chmod(locked.c_str(), 0755);
    }
}

TEST_F(BackgroundRendererTest, AHEICSourceIsSavedAsPNG) {
    // The test calls libvips itself before any export, so the image layer and its heif module have
    // to be ready first.
    K::ImageLayer::start();
    K::ImageLayer::useModule("heif");
    const fs::path heic = folder / "name.heic";
    try {
        vips::VImage::black(90, 60, vips::VImage::option()->set("bands", 3))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .heifsave(heic.c_str(), vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    } catch (const vips::VError& error) {
        // An HEVC encoder is not present everywhere, and without a source there is nothing to
        // test.
        GTEST_SKIP() << "HEIC cannot be written here: " << error.what();
    }
    const fs::path made = export_(heic, with(K::BackgroundFill::gradient(1), 0.1, 0.05, 0.5));
    // No number is added, because the new extension already makes a name that is free.
    EXPECT_EQ(made, folder / "name.png");
    EXPECT_EQ(KestTest::readText(made).substr(0, 8), "\x89PNG\r\n\x1A\n");
    // Padding 0.1 of 90 is 9 on each side: 90 + 18 = 108.
    EXPECT_EQ(vips::VImage::new_from_file(made.c_str()).width(), 108);
}
