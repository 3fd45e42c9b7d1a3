// test-label: image
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

using namespace KestCore;

namespace {

// Checks which save settings the image writer gives each format, how its targeted encoding meets
// byte limits, and when a source file counts as naming a resolution. The targeting tests pass a
// flat three-band picture and an encoder that returns strings of known length, so the number and
// order of attempts can be asserted without real compression. The resolution test makes real files
// with convert and exiftool, reads each back, and then writes one out again to see the value
// carried over.
vips::VImage picture(int width, int height) {
    return (vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3)) + 100)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// An encoder whose output size follows quality and area, recording each call.
struct FakeEncoder {
    std::vector<std::pair<double, int>> calls; // quality, width
    // The returned function keeps a pointer to this object, so the FakeEncoder must outlive the
    // encodeTargeted call that uses it.
    ImageWriter::Encoder encoder() {
        return [this](const vips::VImage& image, double quality) {
            calls.emplace_back(quality, image.width());
            // The length is quality times area, cut to a whole number: a 100×100 picture gives
            // 9000 bytes at 0.9 and 5000 at 0.5.
            return std::string(static_cast<std::size_t>(quality * image.width() * image.height()), 'x');
        };
    }
};

} // namespace

TEST(ImageWriterProperties, PerFormat) {
    ImageOptions plain;
    ImageOptions packed;
    packed.pngMaxCompression = true;
    packed.dpi = 72;
    using P = ImageWriter::Properties;
    EXPECT_EQ(ImageWriter::properties("jpg", 0.8, plain), (P{1, 0.8, std::nullopt, std::nullopt, std::nullopt}));
    // The 0.8 is passed here too but must not show up: the quality field stays empty for png.
    EXPECT_EQ(ImageWriter::properties("png", 0.8, plain),
              (P{1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(ImageWriter::properties("png", 0.8, packed), (P{1, std::nullopt, 72.0, P::PNG{248, 0}, std::nullopt}));
    EXPECT_EQ(ImageWriter::properties("tiff", 0.8, plain), (P{1, std::nullopt, std::nullopt, std::nullopt, 5}));
    // The same packed options give a gif the 72 dpi but no PNG settings.
    EXPECT_EQ(ImageWriter::properties("gif", 0.8, packed), (P{1, std::nullopt, 72.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(KestTest::errorMessage([] { ImageWriter::encode(picture(4, 4), "webp", 0.9, {}, {}); }),
              "이 컴퓨터에서 WEBP 형식을 저장할 수 없어요.");
}

TEST(ImageWriterTargets, QualitySearchThenShrinking) {
    const vips::VImage image = picture(100, 100);
    CancelToken cancel;
    auto run = [&](const ImageOptions& options, const std::string& ext, FakeEncoder& fake) {
        return ImageWriter::encodeTargeted(image, ext, options, cancel, fake.encoder());
    };
    struct QualityCase {
        std::optional<int> quality;
        double q;
    };
    // With no byte limits one attempt is enough. A missing quality becomes 0.9, 0 is raised to
    // 0.01 and 150 is lowered to 1.0.
    for (const auto& c : {QualityCase{std::nullopt, 0.9}, QualityCase{0, 0.01}, QualityCase{150, 1.0}}) {
        FakeEncoder fake;
        ImageOptions o;
        o.quality = c.quality;
        run(o, "jpg", fake);
        // An ASSERT, because the next line reads calls[0].
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_DOUBLE_EQ(fake.calls[0].first, c.q);
    }

    { // Fits only lower: seven halvings between 0.02 and 0.9, the best fit kept.
        FakeEncoder fake;
        ImageOptions o;
        o.maxBytes = 5000; // quality ≤ 0.5 fits
        const std::string bytes = run(o, "jpg", fake);
        // The first try at 0.9 gives 9000 bytes. The halvings then try 0.46, 0.68, 0.57, 0.515,
        // 0.4875, 0.50125 and 0.494375, and the last one is the largest that fits, at 4943 bytes.
        EXPECT_EQ(fake.calls.size(), 8u);
        EXPECT_LE(bytes.size(), 5000u);
        EXPECT_GT(bytes.size(), 4900u);
    }
    { // minBytes: the first try is at full quality.
        FakeEncoder fake;
        ImageOptions o;
        o.maxBytes = 20000;
        o.minBytes = 1;
        // Full quality gives 10000 bytes, which lies between 1 and 20000, so no second attempt
        // follows.
        run(o, "jpg", fake);
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_DOUBLE_EQ(fake.calls[0].first, 1.0);
    }
    { // PNG never changes quality: it shrinks by at least 8 % a pass.
        FakeEncoder fake;
        ImageOptions o;
        // At the fixed quality of 0.9 the first try is 9000 bytes, so a square picture has to come
        // down to 66 pixels a side (3920 bytes) to fit.
        o.maxBytes = 4000;
        const std::string bytes = run(o, "png", fake);
        EXPECT_LE(bytes.size(), 4000u);
        for (const auto& call : fake.calls) EXPECT_DOUBLE_EQ(call.first, 0.9);
        ASSERT_GE(fake.calls.size(), 2u);
        EXPECT_LE(fake.calls[1].second, 92);
    }
    { // Nothing fits: the size message, after at most ten passes.
        FakeEncoder fake;
        ImageOptions o;
        o.maxBytes = 0 + 1;
        // The length ignores the size of the picture, so no amount of shrinking can reach the
        // limit.
        const auto big = [](const vips::VImage&, double) { return std::string(500, 'x'); };
        EXPECT_EQ(KestTest::errorMessage([&] { ImageWriter::encodeTargeted(image, "png", o, cancel, big); }),
                  "목표 크기(1바이트)에 맞출 수 없어요.");
    }
    { // Cancelled between attempts.
        ImageOptions o;
        o.maxBytes = 10;
        CancelToken token;
        int calls = 0;
        const auto cancelling = [&](const vips::VImage&, double) {
            // The token is cancelled inside the third attempt, which still returns its bytes. A
            // final count of 3 shows that no fourth attempt was started.
            if (++calls == 3) token.cancel();
            return std::string(500, 'x');
        };
        EXPECT_EQ(KestTest::errorMessage([&] { ImageWriter::encodeTargeted(image, "jpg", o, token, cancelling); }),
                  "취소됨");
        EXPECT_EQ(calls, 3);
    }
}

TEST(ImageWriterSource, ResolutionIsStatedOnlyWhereTheFileNamesItsUnit) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    ImageLayer::start();
    KestTest::TempFolder folder;
    struct Case {
        const char* name;
        const char* convertOptions;
        const char* exiftoolOptions; // nullptr: left as ImageMagick wrote it
        std::optional<double> dpi;
    };
    // 10 pixels a centimetre times 2.54 is 25.4 dpi, which is also one pixel a millimetre. A
    // stated 25.4 therefore has to be told from a default by the file itself, not by the number.
    const Case cases[] = {
        // One pixel a millimetre, like the loaders' own default.
        {"stated-25.4.png", "-density 25.4 -units PixelsPerInch", nullptr, 25.4},
        {"stated-25.4.tif", "-density 25.4 -units PixelsPerInch", nullptr, 25.4},
        {"stated-10-per-cm.jpg", "-density 10 -units PixelsPerCentimeter", nullptr, 25.4},
        {"exif-25.4.jpg", "", "-XResolution=25.4 -YResolution=25.4 -ResolutionUnit=inches", 25.4},
        {"stated-300.jpg", "-density 300 -units PixelsPerInch", nullptr, 300},
        // No unit: the loaders report 72 dpi, one pixel a millimetre, or the bare ratio.
        {"none.png", "", nullptr, std::nullopt},
        {"none.jpg", "", nullptr, std::nullopt},
        {"none.tif", "", nullptr, std::nullopt},
        {"aspect-only.png", "-units Undefined -density 2x1", nullptr, std::nullopt},
        {"none.gif", "", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        // convert picks the file format from the extension in the case's name.
        std::string make = std::string("convert -size 8x8 xc:red ") + c.convertOptions + " " + KestTest::quoted(file);
        if (c.exiftoolOptions)
            make +=
                std::string(" && exiftool -q -overwrite_original ") + c.exiftoolOptions + " " + KestTest::quoted(file);
        ASSERT_EQ(KestTest::runShell(make).status, 0);
        const auto dpi = ImageWriter::source(file, 0).sourceDPI;
        // Whether a value exists is compared first, so the numbers are compared only when both
        // sides have one.
        EXPECT_EQ(dpi.has_value(), c.dpi.has_value()) << dpi.value_or(0);
        if (c.dpi && dpi) {
            EXPECT_NEAR(*dpi, *c.dpi, 0.01);
        }
    }

    // Carried with the metadata into the new file, where 72 would be written for none.
    const fs::path source = folder / "exif-25.4.jpg";
    const fs::path out = folder / "out.jpg";
    const std::string bytes =
        ImageWriter::encode(VisualKit::loadImage(source), "jpg", 0.9, {}, ImageWriter::source(source, 0));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // exiftool reads it.
    std::ofstream(out, std::ios::binary) << bytes;
    EXPECT_EQ(KestTest::runShell("exiftool -s3 -XResolution -ResolutionUnit " + KestTest::quoted(out)).out,
              "25.4\ninches\n");
}
