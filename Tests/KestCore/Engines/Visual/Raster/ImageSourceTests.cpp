// test-label: image
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "Support/TestSupport.hpp"

#include <zlib.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Tests how pictures are loaded, using files made on the spot by vips, convert and ffmpeg or built
// byte by byte by the helpers here. The helpers write big-endian lengths, PNG chunks and a small
// icon file, and ask vipsheader for a second opinion on size. Each fixture test starts the image
// layer, writes its inputs into its own temporary folder and loads them through
// VisualKit::loadImage or ImageSource. The checks cover size and orientation, shrinking, frame
// order and delays, and the refusal of oversized, disguised or cut files.
struct Size {
    int width, height;
    bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

// What vipsheader reports, turned by the stored orientation.
std::optional<Size> vipsUprightSize(const fs::path& file) {
    // Gives no value when vipsheader fails or prints nothing. That is normal for orientation,
    // which many files lack, so only width and height are required below.
    auto field = [&](const char* name) {
        auto r = KestTest::runShell("vipsheader -f " + std::string(name) + " '" + file.string() + "' 2>/dev/null");
        return r.status == 0 && !r.out.empty() ? std::optional<int>(std::stoi(r.out)) : std::nullopt;
    };
    auto w = field("width"), h = field("height");
    if (!w || !h) return std::nullopt;
    auto o = field("orientation");
    // HEIF decoders turn the picture themselves and report the turned size.
    if (o && *o >= 5 && file.extension() != ".heic" && file.extension() != ".avif") return Size{*h, *w};
    return Size{*w, *h};
}

Size sizeOf(const vips::VImage& image) { return {image.width(), image.height()}; }

// Most significant byte first, as PNG and icon files need: 100000 is 0x000186A0 and comes out as
// 00 01 86 A0.
void putBE32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
// The length counts the data alone, while the checksum covers type and data but not the length.
// Mixing these up would make the chunk corrupt, and a test could then pass for the wrong reason.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string out;
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = type + data;
    out += body;
    putBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

std::string pngBytes(const vips::VImage& image) {
    VipsBlob* blob = image.pngsave_buffer();
    std::size_t n = 0;
    const void* data = vips_blob_get(blob, &n);
    // The data belongs to the blob, so it is copied before the reference is dropped.
    std::string out(static_cast<const char*>(data), n);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// An icon file with a 128-pixel PNG element and a 16-pixel run-length
// element with its mask: red, left half transparent.
std::string icnsBytes() {
    std::string png = pngBytes(vips::VImage::black(128, 128, vips::VImage::option()->set("bands", 4)) + 200);
    auto element = [](const std::string& type, const std::string& data) {
        std::string out = type;
        // An element's length includes its own 8-byte header of type and length.
        putBE32(out, static_cast<std::uint32_t>(data.size() + 8));
        return out + data;
    };
    std::string runs;
    for (int channel = 0; channel < 3; ++channel) {
        // 256 values in runs of 128 (control 0xFD repeats 128 times), one literal pair at the end.
        const char value = channel == 0 ? '\xFF' : '\x00';
        runs += std::string("\xFD") + value;
        runs += std::string("\xFB") + value; // 126 more
        // Control 0x01 copies the next two bytes, which completes 128 + 126 + 2 = 256 values, one
        // channel of 16x16. The value is added as a char because a zero byte inside a C string
        // would end it.
        runs += std::string("\x01") + value + value;
    }
    std::string mask;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) mask.push_back(x < 8 ? '\x00' : '\xFF');
    // The order matters to the icon test, which expects the 128-pixel picture as frame 0 and the
    // 16-pixel one as frame 1. The mask gives the second its alpha and is not a frame.
    std::string body = element("ic07", png) + element("is32", runs) + element("s8mk", mask);
    std::string out = "icns";
    putBE32(out, static_cast<std::uint32_t>(body.size() + 8));
    return out + body;
}

} // namespace

class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

TEST_F(ImageDecode, RealFilesDecodeToTheUprightSizeVipsReports) {
    KEST_REQUIRE_PROGRAM("vipsheader");
    KEST_REQUIRE_PROGRAM("convert");
    // Band 0 holds x (0 to 119), band 1 holds y (0 to 79) and band 2 is 90 throughout, so a
    // pixel's value tells where it was stored.
    const vips::VImage photo = vips::VImage::xyz(120, 80)
                                   .extract_band(0)
                                   .cast(VIPS_FORMAT_UCHAR)
                                   .bandjoin(vips::VImage::xyz(120, 80).extract_band(1).cast(VIPS_FORMAT_UCHAR))
                                   .bandjoin_const({90});
    for (int orientation : {6, 8}) {
        // Only the tag changes; the pixels stay 120x80 as stored. The copy keeps the tag off the
        // shared photo.
        vips::VImage turned = photo.copy();
        turned.set(VIPS_META_ORIENTATION, orientation);
        turned.jpegsave((folder / ("exif" + std::to_string(orientation) + ".jpg")).c_str());
    }
    photo.pngsave((folder / "source.png").c_str());
    photo.cast(VIPS_FORMAT_USHORT)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .pngsave((folder / "deep.png").c_str());
    struct Maker {
        const char* file;
        std::string command;
    };
    const std::string src = "'" + (folder / "source.png").string() + "'";
    const Maker makers[] = {
        {"photo.heic", "vips heifsave " + src + " %s --compression hevc"},
        {"photo.avif", "vips heifsave " + src + " %s --compression av1"},
        {"cmyk.jpg", "convert " + src + " -colorspace CMYK %s"},
        {"photo.jxl", "vips jxlsave " + src + " %s"},
        {"photo.jp2", "vips jp2ksave " + src + " %s"},
        {"layers.psd", "convert " + src + " %s"},
        {"photo.tga", "convert " + src + " %s"},
        {"icon.ico", "convert " + src + " -resize 48x32 %s"},
    };
    for (const auto& m : makers) {
        std::string command = m.command;
        // The commands carry %s as a placeholder for the quoted output path; the two characters
        // are replaced on a copy because the table is const.
        command.replace(command.find("%s"), 2, "'" + (folder / m.file).string() + "'");
        if (KestTest::runShell(command + " >/dev/null 2>&1").status != 0) {
            ADD_FAILURE() << "could not make " << m.file << " with: " << command;
        }
    }
    for (const char* name : {"exif6.jpg", "exif8.jpg", "deep.png", "photo.heic", "photo.avif", "cmyk.jpg", "photo.jxl",
                             "photo.jp2", "layers.psd", "photo.tga", "icon.ico"}) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        // A file that could not be made has already been recorded as a failure above, so the rest
        // can still be checked.
        if (!fs::exists(file)) continue;
        auto expected = vipsUprightSize(file);
        ASSERT_TRUE(expected);
        vips::VImage image = VisualKit::loadImage(file);
        EXPECT_EQ(sizeOf(image), *expected);
        // The loader has turned the pixels, so a tag above 1 left behind would make a later step
        // turn them again. The type is asked first because reading an absent field throws.
        EXPECT_FALSE(image.get_typeof(VIPS_META_ORIENTATION) && image.get_int(VIPS_META_ORIENTATION) > 1);
    }
    EXPECT_EQ(sizeOf(VisualKit::loadImage(folder / "exif6.jpg")), (Size{80, 120}));
    // The turn is right, not only the size: the photo's top-left corner (dark
    // in both bands) lands top right for 6 and bottom left for 8.
    auto darkCorner = [](const vips::VImage& image, int x, int y) { return image.getpoint(x, y)[0] < 20; };
    EXPECT_TRUE(darkCorner(VisualKit::loadImage(folder / "exif6.jpg"), 79, 0));
    EXPECT_TRUE(darkCorner(VisualKit::loadImage(folder / "exif8.jpg"), 0, 119));
    EXPECT_EQ(VisualKit::loadImage(folder / "cmyk.jpg").interpretation(), VIPS_INTERPRETATION_CMYK);
}

TEST_F(ImageDecode, MaxPixelShrinksButNeverEnlarges) {
    vips::VImage big = vips::VImage::black(400, 300) + 128;
    big.set(VIPS_META_ORIENTATION, 6);
    big.cast(VIPS_FORMAT_UCHAR).jpegsave((folder / "big.jpg").c_str());
    struct Case {
        std::optional<int> maxPixel;
        Size expected;
    };
    // Stored 400x300 with orientation 6 stands upright as 300x400. A limit of 160 applies to the
    // long side, a factor of 0.4, and gives 120x160; 800 is above the long side and changes
    // nothing.
    for (const Case& c : {Case{160, {120, 160}}, Case{800, {300, 400}}, Case{std::nullopt, {300, 400}}}) {
        EXPECT_EQ(sizeOf(VisualKit::loadImage(folder / "big.jpg", 0, c.maxPixel)), c.expected);
    }
    EXPECT_THROW(VisualKit::loadImage(folder / "big.jpg", 1), VisualError);
}

TEST_F(ImageDecode, OwnIconReaderTakesPngAndRunLengthElements) {
    const fs::path file = folder.write("app.icns", icnsBytes());
    ImageSource source = ImageSource::open(file);
    ASSERT_EQ(source.frameCount(), 2);
    EXPECT_EQ(sizeOf(source.frame(0)), (Size{128, 128}));
    vips::VImage small = source.frame(1);
    ASSERT_EQ(sizeOf(small), (Size{16, 16}));
    // Column 2 lies in the masked left half and column 12 in the opaque right half. Run-length
    // data loses nothing, so the colour is compared exactly.
    EXPECT_EQ(small.getpoint(2, 2)[3], 0);
    const auto opaque = small.getpoint(12, 12);
    EXPECT_EQ((std::vector<double>(opaque.begin(), opaque.end())), (std::vector<double>{255, 0, 0, 255}));
}

TEST_F(ImageDecode, AnimatedPngFramesAndDelays) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    const fs::path file = folder / "anim.apng";
    auto made = KestTest::runShell("ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:rate=10 -frames:v 3 "
                                   "-plays 0 -f apng '" +
                                   file.string() + "'");
    ASSERT_EQ(made.status, 0);
    ImageSource source = ImageSource::open(file);
    EXPECT_EQ(source.codec(), ImageCodec::apng);
    ASSERT_EQ(source.frameCount(), 3);
    // Ten frames a second makes 0.1 seconds each.
    for (double delay : source.delays()) EXPECT_NEAR(delay, 0.1, 1e-9);
    EXPECT_EQ(sizeOf(source.frame(2)), (Size{64, 48}));
    // Frame 0 is what a plain PNG reader shows.
    vips::VImage first = source.frame(0), plain = vips::VImage::pngload(file.c_str());
    // Only the three colour bands are compared, so a difference in alpha between the two readers
    // does not matter.
    EXPECT_LT((first.extract_band(0, vips::VImage::option()->set("n", 3)) -
               plain.extract_band(0, vips::VImage::option()->set("n", 3)))
                  .abs()
                  .max(),
              1.0);
    EXPECT_GT((source.frame(2) - first).abs().max(), 10.0); // the test picture moves

    // Frames come out the same whatever order they are asked in (the reader
    // keeps its canvas between calls in order).
    std::vector<vips::VImage> inOrder;
    for (int i = 0; i < 3; ++i) inOrder.push_back(source.frame(i));
    ImageSource fresh = ImageSource::open(file);
    // On a fresh reader this order skips ahead, goes back, steps forward, repeats a frame and
    // steps forward again.
    for (int i : {2, 0, 1, 1, 2}) EXPECT_EQ((fresh.frame(i) - inOrder[i]).abs().max(), 0.0) << i;
}

TEST_F(ImageDecode, HostileInputsFailClearly) {
    std::string hugePNG = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    putBE32(ihdr, 100000);
    putBE32(ihdr, 100000);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    // The chunks are well formed and their checksums right, so the refusal must come from the
    // declared 100000 x 100000 pixels. The explicit length keeps the zero bytes in the string.
    hugePNG += pngChunk("IHDR", ihdr) + pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
               pngChunk("IEND", "");
    vips::VImage photo = (vips::VImage::black(200, 150) + 60).cast(VIPS_FORMAT_UCHAR);
    VipsBlob* blob = photo.jpegsave_buffer();
    std::size_t n = 0;
    const char* jpeg = static_cast<const char*>(vips_blob_get(blob, &n));
    const std::string truncated(jpeg, n / 2);
    vips_area_unref(VIPS_AREA(blob));

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // Besides the oversized and cut files, some hold text, SVG or drawing commands under a
    // picture's name. These must be refused as unreadable, not drawn by whichever decoder
    // recognises the content.
    const Case cases[] = {
        {"huge.png", hugePNG, "2억 픽셀 이하의 이미지를 선택하세요."},
        {"cut.jpg", truncated, "이미지를 읽을 수 없어요."},
        {"notes.png", "just some text, not a picture\n", "이미지를 읽을 수 없어요."},
        {"vector.tga", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
         "이미지를 읽을 수 없어요."},
        {"drawing.tga",
         "push graphic-context\nviewbox 0 0 10 10\nimage over 0,0 0,0 '/etc/passwd'\npop graphic-context\n",
         "이미지를 읽을 수 없어요."},
        {"empty.jpg", "", "이미지를 읽을 수 없어요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.write(c.name, c.bytes);
        // Caught by hand because the message is compared too, not only the type of the error.
        try {
            VisualKit::loadImage(file);
            ADD_FAILURE() << "decoded";
        } catch (const VisualError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(ImagePixelLimit, CountsInIntegers) {
    // 20000 x 10000 is exactly 200 million and still allowed; one more column makes 200,010,000
    // and is not.
    EXPECT_TRUE(ImageLayer::withinPixelLimit(20000, 10000));
    EXPECT_FALSE(ImageLayer::withinPixelLimit(20001, 10000));
    EXPECT_FALSE(ImageLayer::withinPixelLimit(0, 10));
    // The product would be 2 to the power 80, which 64 bits cannot hold, so a plain multiplication
    // could not be relied on to refuse it.
    EXPECT_FALSE(ImageLayer::withinPixelLimit(std::int64_t(1) << 40, std::int64_t(1) << 40));
}

// A decode error inside vips's threaded tile cache only gives a warning and
// black pixels, so cut files must be caught before decoding, at every cut.
TEST_F(ImageDecode, CutFilesAreRefusedWholeOnesWithTrailingDataAreNot) {
    vips::VImage photo = vips::VImage::xyz(96, 64).extract_band(0).cast(VIPS_FORMAT_UCHAR).bandjoin_const({40, 90});
    auto encode = [&](bool jpeg) {
        VipsBlob* blob = jpeg ? photo.jpegsave_buffer() : photo.pngsave_buffer();
        std::size_t n = 0;
        const char* data = static_cast<const char*>(vips_blob_get(blob, &n));
        std::string bytes(data, n);
        vips_area_unref(VIPS_AREA(blob));
        return bytes;
    };
    for (bool jpeg : {true, false}) {
        const std::string whole = encode(jpeg);
        const char* name = jpeg ? "p.jpg" : "p.png";
        EXPECT_EQ(VisualKit::loadImage(folder.write(name, whole)).width(), 96);
        // Bytes after the picture's end must not count as damage.
        EXPECT_EQ(VisualKit::loadImage(folder.write(name, whole + "appended video bytes")).width(), 96);
        for (double cut : {0.3, 0.6, 0.9, 0.99}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            // The length is rounded down, so even the 0.99 cut loses at least the last byte.
            const fs::path file = folder.write(name, whole.substr(0, std::size_t(whole.size() * cut)));
            EXPECT_THROW(VisualKit::loadImage(file), VisualError);
        }
    }
}
