// test-label: renders
// The image quick actions through the runner, on files made by real programs.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Recipes/Recipe.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

// Runs the image recipes on pictures generated by shell programs, then reads the saved files back
// with outside tools and compares size, bands, pixel values, tags and error text. The comma
// expression here registers the recipes during static initialisation, before a test body runs, so
// recipe() can find them by id. A typical test builds its input in a TempFolder with shell(), runs
// a recipe and inspects the returned path through shape(), sample() or output(). Refusals go
// through failure(), which turns a thrown UserError into text. The last test skips the recipes and
// calls the renderer directly.
const bool installed = (RecipeSetup::install(), true);

const Recipe& recipe(const std::string& id) {
    const Recipe* found = Recipe::find(id);
    EXPECT_TRUE(found) << id;
    return *found;
}

// ASSERT_EQ needs a function that returns void. When it fails it leaves only this helper: the test
// is marked as failed, but the calling body goes on.
void shell(const std::string& command) {
    const auto result = KestTest::runShell(command);
    ASSERT_EQ(result.status, 0) << command;
}

// Drops stderr and ignores the exit status, so a command that fails yields whatever it had printed
// to stdout, possibly an empty string.
std::string output(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

// "WxH bands" as vips reads the file.
std::string shape(const fs::path& file) {
    std::string out = output("vipsheader -f width " + quoted(file)) + "x" +
                      output("vipsheader -f height " + quoted(file)) + " " +
                      output("vipsheader -f bands " + quoted(file));
    // vipsheader ends each value with a newline; removing them turns three separate runs into one
    // string such as "1600x1200 3".
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

// Returns "(none)" when the recipe succeeds, so a missing refusal shows up as a readable mismatch.
// An exception that is not a UserError passes through and fails the test.
std::string failure(const std::string& id, const fs::path& input, const RunOptions& options = {}) {
    try {
        recipe(id).run({input}, options);
    } catch (const UserError& error) {
        return error.message();
    }
    return "(none)";
}

// The 0…255 value of one band of one pixel.
int sample(const fs::path& file, int x, int y, int band = 0) {
    // vips prints the bands of a pixel on one line, separated by spaces. cut counts fields from 1,
    // hence band + 1: band 3, the alpha of an RGBA picture, is field 4.
    return std::atoi(output("vips getpoint " + quoted(file) + " " + std::to_string(x) + " " + std::to_string(y) +
                            " | cut -d' ' -f" + std::to_string(band + 1))
                         .c_str());
}

// Vector equality includes the order, so the names must be listed as fileNames returns them; the
// callers give them alphabetically.
bool onlyInputLeft(const TempFolder& t, const std::vector<std::string>& names) {
    return KestTest::fileNames(t.path()) == names;
}

// The four values are fractions of the picture's width and height, not pixels: (0, 0, 1, 1) is the
// whole picture.
RunOptions cropping(double x, double y, double w, double h) {
    RunOptions options;
    options.crop = CropRegion{x, y, w, h};
    return options;
}

} // namespace

TEST(ImageRenders, ResizeNeverEnlargesAndStopsAtOnePixel) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("vipsheader");
    TempFolder t;
    shell("ffmpeg -v error -f lavfi -i testsrc=size=4000x3000 -frames:v 1 " + quoted(t / "big.png"));
    struct Case {
        std::int64_t pixels;
        const char* placed;
        const char* shape;
    };
    // The requested length applies to the long side: 1600 of 4000 scales 3000 to 1200. A request
    // of 5000 leaves the size alone, and 0 is raised to one pixel. The results stay in the folder
    // beside big.png, so the number in the name grows from (2) to (4) and the cases depend on
    // their order.
    const Case cases[] = {
        {1600, "big (2).png", "1600x1200 3"},
        {5000, "big (3).png", "4000x3000 3"},
        {0, "big (4).png", "1x1 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        RunOptions options;
        options.pixels = c.pixels;
        const fs::path placed = recipe("resize").run({t / "big.png"}, options);
        EXPECT_EQ(placed, t / c.placed);
        EXPECT_EQ(shape(placed), c.shape);
    }
}

TEST(ImageRenders, ASidewaysPhotoComesOutUprightWithoutItsMetadata) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("vipsheader");
    TempFolder t;
    // The # makes exiftool take 6 as the raw orientation value, which means the picture must be
    // turned a quarter clockwise to stand upright. The stored 64x48 pixels should therefore come
    // out as 48x64. Make, GPSLatitude and Rating are planted so that their absence can be checked
    // in the results.
    shell("convert -size 64x48 gradient:red-blue -quality 90 " + quoted(t / "side.jpg") +
          " && exiftool -q -overwrite_original -Orientation#=6 -Make=KestrandTest -GPSLatitude=37.5 "
          "-XMP:Rating=4 " +
          quoted(t / "side.jpg"));
    const fs::path png = recipe("image-png").run({t / "side.jpg"}, {});
    EXPECT_EQ(output("exiftool -s -EXIF:all " + quoted(png)), "");
    // Every writer the image group uses, and the transforms on top of them.
    for (const char* id : {"image-png", "image-jpg", "image-tiff", "strip-exif", "print-dpi", "gray"}) {
        SCOPED_TRACE(id);
        const fs::path placed = recipe(id).run({t / "side.jpg"}, {});
        // Compares only the five characters of the size, because the band count that follows
        // differs between recipes: gray writes a single band.
        EXPECT_EQ(shape(placed).substr(0, 5), "48x64");
        const std::string tags = output("exiftool -s -EXIF:all -XMP:all -IPTC:all -GPS:all " + quoted(placed));
        EXPECT_EQ(tags.find("Make"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("GPS"), std::string::npos) << tags;
        EXPECT_EQ(tags.find("Rating"), std::string::npos) << tags;
        // TIFF states its row order in every file; only a turn would be the source's.
        EXPECT_EQ(tags.find("Rotate"), std::string::npos) << tags;
        fs::remove(placed);
    }
    // Quarter turns and mirrors act on the upright picture: red stays the
    // gradient's top on a mirror, goes right on a clockwise turn.
    shell("convert -size 40x20 gradient:red-blue " + quoted(t / "plain.png"));
    struct Turn {
        const char* id;
        const char* shape;
        int x, y; // a pixel that is red afterwards
    };
    // The source is 40x20 with red in its top row. A clockwise turn makes that row the right
    // column, x = 19 of a picture 20 wide; a turn the other way makes it column 0. flip-h leaves
    // it at y = 0, and flip-v moves it to the last row, y = 19. The other coordinate is just the
    // middle of that edge.
    const Turn turns[] = {
        {"rotate-right", "20x40 3", 19, 20},
        {"rotate-left", "20x40 3", 0, 20},
        {"flip-h", "40x20 3", 20, 0},
        {"flip-v", "40x20 3", 20, 19},
    };
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.id);
        const fs::path placed = recipe(turn.id).run({t / "plain.png"}, {});
        EXPECT_EQ(shape(placed), turn.shape);
        // Band 0 is red and band 2 is blue. Checking both tells the red edge from the blue one and
        // from the purple between them.
        EXPECT_GT(sample(placed, turn.x, turn.y, 0), 200);
        EXPECT_LT(sample(placed, turn.x, turn.y, 2), 60);
        fs::remove(placed);
    }
}

TEST(ImageRenders, EachFormatReadsBackAtTheSourceSize) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("identify");
    TempFolder t;
    shell("convert -size 40x30 plasma:fractal " + quoted(t / "src.png"));
    struct Case {
        const char* ext;
        const char* size; // as ImageMagick reads the first image
    };
    // Icons are square: the picture sits inside one entry of its long side.
    const Case cases[] = {{"jpg", "40x30"}, {"heic", "40x30"}, {"avif", "40x30"}, {"jp2", "40x30"}, {"tiff", "40x30"},
                          {"ico", "40x40"}, {"tga", "40x30"},  {"psd", "40x30"},  {"bmp", "40x30"}, {"gif", "40x30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // The extension serves twice: it completes the recipe id, as in "image-jpg", and it names
        // the expected file, "src.jpg".
        const fs::path placed = recipe(std::string("image-") + c.ext).run({t / "src.png"}, {});
        EXPECT_EQ(placed, t / (std::string("src.") + c.ext));
        // identify prints one line per image in a file, and formats such as ico or psd can hold
        // several, so only the first line is compared.
        EXPECT_EQ(output("identify -format '%wx%h\\n' " + quoted(placed) + " | head -1"), std::string(c.size) + "\n");
    }
    // One page, a point a pixel.
    KEST_REQUIRE_PROGRAM("pdfinfo");
    const fs::path pdf = recipe("image-pdf").run({t / "src.png"}, {});
    const std::string info = output("pdfinfo " + quoted(pdf));
    // pdfinfo pads its columns with a varying number of spaces, hence the " +". The closing
    // newline keeps a count such as 10 from matching as 1.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page size: +40 x 30 pts"))) << info;
}

TEST(ImageRenders, PrintResolutionAndFlattening) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    TempFolder t;
    // Transparent corners around an opaque red disc.
    shell("convert -size 20x20 xc:none -fill red -draw 'circle 10,10 10,4' " + quoted(t / "disc.png"));
    const fs::path dpi = recipe("print-dpi").run({t / "disc.png"}, {});
    // vips reports resolution in pixels per millimetre: 11.811 × 25.4 is about 300 dots per inch.
    EXPECT_EQ(output("vipsheader -f xres " + quoted(dpi)), "11.811\n");
    EXPECT_EQ(output("vipsheader -f yres " + quoted(dpi)), "11.811\n");
    EXPECT_EQ(shape(dpi), "20x20 4") << "print-dpi keeps the transparency";

    const fs::path jpg = recipe("image-jpg").run({t / "disc.png"}, {});
    EXPECT_EQ(shape(jpg), "20x20 3");
    // JPEG has no transparency, so the clear corner must have been laid on white. The bound is 240
    // rather than 255 to leave room for lossy compression.
    for (int band = 0; band < 3; ++band) EXPECT_GE(sample(jpg, 0, 0, band), 240) << band;
    EXPECT_GT(sample(jpg, 10, 10, 0), 200);
    EXPECT_LT(sample(jpg, 10, 10, 1), 60);

    const fs::path gray = recipe("gray").run({t / "disc.png"}, {});
    EXPECT_EQ(shape(gray), "20x20 1");
    // The grey result has one band and no alpha, so its corner must be filled with white too. Here
    // the value is expected to be exact, while the red disc only has to land in the darker half.
    EXPECT_EQ(sample(gray, 0, 0), 255);
    EXPECT_LT(sample(gray, 10, 10), 128);
}

TEST(ImageRenders, CropRegionsAndSquares) {
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    // Each pixel's value tells its column (band 0) and row (band 1).
    const auto ramp = [&](const std::string& name, int w, int h) {
        // vips xyz yields a two-band picture holding the x and y of each pixel, which is why the
        // expected shapes end in 2. The cast to uchar caps values at 255, so a side longer than
        // 256 would no longer identify its columns or rows.
        shell("vips xyz " + quoted(t / "xy.v") + " " + std::to_string(w) + " " + std::to_string(h) + " && vips cast " +
              quoted(t / "xy.v") + " " + quoted(t / name) + " uchar && rm " + quoted(t / "xy.v"));
        return t / name;
    };
    const fs::path square101 = ramp("sq.png", 101, 101);
    struct Case {
        const char* what;
        RunOptions options;
        const char* shape;
        int left, top; // the first kept column and row
    };
    // At 101 pixels, 0.25 starts at 25.25, rounded down to 25, and 0.75 ends at 75.75, rounded up
    // to 76, so 51 columns remain. In the last case the right edge adds up to 1.0000005, which is
    // accepted and held to the picture: columns 50 to 100, again 51.
    const Case cases[] = {
        {"whole", cropping(0, 0, 1, 1), "101x101 2", 0, 0},
        {"rounded outwards", cropping(0.25, 0.25, 0.5, 0.5), "51x51 2", 25, 25},
        {"right edge within the tolerance", cropping(0.5, 0, 0.5000005, 1), "51x101 2", 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path placed = recipe("crop-region").run({square101}, c.options);
        EXPECT_EQ(shape(placed), c.shape);
        EXPECT_EQ(sample(placed, 0, 0, 0), c.left);
        EXPECT_EQ(sample(placed, 0, 0, 1), c.top);
        fs::remove(placed);
    }
    const std::string region = "자를 영역을 선택하세요.";
    struct Refused {
        const char* what;
        RunOptions options;
        const char* message;
    };
    // Ordered comparisons with NaN are false, so a range check written as "x < 0" would let it
    // through; that makes it a case of its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.5 + 0.50001 overshoots the edge by 0.00001 and is refused, while the overshoot of
    // 0.0000005 above is accepted. The sliver ends at 1.0000006, also within the tolerance, but
    // starts at column 101 when the last one is 100. Nothing is left to cut, so it gets a
    // different message.
    const Refused refused[] = {
        {"no region", {}, "자를 영역을 선택하세요."},
        {"right edge past the tolerance", cropping(0.5, 0, 0.50001, 1), "자를 영역을 선택하세요."},
        {"negative x", cropping(-0.1, 0, 0.5, 0.5), "자를 영역을 선택하세요."},
        {"zero width", cropping(0.1, 0.1, 0, 0.5), "자를 영역을 선택하세요."},
        {"not a number", cropping(nan, 0, 0.5, 0.5), "자를 영역을 선택하세요."},
        {"a sliver past the last column", cropping(1.0000005, 0, 0.0000001, 1), "선택 영역을 자를 수 없어요."},
    };
    for (const Refused& r : refused) EXPECT_EQ(failure("crop-region", square101, r.options), r.message) << r.what;

    struct Square {
        int w, h;
        int left, top;
    };
    // The square is centred and an odd remainder rounds down: 3x6 leaves 3 spare rows, so the cut
    // starts at row 1. 5x5 has nothing to remove and starts at 0.
    for (const Square s : {Square{3, 6, 0, 1}, Square{6, 3, 1, 0}, Square{5, 5, 0, 0}}) {
        const fs::path placed = recipe("square").run({ramp("r.png", s.w, s.h)}, {});
        EXPECT_EQ(shape(placed), std::to_string(std::min(s.w, s.h)) + "x" + std::to_string(std::min(s.w, s.h)) + " 2");
        EXPECT_EQ(sample(placed, 0, 0, 0), s.left) << s.w << "x" << s.h;
        EXPECT_EQ(sample(placed, 0, 0, 1), s.top) << s.w << "x" << s.h;
        fs::remove(placed);
    }
}

TEST(ImageRenders, SvgWrapsTheImageAsAnEmbeddedPNG) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    TempFolder t;
    shell("convert -size 2x3 xc:'rgba(0,0,255,0.5)' " + quoted(t / "tiny.png"));
    const fs::path svg = recipe("image-svg").run({t / "tiny.png"}, {});
    EXPECT_EQ(svg, t / "tiny.svg");
    const std::string text = KestTest::readText(svg);
    // regex_match must cover the whole text, so an XML prolog, a trailing newline or an extra
    // attribute would fail the test. The only capture group is the base64 data.
    const std::regex form("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"2\" height=\"3\"><image width=\"100%\" height=\"100%\" "
                          "xlink:href=\"data:image/png;base64,([A-Za-z0-9+/=]+)\"/></svg>");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, form)) << text;
    const std::optional<std::string> png = Base64::decodeStrict(match[1].str());
    // Has to stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(png);
    t.write("inner.png", *png);
    EXPECT_EQ(shape(t / "inner.png"), "2x3 4");
}

// Refused from the headers, before any pixel is decoded.
TEST(ImageRenders, OnlySingleStillPicturesWithinTheCap) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    TempFolder t;
    const std::string still = "4천만 픽셀 이하의 정지 이미지를 선택하세요.";
    // 8000 × 5000 is exactly 40,000,000 pixels and must still pass; one more column gives
    // 40,005,000 and must not.
    shell("convert -size 8000x5000 xc:white -define png:compression-level=9 " + quoted(t / "kept.png"));
    shell("convert -size 8001x5000 xc:white -define png:compression-level=9 " + quoted(t / "over.png"));
    shell("convert -size 4x4 xc:red xc:blue -loop 0 " + quoted(t / "two.gif"));
    // Two frames a second for one second make a two-frame animated PNG, still under the .png
    // extension.
    shell("ffmpeg -v error -f lavfi -i testsrc=size=16x16:rate=2 -t 1 -plays 0 -f apng " + quoted(t / "moving.png"));
    // A whole, checksummed PNG header claiming 100,000 × 100,000 pixels over a few bytes of data.
    shell("/usr/bin/python3 -c \"import struct, sys, zlib\n"
          "def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', "
          "zlib.crc32(kind + data))\n"
          "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 100000, "
          "100000, 8, 0, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(bytes(1000))) + chunk(b'IEND', b''))\" > " +
          quoted(t / "claims.png"));
    t.write("text.png", "not a picture");
    std::string whole = KestTest::readText(t / "kept.png");
    // Half of the file keeps its header intact, so the size check passes and the failure comes
    // only while reading pixels. That is why this case expects another message than the rest.
    t.write("cut.png", whole.substr(0, whole.size() / 2));

    EXPECT_EQ(recipe("image-jpg").run({t / "kept.png"}, {}), t / "kept.jpg");
    struct Case {
        const char* input;
        std::string message;
    };
    const Case cases[] = {
        {"over.png", still},   {"two.gif", still},  {"moving.png", still},
        {"claims.png", still}, {"text.png", still}, {"cut.png", "이미지를 읽을 수 없어요."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure("image-jpg", t / c.input, {}), c.message) << c.input;
    // kept.jpg is the only addition: the refused inputs, including the one that fails midway, must
    // leave no partial result behind.
    EXPECT_TRUE(onlyInputLeft(
        t, {"claims.png", "cut.png", "kept.jpg", "kept.png", "moving.png", "over.png", "text.png", "two.gif"}));
}

TEST(ImageRenders, TheCutoutClearsAPlainBackdropAndRefusesAPlainPicture) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    TempFolder t;
    // The disc is centred on (60,45) with a radius of 30, so (1,1) lies in the backdrop. JPEG
    // carries no alpha, so the fourth band in the result comes from the cutout itself.
    shell("convert -size 120x90 xc:white -fill red -draw 'circle 60,45 60,15' " + quoted(t / "disc.jpg"));
    shell("convert -size 8x8 xc:red " + quoted(t / "plain.png"));
    EXPECT_TRUE(recipe("cutout").available());
    const fs::path png = recipe("cutout").run({t / "disc.jpg"}, {});
    EXPECT_EQ(shape(png), "120x90 4");
    EXPECT_EQ(sample(png, 1, 1, 3), 0);     // the backdrop is gone
    EXPECT_EQ(sample(png, 60, 45, 3), 255); // the subject stays
    EXPECT_GT(sample(png, 60, 45, 0), 200);
    // A single flat colour offers nothing to tell apart from a backdrop, so the recipe must refuse
    // instead of returning an empty picture.
    EXPECT_EQ(failure("cutout", t / "plain.png"), "피사체를 찾지 못했어요.");
}

TEST(ImageRenders, AFormatNoWriterKnowsIsRefusedBeforeWriting) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    shell("convert -size 8x8 xc:red " + quoted(t / "a.png"));
    // "jpeg2" begins like a known extension, so matching by prefix alone would wrongly accept it.
    for (const char* ext : {"xyz", "jpeg2"}) {
        ImageRecipes::Render render;
        render.id = "image-x";
        render.ext = ext;
        try {
            ImageRecipes::renderImage(t / "a.png", t / (std::string("out.") + ext), render);
            // Reached only when renderImage returns without throwing.
            ADD_FAILURE() << ext;
        } catch (const WorkError& error) {
            EXPECT_EQ(error.message(), "이 컴퓨터에서 이 형식을 저장할 수 없어요.") << ext;
        }
    }
    EXPECT_TRUE(onlyInputLeft(t, {"a.png"}));
}
