// test-label: cropcore
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Crop/CropMath.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "Support/PdfFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <tuple>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// The bands are drawn separately, so no two of them carry the same values, and the cast to UCHAR
// clips the tails of the distribution at 0 and 255. Neighbouring pixels are unrelated, which is
// what makes a crop taken one pixel off show up in the comparisons below. With four bands the last
// one serves as alpha.
vips::VImage noise(int width, int height, int bands) {
    vips::VImage x = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 40));
    for (int b = 1; b < bands; ++b)
        x = x.bandjoin(vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128)->set("sigma", 40)));
    return x.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Squares of `cell` pixels, black and white.
vips::VImage checkerboard(int width, int height, int cell) {
    // xyz() gives a two-band image holding each pixel's own x and y, so dividing by the cell size
    // and flooring leaves the column and row of the cell. With cells of 50, pixel (120, 60)
    // becomes (2, 1).
    const vips::VImage xy = (vips::VImage::xyz(width, height) / cell).floor().cast(VIPS_FORMAT_INT);
    // A comparison in libvips yields 255 for true and 0 for false, so the mask is already black
    // and white. Cells whose column plus row is odd are white and the top left cell is black; the
    // perspective test relies on this same parity.
    const vips::VImage odd = ((xy[0] + xy[1]) & 1) == 1;
    return odd.bandjoin(odd).bandjoin(odd).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Opened as binary so that the bytes come back unchanged: the tests compare whole files with it to
// show that a source was not touched. A file that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only a ToolError is turned into its text. Another kind of exception passes through and fails the
// test, and an action that returns normally gives "(no error)", so a case expecting a failure
// cannot pass by accident.
std::string message(const std::function<void()>& action) {
    try {
        action();
    } catch (const ToolError& error) {
        return error.what();
    }
    return "(no error)";
}

// The buffer is row after row with four bytes per pixel and no padding between rows: in a picture
// 300 wide, pixel (2, 1) starts at byte (300 + 2) × 4 = 1208. Nothing checks the range, so x and y
// must lie inside the picture.
std::array<int, 4> pixel(const ToolImage& image, int x, int y) {
    const std::size_t at = (std::size_t(y) * image->width + x) * 4;
    return {image->data[at], image->data[at + 1], image->data[at + 2], image->data[at + 3]};
}

// Base of the raster and PDF tests. googletest builds a new fixture for each test, so the folder
// starts fresh and the numbered result names can be predicted. The language is fixed because the
// failure cases compare Korean texts, and the image layer is started before a test builds its
// first picture.
class CropRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    TempFolder folder;
};

} // namespace

// Follows one JPEG through a save with everything that can go wrong attached to it: an orientation
// tag, a GPS position and an embedded thumbnail. The checks run from the name and the untouched
// source, over the pixels, to the metadata of the result.
TEST_F(CropRendererTest, CutsUprightCarriesTheContentAndDropsTheThumbnail) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("identify");
    const fs::path photo = folder / "photo.jpg";
    // Orientation 6 means the stored pixels need a quarter turn for display, so the 300 × 200
    // pixels appear as 200 × 300. The high quality keeps the noise close to what was drawn. The
    // tag is set on a private copy because libvips headers may be shared between images.
    vips::VImage stored = noise(300, 200, 3).copy();
    stored.set(VIPS_META_ORIENTATION, 6);
    stored.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 98));
    const fs::path thumbnail = folder / "thumbnail.jpg";
    noise(16, 16, 3).jpegsave(thumbnail.c_str());
    // The "<=" makes exiftool read the tag's value from the file that follows. It stands in single
    // quotes because the shell would otherwise take the "<" as a redirection.
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N '-ThumbnailImage<=" +
                       thumbnail.string() + "' " + quoted(photo))
                  .status,
              0);
    // Checked here because the later expectation of an empty IFD1 would hold just as well for a
    // photo that had no thumbnail to begin with.
    ASSERT_NE(runShell("exiftool -s3 -IFD1:all " + quoted(photo)).out, "") << "the fixture has no thumbnail";
    const std::string before = bytesOf(photo);
    const ToolImage upright = ToolImageIO::load(photo);
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->width, 200);

    // Fractional edges grow outwards to whole pixels. Horizontally 10.4 to 110.6 becomes 10 to
    // 111, which is 101 wide; vertically 10.6 to 60.7 becomes 10 to 61, which is 51 high. The
    // coordinates are those of the upright picture, not of the stored pixels.
    const fs::path out = CropRenderer::save(photo, Rect{10.4, 10.6, 100.2, 50.1}, std::nullopt);
    EXPECT_EQ(out, folder / "photo (2).jpg");
    EXPECT_EQ(bytesOf(photo), before) << "the source changed";

    const ToolImage cut = ToolImageIO::load(out);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 101);
    EXPECT_EQ(cut->height, 51);
    // Sums the red differences against the upright picture shifted by (10, 10). The second JPEG
    // encoding changes values a little, hence a mean below 12 and not 0; unrelated noise of sigma
    // 40 would differ by about 45 on average, so a wrong offset stands out clearly.
    double difference = 0;
    for (int y = 0; y < 51; ++y)
        for (int x = 0; x < 101; ++x) difference += std::abs(pixel(cut, x, y)[0] - pixel(upright, x + 10, y + 10)[0]);
    EXPECT_LT(difference / (101 * 51), 12) << "not taken from (10, 10) of the upright picture";

    // vipsheader fails when the field is absent, and the echo then supplies 1. Both a removed tag
    // and an explicit 1 therefore pass, since either way a viewer does not turn the upright pixels
    // again.
    EXPECT_EQ(runShell("vipsheader -f orientation " + quoted(out) + " 2>/dev/null || echo 1").out, "1\n");
    EXPECT_EQ(runShell("identify -format %Q " + quoted(out)).out, "92");
    EXPECT_NE(runShell("exiftool -s3 -GPSLatitude " + quoted(out)).out, "");
    EXPECT_EQ(runShell("exiftool -s3 -IFD1:all " + quoted(out)).out, "") << "the uncropped picture's thumbnail";
    // The stated dimensions must be those of the crop, not the ones carried over from the source.
    // With -s3 exiftool prints bare values, one per line.
    EXPECT_EQ(runShell("exiftool -s3 -ExifImageWidth -ExifImageHeight " + quoted(out)).out, "101\n51\n");
}

// The format comes from the content and the extension follows it. A PNG with alpha stays a PNG
// with four bands, while a PNG stored under a .jpg name gets a .png result beside the untouched
// original.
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
    // A PNG begins with one non-text byte followed by the letters "PNG", so the comparison starts
    // at index 1.
    EXPECT_EQ(bytesOf(renamed).substr(1, 3), "PNG");
    EXPECT_EQ(bytesOf(misnamed), misnamedBytes);
    // No such file was written, so there is no content to go by and the extension is returned in
    // its own capitals.
    EXPECT_EQ(ToolImageIO::outputExtension(folder / "photo.JPEG"), "JPEG") << "unreadable: the name decides, as spelt";
}

// Runs bad areas on a good picture and a plain area on bad pictures through the same save call.
// The two groups have different texts, so a case also fails when it is refused for the other
// group's reason.
TEST_F(CropRendererTest, BadAreasAndBadFilesFailWithTheirTextAndWriteNothing) {
    const fs::path good = folder / "good.png";
    noise(64, 48, 3).write_to_file(good.c_str());
    const fs::path truncated = folder / "cut.jpg", text = folder / "text.jpg", huge = folder / "huge.png";
    noise(400, 300, 3).jpegsave((folder / "whole.jpg").c_str());
    const std::string whole = bytesOf(folder / "whole.jpg");
    // Half of a valid JPEG still has a proper header, so the damage shows when the pixels are
    // decoded and not when the file is opened.
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    fs::remove(folder / "whole.jpg");
    std::ofstream(text) << "not a picture\n";
    // A real small PNG whose header claims 100,000 × 100,000 pixels.
    noise(8, 8, 3).pngsave(huge.c_str());
    {
        std::string bytes = bytesOf(huge);
        // 100,000 as a big-endian 32-bit number, the byte order PNG uses: 0x000186A0 = 1 × 65536 +
        // 134 × 256 + 160.
        const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
        // The 8-byte signature, 4-byte chunk length and 4-byte chunk name put the width at offset
        // 16 and the height at 20.
        for (int i = 0; i < 4; ++i) bytes[16 + i] = bytes[20 + i] = static_cast<char>(side[i]);
        std::ofstream(huge, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Rect and quad are the two ways to name an area, and the case called "none" gives neither.
    // "Touching the edge" starts at x = 64 on a picture 64 wide, so nothing of it lies on the
    // picture. The large quad asks for 1e6 × 1e6 = 1e12 pixels although its source is tiny.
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
    // Taken once the fixtures are in place and before the first case. Comparing with the same list
    // after each case also catches a temporary file left behind by a failed save.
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
    // A point (x, y) of the board lands at (0.9x + 0.25y + 120, −0.18x + 0.95y + 200). The corners
    // come to (120, 200), (840, 56), (990, 626) and (270, 770), all within the 1200 × 900 output
    // area, so no corner of the board is cut off.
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
    // Must use the same numbers as the affine call above: the quad is only right as long as both
    // describe one map. The corners are then listed clockwise from the board's top left, which
    // makes that corner the top left of the result.
    const auto at = [&](double x, double y) { return Point{a * x + b * y + ox, c * x + d * y + oy}; };
    std::vector<Point> quad{at(0, 0), at(width, 0), at(width, height), at(0, height)};
    // Scale the quad so that its mean edges are exactly 800 × 600.
    const Size raw = CropMath::perspectiveSize(quad);
    ASSERT_GT(raw.width, 0);
    const std::string before = bytesOf(photo);

    const fs::path out = CropRenderer::save(photo, std::nullopt, quad);
    EXPECT_EQ(bytesOf(photo), before);
    // Leaves both pictures among the test artefacts for viewing. Overwriting is allowed so that a
    // second run does not fail on the copies of the first.
    fs::copy_file(out, KestTest::artefact("cropcore", "straightened.png"), fs::copy_options::overwrite_existing);
    fs::copy_file(photo, KestTest::artefact("cropcore", "photographed.png"), fs::copy_options::overwrite_existing);
    const ToolImage straight = ToolImageIO::load(out);
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->width, raw.width);
    EXPECT_EQ(straight->height, raw.height);

    // Every cell's middle has the board's colour there, so the grid lines run
    // straight through the result: a bent line would flip cells near it.
    int wrong = 0, looked = 0;
    // The quad's edges are about 734 and 589 pixels long, so the result is smaller than the 800 ×
    // 600 board. Board positions are scaled by these factors before the lookup.
    const double sx = straight->width / double(width), sy = straight->height / double(height);
    for (int row = 0; row < height / cell; ++row)
        for (int col = 0; col < width / cell; ++col)
            for (const auto [fx, fy] : {std::pair{0.5, 0.5}, {0.15, 0.15}, {0.85, 0.85}}) {
                // Three points on the cell's diagonal. The outer two lie 7.5 board pixels from the
                // grid lines, about 7 in the result: near enough to notice a bent line, far enough
                // to miss the blur along it. With 16 × 12 cells that makes 576 lookups.
                const int x = static_cast<int>((col + fx) * cell * sx), y = static_cast<int>((row + fy) * cell * sy);
                const bool white = pixel(straight, x, y)[0] > 127;
                // White is expected where column plus row is odd, the parity that checkerboard()
                // draws.
                wrong += white != (((col + row) & 1) == 1);
                ++looked;
            }
    EXPECT_EQ(wrong, 0) << "of " << looked;
}

TEST_F(CropRendererTest, PerspectiveHasExactlyTheMeanEdgeSize) {
    auto image = std::make_shared<VisualKit::PixelBuffer>();
    image->width = 1000;
    image->height = 800;
    // One value in all four channels, so interpolation has nothing to change and the middle pixel
    // can be compared exactly, alpha included.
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

TEST_F(CropRendererTest, AQuadOnThePicturesOwnCornersGivesItBackPixelForPixel) {
    // Larger than a tile each way, so that a map made tile by tile must agree
    // across its seams; a half-pixel slip would blur every pixel of the noise.
    const auto image = std::make_shared<VisualKit::PixelBuffer>(VisualKit::pixels(noise(300, 200, 3)));
    const ToolImage out = CropRenderer::perspective(image, {{0, 0}, {300, 0}, {300, 200}, {0, 200}});
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 300);
    ASSERT_EQ(out->height, 200);
    int differing = 0;
    // Compares byte by byte, alpha included. The two size assertions above must come first: they
    // make sure that an index valid in the result is valid in the source too.
    for (std::size_t at = 0; at < out->data.size(); ++at) differing += out->data[at] != image->data[at];
    EXPECT_EQ(differing, 0) << "of " << out->data.size() << " samples";
}

namespace {

// Each page's media box, crop box ("-" when it has none) and rotation, as qpdf
// reads them; boxes as their corners (left bottom right top).
const char* const pageBoxesScript = R"(import json, subprocess, sys
j = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", sys.argv[1]],
                              capture_output=True, text=True).stdout)
objects = j["qpdf"][1]
for p in j["pages"]:
    v = objects["obj:" + p["object"]]["value"]
    box = lambda k: "-" if v.get(k) is None else " ".join("%g" % round(x, 3) for x in v[k])
    print("%s|%s|%s" % (box("/MediaBox"), box("/CropBox"), v.get("/Rotate", 0)))
)";

class CropPdfTest : public CropRendererTest {
protected:
    // Builds one three-page source that holds the awkward cases together: a plain page, a turned
    // page and a page with an oversized crop box. A skip here also skips the test body, so the
    // tests can rely on script and source being there.
    void SetUp() override {
        CropRendererTest::SetUp();
        if (!KestTest::Pdf::ready() || !KestTest::findProgram("fix-qdf") || !fs::exists("/usr/bin/python3"))
            GTEST_SKIP() << "needs rsvg-convert, qpdf, fix-qdf and /usr/bin/python3";
        script = folder.write("boxes.py", pageBoxesScript);
        // Three letter pages; the second turned a quarter, the third with a
        // crop box reaching past its media box.
        const fs::path page = KestTest::Pdf::page(folder, "page.pdf");
        // The pages have to be separate before one is turned. "+90:2" adds a quarter turn to the
        // second page, counted from 1, which is index 1 in the calls to CropRenderer.
        const fs::path three = KestTest::Pdf::repeated(folder, "three.pdf", page, 3);
        const fs::path turned = KestTest::Pdf::changed(folder, "turned.pdf", three, "--rotate=+90:2");
        // QDF is qpdf's plain text form of a PDF. Without object streams the page dictionaries
        // stand readable in the file, so the crop box can be put in by a text search.
        const fs::path qdf = KestTest::Pdf::changed(folder, "qdf.pdf", turned, "--qdf --object-streams=disable");
        std::string text = bytesOf(qdf);
        std::size_t at = 0;
        // Steps to the third "/MediaBox [", the one of the third page. Starting one character past
        // the last hit keeps find from returning the same place again; with fewer than three hits
        // the last search gives npos, which the assertion stops.
        for (int i = 0; i < 3; ++i) at = text.find("/MediaBox [", at + 1);
        ASSERT_NE(at, std::string::npos);
        text.insert(at, "/CropBox [ -100 -100 800 1000 ]\n  ");
        std::ofstream(folder / "edited.pdf", std::ios::binary) << text;
        source = folder / "source.pdf";
        // The inserted text moves the bytes after it, so the offsets in the cross-reference table
        // no longer fit. fix-qdf computes them anew.
        KestTest::Pdf::run("fix-qdf " + quoted(folder / "edited.pdf") + " > " + quoted(source));
        // Removes the intermediate steps, so that the folder holds just the script and the source
        // before a test begins.
        for (const char* name : {"page.pdf", "three.pdf", "turned.pdf", "qdf.pdf", "edited.pdf"})
            fs::remove(folder / name);
    }
    // Gives one string per page in the form "media|crop|rotation", for example "0 0 612 792|-|90".
    // qpdf reads the boxes, so the results are judged by a program other than the one that wrote
    // them.
    std::vector<std::string> boxes(const fs::path& pdf) const {
        return KestTest::lines(runShell("/usr/bin/python3 " + quoted(script) + " " + quoted(pdf)).out);
    }
    fs::path script, source;
};

} // namespace

// Compares the boxes before and after a crop, for all pages, for one page and for a page that does
// not exist. Media boxes and rotations must come through unchanged in each case.
TEST_F(CropPdfTest, NewCropBoxesOnTheChosenPagesOnly) {
    const std::string before = bytesOf(source);
    ASSERT_EQ(boxes(source), (std::vector<std::string>{"0 0 612 792|-|0", "0 0 612 792|-|90",
                                                       "0 0 612 792|-100 -100 800 1000|0"}));
    {
        // The preview and the document must agree on each page's box, because the area is chosen
        // on the one and applied with the other. On the third page the box from −100 to 800 is cut
        // back to the media box, which gives 612 and not 900. The block releases both before the
        // crops start.
        const auto preview = PdfModule::openPreview(source);
        const PdfDocument document = PdfDocument::open(source);
        for (int index = 0; index < 3; ++index) {
            const auto box = preview->pageBox(index);
            ASSERT_TRUE(box);
            const PdfBox shown = document.cropBox(index);
            EXPECT_EQ(std::tie(box->x, box->y, box->width, box->height),
                      std::tie(shown.x, shown.y, shown.width, shown.height));
            EXPECT_EQ(box->width, 612) << "the crop box within the media box";
        }
        EXPECT_EQ(preview->rotation(1), 90);
    }

    // The upper right quarter of each page as displayed.
    const Rect quarter{0.5, 0, 0.5, 0.5};
    // PDF boxes count from the lower left, so the upper right quarter of an upright 612 × 792 page
    // is 306 396 612 792. The second page is shown turned clockwise, which puts its own upper left
    // at the upper right: 0 396 306 792. Page numbers count from 0; page 8 does not exist, and the
    // copy is written with its boxes as they were.
    struct Case {
        std::optional<int> page;
        std::vector<std::string> boxes;
    } cases[] = {
        {std::nullopt, {"0 0 612 792|306 396 612 792|0", "0 0 612 792|0 396 306 792|90", "0 0 612 792|306 396 612 792|0"}},
        {1, {"0 0 612 792|-|0", "0 0 612 792|0 396 306 792|90", "0 0 612 792|-100 -100 800 1000|0"}},
        {8, {"0 0 612 792|-|0", "0 0 612 792|-|90", "0 0 612 792|-100 -100 800 1000|0"}},
    };
    // The cases share one folder and their results stay there, so the names count up from "source
    // (2).pdf". The order of the cases is therefore tied to this counter.
    int counter = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page ? *c.page : -1);
        const fs::path out = CropRenderer::savePDF(source, quarter, c.page);
        EXPECT_EQ(out, folder / ("source (" + std::to_string(counter++) + ").pdf"));
        EXPECT_EQ(boxes(out), c.boxes);
    }
    EXPECT_EQ(bytesOf(source), before);
}

// Checks by rendering what the box test checks by numbers: the cropped page must look like the
// upper right quarter of the whole page.
TEST_F(CropPdfTest, TheTurnedPageKeepsTheAreaThatWasShown) {
    KEST_REQUIRE_PROGRAM("pdftoppm");
    const fs::path out = CropRenderer::savePDF(source, Rect{0.5, 0, 0.5, 0.5}, 1);
    // At 72 dpi one point becomes one pixel, so the turned page is 792 × 612. pdftoppm counts
    // pages from 1, hence page 2 for index 1. Sequential access can be read once from top to
    // bottom; the copy in memory allows the crop and the statistics that follow.
    const auto render = [&](const fs::path& pdf, const std::string& name) {
        KestTest::Pdf::run("pdftoppm -cropbox -f 2 -l 2 -r 72 -singlefile -png " + quoted(pdf) + " " + quoted(folder / name));
        return vips::VImage::new_from_file((folder / (name + ".png")).c_str(),
                                           vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
            .copy_memory();
    };
    const vips::VImage whole = render(source, "whole"), cropped = render(out, "cropped");
    ASSERT_EQ(whole.width(), 792);
    ASSERT_EQ(whole.height(), 612);
    ASSERT_EQ(cropped.width(), 396);
    ASSERT_EQ(cropped.height(), 306);
    // The right half starts at 792 / 2 = 396 and the upper half at 0, the same quarter that was
    // given to savePDF as fractions.
    const vips::VImage region = whole.crop(396, 0, 396, 306);
    const double difference = (region.cast(VIPS_FORMAT_INT) - cropped.cast(VIPS_FORMAT_INT)).abs().avg();
    EXPECT_LT(difference, 1.0);
    // The red box is in that quarter, so a blank render cannot pass.
    EXPECT_LT(cropped.extract_band(1).min(), 50);
}

// The PDF counterpart of the bad-input test above: files that do not open share one text, and
// areas that cannot be used have another.
TEST_F(CropPdfTest, UnopenableAndBadAreasWriteNothing) {
    const fs::path locked = KestTest::Pdf::locked(folder, "locked.pdf", source);
    const fs::path broken = folder.write("broken.pdf", "%PDF-1.7\nnot really\n");
    std::string half = bytesOf(source);
    // The first third keeps the PDF header but loses the end of the file, where the
    // cross-reference table is.
    const fs::path cut = folder.write("cut.pdf", half.substr(0, half.size() / 3));
    // Areas are fractions of the page, so one starting at 1.5 lies wholly beside it. NaN has a
    // case of its own because comparisons such as x < 0 are false for it, and a plain range check
    // can let it through.
    struct Case {
        const char* what;
        fs::path file;
        Rect area;
        const char* text;
    } cases[] = {
        {"locked", locked, {0, 0, 1, 1}, "PDF를 열 수 없어요."},
        {"broken", broken, {0, 0, 1, 1}, "PDF를 열 수 없어요."},
        {"missing", folder / "gone.pdf", {0, 0, 1, 1}, "PDF를 열 수 없어요."},
        {"outside the page", source, {1.5, 0, 0.5, 0.5}, "자를 영역이 올바르지 않아요."},
        {"not finite", source, {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, "자를 영역이 올바르지 않아요."},
    };
    const auto names = KestTest::fileNames(folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message([&] { CropRenderer::savePDF(c.file, c.area, std::nullopt); }), c.text);
        EXPECT_EQ(KestTest::fileNames(folder.path()), names);
    }
    // A file cut short may still open through its repair; then the copy is whole.
    const std::string text = message([&] { CropRenderer::savePDF(cut, {0, 0, 1, 1}, std::nullopt); });
    // Both outcomes are accepted, so this case stands outside the table. It also has to come last:
    // a successful repair writes a new file, and the folder would no longer match the list of
    // names.
    EXPECT_TRUE(text == "PDF를 열 수 없어요." || text == "(no error)") << text;
}

// Saves beside a source whose folder is a symbolic link, with the first numbered name already
// taken.
TEST_F(CropRendererTest, AFolderReachedThroughALinkGetsTheResultAndATakenNameIsKept) {
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    const fs::path source = folder / "link" / "photo.png";
    noise(40, 30, 3).write_to_file(source.c_str());
    // An empty file already holds the first free name: it must stay as it is.
    std::ofstream(folder / "real" / "photo (2).png") << "";
    const fs::path out = CropRenderer::save(source, Rect{0, 0, 10, 10}, std::nullopt);
    // The number goes up past "(2)", which exists although it is empty: a name counts as taken
    // whatever the file's size.
    EXPECT_EQ(out.filename(), "photo (3).png");
    EXPECT_TRUE(fs::is_regular_file(folder / "real" / "photo (3).png"));
    EXPECT_EQ(fs::file_size(folder / "real" / "photo (2).png"), 0u);
    // Listing the real folder shows that the result went through the link, and that no temporary
    // file stayed next to it.
    EXPECT_EQ(KestTest::fileNames(folder / "real"),
              (std::vector<std::string>{"photo (2).png", "photo (3).png", "photo.png"}));
}
