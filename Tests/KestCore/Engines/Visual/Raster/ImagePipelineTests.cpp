// test-label: image
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;

namespace {

// The cast clips to 0…255 and drops fractions. The copy changes only the interpretation tag and
// converts no pixel values, so callers must pass numbers that already are the sRGB bytes they
// want.
vips::VImage srgb(vips::VImage image) {
    return image.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}
// A 6 × 4 picture whose every pixel tells its own place.
vips::VImage marked() {
    // Band 0 is the column, band 1 the row times 40 and band 2 a constant 7, so the pixel at (5,
    // 3) is {5, 120, 7}. No two pixels are equal, and a wrong turn or mirror shows up in the
    // values.
    vips::VImage xy = vips::VImage::xyz(6, 4);
    return srgb(vips::VImage::bandjoin({xy[0], xy[1] * 40, vips::VImage::black(6, 4) + 7}));
}
// The largest absolute difference over all pixels and bands. vips pads the smaller of two pictures
// with zeros and repeats a single band to match, so compare the sizes first wherever they matter.
double maxDifference(const vips::VImage& a, const vips::VImage& b) {
    return (a.cast(VIPS_FORMAT_DOUBLE) - b.cast(VIPS_FORMAT_DOUBLE)).abs().max();
}
// Only VisualError is turned into its message; another exception leaves the helper and fails the
// test. An action that does not throw gives "no error", which then shows up in the failed
// comparison.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const VisualError& e) {
        return e.message();
    }
    return "no error";
}

} // namespace

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
};

TEST_F(Pipeline, OrientMatchesVipsTurnsAndMirrors) {
    const vips::VImage image = marked();
    struct Case {
        int rotate;
        bool flipH, flipV;
        vips::VImage expected;
    };
    // The turn comes before the mirrors. Angles count modulo 360: -90 is 270, and 720 + 180 is
    // 180. 45 is not a quarter turn, so the picture is expected back unchanged.
    const Case cases[] = {
        {90, true, false, image.rot(VIPS_ANGLE_D90).flip(VIPS_DIRECTION_HORIZONTAL)},
        {-90, false, false, image.rot(VIPS_ANGLE_D270)},
        {720 + 180, false, true, image.rot(VIPS_ANGLE_D180).flip(VIPS_DIRECTION_VERTICAL)},
        {45, false, false, image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        vips::VImage out = ImagePipeline::orient(image, c.rotate, c.flipH, c.flipV);
        ASSERT_EQ(out.width(), c.expected.width());
        ASSERT_EQ(out.height(), c.expected.height());
        EXPECT_EQ(maxDifference(out, c.expected), 0);
    }
    // 90 puts the top edge on the right; the mirror then brings it back left.
    vips::VImage turned = ImagePipeline::orient(image, 90, true, false);
    // After the turn and the mirror, the pixel at (X, Y) comes from column Y, row X of the source.
    // So (0, 0) still reads column 0, and (0, 5) reads column 5.
    EXPECT_EQ(turned.getpoint(0, 0)[0], 0);
    EXPECT_EQ(turned.getpoint(0, 5)[0], 5);
}

TEST_F(Pipeline, ResampleIsLanczosAndBounded) {
    // Half the column number runs from 0 to 199, a smooth ramp that fits in a byte without
    // clipping.
    vips::VImage photo = srgb(vips::VImage::xyz(400, 300)[0] / 2);
    vips::VImage out = ImagePipeline::resample(photo, 160, 120);
    EXPECT_EQ(out.width(), 160);
    EXPECT_EQ(out.height(), 120);
    // 160 / 400 and 120 / 300 are both 0.4, so one scale serves both axes of the peer.
    vips::VImage peer = photo.resize(0.4, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    EXPECT_LE(maxDifference(out, peer), 1.0);
    // The result is dropped without reading a pixel, so the refusal has to come from the call
    // itself and not from vips's later evaluation. An empty side gets the same message as a huge
    // one.
    EXPECT_EQ(messageOf([&] { ImagePipeline::resample(photo, 20000, 20000); }), "결과 이미지가 너무 커요.");
    EXPECT_EQ(messageOf([&] { ImagePipeline::resample(photo, 0, 10); }), "결과 이미지가 너무 커요.");
}

TEST_F(Pipeline, GreyKeepsAlphaAndUsesTheWeights) {
    vips::VImage withAlpha = srgb(
        (vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 4)) + std::vector<double>{200, 100, 50, 255}));
    vips::VImage grey = ImagePipeline::grayscale(withAlpha);
    ASSERT_EQ(grey.bands(), 4);
    // The weights add up to 256, so the shift by 8 divides by their sum: 10800 + 18300 + 950 =
    // 30050, which gives 117.
    const int expected = (54 * 200 + 183 * 100 + 19 * 50) >> 8;
    EXPECT_EQ((grey.getpoint(1, 1)), (std::vector<double>{double(expected), double(expected), double(expected), 255}));
    vips::VImage halfClear = srgb(vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 4)) +
                                  std::vector<double>{200, 100, 50, 128});
    EXPECT_EQ(ImagePipeline::grayscale(halfClear).getpoint(0, 0)[3], 128);
    vips::VImage opaque = ImagePipeline::grayscale(marked());
    EXPECT_EQ(opaque.bands(), 1);
}

TEST_F(Pipeline, DisplayP3PhotoBecomesSRGBLikeVipsMakesIt) {
    vips::VImage red = srgb(vips::VImage::black(8, 8) + std::vector<double>{230, 40, 30});
    // "srgb" and "p3" are profiles built into vips. The transform also embeds the P3 profile in
    // its result, which makes this a tagged picture.
    vips::VImage p3 = red.icc_transform("p3", vips::VImage::option()->set("input_profile", "srgb"));
    ASSERT_TRUE(ImageLayer::profileName(p3));
    EXPECT_FALSE(ImageLayer::hasSRGBProfile(p3));
    vips::VImage out = ImagePipeline::convertedToSRGB(p3);
    EXPECT_FALSE(out.get_typeof(VIPS_META_ICC_NAME));
    vips::VImage peer = p3.icc_transform("srgb", vips::VImage::option()->set("embedded", true));
    EXPECT_LE(maxDifference(out, peer), 2.0);
    // The looser limit leaves room for rounding to bytes twice, on the way to P3 and on the way
    // back.
    EXPECT_LE(maxDifference(out, red), 3.0);
    // Untagged and CMYK pictures are left alone.
    vips::VImage plain = marked();
    // Equal VipsImage pointers prove that no operation was added, which equal pixels would not.
    EXPECT_EQ(ImagePipeline::convertedToSRGB(plain).get_image(), plain.get_image());
    vips::VImage cmyk = (vips::VImage::black(4, 4, vips::VImage::option()->set("bands", 4)) + 50)
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    EXPECT_EQ(ImagePipeline::convertedToSRGB(cmyk).interpretation(), VIPS_INTERPRETATION_CMYK);
}

TEST_F(Pipeline, TrimCutsTransparentMarginsOfALogo) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::TempFolder folder;
    const fs::path logo = folder / "logo.png";
    // A red disc on a transparent 120 × 80 canvas, plus one faint pixel of
    // alpha 8 at a corner that must count as transparent.
    auto made = KestTest::runShell("convert -size 120x80 xc:none -fill red -draw 'rectangle 30,20 69,49' "
                                   "-fill 'rgba(0,0,255,0.031372)' -draw 'point 119,79' '" +
                                   logo.string() + "'");
    ASSERT_EQ(made.status, 0);
    vips::VImage image = VisualKit::loadImage(logo);
    // 0.031372 × 255 rounds to 8. Checking it here keeps a different rounding in the drawing
    // program from passing for a trimming error.
    ASSERT_EQ(image.getpoint(119, 79)[3], 8);
    vips::VImage trimmed = ImagePipeline::trimTransparent(image);
    // Both rectangle corners are inclusive: 30…69 is 40 columns and 20…49 is 30 rows. Counting the
    // faint corner pixel would give 90 × 60.
    EXPECT_EQ(trimmed.width(), 40);
    EXPECT_EQ(trimmed.height(), 30);
    EXPECT_EQ(trimmed.getpoint(0, 0)[0], 255);

    vips::VImage clear = srgb(vips::VImage::black(5, 5, vips::VImage::option()->set("bands", 4)));
    EXPECT_EQ(messageOf([&] { ImagePipeline::trimTransparent(clear); }), "이미지가 모두 투명해요.");
    // Alpha 9 is the lowest value that counts as visible, one above the faint pixel of the logo.
    vips::VImage nine =
        srgb(vips::VImage::black(5, 5, vips::VImage::option()->set("bands", 4)) + std::vector<double>{0, 0, 0, 9});
    EXPECT_EQ(ImagePipeline::trimTransparent(nine).get_image(), nine.get_image()); // whole picture: same image
    vips::VImage opaque = marked();
    EXPECT_EQ(ImagePipeline::trimTransparent(opaque).get_image(), opaque.get_image());
}

TEST_F(Pipeline, SquaredCentresThePicture) {
    vips::VImage wide = srgb(vips::VImage::black(200, 100) + std::vector<double>{0, 255, 0});
    vips::VImage icon = ImagePipeline::squared(wide, 64);
    ASSERT_EQ(icon.width(), 64);
    ASSERT_EQ(icon.height(), 64);
    // 200 × 100 fits into 64 as 64 × 32, leaving (64 - 32) / 2 = 16 clear rows above and below.
    // The picture fills rows 16 to 47, and these four points sit on either side of its edges.
    EXPECT_EQ(icon.getpoint(32, 15)[3], 0);
    EXPECT_EQ(icon.getpoint(32, 16)[3], 255);
    EXPECT_EQ(icon.getpoint(32, 47)[3], 255);
    EXPECT_EQ(icon.getpoint(32, 48)[3], 0);
    EXPECT_EQ(messageOf([&] { ImagePipeline::squared(wide, 0); }), "아이콘을 만들지 못했어요.");
}

TEST(PipelineSize, TargetSizeFollowsTheResizeOptions) {
    struct Case {
        const char* name;
        ImageOptions options;
        int width, height;
        std::optional<std::pair<int, int>> expected;
    };
    // Starts from default options, so each row of the table states only what it changes.
    auto with = [](auto change) {
        ImageOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {"none", {}, 400, 300, std::nullopt},
        {"2.54 cm at the default 300 dpi",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::width;
             o.unit = LengthUnit::cm;
             // 2.54 cm is one inch, hence 300 pixels; the height follows the ratio, 400 × 300 /
             // 600 = 200.
             o.width = 2.54;
         }),
         600,
         400,
         {{300, 200}}},
        {"percent 0.001 is clamped to one pixel",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::percent;
             // 0.001 percent of 100 is a thousandth of a pixel, which would otherwise round to an
             // empty picture.
             o.percent = 0.001;
         }),
         100,
         100,
         {{1, 1}}},
        {"long edge enlarges too",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::longEdge;
             o.longEdge = 1600;
         }),
         800,
         600,
         {{1600, 1200}}},
        {"exact with only a height keeps the ratio",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::exact;
             // The width stays unset and is derived: 400 × 150 / 300 = 200.
             o.height = 150;
         }),
         400,
         300,
         {{200, 150}}},
        {"exact with both stretches",
         with([](ImageOptions& o) {
             o.resize = ResizeMode::exact;
             o.width = 10;
             o.height = 50;
         }),
         400,
         300,
         {{10, 50}}},
        {"percent absent", with([](ImageOptions& o) { o.resize = ResizeMode::percent; }), 400, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImagePipeline::targetSize(c.width, c.height, c.options), c.expected);
    }
}

TEST_F(Pipeline, ApplyRunsTheStepsInOrder) {
    const vips::VImage image = marked();
    // Defaults keep the colour profile, so nothing at all happens.
    EXPECT_EQ(ImagePipeline::apply(image, ImageOptions{}, true).get_image(), image.get_image());
    ImageOptions full;
    full.rotate = 360;
    EXPECT_EQ(ImagePipeline::apply(image, full, true).get_image(), image.get_image());

    // Turn first, then size the turned picture: 6 × 4 turned is 4 × 6, and a
    // long edge of 12 makes it 8 × 12; grey comes last as one band.
    ImageOptions o;
    o.rotate = 90;
    o.resize = ResizeMode::longEdge;
    o.longEdge = 12;
    o.grayscale = true;
    o.keepColorProfile = false;
    vips::VImage out = ImagePipeline::apply(image, o, true);
    EXPECT_EQ(out.width(), 8);
    EXPECT_EQ(out.height(), 12);
    EXPECT_EQ(out.bands(), 1);

    // Frames of an animation are never trimmed.
    vips::VImage framed = srgb(vips::VImage::black(6, 6, vips::VImage::option()->set("bands", 4))).copy_memory();
    framed.draw_rect({255, 0, 0, 255}, 2, 2, 2, 2);
    ImageOptions trim;
    trim.trimTransparent = true;
    // The last argument says whether trimming is allowed. With false the 6-pixel canvas stays;
    // with true only the 2 × 2 square is left.
    EXPECT_EQ(ImagePipeline::apply(framed, trim, false).width(), 6);
    EXPECT_EQ(ImagePipeline::apply(framed, trim, true).width(), 2);
}
