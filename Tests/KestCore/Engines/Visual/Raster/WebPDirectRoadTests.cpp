// test-label: speed
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// Builds one small picture per table row with a shell command and offers it to
// WebPImageEngine::encodeOriginal, which either encodes the file directly or declines with an
// empty optional. When it takes the file, the same request is run through the engine's convert and
// both outputs must match byte for byte. When it declines, no output may be left behind. Rows
// whose program is not installed are skipped with a note.
struct Case {
    const char* name;
    const char* file;
    const char* make; // shell command, {} stands for the file
    const char* needs;
    bool direct; // taken without the image layer
    void (*change)(ImageOptions&) = nullptr;
};

// The rows marked false show what rules the direct road out: CMYK colour, another format,
// animation, a camera RAW extension even though the bytes are PNG, and options that ask for
// rotation, lossless output or a size limit. The last three are ordinary PNG files, so only the
// option makes the difference.
const Case cases[] = {
    {"tiny PNG", "tiny.png", "convert -size 16x16 xc:red {}", "convert", true},
    {"PNG with alpha", "alpha.png", "convert -size 20x10 xc:'rgba(0,0,255,0.5)' {}", "convert", true},
    {"RGB JPEG", "photo.jpg", "convert -size 40x30 gradient:red-blue {}", "convert", true},
    {"grey JPEG", "grey.jpg", "convert -size 40x30 gradient: -colorspace Gray {}", "convert", true},
    {"lossy WebP", "lossy.webp", "convert -size 24x12 gradient:red-blue png:- | cwebp -quiet -o {} -- -", "cwebp",
     true},
    {"lossless WebP", "ll.webp", "convert -size 24x12 xc:red png:- | cwebp -quiet -lossless -o {} -- -", "cwebp", true},
    {"CMYK JPEG", "cmyk.jpg", "convert -size 40x30 gradient:red-blue -colorspace CMYK {}", "convert", false},
    {"GIF", "still.gif", "convert -size 8x8 xc:red {}", "convert", false},
    {"animated PNG", "anim.png", "ffmpeg -v quiet -f lavfi -i testsrc=size=8x8:rate=4 -t 1 -plays 0 -f apng {}",
     "ffmpeg", false},
    {"PNG named as camera RAW", "named.dng", "convert -size 8x8 xc:red png:{}", "convert", false},
    {"turned PNG", "turned.png", "convert -size 8x4 xc:red {}", "convert", false,
     [](ImageOptions& o) { o.rotate = 90; }},
    {"lossless PNG", "lossless.png", "convert -size 8x4 xc:red {}", "convert", false,
     [](ImageOptions& o) { o.losslessWebP = true; }},
    {"PNG to a size", "sized.png", "convert -size 8x4 xc:red {}", "convert", false,
     [](ImageOptions& o) { o.maxBytes = 10'000; }},
};

} // namespace

// The direct road takes exactly the files the engine would hand to our
// encoder untouched, and writes the same bytes the engine does.
TEST(WebPDirectRoad, TakesOnlyStillOriginalsAndMatchesTheEngine) {
    KestTest::TempFolder folder;
    const auto engine = WebPImageEngine::shared();
    if (!engine->status().available) GTEST_SKIP() << "needs a WebP encoder";
    // The lookup for "cwebp" may yield a program of another name. The expectations below hold for
    // our own encoder, so another one skips the test.
    if (VisualKit::tool({"cwebp"})->filename() != WebPImageEngine::ownEncoder) GTEST_SKIP() << "needs kestrand-webp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!KestTest::findProgram(c.needs)) {
            std::cout << "skipped " << c.name << ": needs the program " << c.needs << "\n";
            continue;
        }
        const fs::path input = folder / c.file;
        std::string make = c.make;
        // Only the first {} is replaced, so a command may name its file once. The path is quoted
        // because the shell reads the line.
        make.replace(make.find("{}"), 2, quoted(input));
        ASSERT_EQ(KestTest::runShell(make).status, 0) << make;
        ConvertRequest request;
        request.input = input;
        request.edge = engine->edges().front();
        ImageOptions options;
        // Most rows leave this null and run with default options.
        if (c.change) c.change(options);
        request.options.image = options;
        request.output = folder / (std::string(c.file) + ".direct.webp");
        request.work = folder / (std::string(c.file) + ".work1");
        CancelToken cancel;
        const auto direct = WebPImageEngine::encodeOriginal(request, nullptr, cancel);
        EXPECT_EQ(direct.has_value(), c.direct);
        if (!direct) {
            // Declining must leave the output name free for the normal route.
            EXPECT_FALSE(fs::exists(request.output));
            continue;
        }
        EXPECT_EQ(*direct, std::vector<fs::path>{request.output});
        // A copy, so that the two runs differ in nothing but output and work folder; otherwise
        // comparing bytes would prove little.
        ConvertRequest full = request;
        full.output = folder / (std::string(c.file) + ".engine.webp");
        full.work = folder / (std::string(c.file) + ".work2");
        engine->convert(full, nullptr, cancel);
        EXPECT_EQ(KestTest::readText(request.output), KestTest::readText(full.output));
    }
}
