// test-label: cropcore
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropMath.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

vips::VImage noise(int width, int height, int bands) {
    vips::VImage x = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 40));
    for (int b = 1; b < bands; ++b)
        x = x.bandjoin(vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 40)));
    return x.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Squares of `cell` pixels, black and white.
vips::VImage checkerboard(int width, int height, int cell) {
    const vips::VImage xy = (vips::VImage::xyz(width, height) / cell).floor().cast(VIPS_FORMAT_INT);
    const vips::VImage odd = ((xy[0] + xy[1]) & 1) == 1;
    return odd.bandjoin(odd).bandjoin(odd).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string message(const std::function<void()>& action) {
    try {
        action();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "(no error)";
}

std::array<int, 4> pixel(const ToolImage& image, int x, int y) {
    const std::size_t at = (std::size_t(y) * image->width + x) * 4;
    return {image->data[at], image->data[at + 1], image->data[at + 2], image->data[at + 3]};
}

class CropRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    TempFolder folder;
};

} // namespace

TEST_F(CropRendererTest, CutsUprightCarriesTheContentAndDropsTheThumbnail) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("identify");
    const fs::path photo = folder / "photo.jpg";
    vips::VImage stored = noise(300, 200, 3).copy();
    stored.set(VIPS_META_ORIENTATION, 6);
    stored.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 98));
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N -IFD1:XResolution=72 " +
                       quoted(photo))
                  .status,
              0);
    const std::string before = bytesOf(photo);
    const ToolImage upright = ToolImageIO::load(photo);
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->width, 200);

    const fs::path out = CropRenderer::save(photo, Rect{10.4, 10.6, 100.2, 50.1}, std::nullopt);
    EXPECT_EQ(out, folder / "photo (2).jpg");
    EXPECT_EQ(bytesOf(photo), before) << "the source changed";

    const ToolImage cut = ToolImageIO::load(out);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 101);
    EXPECT_EQ(cut->height, 51);
    double difference = 0;
    for (int y = 0; y < 51; ++y)
        for (int x = 0; x < 101; ++x) difference += std::abs(pixel(cut, x, y)[0] - pixel(upright, x + 10, y + 10)[0]);
    EXPECT_LT(difference / (101 * 51), 12) << "not taken from (10, 10) of the upright picture";

    EXPECT_EQ(runShell("vipsheader -f orientation " + quoted(out) + " 2>/dev/null || echo 1").out, "1\n");
    EXPECT_EQ(runShell("identify -format %Q " + quoted(out)).out, "92");
    EXPECT_NE(runShell("exiftool -s3 -GPSLatitude " + quoted(out)).out, "");
    EXPECT_EQ(runShell("exiftool -s3 -IFD1:all " + quoted(out)).out, "") << "the uncropped picture's thumbnail";
}

TEST_F(CropRendererTest, OutputTypeFollowsWhatTheFileHolds) {
    const fs::path clear = folder / "clear.png", misnamed = folder / "x.jpg";
    noise(40, 30, 4).write_to_file(clear.c_str());
    noise(40, 30, 3).pngsave(misnamed.c_str());
    const std::string misnamedBytes = bytesOf(misnamed);

    const fs::path keptAlpha = CropRenderer::save(clear, Rect{0, 0, 20, 20}, std::nullopt);
    EXPECT_EQ(keptAlpha, folder / "clear (2).png");
    EXPECT_EQ(vips::VImage::new_from_file(keptAlpha.c_str()).bands(), 4);

    const fs::path renamed = CropRenderer::save(misnamed, Rect{0, 0, 20, 20}, std::nullopt);
    EXPECT_EQ(renamed.extension(), ".png") << renamed;
    EXPECT_EQ(bytesOf(renamed).substr(1, 3), "PNG");
    EXPECT_EQ(bytesOf(misnamed), misnamedBytes);
    EXPECT_EQ(ToolImageIO::outputExtension(folder / "photo.JPEG"), "JPEG") << "unreadable: the name decides, as spelt";
}

TEST_F(CropRendererTest, BadAreasAndBadFilesFailWithTheirTextAndWriteNothing) {
    const fs::path good = folder / "good.png";
    noise(64, 48, 3).write_to_file(good.c_str());
    const fs::path truncated = folder / "cut.jpg", text = folder / "text.jpg", huge = folder / "huge.png";
    noise(400, 300, 3).jpegsave((folder / "whole.jpg").c_str());
    const std::string whole = bytesOf(folder / "whole.jpg");
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    fs::remove(folder / "whole.jpg");
    std::ofstream(text) << "not a picture\n";
    // A real small PNG whose header claims 100,000 × 100,000 pixels.
    noise(8, 8, 3).pngsave(huge.c_str());
    {
        std::string bytes = bytesOf(huge);
        const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
        for (int i = 0; i < 4; ++i) bytes[16 + i] = bytes[20 + i] = static_cast<char>(side[i]);
        std::ofstream(huge, std::ios::binary | std::ios::trunc) << bytes;
    }

    struct Case {
        const char* what;
        fs::path file;
        std::optional<Rect> rect;
        std::optional<std::vector<Point>> quad;
        const char* text;
    } cases[] = {
        {"outside", good, Rect{100, 100, 20, 20}, std::nullopt, "자를 영역이 올바르지 않아요."},
        {"none", good, std::nullopt, std::nullopt, "자를 영역이 올바르지 않아요."},
        {"touching the edge", good, Rect{64, 0, 10, 10}, std::nullopt, "자를 영역이 올바르지 않아요."},
        {"three corners", good, std::nullopt, std::vector<Point>{{0, 0}, {10, 0}, {10, 10}}, "자를 영역이 올바르지 않아요."},
        {"flat quad", good, std::nullopt, std::vector<Point>{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
         "자를 영역이 올바르지 않아요."},
        {"over the pixel limit", good, std::nullopt, std::vector<Point>{{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}},
         "자를 영역이 올바르지 않아요."},
        {"truncated", truncated, Rect{0, 0, 10, 10}, std::nullopt, "이미지를 읽을 수 없어요."},
        {"text", text, Rect{0, 0, 10, 10}, std::nullopt, "이미지를 읽을 수 없어요."},
        {"huge", huge, Rect{0, 0, 10, 10}, std::nullopt, "이미지를 읽을 수 없어요."},
        {"missing", folder / "gone.png", Rect{0, 0, 10, 10}, std::nullopt, "이미지를 읽을 수 없어요."},
    };
    const auto names = KestTest::fileNames(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message([&] { CropRenderer::save(c.file, c.rect, c.quad); }), c.text);
        EXPECT_EQ(KestTest::fileNames(folder.path()), names) << "something was written";
    }
}

TEST_F(CropRendererTest, PerspectiveStraightensAPhotographedBoard) {
    // The board turned and sheared onto a larger canvas; its corners are where
    // the affine map puts the board's own corners.
    const int width = 800, height = 600, cell = 50;
    const double a = 0.9, b = 0.25, c = -0.18, d = 0.95, ox = 120, oy = 200;
    const fs::path photo = folder / "board.png";
    checkerboard(width, height, cell)
        .affine({a, b, c, d}, vips::VImage::option()
                                   ->set("odx", ox)
                                   ->set("ody", oy)
                                   ->set("oarea", std::vector<int>{0, 0, 1200, 900})
                                   ->set("interpolate", vips::VInterpolate::new_from_name("bilinear")))
        .cast(VIPS_FORMAT_UCHAR)
        .write_to_file(photo.c_str());
    const auto at = [&](double x, double y) { return Point{a * x + b * y + ox, c * x + d * y + oy}; };
    std::vector<Point> quad{at(0, 0), at(width, 0), at(width, height), at(0, height)};
    // Scale the quad so that its mean edges are exactly 800 × 600.
    const Size raw = CropMath::perspectiveSize(quad);
    ASSERT_GT(raw.width, 0);
    const std::string before = bytesOf(photo);

    const fs::path out = CropRenderer::save(photo, std::nullopt, quad);
    EXPECT_EQ(bytesOf(photo), before);
    fs::copy_file(out, KestTest::artefact("cropcore", "straightened.png"), fs::copy_options::overwrite_existing);
    fs::copy_file(photo, KestTest::artefact("cropcore", "photographed.png"), fs::copy_options::overwrite_existing);
    const ToolImage straight = ToolImageIO::load(out);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->width, raw.width);
    EXPECT_EQ(straight->height, raw.height);

    // Every cell's middle has the board's colour there, so the grid lines run
    // straight through the result: a bent line would flip cells near it.
    int wrong = 0, looked = 0;
    const double sx = straight->width / double(width), sy = straight->height / double(height);
    for (int row = 0; row < height / cell; ++row)
        for (int col = 0; col < width / cell; ++col)
            for (const auto [fx, fy] : {std::pair{0.5, 0.5}, {0.15, 0.15}, {0.85, 0.85}}) {
                const int x = static_cast<int>((col + fx) * cell * sx), y = static_cast<int>((row + fy) * cell * sy);
                const bool white = pixel(straight, x, y)[0] > 127;
                wrong += white != (((col + row) & 1) == 1);
                ++looked;
            }
    EXPECT_EQ(wrong, 0) << "of " << looked;
}

TEST_F(CropRendererTest, PerspectiveHasExactlyTheMeanEdgeSize) {
    auto image = std::make_shared<VisualKit::PixelBuffer>();
    image->width = 1000;
    image->height = 800;
    image->data.assign(std::size_t(1000) * 800 * 4, 200);
    const std::vector<Point> quad{{100, 100}, {900, 120}, {880, 700}, {110, 690}};
    const Size size = CropMath::perspectiveSize(quad);
    const ToolImage out = CropRenderer::perspective(image, quad);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, size.width);
    EXPECT_EQ(out->height, size.height);
    EXPECT_EQ(pixel(out, out->width / 2, out->height / 2), (std::array<int, 4>{200, 200, 200, 200}));
    EXPECT_FALSE(CropRenderer::perspective(image, {{0, 0}, {0.2, 0}, {0.2, 0.2}, {0, 0.2}})) << "under 1 × 1";
}
