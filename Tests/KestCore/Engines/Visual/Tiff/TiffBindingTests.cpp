// test-label: fixed-start
// TIFF scans bound by libtiff alone give the file the image library's road
// gives, to the byte; a scan that road alone reads (a colour profile, JPEG
// inside, a palette, a turn, options that change the pages) goes to it.
#include "KestCore/Engines/Visual/Modules/TiffModule.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Kernel/Options/PresetOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include "Support/DamagedTiff.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Made with ImageMagick at `%s`, then with `tiffcp` when `recast` is set (%s the
// made file, %o the final one).
fs::path made(const TempFolder& t, const std::string& name, std::string command, const char* recast = nullptr) {
    // The finished file has the same path whether or not there is a second step, so callers
    // needn't know which tools made it.
    const fs::path file = t / name;
    // With a recast, the first tool writes to "first-scan.tif" beside the final "scan.tif",
    // because the second step reads one file while it writes the other.
    const fs::path first = recast ? t / ("first-" + name) : file;
    // Only the first "%s" is replaced, and a command without one makes replace throw
    // std::out_of_range, as find then gives npos. A percentage such as "40% +channel" is left
    // alone, since a space follows its sign.
    command.replace(command.find("%s"), 2, KestTest::quoted(first));
    const auto ran = KestTest::runShell(command + " 2>&1");
    // A failed command is reported along with its output but doesn't stop the test: the path is
    // still returned, so later checks may fail as well for want of the file.
    EXPECT_EQ(ran.status, 0) << command << "\n" << ran.out;
    if (recast) {
        std::string again = recast;
        again.replace(again.find("%s"), 2, KestTest::quoted(first));
        again.replace(again.find("%o"), 2, KestTest::quoted(file));
        const auto copied = KestTest::runShell(again + " 2>&1");
        EXPECT_EQ(copied.status, 0) << again << "\n" << copied.out;
    }
    return file;
}

// What one binding gave: the paths it returned and each progress value in the order reported, so
// that two roads can be compared on both.
struct Bound {
    std::vector<fs::path> made;
    std::vector<double> progress;
};

// The image library's road, as the image module runs it.
Bound libraryRoad(const std::vector<fs::path>& inputs, const fs::path& output, const PresetOptions& options = {}) {
    // This token is never cancelled; the call needs one all the same.
    CancelToken cancel;
    Bound b;
    b.made = MultipageTIFFBatch::run(
        inputs, output, options, output.parent_path(), [&](double p) { b.progress.push_back(p); }, cancel);
    return b;
}

// Tries the libtiff road alone. An empty result means that bind declined the inputs or options,
// and any progress reported before that is dropped with it; an exception from bind passes through,
// so declining and failing stay distinct.
std::optional<Bound> tiffRoad(const std::vector<fs::path>& inputs, const fs::path& output,
                              const PresetOptions& options = {}) {
    CancelToken cancel;
    Bound b;
    auto done = TiffModule::bind(
        inputs, output, options, [&](double p) { b.progress.push_back(p); }, cancel);
    if (!done) return std::nullopt;
    b.made = *done;
    return b;
}

// One scan to make: `command` must hold "%s", and `recast`, where given, both "%s" and "%o". Left
// null, the file from the first command is used as it is.
struct Case {
    const char* what;
    const char* command;
    const char* recast = nullptr;
};

// Layouts that bind must accept itself. The sizes are chosen to leave remainders: 90 bilevel
// pixels take 12 bytes with 6 spare bits in the last, and 32x32 tiles over 90x70 make a 3 by 3
// grid whose right column holds 26 pixels of picture and whose bottom row holds 6. Rows per strip
// vary too: 64 rows at 8 a strip make 8 strips, 70 rows at 5 make 14.
const Case readHere[] = {
    {"RGB, LZW, 8 rows a strip", "convert -size 96x64 plasma:fractal -seed 7 -depth 8 -compress lzw "
                                 "-define tiff:rows-per-strip=8 %s"},
    {"RGB, none, one strip", "convert -size 96x64 plasma:fractal -seed 7 -depth 8 -compress none "
                             "-define tiff:rows-per-strip=64 %s"},
    {"RGB, deflate with predictor, 5 rows a strip",
     "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -compress zip -define tiff:predictor=2 "
     "-define tiff:rows-per-strip=5 %s"},
    {"RGB, PackBits", "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -compress rle %s"},
    {"two pages", "convert -size 96x64 gradient:red-blue plasma:fractal -seed 7 -depth 8 -compress lzw %s"},
    {"grey, LZW", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -depth 8 -compress lzw %s"},
    {"grey, white is zero", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -depth 8 "
                            "-define quantum:polarity=min-is-white %s"},
    {"grey with alpha", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -alpha set -channel A "
                        "-evaluate set 40% +channel -depth 8 -compress zip %s"},
    {"bilevel, fax group 4", "convert -size 90x70 plasma:fractal -seed 5 -monochrome -depth 1 -compress group4 %s"},
    {"bilevel, white is zero", "convert -size 90x70 plasma:fractal -seed 5 -monochrome -depth 1 -compress none "
                               "-define quantum:polarity=min-is-white %s"},
    {"bilevel, LZW", "convert -size 90x70 plasma:fractal -seed 5 -monochrome -depth 1 -compress lzw %s"},
    {"16-bit RGB", "convert -size 90x70 plasma:fractal -seed 5 -depth 16 -compress zip %s"},
    {"16-bit grey, white is zero", "convert -size 90x70 gradient:black-white -colorspace Gray -depth 16 "
                                   "-define quantum:polarity=min-is-white %s"},
    {"16-bit RGB with alpha", "convert -size 90x70 plasma:fractal -seed 5 -alpha set -channel A -evaluate set 70% "
                              "+channel -depth 16 -compress lzw %s"},
    {"16-bit grey with alpha", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -alpha set -channel A "
                               "-evaluate set 30% +channel -depth 16 %s"},
    {"16-bit RGB, big-endian",
     "convert -size 90x70 plasma:fractal -seed 5 -depth 16 -define tiff:endian=msb -compress lzw %s"},
    {"RGB with alpha", "convert -size 90x70 plasma:fractal -seed 3 -alpha set -channel A -evaluate set 60% "
                       "+channel -depth 8 -compress lzw %s"},
    {"tiles, RGB with alpha, cut at the edges",
     "convert -size 90x70 plasma:fractal -seed 3 -alpha set -channel A -evaluate set 60% +channel -depth 8 "
     "-define tiff:tile-geometry=32x32 %s"},
    {"tiles, grey, by tiffcp", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -depth 8 %s",
     "tiffcp -t -w 16 -l 16 -c lzw %s %o"},
    {"tiles, bilevel, by tiffcp", "convert -size 90x70 plasma:fractal -seed 5 -monochrome -depth 1 -compress none %s",
     "tiffcp -t -w 16 -l 16 -c zip %s %o"},
    {"300 dpi stated", "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -density 300 -units PixelsPerInch %s"},
};

// Scans that bind must decline. A kind of scan belongs in just one of the two tables, so teaching
// bind to read one of these means moving its entry to the table above.
const Case readThere[] = {
    {"JPEG inside", "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -compress jpeg %s"},
    {"a palette", "convert -size 90x70 plasma:fractal -seed 5 -colors 16 -type Palette %s"},
    {"turned", "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -orient RightTop %s"},
    // Ghostscript's (scripts/setup) wide-gamut RGB profile.
    {"an RGB colour profile", "convert -size 90x70 plasma:fractal -seed 5 -depth 8 -profile /usr/share/color/icc/"
                              "ghostscript/a98.icc %s"},
    {"4-bit grey", "convert -size 90x70 plasma:fractal -seed 5 -colorspace Gray -depth 4 %s"},
    {"CMYK", "convert -size 90x70 plasma:fractal -seed 5 -colorspace CMYK -depth 8 %s"},
};

// Binds the same inputs by both roads into separate folders and compares the returned path, the
// bytes and the progress. This holds bind to the library road's output: a change to what either
// one writes has to be matched in the other.
TEST(TiffBinding, EachScanItReadsIsBoundAsTheImageLibrarysRoadBindsIt) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("tiffcp");
    for (const Case& c : readHere) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one case's scans and results out of the next.
        TempFolder t;
        const fs::path in = made(t, "scan.tif", c.command, c.recast);
        // A smaller scan of another kind goes first, so the pages of one binding differ in size
        // and often in layout, and nothing taken from the first page may be carried over to the
        // next.
        const fs::path other = made(t, "other.tif", "convert -size 40x30 plasma:fractal -seed 9 -depth 8 %s");
        fs::create_directories(t / "a");
        fs::create_directories(t / "b");
        // Two rounds: no image options at all, then image options that state only 150 dpi. A
        // stated resolution must not send the job to the image library, unlike the turn and the
        // grey conversion in the next test. The second round uses the same output paths as the
        // first.
        for (const PresetOptions& options : {PresetOptions{}, [] {
                                                 PresetOptions o;
                                                 o.image = ImageOptions{};
                                                 o.image->dpi = 150;
                                                 return o;
                                             }()}) {
            // The scan is listed twice on purpose: a repeated input must be bound again, not
            // merged or skipped.
            const Bound want = libraryRoad({other, in, in}, t / "a" / "bound.tif", options);
            const std::optional<Bound> got = tiffRoad({other, in, in}, t / "b" / "bound.tif", options);
            // This has to be an ASSERT, as `got` is dereferenced below. It ends the whole test, so
            // the cases after a declined one aren't run.
            ASSERT_TRUE(got) << "left to the image library";
            EXPECT_EQ(got->made, std::vector<fs::path>{t / "b" / "bound.tif"});
            // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the
            // contents of two binary files.
            EXPECT_TRUE(KestTest::readText(t / "b" / "bound.tif") == KestTest::readText(t / "a" / "bound.tif"))
                << "the files differ";
            // Exact equality of the doubles: both roads must report the same number of times, in
            // the same order, with the same values.
            EXPECT_EQ(got->progress, want.progress);
        }
    }
}

// Checks that declining is all or nothing: one unsuitable input, or one option that changes pages,
// turns down the whole binding and leaves the output folder empty for the other road.
TEST(TiffBinding, ScansItDoesNotReadAndChangedPagesAreLeftToTheImageLibrary) {
    KEST_REQUIRE_PROGRAM("convert");
    for (const Case& c : readThere) {
        SCOPED_TRACE(c.what);
        TempFolder t;
        const fs::path in = made(t, "scan.tif", c.command);
        // A readable scan comes first, so the reason to decline is only found in the second input.
        // A page already written for the first would show up in the check for an empty folder.
        const fs::path sound = made(t, "sound.tif", "convert -size 40x30 plasma:fractal -seed 9 -depth 8 %s");
        fs::create_directories(t / "b");
        EXPECT_FALSE(tiffRoad({sound, in}, t / "b" / "bound.tif")) << "bound here";
        EXPECT_TRUE(fs::is_empty(t / "b"));
    }
    TempFolder t;
    const fs::path sound = made(t, "sound.tif", "convert -size 40x30 plasma:fractal -seed 9 -depth 8 %s");
    const fs::path png = made(t, "photo.png", "convert -size 40x30 plasma:fractal -seed 2 %s");
    fs::create_directories(t / "b");
    EXPECT_FALSE(tiffRoad({sound, png}, t / "b" / "bound.tif")) << "a PNG among them";
    // From here the input is the readable scan alone, so the options must be the reason for
    // declining.
    PresetOptions turned;
    turned.image = ImageOptions{};
    turned.image->rotate = 90;
    EXPECT_FALSE(tiffRoad({sound}, t / "b" / "bound.tif", turned)) << "pages turned";
    PresetOptions grey;
    grey.image = ImageOptions{};
    grey.image->grayscale = true;
    EXPECT_FALSE(tiffRoad({sound}, t / "b" / "bound.tif", grey)) << "pages made grey";
    // One check serves the three calls above, since they all share this output folder.
    EXPECT_TRUE(fs::is_empty(t / "b"));
}

// Through the batch engine, as a job runs it: TIFF and PNG together take the
// image library's road and give its file.
TEST(TiffBinding, AMixOfTiffAndPngIsBoundByTheImageLibrary) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    const fs::path tif = made(t, "a.tif", "convert -size 40x30 plasma:fractal -seed 9 -depth 8 %s");
    const fs::path png = made(t, "b.png", "convert -size 50x20 plasma:fractal -seed 2 %s");
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");
    // The expected file comes from calling the library road directly; the engine's own choice of
    // road is what the call below tests.
    const Bound want = libraryRoad({tif, png}, t / "a" / "bound.tif");
    CancelToken cancel;
    const auto got = MultipageTIFFBatch::shared()->run({tif, png}, t / "b" / "bound.tif", {}, t / "b", nullptr, cancel);
    EXPECT_EQ(got, std::vector<fs::path>{t / "b" / "bound.tif"});
    EXPECT_TRUE(KestTest::readText(t / "b" / "bound.tif") == KestTest::readText(t / "a" / "bound.tif"));
}

// Damage must surface as an error wherever it lies, and no partial file may be left behind, even
// when good pages came before it.
TEST(TiffBinding, ADamagedStripFailsTheJobAndPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    struct Damage {
        const char* what;
        // Both count from 0, and a strip of -1 means the last one.
        int page, strip;
    };
    const Damage cases[] = {
        {"the last strip of the last page", 1, -1},
        {"a middle strip of the last page", 1, 3},
        {"the first strip of the first page", 0, 0},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t;
        // The sound scan goes first, so its two pages precede the damage: page 1 of the second
        // file is the fourth page of the binding.
        const fs::path good = KestTest::twoPageScan(t, "good.tif"), bad = KestTest::twoPageScan(t, "bad.tif");
        KestTest::damageStrip(bad, c.page, c.strip);
        fs::create_directories(t / "out");
        CancelToken cancel;
        // The exact text is compared, so rewording this message means changing the test too.
        EXPECT_EQ(
            KestTest::errorMessage([&] {
                MultipageTIFFBatch::shared()->run({good, bad}, t / "out" / "bound.tif", {}, t / "out", nullptr, cancel);
            }),
            "이미지를 읽을 수 없어요.");
        EXPECT_TRUE(fs::is_empty(t / "out"));
    }
}

TEST(TiffBinding, ACancelledBindingPlacesNothing) {
    KEST_REQUIRE_PROGRAM("convert");
    TempFolder t;
    const fs::path scan = KestTest::twoPageScan(t, "scan.tif");
    fs::create_directories(t / "out");
    CancelToken cancel;
    // Counts the reports and also triggers the cancel, which happens inside the callback on the
    // first report, while bind is still running.
    int reports = 0;
    // Cancelled once the first scan's pages are in: the next page is never written.
    const auto progress = [&](double) {
        if (++reports == 1) cancel.cancel();
    };
    // The same scan is given twice so that work remains after the first report; with a single
    // input there might be nothing left to cancel.
    EXPECT_THROW(TiffModule::bind({scan, scan}, t / "out" / "bound.tif", {}, progress, cancel), CancelledError);
    // A second report would mean that binding went on to finish another scan after the cancel.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(fs::is_empty(t / "out"));
}

} // namespace
