// test-label: imageedit
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

using namespace KestCore;
using KestTest::quoted;
using KestTest::runShell;

namespace {

// A sample that matches no named colour becomes other, so a blended or misplaced pixel fails its
// comparison instead of passing as the nearest colour.
enum class Colour { red, green, blue, white, other };

// Sorts a sampled pixel by its first three bands, so the image it came from needs at least three.
// A band may be off by less than 40, which absorbs JPEG loss and resampling: 254, 3, 1 is red,
// while 200, 0, 0 is other because 55 is too far.
Colour colourOf(const std::vector<double>& p) {
    const auto near = [&](double r, double g, double b) {
        return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
    };
    if (near(255, 0, 0)) return Colour::red;
    if (near(0, 255, 0)) return Colour::green;
    if (near(0, 0, 255)) return Colour::blue;
    if (near(255, 255, 255)) return Colour::white;
    return Colour::other;
}

// A blue field with a red left column and a green square in the top-left
// corner: every turn and mirror puts the two marks somewhere else.
void makeMarked(const fs::path& file, int width, int height, const std::string& extra = "") {
    // The marks scale with the width: at 800 × 600 the red column covers x 0 to 79 over the full
    // height, and the green square, drawn after it, covers its top 80 rows. The extra text stands
    // after the drawing and before the output name, so it can set properties of the written file
    // such as its density.
    ASSERT_EQ(runShell("convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                       " xc:blue -fill red -draw 'rectangle 0,0 " + std::to_string(width / 10 - 1) + "," +
                       std::to_string(height - 1) + "' -fill lime -draw 'rectangle 0,0 " +
                       std::to_string(width / 10 - 1) + "," + std::to_string(width / 10 - 1) + "' " + extra + " " +
                       quoted(file))
                  .status,
              0);
}

// Asks vipsheader for one field and trims the trailing line break and spaces, so the text can be
// compared with a plain number or parsed. It needs the vipsheader program, which the calling test
// has to require first.
std::string header(const fs::path& file, const char* field) {
    std::string out = runShell("vipsheader -f " + std::string(field) + " " + quoted(file)).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class ImageEditRendererTest : public ::testing::Test {
protected:
    // The refusal and format tests compare Korean texts, so the language is set before each test.
    // The image layer is started here too, before a test loads, renders or reads pixels through
    // vips.
    void SetUp() override {
        L10n::setLanguage("ko");
        ImageLayer::start();
    }
    KestTest::TempFolder folder;
};

} // namespace

// Each row is a trace of the two marks. With a quarter turn the red left column becomes the top
// edge and the green corner goes from top left to top right; a horizontal mirror after it leaves
// the red on top and brings the green back to the left. Mirroring before the turn would put them
// elsewhere, so the rows also fix that order.
TEST_F(ImageEditRendererTest, TurnsMirrorsAndResizesInOnePass) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "marked.png";
    makeMarked(source, 800, 600);
    struct Case {
        const char* what;
        int rotate;
        bool flipH, flipV;
        ResizeMode resize;
        int width, height;
        // The colour near the middle of each edge (top, right, bottom, left) and the green corner.
        Colour top, right, bottom, left;
        const char* corner; // "tl", "tr", "bl", "br"
    } cases[] = {
        {"as it is", 0, false, false, ResizeMode::none, 800, 600, Colour::blue, Colour::blue, Colour::blue, Colour::red, "tl"},
        {"a quarter turn", 90, false, false, ResizeMode::none, 600, 800, Colour::red, Colour::blue, Colour::blue, Colour::blue, "tr"},
        {"a quarter turn, then mirrored", 90, true, false, ResizeMode::none, 600, 800, Colour::red, Colour::blue, Colour::blue, Colour::blue, "tl"},
        {"-90", -90, false, false, ResizeMode::none, 600, 800, Colour::blue, Colour::blue, Colour::red, Colour::blue, "bl"},
        {"half a turn", 180, false, false, ResizeMode::none, 800, 600, Colour::blue, Colour::red, Colour::blue, Colour::blue, "br"},
        {"upside down", 0, false, true, ResizeMode::none, 800, 600, Colour::blue, Colour::blue, Colour::blue, Colour::red, "bl"},
        {"a quarter turn at half size", 90, false, false, ResizeMode::percent, 300, 400, Colour::red, Colour::blue, Colour::blue, Colour::blue, "tr"},
        {"stretched into a square", 0, true, false, ResizeMode::exact, 200, 200, Colour::blue, Colour::red, Colour::blue, Colour::blue, "tr"},
    };
    for (const Case& c : cases) {
        ImageEditSettings s;
        // PNG keeps the sampled colours exact and lets the written size and marks be checked
        // without compression noise.
        s.format = "png";
        s.rotate = c.rotate;
        s.flipH = c.flipH;
        s.flipV = c.flipV;
        s.resize = c.resize;
        // The 200 × 200 matters in the exact row, where keepAspect has to be off for an 800 × 600
        // picture to become a square. The percent row sets no percent and leans on the default:
        // 300 × 400 from a turned 600 × 800 is half, so changing that default breaks this row.
        s.width = 200;
        s.height = 200;
        s.keepAspect = false;
        const fs::path written = ImageEditRenderer::export_(source, s);
        vips::VImage out = vips::VImage::new_from_file(written.c_str());
        EXPECT_EQ(out.width(), c.width) << c.what;
        EXPECT_EQ(out.height(), c.height) << c.what;
        // Four pixels in from the edge is still inside the smallest mark: stretched to 200 wide,
        // the 80 pixel column is 20 wide. Sampling at the middle of each edge keeps clear of the
        // green corner, which would otherwise hide the red.
        const int w = out.width(), h = out.height(), in = 4;
        EXPECT_EQ(colourOf(out.getpoint(w / 2, in)), c.top) << c.what;
        EXPECT_EQ(colourOf(out.getpoint(w - 1 - in, h / 2)), c.right) << c.what;
        EXPECT_EQ(colourOf(out.getpoint(w / 2, h - 1 - in)), c.bottom) << c.what;
        EXPECT_EQ(colourOf(out.getpoint(in, h / 2)), c.left) << c.what;
        const std::string corner = c.corner;
        // The corner's first letter picks the row and its second the column, so "br" at 800 × 600
        // samples x 795, y 595.
        const int x = corner[1] == 'l' ? in : w - 1 - in, y = corner[0] == 't' ? in : h - 1 - in;
        EXPECT_EQ(colourOf(out.getpoint(x, y)), Colour::green) << c.what;

        // The preview draws the same picture from the same settings.
        const ToolImage proxy = ToolImageIO::load(source);
        // The target is worked out from the size before the turn; the result is expected to have
        // its sides already swapped, as the drawn width and height are checked against the turned
        // ones.
        const Size target = ImageEditMath::target({800, 600}, s);
        const ToolImage drawn = ImageEditRenderer::render(proxy, s, target);
        ASSERT_TRUE(drawn) << c.what;
        EXPECT_EQ(drawn->width, c.width) << c.what;
        EXPECT_EQ(drawn->height, c.height) << c.what;
        // Removed before the next row, so the copies of earlier rows do not pile up beside the
        // source.
        fs::remove(written);
    }
}

// The export reads a PNG or JPEG once from top to bottom, in strips, and
// keeps the resized picture for the turn; the preview has the whole picture
// at hand. Both must draw the same pixels, a reduction far past eight times
// included (the resize then keeps its own cache of rows).
TEST_F(ImageEditRendererTest, AFileReadOnceInOrderGivesThePixelsOfTheWholePicture) {
    KEST_REQUIRE_PROGRAM("convert");
    // Random noise makes neighbouring pixels differ, so a row out of place, a strip seam or a
    // slightly different resize changes the bytes. A flat picture would hide all of these.
    for (const char* name : {"noise.png", "noise.jpg"})
        ASSERT_EQ(runShell("convert -size 900x1200 xc:gray +noise Random -quality 95 " + quoted(folder / name)).status, 0);
    struct Case {
        const char* what;
        const char* source;
        int rotate;
        bool flipV, grayscale;
        double percent;
    } cases[] = {
        {"a quarter turn at half size in black and white", "noise.jpg", 90, false, true, 50},
        {"a quarter turn at half size in black and white", "noise.png", 90, false, true, 50},
        {"three quarters and upside down at 30 %", "noise.jpg", 270, true, false, 30},
        {"half a turn at full size", "noise.png", 180, false, false, 100},
        {"upside down at 5 %", "noise.png", 0, true, false, 5},
        {"a quarter turn at 2 %", "noise.png", 90, false, true, 2},
        {"a quarter turn at 0.5 %", "noise.png", 90, false, true, 0.5},
    };
    for (const Case& c : cases) {
        const fs::path source = folder / c.source;
        ImageEditSettings s;
        // The copy is a PNG even when the source is a JPEG: a second lossy compression would
        // change pixels and make the exact comparison below impossible.
        s.format = "png";
        s.rotate = c.rotate;
        s.flipV = c.flipV;
        s.grayscale = c.grayscale;
        s.resize = ResizeMode::percent;
        s.percent = c.percent;
        const fs::path written = ImageEditRenderer::export_(source, s);
        const ToolImage saved = ToolImageIO::load(written);
        // The preview side is given the whole decoded source and the target for 900 × 1200, while
        // the saved side went through the file. Both end as a ToolImage, so their buffers have the
        // same layout and can be compared byte by byte.
        const ToolImage drawn =
            ImageEditRenderer::render(ToolImageIO::load(source), s, ImageEditMath::target({900, 1200}, s));
        // Checked before the sizes and data, because either side may come back empty and is
        // dereferenced right after.
        ASSERT_TRUE(saved && drawn) << c.what << " from " << c.source;
        EXPECT_EQ(saved->width, drawn->width) << c.what << " from " << c.source;
        EXPECT_EQ(saved->height, drawn->height) << c.what << " from " << c.source;
        // There is no tolerance here: one differing byte fails the row. The comparison is a bare
        // true or false so that a failure does not print whole pixel buffers.
        EXPECT_TRUE(saved->data == drawn->data) << c.what << " from " << c.source;
        fs::remove(written);
    }
}

TEST_F(ImageEditRendererTest, AnyOtherAngleCoversTheResultAndLeavesClearCorners) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "marked.png";
    makeMarked(source, 400, 300);
    ImageEditSettings s;
    // At 45 degrees the 400 × 300 frame keeps its size, and the turned picture no longer reaches
    // the frame's corners.
    s.rotate = 45;
    const ToolImage drawn = ImageEditRenderer::render(ToolImageIO::load(source), s);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 400);
    EXPECT_EQ(drawn->height, 300);
    EXPECT_EQ(drawn->data[3], 0) << "the top-left corner is clear";
    // The buffer holds four bytes a pixel with alpha last. The pixel at x 200, y 150 starts at
    // (150 × 400 + 200) × 4 = 240800, so its alpha is byte 240803; the first pixel's alpha is byte
    // 3.
    EXPECT_EQ(drawn->data[(std::size_t(150) * 400 + 200) * 4 + 3], 255) << "the middle is covered";
}

TEST_F(ImageEditRendererTest, NamesTheCopyBesideTheSource) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    const fs::path clear = folder / "clear.png";
    // The left 20 of 40 columns are red and the rest fully clear, so x 5 and x 35 sample one half
    // each, well away from the border between them.
    ASSERT_EQ(runShell("convert -size 40x30 xc:none -fill red -draw 'rectangle 0,0 19,29' " + quoted(clear)).status, 0);
    const fs::path camera = folder / "IMG_1.JPG";
    makeMarked(camera, 80, 60);
    const fs::path counted = folder / "photo (3).png";
    makeMarked(counted, 80, 60);
    const fs::path radiance = folder / "light.hdr";
    ASSERT_EQ(runShell("vips copy " + quoted(counted) + " " + quoted(radiance)).status, 0);

    // The rows share one folder and the copies stay, so their order matters: the first copy of
    // IMG_1.JPG is numbered 2 and the next 3. A source that already ends in a number has it
    // replaced, so "photo (3)" gives "photo (2)". A new type with a free name needs no number, and
    // a JPEG saved as jpg keeps its own .JPG ending.
    struct Case {
        fs::path source;
        const char* format;
        const char* written;
    } cases[] = {
        {clear, "same", "clear (2).png"},
        {clear, "jpg", "clear.jpeg"},
        {camera, "same", "IMG_1 (2).JPG"},
        {camera, "jpg", "IMG_1 (3).JPG"},
        {counted, "same", "photo (2).png"},
        {radiance, "same", "light.png"},
        // Not a format the layer writes: the source's own type.
        {camera, "webp", "IMG_1 (4).JPG"},
        {camera, "nonsense", "IMG_1 (5).JPG"},
    };
    for (const Case& c : cases) {
        if (std::string(c.format) == "webp" && VisualKit::canWrite("webp")) continue;
        ImageEditSettings s;
        s.format = c.format;
        const fs::path written = ImageEditRenderer::export_(c.source, s);
        EXPECT_EQ(written, folder / c.written) << c.source << " as " << c.format;
    }
    // The PNG's clear half became white in the JPEG, its own half kept.
    vips::VImage flat = vips::VImage::new_from_file((folder / "clear.jpeg").c_str());
    // Three bands show that the alpha was flattened away, not just ignored by the sampling below.
    EXPECT_EQ(flat.bands(), 3);
    EXPECT_EQ(colourOf(flat.getpoint(35, 15)), Colour::white);
    EXPECT_EQ(colourOf(flat.getpoint(5, 15)), Colour::red);
    vips::VImage kept = vips::VImage::new_from_file((folder / "clear (2).png").c_str());
    EXPECT_EQ(kept.bands(), 4);
    EXPECT_EQ(kept.getpoint(35, 15)[3], 0);
    // Only finished files: nothing hidden stays behind.
    for (const auto& name : KestTest::fileNames(folder.path())) EXPECT_NE(name.front(), '.') << name;
}

TEST_F(ImageEditRendererTest, WritesThePrintResolutionOnlyForPrintSizes) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    const fs::path source = folder / "print.jpg";
    makeMarked(source, 600, 400, "-units PixelsPerInch -density 150");
    // vips keeps pixels per millimetre.
    const auto dpiOf = [](const fs::path& file) { return std::lround(std::stod(header(file, "xres")) * 25.4); };
    // Confirms that the source really carries 150 dpi; otherwise the rows expecting 150 would say
    // nothing about keeping it.
    ASSERT_EQ(dpiOf(source), 150);
    // A length becomes pixels through the dpi: 10 cm at 300 is 10 / 2.54 × 300 = 1181.1, so 1181,
    // and 10 inches at 100 is 1000. With dpi 0 the expected width is 4, which is 10 / 2.54 = 3.94
    // rounded, as if the dpi were 1. In pixels or without a resize the dpi setting is ignored and
    // the source's 150 stays.
    struct Case {
        const char* what;
        ResizeMode resize;
        LengthUnit unit;
        int settingDpi;
        long dpi;
        int width;
    } cases[] = {
        {"10 cm at 300 dpi", ResizeMode::width, LengthUnit::cm, 300, 300, 1181},
        {"the same width in px", ResizeMode::width, LengthUnit::px, 300, 150, 10},
        {"dpi 0: the source's stays", ResizeMode::width, LengthUnit::cm, 0, 150, 4},
        {"exact in inches", ResizeMode::exact, LengthUnit::inch, 100, 100, 1000},
        {"no resize", ResizeMode::none, LengthUnit::cm, 300, 150, 600},
    };
    for (const Case& c : cases) {
        ImageEditSettings s;
        s.resize = c.resize;
        s.unit = c.unit;
        s.dpi = c.settingDpi;
        s.width = 10;
        s.height = 10;
        const fs::path written = ImageEditRenderer::export_(source, s);
        EXPECT_EQ(dpiOf(written), c.dpi) << c.what;
        EXPECT_EQ(header(written, "width"), std::to_string(c.width)) << c.what;
        fs::remove(written);
    }
}

TEST_F(ImageEditRendererTest, QualitySteersOnlyLossyFormats) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "noise.png";
    ASSERT_EQ(runShell("convert -size 300x200 plasma:red-blue -seed 3 " + quoted(source)).status, 0);
    for (const char* format : {"jpg", "heic", "png", "tiff"}) {
        // Which formats can be written depends on the installed image libraries, so one that is
        // not available is passed over.
        if (!VisualKit::canWrite(format)) continue;
        std::uintmax_t sizes[2];
        for (int i = 0; i < 2; ++i) {
            ImageEditSettings s;
            s.format = format;
            s.quality = i == 0 ? 40 : 100;
            const fs::path written = ImageEditRenderer::export_(source, s);
            sizes[i] = fs::file_size(written);
            fs::remove(written);
        }
        const bool lossy = std::string(format) == "jpg" || std::string(format) == "heic";
        // Quality 40 has to come out below 80 % of the size at quality 100, written in whole
        // numbers: 70 against 100 passes as 700 < 800. For the other formats the two sizes must be
        // equal, which shows that the quality setting never reaches their encoder.
        if (lossy) EXPECT_LT(sizes[0] * 10, sizes[1] * 8) << format << ": " << sizes[0] << " vs " << sizes[1];
        else EXPECT_EQ(sizes[0], sizes[1]) << format;
    }
}

TEST_F(ImageEditRendererTest, OffersTheFormatsTheLayerWrites) {
    const auto formats = ImageEditRenderer::formats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front(), (ImageEditRenderer::Format{"same", "원본과 같게"}));
    const auto listed = [&](const std::string& value) {
        return std::any_of(formats.begin(), formats.end(), [&](const auto& f) { return f.value == value; });
    };
    // Compared in both directions: a writable format left out of the list fails, and so does a
    // listed one that cannot be written.
    for (const char* value : {"jpg", "png", "heic", "webp", "tiff", "gif", "bmp"})
        EXPECT_EQ(listed(value), VisualKit::canWrite(value)) << value;
    // The loop above would also pass if JPEG were neither writable nor listed, so it is demanded
    // here by itself.
    EXPECT_TRUE(listed("jpg"));
}

TEST_F(ImageEditRendererTest, BlackAndWhiteHasEqualChannelsAndKeepsAlpha) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "colour.png";
    // Orange fills columns 0 to 29 and teal 30 to 49, which leaves the last 10 of 60 columns clear
    // over all 40 rows. That is the count of clear pixels expected below.
    ASSERT_EQ(runShell("convert -size 60x40 xc:none -fill orange -draw 'rectangle 0,0 29,39' -fill teal -draw "
                       "'rectangle 30,0 49,39' " + quoted(source)).status,
              0);
    ImageEditSettings s;
    s.grayscale = true;
    const ToolImage drawn = ImageEditRenderer::render(ToolImageIO::load(source), s);
    ASSERT_TRUE(drawn);
    int clear = 0;
    for (std::size_t at = 0; at < drawn->data.size(); at += 4) {
        EXPECT_EQ(drawn->data[at], drawn->data[at + 1]);
        EXPECT_EQ(drawn->data[at + 1], drawn->data[at + 2]);
        clear += drawn->data[at + 3] == 0;
    }
    EXPECT_EQ(clear, 10 * 40);
    // Written too, as a PNG with its alpha.
    const fs::path written = ImageEditRenderer::export_(source, s);
    vips::VImage out = vips::VImage::new_from_file(written.c_str());
    // A black and white PNG may be stored as grey with alpha or as full colour with alpha. The
    // checks accept both: alpha is taken as the last band, and the equal channels are compared
    // when there are four.
    ASSERT_GE(out.bands(), 2);
    const auto orange = out.getpoint(10, 10), teal = out.getpoint(40, 10);
    EXPECT_EQ(out.getpoint(55, 10).back(), 0);
    if (out.bands() == 4) {
        EXPECT_EQ(orange[0], orange[1]);
        EXPECT_EQ(orange[1], orange[2]);
    }
    // Two different colours must stay two different greys, so a conversion that flattened the
    // picture to one value would fail.
    EXPECT_NE(orange[0], teal[0]);
}

TEST_F(ImageEditRendererTest, CarriesTheSourcesPlaceButNotItsThumbnail) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    const fs::path source = folder / "trip.jpg";
    makeMarked(source, 300, 200);
    const fs::path thumbnail = folder / "thumbnail.jpg";
    makeMarked(thumbnail, 32, 24);
    // Orientation 6 is written as a raw number by the # form, and the thumbnail is embedded from
    // its own file. The latitude stands for the data that has to survive.
    ASSERT_EQ(runShell("exiftool -q -overwrite_original -GPSLatitude=37.5 -GPSLatitudeRef=N -Orientation#=6 "
                       "'-ThumbnailImage<=" + thumbnail.string() + "' " + quoted(source))
                  .status,
              0);
    // Makes sure the thumbnail is really in the source; without this its absence from the copy
    // would prove nothing.
    ASSERT_NE(runShell("exiftool -s -ThumbnailImage " + quoted(source)).out, "");
    ImageEditSettings s;
    // No percent is set, so the default half applies: 300 × 200 stands upright as 200 × 300 and
    // becomes 100 × 150.
    s.resize = ResizeMode::percent;
    const fs::path written = ImageEditRenderer::export_(source, s);
    // With -n the values come as plain numbers, and -s pads the tag names to a fixed width, which
    // the searched texts repeat exactly. The orientation has to be back at 1, or a viewer would
    // turn the already upright pixels again.
    const std::string tags = runShell("exiftool -n -s -GPSLatitude -Orientation -ThumbnailImage -ImageWidth "
                                      "-ImageHeight " + quoted(written)).out;
    EXPECT_NE(tags.find("GPSLatitude                     : 37.5"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Orientation                     : 1"), std::string::npos) << tags;
    EXPECT_EQ(tags.find("ThumbnailImage"), std::string::npos) << tags;
    // Upright first (6: a quarter turn), then halved.
    EXPECT_NE(tags.find("ImageWidth                      : 100"), std::string::npos) << tags;
    EXPECT_NE(tags.find("ImageHeight                     : 150"), std::string::npos) << tags;
}

TEST_F(ImageEditRendererTest, RefusesWhatCannotBeMadeAndLeavesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    const fs::path source = folder / "small.jpg";
    makeMarked(source, 400, 400);
    const fs::path text = folder / "notes.png";
    { std::ofstream(text) << "not a picture"; }
    const fs::path cut = folder / "cut.jpg";
    {
        const std::string bytes = KestTest::readText(source);
        // Half of the bytes keep the start of the JPEG, so the file still looks like a picture and
        // the failure comes from its missing end.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    // The peak memory is a high-water mark of the whole process and never falls, so what counts is
    // how far it grows across the refusals.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    struct Case {
        const char* what;
        fs::path source;
        ImageEditSettings settings;
        const char* message;
    } cases[] = {
        {"a 30000 × 30000 target", source, [] {
             ImageEditSettings s;
             s.resize = ResizeMode::exact;
             s.width = s.height = 30000;
             return s;
         }(), "이미지를 만들지 못했어요."},
        {"not a picture", text, {}, "이미지를 읽을 수 없어요."},
        {"a missing file", folder / "gone.jpg", {}, "이미지를 읽을 수 없어요."},
        {"a file cut in half", cut, {}, "이미지를 읽을 수 없어요."},
    };
    for (const Case& c : cases) {
        try {
            ImageEditRenderer::export_(c.source, c.settings);
            // Reached when no error was thrown. An exception other than ToolError is not caught
            // here and fails the test itself.
            ADD_FAILURE() << c.what << " was written";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux reports the peak in kilobytes, so the limit is 300 MB. A 30000 × 30000 picture at four
    // bytes a pixel would take 3.6 GB, so the refusal has to come before such a buffer is filled.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "kilobytes more at the peak";
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"cut.jpg", "notes.png", "small.jpg"}));
    // The preview refuses the same size without trying.
    ImageEditSettings huge = cases[0].settings;
    // The settings come from the first row of the table, so the oversized case has to stay first.
    EXPECT_FALSE(ImageEditRenderer::render(ToolImageIO::load(source), huge, Size{30000, 30000}));
}
