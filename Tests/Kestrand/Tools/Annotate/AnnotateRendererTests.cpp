// test-label: annotatecore
// Annotations drawn into small pictures offscreen (pixel facts, not whole images), and the
// annotated copies written beside real files made by vips, ImageMagick and exiftool.
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace KestCore;
using Kestrand::AnnotateRenderer::draw;
using KestTest::quoted;
using KestTest::runShell;
namespace fs = std::filesystem;

// Takes the items by value and moves each into a shared, constant one, the form a document's list
// has. The order is kept, and with it which item is painted over which.
AnnotateDocument::Items items(std::vector<AnnotateItem> made) {
    AnnotateDocument::Items out;
    for (AnnotateItem& item : made) out.push_back(std::make_shared<const AnnotateItem>(std::move(item)));
    return out;
}

// `color` and `width` are steps on the style scales, not a colour value or a thickness: colour 4
// is a blue, and the thickness of width 2 also depends on the unit it is drawn at.
AnnotateItem item(AnnotateShape shape, std::vector<Point> points, int color, int width, std::string text = {}) {
    return makeAnnotateItem(shape, std::move(points), color, width, std::move(text));
}

// A middle grey leaves room on both sides, so a white halo and dark letters both stand out from
// it.
const QColor grey(128, 128, 128);

// A 200 × 200 picture of one colour with the items drawn at `unit`.
QImage drawn(const AnnotateDocument::Items& list, QColor ground = Qt::white, double unit = 2,
             std::optional<QRect> clip = std::nullopt) {
    QImage image(200, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(ground);
    QPainter painter(&image);
    if (clip) painter.setClipRect(*clip);
    draw(list, painter, unit);
    return image;
}

// Plain ints, so sums and differences of channels cannot wrap. Alpha is left out.
struct Rgb {
    int r, g, b;
};
Rgb at(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}
// Checks each channel by itself, so a failure names the one that is off. A slack of 0 asks for the
// exact value.
void expectNear(Rgb got, Rgb want, int slack, const char* what) {
    EXPECT_NEAR(got.r, want.r, slack) << what;
    EXPECT_NEAR(got.g, want.g, slack) << what;
    EXPECT_NEAR(got.b, want.b, slack) << what;
}

TEST(AnnotateRenderer, MarkerIsADiscOfItsColourWithAWhiteRingAndAContrastingNumber) {
    // Unit 4, width 2: radius 29.6, ring 3.55 wide at 27.8 from the centre.
    struct Case {
        int color;
        Rgb disc;
        bool darkNumber;
    } cases[] = {{0, {255, 69, 59}, true}, {4, {10, 133, 255}, true}, {6, {28, 28, 31}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        AnnotateItem marker = item(AnnotateShape::marker, {{100, 100}}, c.color, 2);
        marker.number = 1;
        const QImage image = drawn(items({marker}), grey, 4);
        // 15 from the centre: well inside the ring and left of the columns searched for the
        // number.
        expectNear(at(image, 85, 100), c.disc, 3, "inside the disc");
        // 28 from the centre. The ring reaches from about 26 to 29.6, so this pixel lies within
        // it.
        expectNear(at(image, 72, 100), {255, 255, 255}, 3, "on the ring");
        // Somewhere near the centre the number shows, black on light colours, white on dark.
        bool number = false;
        // The farthest pixel searched is about 12.8 from the centre, so the white ring cannot be
        // mistaken for a white number. The sums run to 765: below 60 is nearly black, above 700
        // nearly white.
        for (int y = 90; y <= 110; ++y)
            for (int x = 92; x <= 108; ++x) {
                const Rgb p = at(image, x, y);
                number = number || (c.darkNumber ? p.r + p.g + p.b < 60 : p.r + p.g + p.b > 700);
            }
        EXPECT_TRUE(number);
    }
}

TEST(AnnotateRenderer, HighlightMultipliesWhatIsUnderIt) {
    QImage image(200, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    {
        // The black half must be there before the highlight is drawn, since the multiply works on
        // what the picture already holds. The block ends the painter before the pixels are read.
        QPainter half(&image);
        half.fillRect(100, 0, 100, 200, Qt::black);
        // The corners come bottom right first, so their order must not matter. On white, green
        // becomes 255 × (1 − 0.42 × 0.16) ≈ 238 and blue 255 × (1 − 0.42 × 0.96) ≈ 152.
        draw(items({item(AnnotateShape::highlight, {{180, 180}, {20, 20}}, 2, 1)}), half, 2);
    }
    // White becomes 0.42 of the way to yellow (1, 0.84, 0.04); black stays black.
    expectNear(at(image, 50, 100), {255, 238, 152}, 3, "white under yellow");
    expectNear(at(image, 150, 100), {0, 0, 0}, 1, "black under yellow");
    expectNear(at(image, 10, 100), {255, 255, 255}, 0, "outside");
}

TEST(AnnotateRenderer, ArrowHeadIsFilledAndItsShadowFallsBelow) {
    // Width 2 at unit 2: sw 6.8, head 28.6 long; the shaft ends 22.8 before the tip.
    const QImage image = drawn(items({item(AnnotateShape::arrow, {{20, 100}, {180, 100}}, 4, 2)}));
    expectNear(at(image, 175, 100), {10, 133, 255}, 4, "just behind the tip");
    // The shaft stops at about x = 157 and is 3.4 thick on each side of its axis; this pixel is 8
    // below the axis at x = 158, so only the head can colour it.
    expectNear(at(image, 158, 108), {10, 133, 255}, 4, "the head's wing, beside the shaft");
    expectNear(at(image, 100, 100), {10, 133, 255}, 4, "the shaft");
    // Both pixels are 6 from the axis, clear of the shaft's 3.4, so without a shadow they would be
    // equal. The limit of 250 further down makes sure the lower one really differs from the white
    // ground.
    const Rgb below = at(image, 100, 106), above = at(image, 100, 94);
    EXPECT_LT(below.g, above.g) << "the shadow falls downwards";
    EXPECT_LT(below.g, 250);

    // Tail on tip: no length, so no head; only the shaft's round dot.
    const QImage still = drawn(items({item(AnnotateShape::arrow, {{100, 100}, {100, 100}}, 4, 2)}));
    // The dot ends 3.4 from the centre and these points are 8 or more away, where a head 28.6 long
    // would show. None lies straight below, where the shadow falls.
    for (const QPoint p : {QPoint(92, 100), QPoint(108, 100), QPoint(100, 92), QPoint(88, 96)})
        EXPECT_GT(at(still, p.x(), p.y()).g, 245) << "something beside a zero-length arrow at " << p.x() << "," << p.y();
}

TEST(AnnotateRenderer, DarkTextGetsAWhiteHaloLightTextNone) {
    struct Case {
        int color;
        bool halo;
    } cases[] = {{6, true}, {0, false}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        const QImage image = drawn(items({item(AnnotateShape::text, {{30, 60}}, c.color, 2, "HK 가")}), grey, 4);
        int brightest = 0, inked = 0;
        for (int y = 55; y < 140; ++y)
            for (int x = 25; x < 200; ++x) {
                const Rgb p = at(image, x, y);
                // Takes the weakest channel of each pixel, so only something close to white scores
                // high: a yellow of (255, 214, 10) counts as 10. Without a halo the best score is
                // that of the ground, 128, just under the limit of 130.
                brightest = std::max(brightest, std::min({p.r, p.g, p.b}));
                // Green tells all three text colours from the ground: red has 69, yellow 214 and
                // the dark one 28, each more than 40 away from 128.
                inked += std::abs(p.g - 128) > 40;
            }
        EXPECT_GT(inked, 200) << "the text was drawn";
        if (c.halo) EXPECT_GT(brightest, 220);
        else EXPECT_LE(brightest, 130);
    }
    // An empty text draws nothing.
    const QImage blank = drawn(items({item(AnnotateShape::text, {{30, 60}}, 6, 2)}));
    // Compares whole pictures: not a single pixel may differ from an empty list's.
    EXPECT_EQ(blank, drawn({}));
}

TEST(AnnotateRenderer, PenDotsBoxesAndClampedStylesDrawWhereTheyShould) {
    // A one-point pen is a round dot as wide as sw (6.8 here).
    const QImage dot = drawn(items({item(AnnotateShape::pen, {{100, 100}}, 3, 2)}));
    expectNear(at(dot, 100, 100), {51, 199, 89}, 4, "the dot's centre");
    // 5 from the centre, beyond the radius of 3.4, and exactly 255: the dot has neither a soft
    // fringe that far out nor a shadow there.
    EXPECT_EQ(at(dot, 105, 100).g, 255) << "past the dot's edge";
    // A box is only its frame; colour 12 is white and width −3 is the thinnest (sw 2).
    const QImage box = drawn(items({item(AnnotateShape::box, {{20, 20}, {180, 180}}, 12, -3)}), Qt::black);
    expectNear(at(box, 100, 20), {255, 255, 255}, 2, "the frame");
    // The frame is 2 thick around y = 20 and so ends at 21; a thicker one from an unclamped width
    // would be likely to reach this pixel.
    expectNear(at(box, 100, 24), {0, 0, 0}, 0, "beside the thin frame");
    expectNear(at(box, 100, 100), {0, 0, 0}, 0, "the inside");
    // Shapes with points that do not suit them draw nothing.
    for (const AnnotateItem& unsuited : {item(AnnotateShape::box, {{10, 10}}, 0, 2),
                                         item(AnnotateShape::arrow, {{1, 1}, {50, 50}, {90, 10}}, 0, 2),
                                         item(AnnotateShape::highlight, {}, 0, 2), item(AnnotateShape::pen, {}, 0, 2)})
        EXPECT_EQ(drawn(items({unsuited})), drawn({})) << annotateShapeName(unsuited.shape);
}

TEST(AnnotateRenderer, NothingIsDrawnOutsideTheClipAndThePainterIsLeftAsItWas) {
    AnnotateItem marker = item(AnnotateShape::marker, {{100, 100}}, 1, 2);
    marker.number = 7;
    // Several shapes cross x = 100, where the clip ends, so each of them has something to lose
    // there.
    const auto list = items({item(AnnotateShape::box, {{20, 20}, {180, 180}}, 0, 2),
                             item(AnnotateShape::arrow, {{10, 150}, {190, 150}}, 4, 2),
                             item(AnnotateShape::highlight, {{0, 0}, {200, 60}}, 2, 2), marker,
                             item(AnnotateShape::text, {{60, 160}}, 6, 2, "clip")});
    // The clip covers columns 0 to 99; 100 is the first that must stay white.
    const QImage clipped = drawn(list, Qt::white, 2, QRect(0, 0, 100, 200));
    for (int y = 0; y < 200; ++y)
        for (int x = 100; x < 200; ++x)
            ASSERT_EQ(clipped.pixel(x, y), qRgb(255, 255, 255)) << "drawn at " << x << "," << y;
    const QImage whole = drawn(list);
    // The half inside the clip must match the unclipped picture exactly: a clip may hide parts but
    // not change how the rest is drawn.
    EXPECT_EQ(clipped.copy(0, 0, 100, 200), whole.copy(0, 0, 100, 200));

    // Its pixels are never looked at, so it is not filled. It only carries a painter with an
    // unusual pen and mode.
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::green, 3));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    draw(list, painter, 2);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    // The highlight in the list needs a multiply, so draw() has to change the mode on the way and
    // put it back.
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_Source);
}

TEST(AnnotateRenderer, TextMeasuresGrowWithTheSizeAndHoldEveryScript) {
    const Kestrand::AnnotateTextMeasurer measure;
    EXPECT_GT(measure.width("가나다", 20), measure.width("abc", 20));
    // The tight slack means widths scale with the size and are not rounded to whole pixels.
    EXPECT_NEAR(measure.width("abc", 40), 2 * measure.width("abc", 20), 1e-6);
    EXPECT_GT(measure.width(" ", 20), 0);
    EXPECT_GT(measure.lineHeight(20), 20);
    // The bounds of a text item are the measured line.
    const AnnotateItem text = item(AnnotateShape::text, {{10, 10}}, 0, 1, "漢字 かな");
    const Rect bounds = text.bounds(2, measure);
    // 18 is the letter size that width 1 has at unit 2.
    EXPECT_NEAR(bounds.width(), measure.width("漢字 かな", 18), 1e-9);
}

// ---- the annotated copy ----

TEST(AnnotatePaintedOn, DrawsInPlaceOnlyOnAPictureNobodyElseHolds) {
    auto white = std::make_shared<VisualKit::PixelBuffer>();
    // Four bytes a pixel, all 255: opaque white.
    white->width = white->height = 4;
    white->data.assign(4 * 4 * 4, 255);
    // Red takes the green byte from 255 to 0, so data[1] tells whether a buffer was painted.
    const auto red = [](QPainter& painter) { painter.fillRect(0, 0, 4, 4, Qt::red); };

    ToolImage shared = white;
    const ToolImage kept = shared;
    // `white`, `shared` and `kept` all hold this buffer, so painting has to go to a copy.
    const ToolImage copy = Kestrand::ToolImages::paintedOn(shared, red);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), kept.get());
    EXPECT_EQ(kept->data[1], 255) << "a picture another holds was drawn on";
    EXPECT_EQ(copy->data[1], 0);

    // A new buffer with one owner. Its content is still white, because the call above painted on a
    // copy.
    ToolImage sole = std::make_shared<VisualKit::PixelBuffer>(*white);
    const VisualKit::PixelBuffer* where = sole.get();
    // The move matters: passing `sole` by copy would make a second owner and force the very copy
    // that must not happen. `where` is kept for comparing addresses and owns nothing.
    const ToolImage same = Kestrand::ToolImages::paintedOn(std::move(sole), red);
    EXPECT_EQ(same.get(), where) << "copied although nobody else held it";
    EXPECT_EQ(same->data[1], 0);
    EXPECT_FALSE(Kestrand::ToolImages::paintedOn(nullptr, red));
}

class AnnotateExport : public ::testing::Test {
protected:
    // The Korean error text is compared word for word further down, and the image layer has to be
    // started before the tests make pictures with vips.
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    // The test framework builds a new fixture for each test, so each gets its own folder and the
    // "(2)" names do not depend on earlier tests.
    KestTest::TempFolder folder;
};

TEST_F(AnnotateExport, JpegComesOutUprightOpaqueAtItsQualityWithItsMetadata) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("identify");
    // Stored 120 × 80 and turned by its orientation 8 to stand 80 × 120.
    const fs::path photo = folder / "x.jpg";
    // Adding 128 leaves vips with floating-point pixels, so they are cast back to 8 bits; the sRGB
    // tag makes the three bands count as colour when saved.
    vips::VImage grey = (vips::VImage::black(120, 80, vips::VImage::option()->set("bands", 3)) + 128)
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    grey.set(VIPS_META_ORIENTATION, 8);
    grey.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 95));
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N " +
                       quoted(photo))
                  .status,
              0);
    // Taken after exiftool has written the position into the file, so it describes the source
    // exactly as the export finds it.
    const auto hash = Digest::sha256HexOfFile(photo);
    ASSERT_TRUE(hash);
    // An arrow across the top of the upright picture.
    const fs::path out = Kestrand::AnnotateRenderer::export_(
        photo, items({item(AnnotateShape::arrow, {{5, 20}, {75, 20}}, 0, 2)}));
    EXPECT_EQ(out, folder / "x (2).jpg");
    EXPECT_EQ(Digest::sha256HexOfFile(photo), hash) << "the source changed";
    // Width and height have changed places because the pixels are turned for good, and the plain
    // srgb means no alpha. The quality is the export's 93, not the source's 95.
    EXPECT_EQ(runShell("identify -format '%w %h %Q %[channels]' " + quoted(out)).out, "80 120 93 srgb");
    // Since the pixels already stand upright, the tag must say 1; carrying over the 8 would make
    // viewers turn the picture again.
    EXPECT_EQ(runShell("exiftool -s3 -n -Orientation " + quoted(out)).out, "1\n");
    EXPECT_NE(runShell("exiftool -s3 -GPSLatitude " + quoted(out)).out, "");
    const ToolImage copy = ToolImageIO::load(out);
    ASSERT_TRUE(copy);
    const auto pixel = [&](int x, int y) {
        // Rows follow each other without padding, four bytes a pixel: (30, 20) in a picture 80
        // wide starts at (20 × 80 + 30) × 4 = 6520.
        const std::size_t i = (std::size_t(y) * copy->width + x) * 4;
        return Rgb{copy->data[i], copy->data[i + 1], copy->data[i + 2]};
    };
    // The slack is wide because JPEG blurs colour around a thin line. The grey further down, away
    // from any edge, gets 6.
    expectNear(pixel(30, 20), {255, 69, 59}, 25, "the arrow, in upright coordinates");
    expectNear(pixel(30, 100), {128, 128, 128}, 6, "the picture away from it");
    EXPECT_EQ(copy->data[3], 255);
}

TEST_F(AnnotateExport, MarksPlacedOnTheSmallerDisplayCopyLandInTheFullSizeCopy) {
    // Stored 3000 × 2000, grey with a white square near the stored top right,
    // turned by orientation 6 to stand 2000 × 3000: above the display size,
    // so the window shows a copy decoded shrunk while the save reads it whole.
    const fs::path photo = folder / "big.jpg";
    // The square is stored at x 2700 to 2900, y 100 to 300. Turning a picture 2000 high clockwise
    // sends y to 2000 − y as the new x, and x becomes the new y.
    vips::VImage picture = (vips::VImage::black(3000, 2000, vips::VImage::option()->set("bands", 3)) + 128)
                               .insert(vips::VImage::black(200, 200, vips::VImage::option()->set("bands", 3)) + 255,
                                       2700, 100)
                               .cast(VIPS_FORMAT_UCHAR)
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    picture.set(VIPS_META_ORIENTATION, 6);
    picture.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 95));

    const AnnotateEditor::Loaded loaded = AnnotateEditor::standardLoad(photo);
    ASSERT_TRUE(loaded.image);
    // 2000 × 0.8. The longer side, 3000, comes down to the display limit, while `size` goes on
    // reporting the whole picture.
    EXPECT_EQ(loaded.image->width, 1600);
    EXPECT_EQ(loaded.image->height, AnnotateEditor::displayPixels);
    EXPECT_EQ(loaded.size.width, 2000);
    EXPECT_EQ(loaded.size.height, 3000);
    const auto shade = [](const ToolImage& image, int x, int y) {
        const std::size_t i = (std::size_t(y) * image->width + x) * 4;
        return Rgb{image->data[i], image->data[i + 1], image->data[i + 2]};
    };
    // The square stands upright at 1700…1900 × 2700…2900; the display copy is at 0.8.
    expectNear(shade(loaded.image, 1440, 2240), {255, 255, 255}, 6, "the square on the display copy");
    expectNear(shade(loaded.image, 400, 400), {128, 128, 128}, 6, "the ground on the display copy");

    // A dot put where the square shows, in the file's own pixels as the editor keeps them.
    const double toSource = loaded.size.width / loaded.image->width;
    // The factor is 2000 / 1600 = 1.25, so (1440, 2240) becomes (1800, 2800), the centre of the
    // square in the full picture. Without it the dot would land on the grey ground.
    const Point at{1440 * toSource, 2240 * toSource};
    const fs::path out =
        Kestrand::AnnotateRenderer::export_(photo, items({item(AnnotateShape::pen, {at}, 3, 2)}));
    const ToolImage copy = ToolImageIO::load(out);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->width, 2000);
    EXPECT_EQ(copy->height, 3000);
    expectNear(shade(copy, int(at.x), int(at.y)), {51, 199, 89}, 12, "the dot, at the square in the whole picture");
    // 80 left of and 80 below the dot's centre, still 20 inside the square's edges: the white
    // shows that the dot sits on the square and does not cover it.
    expectNear(shade(copy, 1720, 2880), {255, 255, 255}, 8, "the square beside it");
    expectNear(shade(copy, 500, 500), {128, 128, 128}, 6, "the ground");
}

TEST_F(AnnotateExport, PngKeepsItsAlphaAndNeverReplacesAFile) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path clear = folder / "x.png";
    ASSERT_EQ(runShell("convert -size 60x40 'xc:rgba(0,0,255,0.5)' " + quoted(clear)).status, 0);
    // The top edge of the frame runs along y = 10, which is where the opaque pixel is looked up
    // below.
    const auto list = items({item(AnnotateShape::box, {{10, 10}, {50, 30}}, 3, 1)});
    const fs::path first = Kestrand::AnnotateRenderer::export_(clear, list);
    EXPECT_EQ(first, folder / "x (2).png");
    const ToolImage copy = ToolImageIO::load(first);
    ASSERT_TRUE(copy);
    // The first pixel's alpha. Half of 255 is about 128, and the box does not reach the corner.
    EXPECT_NEAR(copy->data[3], 128, 2) << "the corner keeps its alpha";
    EXPECT_EQ(copy->data[(std::size_t(10) * 60 + 30) * 4 + 3], 255) << "the box's frame is opaque";
    // Read before the second export, so that an overwrite would show. With "(2)" taken, the next
    // copy has to move on to "(3)".
    const std::string taken = KestTest::readText(first);
    EXPECT_EQ(Kestrand::AnnotateRenderer::export_(clear, list), folder / "x (3).png");
    EXPECT_EQ(KestTest::readText(first), taken);
}

TEST_F(AnnotateExport, UnreadableSourcesFailWithTheirTextAndWriteNothing) {
    const fs::path truncated = folder / "cut.jpg", text = folder / "text.jpg", huge = folder / "huge.png";
    // Noise compresses badly, so the first half of the file holds the header and plenty of picture
    // data: it starts like a good JPEG and breaks off in the middle.
    vips::VImage::gaussnoise(400, 300).cast(VIPS_FORMAT_UCHAR).jpegsave((folder / "whole.jpg").c_str());
    const std::string whole = KestTest::readText(folder / "whole.jpg");
    std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
    // Removed so that the folder holds nothing but the inputs when its names are listed.
    fs::remove(folder / "whole.jpg");
    std::ofstream(text) << "not a picture\n";
    // A real small PNG whose header claims 100,000 × 100,000 pixels.
    vips::VImage::gaussnoise(8, 8).cast(VIPS_FORMAT_UCHAR).pngsave(huge.c_str());
    {
        std::string bytes = KestTest::readText(huge);
        // 100,000 as four bytes, highest first: 0x000186A0. A PNG keeps its width at byte 16 and
        // its height at byte 20. At four bytes a pixel, a picture of that size would take 40 GB.
        const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
        for (int i = 0; i < 4; ++i) bytes[16 + i] = bytes[20 + i] = static_cast<char>(side[i]);
        std::ofstream(huge, std::ios::binary | std::ios::trunc) << bytes;
    }
    const auto list = items({item(AnnotateShape::marker, {{4, 4}}, 0, 0)});
    // Listed once the inputs exist and before the first export, so a partial copy or a leftover
    // temporary file would show as an extra name.
    const auto names = KestTest::fileNames(folder.path());
    for (const fs::path& file : {truncated, text, huge, folder / "gone.png"}) {
        SCOPED_TRACE(file.filename().string());
        // Broken, foreign, oversized and absent files all end in the same sentence, in the
        // language chosen in SetUp.
        EXPECT_EQ(KestTest::errorMessage([&] { Kestrand::AnnotateRenderer::export_(file, list); }), "이미지를 읽을 수 없어요.");
        EXPECT_EQ(KestTest::fileNames(folder.path()), names) << "something was written";
    }
}

} // namespace
