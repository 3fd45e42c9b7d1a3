// test-label: ocr
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// A fatal assertion inside a helper returns from the helper only, so a command that fails is
// recorded and the calling test still runs on.
void shell(const std::string& command) { ASSERT_EQ(KestTest::runShell(command).status, 0) << command; }

VisualKit::PixelBuffer pixelsOf(const fs::path& file) { return VisualKit::pixels(VisualKit::loadImage(file)); }

// Pixels lie row after row with four bytes each and no padding between rows, so in a picture 400
// wide the pixel (10, 200) starts at byte (200 * 400 + 10) * 4 = 320040. The pointer leads into
// the buffer's own storage, so it holds only until that storage is resized or destroyed, and x and
// y have to lie inside the picture.
const std::uint8_t* at(const VisualKit::PixelBuffer& b, int x, int y) {
    return b.data.data() + (std::size_t(y) * std::size_t(b.width) + std::size_t(x)) * 4;
}

// The cut changes the buffer in place, so callers inspect the same buffer afterwards. An empty
// result means that nothing was thrown; an exception of a type other than VisualError passes
// through and fails the test.
std::string failure(VisualKit::PixelBuffer& pixels) {
    try {
        BackgroundRemovalEngine::backdropCutout(pixels);
    } catch (const VisualError& error) {
        return error.message();
    }
    return "";
}

// Builds the request by hand, without any planning. The source format comes from the file
// extension, and original equals edge.from because the conversion has a single step. The work path
// sits beside the output and is only named here, not created.
ConvertRequest request(const fs::path& input, const fs::path& output, const std::string& to) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge.from = FormatID(input.extension().string());
    r.edge.to = FormatID(to);
    r.original = r.edge.from;
    r.work = output.parent_path() / "work";
    return r;
}

} // namespace

TEST(BackdropCutout, ClearsTheBackdropJoinedToTheBorderAndFadesItsRim) {
    KEST_REQUIRE_PROGRAM("convert");
    // The disc has radius 140 and the ring radius 70, both around (200, 200). The blur softens
    // both edges, so the ring offers near-white pixels that a cut by colour alone would also
    // remove.
    TempFolder t;
    // A red disc on white with a white ring inside it that never touches the white around.
    shell("convert -size 400x400 xc:white -fill red -draw 'circle 200,200 200,60' -fill none -stroke white "
          "-strokewidth 6 -draw 'circle 200,200 200,130' -blur 0x2 " +
          quoted(t / "disc.png"));
    VisualKit::PixelBuffer pixels = pixelsOf(t / "disc.png");
    // A copy has to be taken first, since the cut overwrites its argument.
    const VisualKit::PixelBuffer before = pixels;
    ASSERT_EQ(failure(pixels), "");
    // Cleared pixels must be zero in the colour bytes too, not just in alpha. The point (200, 30)
    // is 170 from the centre, 30 pixels outside the disc.
    for (const auto& [x, y] : {std::pair{0, 0}, {399, 399}, {10, 200}, {200, 30}})
        EXPECT_EQ(std::vector<int>(at(pixels, x, y), at(pixels, x, y) + 4), (std::vector<int>{0, 0, 0, 0})) << x;
    // The disc and the enclosed ring keep every byte.
    for (const auto& [x, y] : {std::pair{200, 200}, {200, 130}, {270, 200}})
        EXPECT_EQ(std::vector<int>(at(pixels, x, y), at(pixels, x, y) + 4),
                  std::vector<int>(at(before, x, y), at(before, x, y) + 4))
            << x << "," << y;
    EXPECT_EQ(at(pixels, 200, 130)[0], 255); // the ring is white
    // The anti-aliased rim is partly see-through, nowhere else is.
    int partial = 0;
    // Row 200 runs through the centre, so it crosses the disc's rim at about x = 60 and x = 340
    // and the ring at about 130 and 270. The limit of six leaves about three soft pixels for each
    // side of the rim.
    for (int x = 0; x < 400; ++x) {
        const int alpha = at(pixels, x, 200)[3];
        if (alpha > 0 && alpha < 255) ++partial;
    }
    EXPECT_GE(partial, 1);
    EXPECT_LE(partial, 6);
}

TEST(BackdropCutout, SmallAndPlainPictures) {
    // A picture two pixels wide is passed over without an error and without a changed byte,
    // although it is as uniform as the next one, which is refused.
    VisualKit::PixelBuffer thin;
    thin.width = 2;
    thin.height = 500;
    thin.data.assign(std::size_t(2 * 500 * 4), 255);
    const auto kept = thin.data;
    EXPECT_EQ(failure(thin), "");
    EXPECT_EQ(thin.data, kept);

    // One single colour leaves no subject to keep, so the cut reports an error instead of handing
    // back an empty picture.
    VisualKit::PixelBuffer plain;
    plain.width = plain.height = 50;
    plain.data.assign(std::size_t(50 * 50 * 4), 200);
    EXPECT_EQ(failure(plain), "단색 배경을 찾지 못했어요.");

    // A busy picture: the border is everything but nothing is near its median.
    VisualKit::PixelBuffer noise;
    noise.width = noise.height = 64;
    noise.data.resize(std::size_t(64 * 64 * 4));
    // Multiplying by 97 modulo 251 scatters the colours the same way on each run: the first pixel
    // is (0, 97, 194), the second (137, 234, 80). Every fourth byte is alpha and stays opaque.
    for (std::size_t i = 0; i < noise.data.size(); ++i) noise.data[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 97 % 251);
    EXPECT_EQ(failure(noise), "단색 배경을 찾지 못했어요.");
}

TEST(BackgroundRemovalEngine, OffersItsTargetsAndKeepsAlphaInEveryWriter) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    const auto& edges = BackgroundRemovalEngine::edgeList();
    ASSERT_FALSE(edges.empty());
    for (const ConversionEdge& edge : edges) {
        EXPECT_TRUE(edge.to == FormatID("png") || edge.to == FormatID("tiff") || edge.to == FormatID("heic"));
        EXPECT_TRUE(edge.directOnly);
        EXPECT_EQ(edge.imageSources, std::optional<bool>(true));
        EXPECT_TRUE(FormatRegistry::shared().isKnown(edge.from)) << edge.from.raw;
    }
    TempFolder t;
    shell("convert -size 200x150 xc:white -fill '#2050c0' -draw 'rectangle 60,40 140,110' " + quoted(t / "shot.jpg"));
    CancelToken cancel;
    for (const char* to : {"png", "tiff"}) {
        const fs::path out = t / "o" / (std::string("shot.") + to);
        // The engine is called directly here, so the test makes the output folder itself. The JPEG
        // check further down relies on that folder existing too.
        fs::create_directories(out.parent_path());
        BackgroundRemovalEngine::shared()->convert(request(t / "shot.jpg", out, to), {}, cancel);
        EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(out) + " 2 2").out, "0 0 0 0 \n") << to;
        // The fourth number is alpha. JPEG compression can shift the blue slightly, so only the
        // opacity of the rectangle's inside is compared.
        EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(out) + " 100 75 | cut -d' ' -f4").out, "255\n") << to;
    }
    // A format without transparency would lose the cut: refused, nothing written.
    const fs::path jpg = t / "o" / "shot-cut.jpg";
    EXPECT_THROW(BackgroundRemovalEngine::shared()->convert(request(t / "shot.jpg", jpg, "jpg"), {}, cancel),
                 VisualError);
    EXPECT_FALSE(fs::exists(jpg));

    // The skip stands after the PNG, TIFF and JPEG checks, so those have run even where webpinfo
    // is not installed.
    if (!KestTest::findProgram("webpinfo")) GTEST_SKIP() << "needs the program webpinfo";
    // The WebP engine applies the same step and keeps the alpha.
    ConvertRequest webp = request(t / "shot.jpg", t / "o" / "shot.webp", "webp");
    // The image options are optional and have to be filled in before a flag can be set through the
    // arrow.
    webp.options.image = ImageOptions{};
    webp.options.image->removeBackground = true;
    WebPImageEngine::shared()->convert(webp, {}, cancel);
    EXPECT_NE(KestTest::runShell("webpinfo " + quoted(t / "o" / "shot.webp")).out.find("Alpha: 1"), std::string::npos);
}

TEST(BackgroundRemovalEngine, ThePresetCutsAProductPhotoThroughTheProgram) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    shell("convert -size 300x200 xc:white -fill '#c03020' -draw 'roundrectangle 80,50 220,150 20,20' " +
          quoted(t / "product.jpg"));
    shell("convert -size 40x40 xc:'#808080' " + quoted(t / "grey.png"));
    // The output argument names a folder; the result takes its name from the input, product.jpg
    // becoming product.png.
    const auto cut = KestTest::runProgram(
        {"convert", (t / "product.jpg").string(), "--preset", "img-remove-bg", "-o", (t / "out").string()});
    ASSERT_EQ(cut.exit, 0) << cut.err;
    EXPECT_EQ(KestTest::runShell("vips getpoint " + quoted(t / "out" / "product.png") + " 0 0").out, "0 0 0 0 \n");
    // The plain grey picture shows the failure from end to end: exit status 1, the engine's
    // message on the error stream and no file in the output folder.
    const auto plain = KestTest::runProgram(
        {"convert", (t / "grey.png").string(), "--preset", "img-remove-bg", "-o", (t / "out2").string()});
    EXPECT_EQ(plain.exit, 1);
    EXPECT_NE(plain.err.find("단색 배경을 찾지 못했어요."), std::string::npos) << plain.err;
    EXPECT_TRUE(KestTest::fileNames(t / "out2").empty());
}
