// test-label: toolcontext
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Fixtures are drawn with vips itself: noise so that quality tells in the bytes.
void saveNoise(const fs::path& file, int width, int height, int orientation = 1) {
    const auto noise = [&] {
        return vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 20));
    };
    vips::VImage x = noise()
                         .bandjoin(noise())
                         .bandjoin(noise())
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // A bright band along the stored top edge shows where the top went.
    x = x.insert(vips::VImage::black(width, height / 10, vips::VImage::option()->set("bands", 3)) + 255, 0, 0);
    // vips images can be shared between operations, so metadata is set on a fresh copy.
    x = x.copy();
    // Only the tag is written. The pixels stay as stored, which leaves the turning to the code
    // under test.
    x.set(VIPS_META_ORIENTATION, orientation);
    x.write_to_file(file.c_str());
}

// Left half clear, right half opaque red.
void saveHalfClear(const fs::path& file) {
    // Adding the vector gives each band its own constant, red with full alpha. Arithmetic in vips
    // widens the pixel format, hence the cast back to bytes before saving.
    vips::VImage red =
        vips::VImage::black(8, 8, vips::VImage::option()->set("bands", 4)) + std::vector<double>{255, 0, 0, 255};
    vips::VImage clear = vips::VImage::black(4, 8, vips::VImage::option()->set("bands", 4));
    // The clear square covers columns 0 to 3, so the tests read x = 1 for the clear half and x = 6
    // for the red one. Its hidden colour is black, so alpha that is dropped instead of blended
    // shows up as black.
    red.insert(clear, 0, 0)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_file(file.c_str());
}

// Pixels are four bytes, RGBA, in rows without padding: (1, 4) in an image 8 wide starts at byte
// (4 * 8 + 1) * 4 = 132. The image must be loaded and x and y inside it, as nothing is checked
// here.
std::array<int, 4> pixel(const ToolImage& image, int x, int y) {
    const std::size_t at = (std::size_t(y) * image->width + x) * 4;
    return {image->data[at], image->data[at + 1], image->data[at + 2], image->data[at + 3]};
}

class ToolImageIOTest : public ::testing::Test {
protected:
    // Error messages are compared in Korean, and the fixtures call vips directly, so both the
    // language and the image layer are set up before the test body runs.
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    // googletest builds a new fixture object for each test, so the folder starts out fresh. The
    // tests that list its files rely on that.
    TempFolder folder;
};

const ToolFileType jpeg{"public.jpeg", "jpg"};

} // namespace

TEST_F(ToolImageIOTest, LoadIsUprightAndOnlyEverShrinks) {
    const fs::path turned = folder / "turned.jpg", small = folder / "small.png";
    saveNoise(turned, 4000, 3000, 6);
    saveNoise(small, 800, 600);
    EXPECT_EQ(ToolImageIO::pixelSize(turned), (PixelSize{3000, 4000}));
    EXPECT_EQ(ToolImageIO::pixelSize(small), (PixelSize{800, 600}));

    struct Case {
        fs::path file;
        // The limit applies to the longer upright side: 3000 x 4000 at 1600 becomes 1200 x 1600,
        // while 800 x 600 at 1600 stays as it is. Limits of 0 and -5 act like 1, and the shorter
        // side is then kept at one pixel too.
        std::optional<int> maxPixel;
        int width, height;
    } cases[] = {
        {turned, 1600, 1200, 1600}, {small, 1600, 800, 600}, {small, std::nullopt, 800, 600},
        {small, 400, 400, 300},     {small, 0, 1, 1},        {small, -5, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + " at " + (c.maxPixel ? std::to_string(*c.maxPixel) : "none"));
        const ToolImage image = ToolImageIO::load(c.file, c.maxPixel);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
    }
    // Orientation 6 turns the stored top edge to the right.
    const ToolImage upright = ToolImageIO::load(turned, 1600);
    // The band is a tenth of the stored height, so here it fills the rightmost 120 of 1200
    // columns: 1195 is inside it and 1000 is not. The noise has mean 128 and sigma 20, which puts
    // 240 more than five sigmas above it.
    EXPECT_GT(pixel(upright, 1195, 800)[0], 240);
    EXPECT_LT(pixel(upright, 1000, 800)[0], 240);
}

TEST_F(ToolImageIOTest, ShrunkJpegLoadsKeepTheirSizeAndTurnAtEveryShrink) {
    // A JPEG asked for smaller is shrunk while decoding (by 1, 2 or 4 here),
    // then turned and resampled: the size and the place of the stored top
    // must come out as from the whole picture.
    struct Turn {
        int orientation;
        bool sideways;
        int edge; // where the stored top edge stands upright: 0 top, 1 right, 2 bottom, 3 left
    } turns[] = {{1, false, 0}, {3, false, 2}, {6, true, 1}, {8, true, 3}};
    for (const Turn& turn : turns) {
        const fs::path file = folder / ("o" + std::to_string(turn.orientation) + ".jpg");
        saveNoise(file, 2400, 1600, turn.orientation);
        // 4000 is above the stored 2400, so that load keeps the full size. The smaller limits make
        // the decoder shrink more and more.
        for (const int maxPixel : {4000, 2000, 1000, 500}) {
            SCOPED_TRACE("orientation " + std::to_string(turn.orientation) + " at " + std::to_string(maxPixel));
            const ToolImage image = ToolImageIO::load(file, maxPixel);
            ASSERT_TRUE(image);
            // The stored picture is 3:2, so a limit of 1000 gives 1000 x 667 and 500 gives 500 x
            // 333. A sideways turn swaps the two.
            const int longer = std::min(maxPixel, 2400), shorter = int(std::lround(longer * 2 / 3.0));
            EXPECT_EQ(image->width, turn.sideways ? shorter : longer);
            EXPECT_EQ(image->height, turn.sideways ? longer : shorter);
            // The band is a tenth of the stored height deep: its middle, and the far edge.
            const int w = image->width, h = image->height;
            // Half the band's depth, measured along the side that the stored height became: at
            // 2000 and upright, 1333 / 20 = 66 in a band about 133 deep.
            const int depth = (turn.sideways ? w : h) / 20;
            const std::pair<int, int> band[] = {{w / 2, depth}, {w - 1 - depth, h / 2}, {w / 2, h - 1 - depth},
                                                {depth, h / 2}};
            // The edges are numbered clockwise, so two further on is the opposite one: left, 3,
            // gives (3 + 2) % 4 = 1, right.
            const std::pair<int, int> far = band[(turn.edge + 2) % 4];
            const std::pair<int, int> near = band[turn.edge];
            EXPECT_GT(pixel(image, near.first, near.second)[0], 240) << "the stored top is not where it turned to";
            EXPECT_LT(pixel(image, far.first, far.second)[0], 240);
        }
    }
}

TEST_F(ToolImageIOTest, ShrunkJpegLoadsAreTheWholeDecodeResampled) {
    // The resampling runs on rows while they are still being decoded: every pixel must be
    // what resampling the whole decoded picture gives (a row read too early shows here).
    struct Kind {
        const char* name;
        int bands;
        VipsInterpretation interpretation;
    } kinds[] = {{"rgb", 3, VIPS_INTERPRETATION_sRGB}, {"grey", 1, VIPS_INTERPRETATION_B_W},
                 {"cmyk", 4, VIPS_INTERPRETATION_CMYK}};
    for (const Kind& kind : kinds) {
        // A height no multiple of the rows read at a time.
        vips::VImage x = vips::VImage::gaussnoise(2400, 1601, vips::VImage::option()->set("mean", 128)->set("sigma", 40));
        for (int b = 1; b < kind.bands; ++b) x = x.bandjoin(vips::VImage::xyz(2400, 1601)[b % 2] / 10 + x / 2);
        const fs::path file = folder / (std::string(kind.name) + ".jpg");
        x.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", kind.interpretation))
            .write_to_file(file.c_str());
        // The second number is the decoder shrink that load() is expected to pick: 2400 / 1000 =
        // 2.4 allows 2, and 2400 / 2000 = 1.2 allows 1. If load() picked another, the reference
        // below would no longer match it.
        for (const auto& [maxPixel, shrink] : {std::pair{2000, 1}, std::pair{1000, 2}}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(maxPixel));
            const ToolImage image = ToolImageIO::load(file, maxPixel);
            ASSERT_TRUE(image);
            // copy_memory() finishes the decode before any resampling starts, so the reference
            // cannot depend on the order in which rows arrive.
            const vips::VImage whole =
                vips::VImage::jpegload(file.c_str(), vips::VImage::option()->set("shrink", shrink)).copy_memory();
            // The height is rounded as the loader must round it: 1000 * 1601 / 2400 = 667.08 gives
            // 667.
            const VisualKit::PixelBuffer expected = VisualKit::pixels(
                ImageLayer::resampleLanczos(whole, maxPixel, int(std::lround(maxPixel * 1601 / 2400.0))));
            ASSERT_EQ(image->width, expected.width);
            ASSERT_EQ(image->height, expected.height);
            // The bytes must be identical, with no tolerance. Comparing inside EXPECT_TRUE keeps a
            // failure from printing both buffers.
            EXPECT_TRUE(image->data == expected.data);
        }
    }
}

TEST_F(ToolImageIOTest, UnreadableFilesGiveNothingAndNoError) {
    const fs::path text = folder.write("not really.png", "hello"), cut = folder / "cut.jpg";
    saveNoise(cut, 64, 64);
    // The first 200 bytes still begin like a JPEG, so this file fails later than the text file,
    // whose content is no image at all.
    fs::resize_file(cut, 200);
    // An exception from one of these calls would fail the test: a file that cannot be read must
    // come back as an empty result.
    for (const fs::path& file : {text, cut, folder / "missing.jpg"}) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(ToolImageIO::load(file, 100));
        EXPECT_FALSE(ToolImageIO::pixelSize(file));
        EXPECT_TRUE(ToolImageIO::properties(file).empty());
        EXPECT_TRUE(ToolImageIO::carriedProperties(file).empty());
    }
}

TEST_F(ToolImageIOTest, TypesFromTheReaderThenTheName) {
    const fs::path named = folder / "looks like.png";
    saveNoise(folder / "real.jpg", 16, 16);
    // JPEG data under a .png name: what the reader finds in the file wins over the extension.
    fs::rename(folder / "real.jpg", named);
    struct Case {
        fs::path file;
        std::optional<ToolFileType> source;
        ToolFileType output;
    } cases[] = {
        {named, jpeg, jpeg},
        {folder.write("fake.webp", "x"), ToolFileType{"org.webmproject.webp", "webp"}, ToolImageIO::png()},
        {folder.write("unknown.qqq", "x"), std::nullopt, ToolImageIO::png()},
    };
    // When the content cannot be read, the name decides the source type, and an unknown extension
    // gives none. The output type falls back to PNG for both, for WebP because write() refuses
    // that format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        EXPECT_EQ(ToolImageIO::sourceType(c.file), c.source);
        EXPECT_EQ(ToolImageIO::outputType(c.file), c.output);
    }
    struct Lossy {
        const char* identifier;
        bool lossy;
    } lossy[] = {{"public.jpeg", true},  {"public.heic", true},          {"public.heif", true},
                 {"public.avif", true},  {"org.webmproject.webp", true}, {"public.png", false},
                 {"public.tiff", false}, {"public.jpeg-2000", false}};
    // The extension is left empty, so the answer has to come from the identifier. It must match as
    // a whole: public.jpeg-2000 begins like public.jpeg but does not count as lossy.
    for (const auto& c : lossy) EXPECT_EQ(ToolImageIO::isLossy({c.identifier, ""}), c.lossy) << c.identifier;
}

TEST_F(ToolImageIOTest, JpegIsFlattenedOnWhitePngKeepsAlpha) {
    const fs::path source = folder / "half clear.png";
    saveHalfClear(source);
    const ToolImage image = ToolImageIO::load(source);
    ASSERT_TRUE(image);
    const fs::path asJpeg = ToolImageIO::write(image, folder / "out.jpg", jpeg);
    const fs::path asPng = ToolImageIO::write(image, folder / "out.png", ToolImageIO::png());

    const vips::VImage jpegFile = vips::VImage::new_from_file(asJpeg.c_str());
    EXPECT_EQ(jpegFile.bands(), 3);
    const ToolImage jpegBack = ToolImageIO::load(asJpeg);
    // The clear half must turn white. The limits here are loose because JPEG does not keep exact
    // values, least of all near the edge between red and white.
    EXPECT_GT(pixel(jpegBack, 1, 4)[0], 245);
    EXPECT_GT(pixel(jpegBack, 1, 4)[1], 245);
    EXPECT_GT(pixel(jpegBack, 1, 4)[2], 245);
    EXPECT_GT(pixel(jpegBack, 6, 4)[0], 200);
    EXPECT_LT(pixel(jpegBack, 6, 4)[1], 60);

    const vips::VImage pngFile = vips::VImage::new_from_file(asPng.c_str());
    EXPECT_EQ(pngFile.bands(), 4);
    EXPECT_EQ(pixel(ToolImageIO::load(asPng), 1, 4)[3], 0);

    // The background is given as fractions from 0 to 1 and comes out as bytes from 0 to 255. No
    // encoding is involved, so exact values can be expected.
    const ToolImage onBlue = ToolImageIO::flatten(image, {0, 0, 1, 1});
    EXPECT_EQ(pixel(onBlue, 1, 4), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(onBlue, 6, 4), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(ToolImageIOTest, QualityIsClampedAndOnlyForLossyTypes) {
    const fs::path source = folder / "noise.png";
    saveNoise(source, 256, 256);
    const ToolImage image = ToolImageIO::load(source);
    // The file is read and then removed, so that the next call finds the name free again;
    // otherwise write() would choose a numbered name beside it.
    const auto bytes = [&](const ToolFileType& type, std::optional<double> quality) {
        const fs::path out = ToolImageIO::write(image, folder / ("q." + type.ext), type, quality);
        std::string content = KestTest::readText(out);
        fs::remove(out);
        return content;
    };
    // Quality is held to the range 0 to 1, so values outside it must give the same bytes as the
    // nearest end.
    EXPECT_EQ(bytes(jpeg, 1.7), bytes(jpeg, 1.0));
    EXPECT_EQ(bytes(jpeg, -0.2), bytes(jpeg, 0.0));
    EXPECT_GT(bytes(jpeg, 1.0).size(), 2 * bytes(jpeg, 0.0).size());
    // PNG is not lossy, so the lowest quality and no quality at all must write the same file.
    EXPECT_EQ(bytes(ToolImageIO::png(), 0.0), bytes(ToolImageIO::png(), std::nullopt));
}

TEST_F(ToolImageIOTest, EditsCarryCaptureDataAndWriteUpright) {
    const fs::path source = folder / "trip.jpg";
    saveNoise(source, 400, 300, 6);
    // Only the GPS part needs exiftool; the other checks run without it.
    const bool exiftool = KestTest::findProgram("exiftool").has_value();
    if (exiftool) {
        ASSERT_EQ(KestTest::runShell("exiftool -q -overwrite_original -GPSLatitude=37.5665 -GPSLatitudeRef=N "
                                     "-GPSLongitude=126.978 -GPSLongitudeRef=E " +
                                     KestTest::quoted(source))
                      .status,
                  0);
    }
    // Orientation, size, depth and colour model describe the source's own pixels and must not be
    // carried over. An orientation of 6 copied onto pixels that are already upright would make a
    // viewer turn them a second time.
    const ToolImageProperties carried = ToolImageIO::carriedProperties(source);
    EXPECT_FALSE(carried.exif.empty());
    EXPECT_FALSE(carried.orientation || carried.pixelWidth || carried.pixelHeight || carried.depth ||
                 carried.colourModel);
    EXPECT_EQ(ToolImageIO::properties(source).orientation, 6);

    const fs::path out =
        ToolImageIO::write(ToolImageIO::load(source), folder / "trip edit.jpg", jpeg, 0.8, carried, 300.0);
    const ToolImageProperties written = ToolImageIO::properties(out);
    EXPECT_EQ(written.orientation, 1);
    // The source is stored as 400 x 300 with a quarter turn, so the upright file is 300 x 400.
    EXPECT_EQ(ToolImageIO::pixelSize(out), (PixelSize{300, 400}));
    ASSERT_TRUE(written.dpi);
    EXPECT_NEAR(*written.dpi, 300.0, 0.5);
    // GTEST_SKIP leaves the test at this point, so it stands after the checks that can run without
    // the program.
    if (!exiftool) GTEST_SKIP() << "needs the program exiftool to read GPS back";
    // -n prints plain decimal degrees and -s3 the bare value, so the latitude can be looked for as
    // text.
    const auto gps = KestTest::runShell("exiftool -s3 -n -GPSLatitude " + KestTest::quoted(out));
    EXPECT_NE(gps.out.find("37.5665"), std::string::npos) << gps.out;
}

// Savers that stream into the file and those that only make bytes in memory
// both leave one finished, readable file and nothing beside it.
TEST_F(ToolImageIOTest, EveryWritableTypeLeavesOneWholeFile) {
    const fs::path source = folder / "noise.png";
    saveNoise(source, 64, 48);
    const ToolImage image = ToolImageIO::load(source);
    ASSERT_TRUE(image);
    const std::pair<const char*, const char*> types[] = {{"public.jpeg", "jpg"},       {"public.png", "png"},
                                                         {"public.tiff", "tiff"},      {"com.compuserve.gif", "gif"},
                                                         {"com.microsoft.bmp", "bmp"}, {"public.heic", "heic"}};
    int written = 0;
    for (const auto& [identifier, ext] : types) {
        SCOPED_TRACE(ext);
        // Which formats can be written depends on the vips at hand, so those it lacks are passed
        // over. The minimum of 3 below keeps the test from passing with next to nothing written.
        if (!VisualKit::canWrite(ext)) continue;
        const fs::path out = ToolImageIO::write(image, folder / (std::string("out.") + ext), {identifier, ext});
        ++written;
        EXPECT_EQ(out, folder / (std::string("out.") + ext));
        EXPECT_EQ(ToolImageIO::pixelSize(out), (PixelSize{64, 48}));
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    EXPECT_GE(written, 3);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        // rfind with position 0 can match only at the start of the name, so this finds hidden
        // files left beside the result.
        EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << entry.path();
        ++files;
    }
    // One more than the number written, for the source picture itself.
    EXPECT_EQ(files, std::size_t(written) + 1);
    // A folder not there yet is made.
    EXPECT_TRUE(fs::is_regular_file(ToolImageIO::write(image, folder / "new" / "deep" / "x.png", ToolImageIO::png())));
}

// The message names the extension, or the identifier when the extension is empty, as in the PDF
// case. A write that does not throw is reported through ADD_FAILURE.
TEST_F(ToolImageIOTest, UnwritableTypesNameTheirExtension) {
    const fs::path source = folder / "tiny.png";
    saveHalfClear(source);
    const ToolImage image = ToolImageIO::load(source);
    struct Case {
        ToolFileType type;
        const char* message;
    } cases[] = {
        {{"org.webmproject.webp", "webp"}, "이 형식으로 저장할 수 없어요: webp"},
        {{"com.adobe.pdf", ""}, "이 형식으로 저장할 수 없어요: com.adobe.pdf"},
        {{"public.jxl", "jxl"}, "이 형식으로 저장할 수 없어요: jxl"},
    };
    for (const auto& c : cases) {
        try {
            ToolImageIO::write(image, folder / "out.any", c.type);
            ADD_FAILURE() << c.message;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // A folder that cannot be made: its parent is a file.
    try {
        // tiny.png is a file, so no folder can be made under it. PNG itself can be written, which
        // is why the general message is expected here and not the one about the format.
        ToolImageIO::write(image, source / "y.png", ToolImageIO::png());
        ADD_FAILURE() << "wrote under a file";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), "이미지를 저장하지 못했어요.");
    }
    // Nothing half-written is left behind.
    for (const auto& entry : fs::directory_iterator(folder.path())) EXPECT_EQ(entry.path().filename(), "tiny.png");
}

TEST_F(ToolImageIOTest, TwoWritersOfOneNameBothKeepTheirFile) {
    const fs::path source = folder / "shot.png";
    saveHalfClear(source);
    const ToolImage image = ToolImageIO::load(source);
    const fs::path to = folder / "shot.jpg";
    // The barrier releases both threads together, so that they compete for the same free name.
    std::barrier ready(2);
    fs::path placed[2];
    const auto save = [&](int who) {
        ready.arrive_and_wait();
        // Each thread writes its own slot, and the slots are read after both joins, so no lock is
        // needed.
        placed[who] = ToolImageIO::write(image, to, jpeg, who == 0 ? 0.2 : 0.9);
    };
    std::thread a(save, 0), b(save, 1);
    a.join();
    b.join();
    // Either thread may win the plain name, so the checks accept both orders. Together they
    // require one file at shot.jpg and the other at "shot (2).jpg".
    EXPECT_NE(placed[0], placed[1]);
    EXPECT_TRUE(placed[0] == to || placed[1] == to);
    EXPECT_TRUE(placed[0] == folder / "shot (2).jpg" || placed[1] == folder / "shot (2).jpg");
}
