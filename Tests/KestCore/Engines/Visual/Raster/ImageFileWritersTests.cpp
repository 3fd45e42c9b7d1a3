// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <sstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// The token is local and never cancelled, and the progress argument is null, so a render through
// this helper ends either with a written file or with an exception for the caller to expect.
fs::path render(const fs::path& input, const std::string& target, const fs::path& output,
                const ImageOptions& options = {}) {
    CancelToken cancel;
    return ImageEngine::render(input, target, output, options, nullptr, cancel);
}

// ASSERT_EQ in a void helper returns only from the helper: a failing command marks the test as
// failed, but the calling test goes on with its next line.
void make(const std::string& command) { ASSERT_EQ(KestTest::runShell(command + " 2>&1").status, 0) << command; }

// The rows of `pdfimages -list` below its two header lines, as words.
std::vector<std::vector<std::string>> imageList(const fs::path& pdf) {
    // Words are split on blanks, so the columns are found by position: 0 is the page, 2 the type,
    // 3 and 4 width and height, 5 the colour space and 8 the encoding.
    std::istringstream lines(KestTest::runShell("pdfimages -list " + quoted(pdf) + " 2>&1").out);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    // Output of fewer than three lines, such as a short error text, leaves no rows, so a failed
    // listing shows up as a wrong row count in the caller.
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {}
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;) row.push_back(w);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Largest or mean difference of the samples of two images of the same size.
double difference(const fs::path& a, const fs::path& b, bool mean) {
    const vips::VImage x = ImageSource::open(a).frame(0), y = ImageSource::open(b).frame(0);
    // A mismatch in shape gives a value far above the limits the callers use, so it fails both the
    // exact checks and the one that allows a mean of 2.
    if (x.width() != y.width() || x.height() != y.height() || x.bands() != y.bands()) return 1e9;
    // Signed integers keep the sign until abs: 10 against 250 gives -240 and then 240.
    const vips::VImage d = (x.cast(VIPS_FORMAT_INT) - y.cast(VIPS_FORMAT_INT)).abs();
    // The maximum exposes a single wrong sample; the mean lets slight smoothing pass.
    return mean ? d.avg() : d.max();
}
double largestDifference(const fs::path& a, const fs::path& b) { return difference(a, b, false); }

// Noise barely compresses, so its deflated data spans many pieces.
void makeNoise(const fs::path& file, int width, int height, int bands) {
    ImageLayer::start();
    vips::VImage noise =
        vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 60.0)->set("mean", 128.0));
    std::vector<vips::VImage> channels;
    // Turning by 180 degrees and then flipping left to right amounts to a top-to-bottom mirror.
    // Bands after the first hold this mirrored noise raised by 7, 14 or 21, so no two bands are
    // equal and a swapped channel shows.
    for (int b = 0; b < bands; ++b)
        channels.push_back(b == 0 ? noise : noise.rot180().flip(VIPS_DIRECTION_HORIZONTAL) + 7 * b);
    // The cast clips noise that falls outside 0 to 255. The copy then changes only the colour tag:
    // one band is saved as grey, while three or four count as sRGB, the fourth being alpha.
    vips::VImage::bandjoin(channels)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation",
                                          bands < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB))
        .pngsave(file.c_str());
}

} // namespace

// GoogleTest builds a new fixture object for each test, so each one works in its own folder, and
// the image layer is started before the body touches vips.
class ImagePDFPages : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

// Each case is written as a one-page PDF, listed with pdfimages to see how its image is stored,
// and then extracted again to compare pixels or, for a JPEG passed through, the very bytes.
TEST_F(ImagePDFPages, PixelsSurviveExactlyAndJPEGPassesUntouched) {
    KEST_REQUIRE_PROGRAM("pdfimages");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    const fs::path rgb = folder / "noise.png", grey = folder / "grey.png", alpha = folder / "alpha.png";
    makeNoise(rgb, 1500, 1100, 3);
    makeNoise(grey, 900, 700, 1);
    makeNoise(alpha, 700, 500, 4);
    const fs::path plain = folder / "plain.jpg", cmyk = folder / "cmyk.jpg";
    make("convert -size 300x200 gradient:navy-orange -quality 85 " + quoted(plain));
    make("convert -size 300x200 gradient:navy-orange -colorspace CMYK -quality 85 " + quoted(cmyk));
    // Halving changes the pixels, so the original JPEG data can't be embedded any more. The same
    // file therefore expects "jpeg" without these options and "image" with them.
    ImageOptions halved;
    halved.resize = ResizeMode::percent;
    halved.percent = 50;

    // enc: how pdfimages sees the image; exact: the extracted image must equal
    // the source's pixels (deflate is lossless).
    struct Case {
        const char* name;
        fs::path input;
        ImageOptions options;
        const char* enc;
        const char* colour;
        // Set when transparency must arrive as a soft mask, which the listing shows as a second
        // row after the colour image.
        bool mask;
        bool exact;
    };
    // The alpha case isn't exact because its extracted colour image has no alpha band, and images
    // with different band counts never compare as equal. Only the plain JPEG may keep its
    // encoding; the turned, resized and CMYK ones must arrive as newly stored RGB.
    const Case cases[] = {
        {"colour noise", rgb, {}, "image", "rgb", false, true},
        {"grey noise", grey, {}, "image", "gray", false, true},
        {"noise with alpha", alpha, {}, "image", "rgb", true, false},
        {"plain JPEG", plain, {}, "jpeg", "rgb", false, false},
        {"turned JPEG", photo, {}, "image", "rgb", false, false},
        {"resized JPEG", plain, halved, "image", "rgb", false, false},
        {"CMYK JPEG", cmyk, {}, "image", "rgb", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = folder / (std::string(c.name) + ".pdf");
        ASSERT_NO_THROW(render(c.input, "pdf", pdf, c.options));
        const auto rows = imageList(pdf);
        // This must stop the test on failure, since the rows are indexed right below.
        ASSERT_EQ(rows.size(), c.mask ? 2u : 1u);
        EXPECT_EQ(rows[0][2], "image");
        EXPECT_EQ(rows[0][5], c.colour);
        EXPECT_EQ(rows[0][8], c.enc);
        if (c.mask) {
            EXPECT_EQ(rows[1][2], "smask");
        }
        const fs::path extracted = folder / c.name;
        // With -j a JPEG stream is written out as it stands to a .jpg file, and -png covers the
        // other images; the first image gets the suffix -000.
        ASSERT_EQ(KestTest::runShell("pdfimages -f 1 -l 1 -png -j " + quoted(pdf) + " " + quoted(extracted)).status, 0);
        if (c.exact) {
            EXPECT_EQ(largestDifference(c.input, extracted.string() + "-000.png"), 0);
        }
        if (std::string(c.enc) == "jpeg") {
            // Comparing the whole files proves that the JPEG was embedded byte for byte, not
            // decoded and encoded again at a similar quality.
            EXPECT_EQ(KestTest::readText(extracted.string() + "-000.jpg"), KestTest::readText(c.input));
        }
    }
    // The turned photo stands upright at its 300 dpi: 480 × 640 pixels.
    const std::string info = KestTest::runShell("pdfinfo " + quoted(folder / "turned JPEG.pdf")).out;
    // A PDF point is 1/72 inch: 480 / 300 * 72 = 115.2 and 640 / 300 * 72 = 153.6. A lost
    // resolution or a missing turn would change these numbers.
    EXPECT_NE(info.find("Page size:       115.2 x 153.6 pts"), std::string::npos) << info;
}

TEST_F(ImagePDFPages, RenderedPagesMatchTheirSources) {
    KEST_REQUIRE_PROGRAM("pdftoppm");
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path tiff = folder / "pages.tif";
    // The three pages differ in size as well as content, so a page in the wrong place fails by its
    // shape alone.
    make("convert -size 120x80 gradient:red-blue -size 60x90 xc:gray40 -size 100x100 radial-gradient:yellow-green "
         "-compress lzw " +
         quoted(tiff));
    const fs::path pdf = folder / "pages.pdf";
    render(tiff, "pdf", pdf);
    const std::string info = KestTest::runShell("pdfinfo -f 1 -l 3 " + quoted(pdf)).out;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    // These pages are expected at one point per pixel, which is why rendering at 72 dpi below
    // gives back images of the source's size.
    EXPECT_NE(info.find("Page    1 size:  120 x 80 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  60 x 90 pts"), std::string::npos) << info;
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        const fs::path source = folder / ("page" + std::to_string(page) + ".png");
        // The index in brackets counts from 0, while pdftoppm counts pages from 1. Forcing true
        // colour gives the grey page three bands like the rendered PNG; with one band the
        // comparison would report a mismatch.
        make("convert " + quoted(fs::path(tiff.string() + "[" + std::to_string(page) + "]")) +
             " -type TrueColor PNG24:" + quoted(source));
        const fs::path shown = folder / ("shown" + std::to_string(page));
        // Without -singlefile the page number would be added to the output name, and the file read
        // below wouldn't exist.
        make("pdftoppm -r 72 -png -singlefile -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) +
             " " + quoted(pdf) + " " + quoted(shown));
        // The viewer smooths a little; a wrong page or row order is far off.
        EXPECT_LE(difference(source, shown.string() + ".png", true), 2.0);
    }
}

// The writer keeps its page buffers from page to page: a mask, grey samples
// or a size must not carry over to the next page.
TEST_F(ImagePDFPages, EachPageKeepsOnlyItsOwnMaskColoursAndSize) {
    KEST_REQUIRE_PROGRAM("pdfimages");
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path tiff = folder / "mixed.tif";
    // The order provokes leftovers: colour with a mask, then a smaller grey page without one, then
    // colour at the first page's size, where an old mask would fit unnoticed, and last a small
    // grey page with a mask of its own.
    make("convert \\( -size 90x60 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel \\) "
         "-size 40x70 xc:gray30 -size 90x60 gradient:green-yellow "
         "\\( -size 30x30 xc:gray60 -alpha set -channel A -evaluate set 20% +channel \\) -compress lzw " +
         quoted(tiff));
    const fs::path pdf = folder / "mixed.pdf";
    render(tiff, "pdf", pdf);
    std::vector<std::string> seen;
    for (const auto& row : imageList(pdf)) seen.push_back(row[0] + " " + row[2] + " " + row[3] + "x" + row[4] + " " + row[5]);
    // Pages 2 and 3 must have no smask row, and the mask of page 4 must have that page's 30x30
    // size, not the 90x60 of the first.
    const std::vector<std::string> expected = {"1 image 90x60 rgb", "1 smask 90x60 gray", "2 image 40x70 gray",
                                               "3 image 90x60 rgb", "4 image 30x30 gray", "4 smask 30x30 gray"};
    EXPECT_EQ(seen, expected);
    // Each page comes out as it does written alone.
    for (int page = 2; page <= 4; ++page) {
        // Page 1 isn't compared, because no page comes before it to leave anything behind. Page 2
        // is index 1 for convert, hence the subtraction.
        SCOPED_TRACE(page);
        const std::string n = std::to_string(page);
        const fs::path alone = folder / ("alone" + n + ".tif"), alonePdf = folder / ("alone" + n + ".pdf");
        make("convert " + quoted(fs::path(tiff.string() + "[" + std::to_string(page - 1) + "]")) + " -compress lzw " +
             quoted(alone));
        render(alone, "pdf", alonePdf);
        const fs::path a = folder / ("a" + n), b = folder / ("b" + n);
        make("pdfimages -f " + n + " -l " + n + " -png " + quoted(pdf) + " " + quoted(a));
        make("pdfimages -png " + quoted(alonePdf) + " " + quoted(b));
        EXPECT_EQ(largestDifference(a.string() + "-000.png", b.string() + "-000.png"), 0);
        // Only page 4 of those compared has a mask; pdfimages extracts it as the second image,
        // with the suffix -001.
        if (page == 4) {
            EXPECT_EQ(largestDifference(a.string() + "-001.png", b.string() + "-001.png"), 0);
        }
    }
}

TEST_F(ImagePDFPages, CutJPEGIsRefusedAndLeavesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path whole = folder / "whole.jpg", cut = folder / "cut.jpg";
    make("convert -size 200x150 plasma:fractal -quality 90 " + quoted(whole));
    const std::string bytes = KestTest::readText(whole);
    {
        // The inner scope closes the stream, so all bytes are on disk before the render reads
        // them.
        std::ofstream out(cut, std::ios::binary);
        out << bytes.substr(0, bytes.size() * 2 / 3);
    }
    // The output has a folder to itself, so a partial result or a temporary file left there under
    // any name makes the listing non-empty.
    fs::create_directories(folder / "out");
    EXPECT_EQ(KestTest::errorMessage([&] { render(cut, "pdf", folder / "out" / "cut.pdf"); }),
              "이미지를 읽을 수 없어요.");
    EXPECT_EQ(KestTest::fileNames(folder / "out"), std::vector<std::string>{});
}

TEST(ImagePNGSize, PhotoNoBiggerThanTheCommonDefault) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    ImageLayer::start();
    KestTest::TempFolder folder;
    // An upright photo-like PNG, then the same pixels saved by both sides.
    const fs::path source = folder / "source.png", ours = folder / "ours.png", packed = folder / "packed.png",
                   theirs = folder / "theirs.png";
    // This first step turns the photo upright and decodes the JPEG. From here on the writers start
    // from the same PNG pixels, and the sizes compare only how well each one packs them.
    render(photo, "png", source);
    render(source, "png", ours);
    ImageOptions smallest;
    smallest.pngMaxCompression = true;
    render(source, "png", packed, smallest);
    make("convert " + quoted(source) + " " + quoted(theirs));
    EXPECT_EQ(largestDifference(source, ours), 0);
    // Our default may be at most a tenth larger than the file convert writes by default; the
    // maximum setting must never be larger than our own default.
    EXPECT_LE(double(fs::file_size(ours)), 1.1 * double(fs::file_size(theirs)));
    EXPECT_LE(fs::file_size(packed), fs::file_size(ours));
}

// A GIF read front to back decodes the file once; whatever order frames are
// asked in, each must be the frame the loader builds for it alone (frames
// here only paint part of the canvas, so a slip shows in the pixels).
TEST(ImageGIFFrames, InOrderAndOutOfOrderMatchEachFrameDecodedAlone) {
    KEST_REQUIRE_PROGRAM("convert");
    ImageLayer::start();
    KestTest::TempFolder folder;
    const fs::path gif = folder / "anim.gif";
    make("convert -size 48x36 xc:white -delay 10 \\( -size 20x12 xc:red -repage +3+4 \\) "
         "\\( -size 10x30 xc:blue -repage +30+2 \\) -dispose none \\( -size 8x8 xc:lime -repage +20+20 \\) "
         "-loop 0 " +
         quoted(gif));
    const ImageSource alone = ImageSource::open(gif);
    ASSERT_EQ(alone.frameCount(), 4);
    CancelToken cancel;
    // A failed ASSERT leaves only this lambda, so the remaining indices are still checked.
    auto same = [&](const ImageWriter::FrameReader& reader, int i) {
        const vips::VImage a = reader.frame(i, cancel).image, b = alone.frame(i);
        ASSERT_EQ(a.height(), b.height()) << i;
        EXPECT_EQ((a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max(), 0.0) << i;
    };
    const auto reader = ImageWriter::FrameReader::open(gif);
    // Covers a repeated first frame, a straight run to the end, a step back from 3 to 1, a jump
    // over 2, and a return to the start.
    for (int i : {0, 0, 1, 2, 3, 1, 3, 2, 0}) same(reader, i);
    // Guards the test itself: if the first and last frames looked alike, a reader that returned
    // the wrong one could still pass.
    EXPECT_GT((alone.frame(3).cast(VIPS_FORMAT_INT) - alone.frame(0).cast(VIPS_FORMAT_INT)).abs().max(), 100.0);
}

// An animation whose frames the options leave in place is saved as one strip
// in one pass; the file must be the one the frame-by-frame road writes, with
// every frame and its own delay. Options that turn or size a frame, and a
// cancel as a frame begins, are handled as before.
TEST(ImageAnimatedWebP, OneStripWritesWhatFrameByFrameWrites) {
    KEST_REQUIRE_PROGRAM("convert");
    ImageLayer::start();
    KestTest::TempFolder folder;
    const fs::path gif = folder / "anim.gif";
    // Frames painting part of a transparent canvas, with delays of their own.
    make("convert -size 48x36 xc:none -delay 10 \\( -size 20x12 xc:red -repage +3+4 \\) -delay 30 "
         "\\( -size 10x30 xc:blue -repage +30+2 \\) -dispose none -delay 7 \\( -size 8x8 xc:lime -repage +20+20 \\) "
         "-loop 0 " +
         quoted(gif));
    struct Case {
        const char* name;
        std::function<void(ImageOptions&)> change;
        bool oneStrip;
    };
    const Case cases[] = {
        {"as they are", [](ImageOptions&) {}, true},
        {"grey", [](ImageOptions& o) { o.grayscale = true; }, true},
        {"turned", [](ImageOptions& o) { o.rotate = 90; }, false},
        {"sized",
         [](ImageOptions& o) {
             o.resize = ResizeMode::longEdge;
             o.longEdge = 24;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageOptions options;
        c.change(options);
        const ImageSource source = ImageSource::open(gif);
        // Writes the animation and tells whether the strip was really used. The default of -1
        // matches no frame index, so such a run is never cancelled.
        auto write = [&](bool strip, const fs::path& to, CancelToken& cancel, int cancelAt = -1) {
            const auto reader = ImageWriter::FrameReader::open(source);
            ImageWriter::FrameFeed feed;
            for (int i = 0; i < reader.count(); ++i) feed.delays.push_back(reader.delay(i));
            // The callbacks hold references to the reader, the options and the token, so the feed
            // must not be used after this lambda returns.
            feed.image = [&](int i) { return ImagePipeline::apply(reader.frame(i, cancel).image, options, false); };
            bool used = false;
            if (strip)
                feed.strip = [&]() -> std::optional<vips::VImage> {
                    // Either step may give nothing: the reader may have no strip, or the options
                    // may not fit one. An empty result sends the writer to feed.image for each
                    // frame.
                    auto all = reader.strip(cancel);
                    auto piped = all ? ImagePipeline::applyToStrip(*all, options, all->width(),
                                                                   all->get_int(VIPS_META_PAGE_HEIGHT))
                                     : std::nullopt;
                    used = piped.has_value();
                    return piped;
                };
            feed.begun = [&](int i) {
                if (i == cancelAt) cancel.cancel();
            };
            ImageWriter::writeAnimatedWebP(feed, 75, false, to, cancel);
            return used;
        };
        CancelToken cancel;
        const fs::path one = folder / "one.webp", each = folder / "each.webp";
        // The turned and sized cases offer a strip too but must decline it, and the file still has
        // to equal the frame-by-frame one.
        EXPECT_EQ(write(true, one, cancel), c.oneStrip);
        write(false, each, cancel);
        EXPECT_EQ(KestTest::readText(one), KestTest::readText(each));
        // n = -1 loads all the pages; by default only the first would be read.
        const vips::VImage saved = vips::VImage::new_from_file(one.c_str(), vips::VImage::option()->set("n", -1));
        // The canvas is the first frame.
        EXPECT_EQ(vips_image_get_n_pages(saved.get_image()), 4);
        // GIF delays count hundredths of a second and these are milliseconds. The first -delay 10
        // also covers the red frame, so 10, 10, 30, 7 becomes 100, 100, 300, 70.
        EXPECT_EQ(saved.get_array_int("delay"), (std::vector<int>{100, 100, 300, 70}));
        if (c.oneStrip) {
            CancelToken stop;
            const fs::path cut = folder / "cut.webp";
            // The cancel comes as the second frame begins, when writing is already under way, so
            // the check for a missing file also covers work half done.
            EXPECT_THROW(write(true, cut, stop, 1), CancelledError);
            EXPECT_FALSE(fs::exists(cut));
        }
    }
}
