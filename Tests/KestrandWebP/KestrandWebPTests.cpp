// test-label: speed
// The encoder program reads JPEG, PNG and WebP with its own decoders; what it
// hands the encoder must be what the image layer decodes (upright, sRGB,
// straight alpha). Each case is checked against cwebp run on the image
// layer's own decode of the same file, at quality 100.
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "Support/TestSupport.hpp"

#include <functional>

using namespace KestCore;
namespace fs = std::filesystem;
using KestTest::quoted;

namespace {

// Returns the program's exit status, so tests can tell success (0) from a refusal (1).
int encoder(const fs::path& input, const fs::path& output, const std::string& quality = "100") {
    return KestTest::runShell(std::string("'") + KEST_WEBP_PROGRAM + "' " + quoted(input) + " " + quoted(output) + " " +
                              quality + " >/dev/null 2>&1")
        .status;
}

bool shell(const std::string& command) { return KestTest::runShell(command + " >/dev/null 2>&1").status == 0; }

// 40 × 24, red rising to the right, green rising downwards, a blue block in
// one corner: every turn and mirror changes it.
vips::VImage pattern(bool alpha) {
    // Each pixel holds its own coordinates: band 0 is x, band 1 is y.
    vips::VImage xy = vips::VImage::xyz(40, 24);
    vips::VImage corner = (xy[0] < 12) & (xy[1] < 8);
    // Nothing clips in 8 bits: red runs from 10 to 39 × 6 + 10 = 244, green from 5 to 23 × 10 + 5
    // = 235.
    vips::VImage bands = vips::VImage::bandjoin({xy[0] * 6 + 10, xy[1] * 10 + 5, corner.ifthenelse(220, 30)});
    // Alpha runs from 40 to 235, so no pixel is fully transparent and every pixel's colour still
    // counts.
    if (alpha) bands = bands.bandjoin(xy[0] * 5 + 40);
    // copy() changes only the tag that says how to read the bands, not the pixels.
    return bands.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Mean absolute difference over every channel of two decoded WebP files of the same size.
double difference(const fs::path& a, const fs::path& b) {
    vips::VImage x = vips::VImage::webpload(a.c_str()), y = vips::VImage::webpload(b.c_str());
    // Far above the limit, so a mismatch fails the comparison: a turn left undone gives 40 × 24
    // against 24 × 40.
    if (x.width() != y.width() || x.height() != y.height() || x.bands() != y.bands()) return 1e9;
    // The mean spreads an error over all bands: 2 levels off in one of four bands gives 0.5, which
    // already misses the limit of "less than 0.5".
    return (x.cast(VIPS_FORMAT_FLOAT) - y.cast(VIPS_FORMAT_FLOAT)).abs().avg();
}

} // namespace

class OwnDecoders : public ::testing::Test {
protected:
    // Runs before each test body, as pattern() already needs the image library.
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

TEST_F(OwnDecoders, MatchTheImageLayer) {
    KEST_REQUIRE_PROGRAM("cwebp");
    KEST_REQUIRE_PROGRAM("exiftool");
    const auto opaque = pattern(false), translucent = pattern(true);
    // Returns a step that keeps its own copy of the orientation. `#=` writes the tag as a number,
    // and the step gives false if exiftool fails.
    auto tag = [](const std::string& orientation) {
        return [orientation](const fs::path& f) {
            return shell("exiftool -q -overwrite_original -Orientation#=" + orientation + " " + quoted(f));
        };
    };
    // The pixel values really are converted, so a decoder that ignores the embedded profile gets
    // different colours. The pattern carries no profile, hence the named input one.
    const auto p3 = opaque.icc_transform("p3", vips::VImage::option()->set("input_profile", "srgb"));
    // Multiplying by 257 repeats the byte: 10 becomes 2570 (0x0A0A) and 255 becomes 65535, the
    // full 16-bit range. The product is floating point, hence the second cast.
    const auto deep = (opaque.cast(VIPS_FORMAT_USHORT) * 257)
                          .cast(VIPS_FORMAT_USHORT)
                          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    // The loss at Q 95 does not count against the encoder, as both sides of the comparison decode
    // this same file.
    const auto jpeg = [](const vips::VImage& i, const fs::path& f) {
        i.jpegsave(f.c_str(), vips::VImage::option()->set("Q", 95));
    };
    const auto png = [](const vips::VImage& i, const fs::path& f) { i.pngsave(f.c_str()); };
    struct Case {
        std::string name;
        vips::VImage image;
        std::function<void(const vips::VImage&, const fs::path&)> save;
        // Changes the saved file afterwards; null where nothing is to be done.
        std::function<bool(const fs::path&)> then;
    };
    std::vector<Case> cases{
        {"plain.jpg", opaque, jpeg, nullptr},
        {"gray.jpg", opaque.colourspace(VIPS_INTERPRETATION_B_W), jpeg, nullptr},
        {"p3.jpg", p3, jpeg, nullptr},
        {"p3.png", p3, png, nullptr},
        {"deep.png", deep, png, nullptr},
        {"alpha.png", translucent, png, nullptr},
        {"gray-alpha.png", translucent.colourspace(VIPS_INTERPRETATION_B_W), png, nullptr},
        {"palette.png", translucent,
         [](const vips::VImage& i, const fs::path& f) {
             i.pngsave(f.c_str(), vips::VImage::option()->set("palette", true));
         },
         nullptr},
        {"interlaced-turned.png", opaque,
         [](const vips::VImage& i, const fs::path& f) {
             i.pngsave(f.c_str(), vips::VImage::option()->set("interlace", true));
         },
         tag("6")},
        {"alpha.webp", translucent,
         [](const vips::VImage& i, const fs::path& f) {
             i.webpsave(f.c_str(), vips::VImage::option()->set("lossless", true));
         },
         nullptr},
        {"turned.webp", opaque,
         [](const vips::VImage& i, const fs::path& f) {
             i.webpsave(f.c_str(), vips::VImage::option()->set("lossless", true));
         },
         tag("8")},
    };
    // Orientation 1 is upright, which plain.jpg covers. From 5 to 8 width and height change places
    // as well.
    for (int o = 2; o <= 8; ++o)
        cases.push_back({"orientation-" + std::to_string(o) + ".jpg", opaque, jpeg, tag(std::to_string(o))});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = folder / c.name;
        c.save(c.image, input);
        // If tagging failed unnoticed, both sides would decode an upright image and the case would
        // pass without testing any turn.
        if (c.then) {
            ASSERT_TRUE(c.then(input));
        }
        // What the image layer decodes, losslessly kept, through the stock encoder.
        const fs::path reference = folder / (c.name + ".ref.png");
        vips::VImage decoded = ImageLayer::toSRGB8(ImageSource::open(input).frame(0));
        // A decode without alpha gets an opaque one, which leaves its colours unchanged.
        if (decoded.bands() == 3) decoded = decoded.bandjoin_const({255});
        decoded.pngsave(reference.c_str());
        ASSERT_TRUE(
            shell("cwebp -quiet -q 100 " + quoted(reference) + " -o " + quoted(folder / (c.name + ".ref.webp"))));

        // The suffix is added to the full name, so alpha.webp becomes alpha.webp.webp and the
        // input is not overwritten.
        ASSERT_EQ(encoder(input, folder / (c.name + ".webp")), 0);
        EXPECT_LT(difference(folder / (c.name + ".webp"), folder / (c.name + ".ref.webp")), 0.5);
    }
}

TEST_F(OwnDecoders, RefuseWhatIsNotOneWholeStillImage) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path jpg = folder / "whole.jpg", png = folder / "whole.png";
    pattern(false).jpegsave(jpg.c_str());
    pattern(false).pngsave(png.c_str());
    const std::string jpgBytes = KestTest::readText(jpg), pngBytes = KestTest::readText(png);

    ImageWriter::FrameFeed feed;
    feed.delays = {0.1, 0.2};
    // Frame 0 is opaque and frame 1 has alpha, so the two frames differ.
    feed.image = [](int i) { return pattern(i == 1); };
    CancelToken cancel;
    ImageWriter::writeAnimation(feed, "apng", folder / "two.png", cancel);
    ImageWriter::writeAnimatedWebP(feed, 75, false, folder / "two.webp", cancel);
    ASSERT_TRUE(shell("convert -size 8x8 xc:red " + quoted(folder / "red.bmp")));

    struct Case {
        std::string name;
        fs::path input;
    };
    // The two "without" cases lose only their ending, with the image data still complete: a JPEG's
    // end marker is 2 bytes, and a PNG's IEND chunk is 12 (length, type and checksum of 4 each, no
    // data).
    const Case cases[] = {
        {"cut JPEG", folder.write("cut.jpg", jpgBytes.substr(0, jpgBytes.size() / 2))},
        {"JPEG without its end marker", folder.write("open.jpg", jpgBytes.substr(0, jpgBytes.size() - 2))},
        {"cut PNG", folder.write("cut.png", pngBytes.substr(0, pngBytes.size() / 2))},
        {"PNG without IEND", folder.write("open.png", pngBytes.substr(0, pngBytes.size() - 12))},
        {"animated PNG", folder / "two.png"},
        {"animated WebP", folder / "two.webp"},
        {"another format", folder / "red.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly 1, so a crash or a program that cannot be started does not pass for a refusal.
        EXPECT_EQ(encoder(c.input, folder / "out.webp", "75"), 1);
        // The cases share this output name, so a file left by one would fail the later ones too.
        EXPECT_FALSE(fs::exists(folder / "out.webp"));
    }
    // The whole files themselves are fine.
    EXPECT_EQ(encoder(jpg, folder / "jpg.webp", "75"), 0);
    // Without these two checks, a program that refused every input would pass this test.
    EXPECT_EQ(encoder(png, folder / "png.webp", "75"), 0);
}

TEST(OwnEncoderProgram, LinksNoImageLayer) {
    KEST_REQUIRE_PROGRAM("ldd");
    // ldd also lists libraries that come in through other libraries, so an indirect link is found
    // too.
    const auto libraries = KestTest::runShell(std::string("ldd '") + KEST_WEBP_PROGRAM + "'");
    // Checked first, because an empty listing from a failed ldd would pass both searches below.
    ASSERT_EQ(libraries.status, 0);
    EXPECT_EQ(libraries.out.find("libvips"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find("libMagick"), std::string::npos) << libraries.out;
}
