// test-label: hide
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

using Pixel = std::array<int, 4>;

// Opaque: red follows x, green follows y, blue a coarse pattern, so that
// neighbouring cells and blurred areas keep telling apart.
ToolImage gradient(int width, int height) {
    // Four bytes a pixel with no padding between rows; pixel() below relies on the same layout.
    auto out = std::make_shared<VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    out->data.resize(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = out->data.data() + (std::size_t(y) * width + x) * 4;
            // The divisor width - 1 lets the last column reach 255, and max keeps a picture one
            // pixel wide from dividing by zero.
            p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1));
            p[1] = std::uint8_t(y * 255 / std::max(height - 1, 1));
            // The lowest bit of the xor flips every 7 columns and every 5 rows, which gives a
            // checkerboard of 7 × 5 blocks holding 230 or 20.
            p[2] = std::uint8_t(((x / 7) ^ (y / 5)) & 1 ? 230 : 20);
            p[3] = 255;
        }
    return out;
}

// There is no bounds check: the caller must keep x and y inside the picture.
Pixel pixel(const ToolImage& image, int x, int y) {
    const std::uint8_t* p = image->data.data() + (std::size_t(y) * image->width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

HideRegion region(Rect rect, HideStyle style, double strength = 0.5) {
    return HideRegion{makeUUID(), rect, style, strength};
}

// Pixels whose bytes differ, counted outside and inside the given areas.
struct Changes {
    long outside = 0, inside = 0;
};
// Both pictures must have the same size, since the loops take their limits from before and read
// after at the same places. A pixel counts once, however many of its bytes differ, and is inside
// when at least one area holds it.
Changes changes(const ToolImage& before, const ToolImage& after, const std::vector<HideGeometry::Piece>& areas) {
    Changes out;
    for (int y = 0; y < before->height; ++y)
        for (int x = 0; x < before->width; ++x) {
            if (pixel(before, x, y) == pixel(after, x, y)) continue;
            // The right and lower edges are exclusive: an area with x 20 and width 41 holds
            // columns 20 to 60.
            const bool in = std::any_of(areas.begin(), areas.end(), [&](const HideGeometry::Piece& a) {
                return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
            });
            ++(in ? out.inside : out.outside);
        }
    return out;
}

class HideRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The failure test compares Korean messages word for word, so the language is fixed before
        // each test.
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    // The test framework builds a new fixture object for each test, so file names such as "a
    // (2).png" cannot clash between tests.
    TempFolder folder;
};

} // namespace

TEST_F(HideRendererTest, ChangesOnlyWhatLiesInsideItsRegions) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ToolImage image = gradient(240, 160);
    struct Case {
        const char* what;
        std::vector<HideRegion> regions;
        bool changes; // something inside changes
    } cases[] = {
        {"pixelate", {region(Rect(0.1, 0.1, 0.4, 0.3), HideStyle::pixelate)}, true},
        {"blur", {region(Rect(0.2, 0.4, 0.3, 0.5), HideStyle::blur, 1)}, true},
        {"black", {region(Rect(0.5, 0.5, 0.2, 0.2), HideStyle::black, 0)}, true},
        {"three styles overlapping",
         {region(Rect(0.1, 0.1, 0.5, 0.5), HideStyle::pixelate), region(Rect(0.3, 0.3, 0.5, 0.5), HideStyle::blur),
          region(Rect(0.4, 0.05, 0.2, 0.2), HideStyle::black)},
         true},
        {"past the edge", {region(Rect(0.8, 0.7, 0.6, 0.6), HideStyle::pixelate, 0)}, true},
        {"negative width", {region(Rect(0.6, 0.2, -0.3, 0.3), HideStyle::blur)}, true},
        {"wholly outside", {region(Rect(1.1, 0.2, 0.3, 0.3), HideStyle::black)}, false},
        {"zero size", {region(Rect(0.3, 0.3, 0, 0.2), HideStyle::black)}, false},
        {"not a number", {region(Rect(nan, 0.3, 0.2, 0.2), HideStyle::black)}, false},
    };
    for (const Case& c : cases) {
        std::vector<HideGeometry::Piece> areas;
        // A region without a piece adds no area, so any pixel it changed would be counted as
        // outside and fail the case.
        for (const HideRegion& r : c.regions)
            if (auto a = HideGeometry::piece(r, image->width, image->height)) areas.push_back(*a);
        const ToolImage out = HideRenderer::render(image, c.regions);
        ASSERT_TRUE(out) << c.what;
        // The sizes are checked with ASSERT because changes() would otherwise read past the end of
        // a smaller result.
        ASSERT_EQ(out->width, image->width);
        ASSERT_EQ(out->height, image->height);
        const Changes seen = changes(image, out, areas);
        EXPECT_EQ(seen.outside, 0) << c.what;
        // The inside count matters as much as the outside one: a renderer that did nothing would
        // pass the outside check in every case.
        EXPECT_EQ(seen.inside > 0, c.changes) << c.what << ": " << seen.inside;
    }
    // The list itself: no regions gives the very same picture back.
    EXPECT_EQ(HideRenderer::render(image, {}), image);
}

// Both rects cover the same pixels: 0.75 - 0.5 = 0.25 and 0.875 - 0.5 = 0.375. These fractions are
// exact in binary, so no rounding can shift an edge and the bytes can be compared for equality.
// The cell grid has to start from the standard form as well, or the mosaic would differ.
TEST_F(HideRendererTest, NegativeSizesRenderAsTheirStandardForm) {
    const ToolImage image = gradient(200, 120);
    for (HideStyle style : hideStyles) {
        const ToolImage flipped = HideRenderer::render(image, {region(Rect(0.75, 0.875, -0.5, -0.5), style)});
        const ToolImage plain = HideRenderer::render(image, {region(Rect(0.25, 0.375, 0.5, 0.5), style)});
        ASSERT_TRUE(flipped && plain);
        EXPECT_EQ(flipped->data, plain->data) << hideStyleRaw(style);
    }
}

TEST_F(HideRendererTest, BlackIsOpaqueBlackAtEveryStrength) {
    const ToolImage image = gradient(100, 80);
    // Strength must have no influence on black, so both ends of its range are tried, over columns
    // 20 to 69 and rows 20 to 59 of the 100 × 80 picture.
    for (double strength : {0.0, 1.0}) {
        const ToolImage out = HideRenderer::render(image, {region(Rect(0.2, 0.25, 0.5, 0.5), HideStyle::black, strength)});
        ASSERT_TRUE(out);
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 70; ++x) ASSERT_EQ(pixel(out, x, y), (Pixel{0, 0, 0, 255})) << x << "," << y;
    }
}

TEST_F(HideRendererTest, CellsAreUniformAndAnchoredAtTheLowerLeftCorner) {
    // M = 1600 and strength 0.5: cells of 55.2 pixels.
    const ToolImage image = gradient(1600, 1000);
    const HideRegion r = region(Rect(0.1, 0.2, 0.5, 0.5), HideStyle::pixelate, 0.5);
    const auto area = HideGeometry::piece(r, 1600, 1000);
    ASSERT_TRUE(area);
    // The loops below use 160, 960, 200 and 700 as fixed edges, so the area is pinned first.
    ASSERT_EQ((std::array{area->x, area->y, area->width, area->height}), (std::array{160, 200, 800, 500}));
    const ToolImage out = HideRenderer::render(image, {r});
    ASSERT_TRUE(out);

    // Where the colour changes along the bottom row and the left column.
    std::vector<int> columns, rows;
    // Starts one column in, since each pixel is compared with its left neighbour and column 159
    // lies outside the area. The gradient gives neighbouring cells different colours, so a change
    // of colour marks a cell edge.
    for (int x = 161; x < 960; ++x)
        if (pixel(out, x, 699) != pixel(out, x - 1, 699)) columns.push_back(x);
    // Walks upwards from the anchor. When row y differs from the row below, y + 1 is the top row
    // of the lower cell, and that is the edge kept: the first one is 645, from 700 - 55.2 = 644.8.
    for (int y = 698; y >= 200; --y)
        if (pixel(out, 160, y) != pixel(out, 160, y + 1)) rows.push_back(y + 1);
    std::vector<int> wantColumns, wantRows;
    // Each edge is rounded from its own exact position, so errors do not add up. The first is 160
    // + 55.2 = 215.2, giving 215, and the last is 160 + 14 × 55.2 = 932.8, giving 933.
    for (int k = 1; 160 + k * 55.2 < 960; ++k) wantColumns.push_back(int(std::lround(160 + k * 55.2)));
    // Rows are counted from the lower edge 700, so the partial cell lands at the top: the ninth
    // edge is 203.2, giving 203, which leaves a strip of three rows from 200 to 202.
    for (int k = 1; 700 - k * 55.2 > 200; ++k) wantRows.push_back(int(std::lround(700 - k * 55.2)));
    EXPECT_EQ(columns, wantColumns);
    EXPECT_EQ(rows, wantRows);
    ASSERT_GE(columns.size(), 2u);
    // Single cells are 55 or 56 pixels wide, but their mean must keep the fraction: (933 - 215) /
    // 13 is about 55.23. Cells rounded to one whole width would miss the tolerance. The size check
    // above keeps the divisor from being zero.
    EXPECT_NEAR(double(columns.back() - columns.front()) / double(columns.size() - 1), 55.2, 0.1);

    // One colour inside every cell, partial ones at the top and right included.
    std::vector<int> xs{160}, ys{700};
    xs.insert(xs.end(), columns.begin(), columns.end());
    xs.push_back(960);
    ys.insert(ys.end(), rows.begin(), rows.end());
    ys.push_back(200);
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            // ys[j] is the exclusive lower edge of the cell, so the sample comes from the row
            // above it, at the cell's lower-left pixel.
            const Pixel colour = pixel(out, xs[i], ys[j] - 1);
            for (int y = ys[j + 1]; y < ys[j]; ++y)
                for (int x = xs[i]; x < xs[i + 1]; ++x)
                    ASSERT_EQ(pixel(out, x, y), colour) << "cell " << i << "," << j << " at " << x << "," << y;
        }
}

// The two areas overlap in columns 90 to 209 and rows 60 to 139. The blur comes last and so covers
// the mosaic there. Its whole area must equal a blur rendered alone, which fails if the blur reads
// pixels the mosaic has already replaced.
TEST_F(HideRendererTest, LaterRegionsAreMadeFromTheUntouchedPicture) {
    const ToolImage image = gradient(300, 200);
    const HideRegion mosaic = region(Rect(0.1, 0.1, 0.6, 0.6), HideStyle::pixelate, 1);
    const HideRegion blur = region(Rect(0.3, 0.3, 0.5, 0.5), HideStyle::blur, 0.5);
    const ToolImage both = HideRenderer::render(image, {mosaic, blur});
    const ToolImage blurOnly = HideRenderer::render(image, {blur});
    ASSERT_TRUE(both && blurOnly);
    const auto a = HideGeometry::piece(blur, 300, 200);
    for (int y = a->y; y < a->y + a->height; ++y)
        for (int x = a->x; x < a->x + a->width; ++x) ASSERT_EQ(pixel(both, x, y), pixel(blurOnly, x, y)) << x << "," << y;
}

TEST_F(HideRendererTest, BlurOverClearPixelsLeavesNoDarkFringe) {
    // A white square on clear pixels, premultiplied as every tool picture is.
    auto image = std::make_shared<VisualKit::PixelBuffer>();
    image->width = 120;
    image->height = 120;
    image->data.assign(120 * 120 * 4, 0);
    // The square is 40 × 40, and all four bytes are 255: with premultiplied colour, opaque white
    // and clear black are the only two values in the source.
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 80; ++x) std::fill_n(image->data.data() + (y * 120 + x) * 4, 4, 255);
    for (HideStyle style : {HideStyle::blur, HideStyle::pixelate}) {
        const ToolImage out = HideRenderer::render(image, {region(Rect(0, 0, 1, 1), style, 1)});
        ASSERT_TRUE(out);
        long seen = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                const Pixel p = pixel(out, x, y);
                // This also keeps an alpha of zero out of the division below.
                if (p[3] < 8) continue; // too clear for its colour to mean anything
                ++seen;
                for (int c = 0; c < 3; ++c) {
                    // Premultiplied colour cannot exceed its alpha; a larger value would mean that
                    // colour and alpha were averaged in different ways.
                    ASSERT_LE(p[c], p[3]) << x << "," << y;
                    // Dividing by alpha gives back the straight colour, which should stay near
                    // white. At alpha 100 a channel of 95 gives 242 and passes, while 94 gives 239
                    // and fails: that is the grey edge that appears when clear pixels bleed in as
                    // black.
                    ASSERT_GE(p[c] * 255 / p[3], 240) << hideStyleRaw(style) << " " << x << "," << y;
                }
            }
        // The square alone has 1600 pixels, so visible pixels must have spread beyond it. The
        // count also shows that the checks above did not skip everything.
        EXPECT_GT(seen, 1600) << hideStyleRaw(style);
    }
}

namespace {

vips::VImage picture(int width, int height) {
    // Band 0 holds each pixel's x and band 1 its y, so the bands below are ramps computed from the
    // position. They stay under 255, and the cast to bytes cuts nothing off.
    const vips::VImage xy = vips::VImage::xyz(width, height);
    return (xy[0] * 255 / width)
        .bandjoin(xy[1] * 255 / height)
        .bandjoin((xy[0] + xy[1]) * 127 / (width + height))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string tagsOf(const fs::path& file, const std::string& groups) {
    // -G1 puts the group in brackets before each tag and -s prints the tag's short name, the form
    // foreignTags splits; -a keeps tags that occur twice. The groups go in unquoted so that the
    // shell splits them into separate options, while the path is quoted.
    return runShell("exiftool -q -q -a -G1 -s " + groups + " " + quoted(file)).out;
}

// These are looked for as parts of the header text, so a longer field name containing one of them
// is found too.
const std::vector<std::string> carriedFields{"xmp-data", "iptc-data", "icc-profile-data", "thumbnail"};

// The encoder writes a small EXIF block of its own describing the pixels
// (orientation 1 among them); any other tag came from somewhere else.
const std::set<std::string> encoderTags{"Orientation",     "XResolution",  "YResolution",
                                        "ResolutionUnit",  "YCbCrPositioning", "ExifVersion",
                                        "ComponentsConfiguration", "FlashpixVersion", "ColorSpace",
                                        "ExifImageWidth", "ExifImageHeight"};

// Tags beyond the encoder's own, as "[group] name" lines.
std::vector<std::string> foreignTags(const std::string& listing) {
    std::vector<std::string> out;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string group, name;
        words >> group >> name;
        // The encoder's list counts only in these two groups. A tag in another group is foreign
        // whatever its name, so an XResolution belonging to an embedded thumbnail is still
        // reported, as is "[IFD0] Artist".
        if (group != "[IFD0]" && group != "[ExifIFD]") out.push_back(line);
        else if (!encoderTags.count(name)) out.push_back(line);
    }
    return out;
}

} // namespace

TEST_F(HideRendererTest, TheCopyCarriesNothingOfTheSource) {
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("identify");
    KEST_REQUIRE_PROGRAM("vipsheader");
    const fs::path photo = folder / "photo.jpg";
    vips::VImage stored = picture(300, 200).copy();
    // Orientation 6 asks viewers for a quarter turn, so the stored 300 × 200 pixels are shown as
    // 200 × 300. The copy must have the turn applied to its pixels and carry orientation 1, or
    // viewers would turn it twice.
    stored.set(VIPS_META_ORIENTATION, 6);
    // The quality differs from the 92 expected below, so that figure cannot have been taken over
    // from the source.
    stored.jpegsave(photo.c_str(), vips::VImage::option()->set("Q", 98));
    const fs::path thumbnail = folder / "thumbnail.jpg";
    picture(16, 16).jpegsave(thumbnail.c_str());
    // Without -overwrite_original a backup of the photo would stay in the folder. The arguments
    // with <= are quoted because the shell would otherwise treat the sign as a redirection.
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N -Artist=Someone "
                       "-XMP-dc:Title=Secret -IPTC:Keywords=hidden '-ThumbnailImage<=" + thumbnail.string() +
                       "' '-ICC_Profile<=/usr/share/color/icc/ghostscript/srgb.icc' " + quoted(photo))
                  .status,
              0);
    const std::string groups = "-EXIF:all -XMP:all -IPTC:all -ICC_Profile:all";
    // The source really holds every kind of block.
    const std::string before = tagsOf(photo, groups);
    // Finding nothing in the copy proves something only if the source had it, so tags from the
    // EXIF, XMP, IPTC and colour profile blocks and the thumbnail are confirmed first.
    for (const char* tag : {"GPSLatitude", "ThumbnailImage", "Title", "Keywords", "ProfileDescription", "Artist"})
        ASSERT_NE(before.find(tag), std::string::npos) << tag << " missing from the fixture:\n" << before;
    // Read after the tags were added, so the comparison at the end covers the export alone.
    const std::string sourceBytes = KestTest::readText(photo);

    struct Case {
        const char* what;
        // The empty list matters: render returns the same picture for it, but an export must still
        // write a new file without the metadata.
        std::vector<HideRegion> regions;
    } cases[] = {
        {"with regions", {region(Rect(0.1, 0.1, 0.5, 0.5), HideStyle::pixelate), region(Rect(0.5, 0.5, 0.3, 0.3), HideStyle::black)}},
        {"without regions", {}},
    };
    // The source holds the plain name, so numbering starts at 2. The first copy stays in the
    // folder, which makes the second one "photo (3).jpg".
    int counter = 2;
    for (const Case& c : cases) {
        const fs::path written = HideRenderer::export_(photo, c.regions);
        EXPECT_EQ(written, folder / ("photo (" + std::to_string(counter++) + ").jpg")) << c.what;
        const std::string after = tagsOf(written, groups);
        EXPECT_EQ(foreignTags(after), std::vector<std::string>{}) << c.what;
        // This is how exiftool words orientation 1.
        EXPECT_NE(after.find("Horizontal (normal)"), std::string::npos) << after;
        const std::string header = runShell("vipsheader -a " + quoted(written)).out;
        for (const std::string& field : carriedFields)
            EXPECT_EQ(header.find(field), std::string::npos) << c.what << ": " << field << "\n" << header;
        EXPECT_EQ(runShell("identify -format %Q " + quoted(written)).out, "92") << c.what;
        // Written upright: the orientation-6 picture stands 200 × 300.
        EXPECT_EQ(runShell("identify -format %wx%h " + quoted(written)).out, "200x300") << c.what;
    }
    EXPECT_EQ(KestTest::readText(photo), sourceBytes);
}

TEST_F(HideRendererTest, NamesTheCopyBesideTheSource) {
    const std::vector<HideRegion> regions{region(Rect(0.2, 0.2, 0.5, 0.5), HideStyle::blur)};
    // A taken name is passed over; the source keeps its name and bytes.
    const fs::path a = folder / "a.png";
    picture(64, 48).pngsave(a.c_str());
    // Occupies the first free number, so the export has to go on to 3.
    picture(8, 8).pngsave((folder / "a (2).png").c_str());
    const std::string aBytes = KestTest::readText(a);
    EXPECT_EQ(HideRenderer::export_(a, regions), folder / "a (3).png");
    EXPECT_EQ(KestTest::readText(a), aBytes);

    // PNG data under a JPEG name gives a PNG named as one.
    const fs::path misnamed = folder / "x.jpg";
    // pngsave writes PNG data whatever the name says, which produces the mismatch between content
    // and extension.
    picture(64, 48).pngsave(misnamed.c_str());
    const fs::path written = HideRenderer::export_(misnamed, regions);
    EXPECT_EQ(written.extension(), ".png");
    // A PNG file starts with one non-text byte followed by these three letters, hence the offset
    // of 1.
    EXPECT_EQ(KestTest::readText(written).substr(1, 3), "PNG");

    // The hidden area really is in the file.
    const ToolImage back = ToolImageIO::load(folder / "a (3).png");
    // PNG is lossless and this picture has no alpha, so saved and rendered bytes must be equal
    // without a tolerance. The reload uses the "a (3).png" exported above.
    const ToolImage expected = HideRenderer::render(ToolImageIO::load(a), regions);
    ASSERT_TRUE(back && expected);
    EXPECT_EQ(back->data, expected->data);
}

// The save hides the full-size picture where it lies: every piece must still
// come from the untouched pixels, as the preview's do.
TEST_F(HideRendererTest, TheSavedCopyMatchesTheRenderWhenRegionsOverlap) {
    // Each later region overlaps an earlier one, and the mosaic appears at two strengths. Hiding
    // in place without keeping the original pixels would feed one region's result into the next.
    const std::vector<HideRegion> regions{region(Rect(0.05, 0.1, 0.6, 0.6), HideStyle::pixelate, 1),
                                          region(Rect(0.3, 0.3, 0.5, 0.5), HideStyle::blur, 0.5),
                                          region(Rect(0.5, 0.05, 0.3, 0.4), HideStyle::black),
                                          region(Rect(0.45, 0.2, 0.4, 0.4), HideStyle::pixelate, 0.2)};
    // The second picture's alpha runs from 60 at the left to 219 at the right, so each of its
    // pixels is partly clear and goes through the conversion in both directions.
    const struct {
        const char* what;
        vips::VImage made;
    } cases[] = {
        {"opaque", picture(160, 120)},
        // Partly clear: the write turns premultiplied pixels back to straight ones.
        {"translucent", picture(160, 120).bandjoin((vips::VImage::xyz(160, 120)[0] + 60).cast(VIPS_FORMAT_UCHAR))},
    };
    for (const auto& c : cases) {
        const fs::path source = folder / (std::string(c.what) + ".png");
        c.made.pngsave(source.c_str());
        const fs::path written = HideRenderer::export_(source, regions);
        const ToolImage back = ToolImageIO::load(written);
        const ToolImage expected = HideRenderer::render(ToolImageIO::load(source), regions);
        ASSERT_TRUE(back && expected) << c.what;
        // The loop below indexes both buffers by one size, so a difference has to stop the test
        // here.
        ASSERT_EQ(back->data.size(), expected->data.size()) << c.what;
        long differing = 0;
        // A byte counts only when it is off by more than one: 120 against 121 passes, 120 against
        // 122 does not.
        for (std::size_t i = 0; i < back->data.size(); ++i)
            // Straight alpha written and read back may move a clear pixel's colour by a step.
            differing += std::abs(int(back->data[i]) - int(expected->data[i])) > 1;
        EXPECT_EQ(differing, 0) << c.what;
    }
}

TEST_F(HideRendererTest, FailuresNameTheProblemAndLeaveNothing) {
    const std::vector<HideRegion> regions{region(Rect(0.2, 0.2, 0.5, 0.5), HideStyle::pixelate)};
    {
        const fs::path text = folder / "notes.png";
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the export reads it.
        std::ofstream(text) << "not a picture";
        EXPECT_EQ(KestTest::errorMessage([&] { HideRenderer::export_(text, regions); }), "이미지를 읽을 수 없어요.");
        EXPECT_EQ(KestTest::errorMessage([&] { HideRenderer::export_(folder / "missing.png", regions); }),
                  "이미지를 읽을 수 없어요.");
    }
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    const fs::path a = locked / "a.png";
    picture(40, 30).pngsave(a.c_str());
    // Without the write bit no file can be created here, yet a.png can still be opened. The
    // failure therefore comes from saving, not from reading.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the folder is made immutable as well; where
    // that cannot be done, the test is skipped.
    const bool root = ::geteuid() == 0;
    if (root && runShell("chattr +i " + quoted(locked)).status != 0) {
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "running as root and chattr cannot lock the folder";
    }
    // The message is kept and checked only after the folder is unlocked, so a failed expectation
    // cannot leave it locked.
    const std::string message = KestTest::errorMessage([&] { HideRenderer::export_(a, regions); });
    // The immutable flag has to go first, since permissions cannot be changed while it is set.
    if (root) runShell("chattr -i " + quoted(locked));
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(message, "이 폴더에 저장할 권한이 없어요: locked");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(locked)) left.push_back(entry.path().filename());
    // The listing must match exactly, so a temporary or half-written file left by the failed save
    // would show up here.
    EXPECT_EQ(left, std::vector<fs::path>{"a.png"});
}
