// test-label: image
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFixtures.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "Support/TestSupport.hpp"

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

using KestTest::quoted;

// Tests the encoder program at KEST_WEBP_PROGRAM from the shell, then the WebPImageEngine code
// that builds its command line, places its output and repeats it to meet a size limit. The
// program's exit status carries the verdict: 0 for a written file, 1 for an input or output it
// refuses, 2 for bad arguments. Results are read back with webpinfo, dwebp or plain file checks.
// Engine runs leave numbered attempts in their work folder, which the last test counts.
int encoder(const std::string& arguments) {
    return KestTest::runShell(std::string("'") + KEST_WEBP_PROGRAM + "' " + arguments + " >/dev/null 2>&1").status;
}

std::string webpinfo(const fs::path& file) { return KestTest::runShell("webpinfo " + quoted(file) + " 2>&1").out; }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

class WebPProgram : public ::testing::Test {
protected:
    void SetUp() override { ImageLayer::start(); }
    KestTest::TempFolder folder;
};

TEST_F(WebPProgram, WritesUprightPhotosAndKeepsAlpha) {
    KEST_REQUIRE_PROGRAM("webpinfo");
    KEST_REQUIRE_PROGRAM("dwebp");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    ASSERT_EQ(encoder(quoted(photo) + " " + quoted(folder / "photo.webp") + " 75"), 0);
    const std::string info = webpinfo(folder / "photo.webp");
    // Both sides are checked because a picture turned by a quarter would only swap the two
    // numbers.
    EXPECT_TRUE(has(info, "Width: 480") && has(info, "Height: 640")) << info;

    const fs::path alpha = folder / "alpha.png";
    ASSERT_EQ(KestTest::runShell("convert -size 40x30 xc:'rgba(255,0,0,0.5)' " + quoted(alpha)).status, 0);
    // Quality may have a fraction; 75.5 is accepted.
    ASSERT_EQ(encoder(quoted(alpha) + " " + quoted(folder / "alpha.webp") + " 75.5"), 0);
    // PAM keeps the alpha channel and ends with raw pixel bytes, so the last four bytes of the
    // file are the red, green, blue and alpha of the bottom right pixel.
    ASSERT_EQ(
        KestTest::runShell("dwebp -quiet " + quoted(folder / "alpha.webp") + " -pam -o " + quoted(folder / "back.pam"))
            .status,
        0);
    const std::string pam = KestTest::readText(folder / "back.pam");
    ASSERT_GE(pam.size(), 4u);
    const std::string last = pam.substr(pam.size() - 4);
    // Red multiplied by half alpha would be near 128, so a value above 240 shows that the colour
    // was stored straight.
    EXPECT_GT(static_cast<unsigned char>(last[0]), 240); // straight colour, not darkened
    EXPECT_NEAR(static_cast<unsigned char>(last[3]), 128, 2);
}

TEST_F(WebPProgram, RefusesWhatItCannotEncodeAndNeverReplaces) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vips");
    // Two inputs hold more than one picture, and the third is 16384 pixels wide, one more than the
    // 16383 WebP allows on a side.
    const fs::path gif = folder / "anim.gif", tiff = folder / "pages.tif", wide = folder / "wide.png";
    ASSERT_EQ(KestTest::runShell("convert -size 10x10 xc:red xc:blue -loop 0 " + quoted(gif) +
                                 " && convert -size 10x10 xc:red xc:blue " + quoted(tiff) + " && vips black " +
                                 quoted(wide) + " 16384 1")
                  .status,
              0);
    for (const fs::path& input : {gif, tiff, wide}) {
        SCOPED_TRACE(input.filename().string());
        EXPECT_EQ(encoder(quoted(input) + " " + quoted(folder / "out.webp") + " 50"), 1);
        // A refusal must not leave a partial file, which would also occupy the name for the next
        // input.
        EXPECT_FALSE(fs::exists(folder / "out.webp"));
    }
    const fs::path taken = folder.write("taken.webp", "keep me");
    const fs::path small = folder / "small.png";
    // 16383 is the largest width WebP can hold. The last line encodes this same picture to a free
    // name, so the failure just below is due to the existing file and not to the input.
    ASSERT_EQ(KestTest::runShell("vips black " + quoted(small) + " 16383 2").status, 0);
    EXPECT_EQ(encoder(quoted(small) + " " + quoted(taken) + " 50"), 1);
    EXPECT_EQ(KestTest::readText(taken), "keep me");
    EXPECT_EQ(encoder(quoted(small) + " " + quoted(folder / "ok.webp") + " 1"), 0);
}

TEST_F(WebPProgram, ArgumentsAreCheckedFirst) {
    // Out of range on either side, not finite, not a number, empty, or with a space around it.
    // "nan" and "inf" matter because common number parsers accept them.
    for (const char* quality : {"0.5", "100.01", "nan", "abc", "", " 50", "50 ", "inf"}) {
        SCOPED_TRACE(std::string("'") + quality + "'");
        // The single quotes keep empty and spaced values as one argument. in.png is never created,
        // so status 2 instead of 1 shows that the arguments are judged before the input is opened.
        EXPECT_EQ(encoder("in.png out.webp '" + std::string(quality) + "'"), 2);
    }
    EXPECT_EQ(encoder("in.png out.webp"), 2);
    EXPECT_EQ(encoder("in.png out.webp 50 extra"), 2);
    EXPECT_EQ(encoder("missing.png " + quoted(folder / "out.webp") + " 100"), 1); // a good quality gets past the check
}

TEST(WebPEngineCommand, ArgumentsAndQualityText) {
    ImageOptions lossy, lossless;
    lossless.losslessWebP = true;
    lossless.stripMetadata = true;
    using Args = std::vector<std::string>;
    // The program's file name selects the form of the command: our encoder takes input, output and
    // quality by position, cwebp takes flags. The quality 0.9 becomes "90" in both.
    EXPECT_EQ(WebPImageEngine::arguments("/x/kestrand-webp", "in.png", "out.webp", 0.9, lossy),
              (Args{"in.png", "out.webp", "90"}));
    EXPECT_EQ(WebPImageEngine::arguments("/usr/bin/cwebp", "in.png", "out.webp", 0.9, lossy),
              (Args{"-quiet", "-q", "90", "-metadata", "icc", "in.png", "-o", "out.webp"}));
    // Lossless drops the quality flag and adds -exact, which keeps the colour under transparent
    // pixels. Stripping metadata changes the kept set from the ICC profile to none.
    EXPECT_EQ(WebPImageEngine::arguments("/e/cwebp", "in.png", "out.webp", 0.9, lossless),
              (Args{"-quiet", "-lossless", "-exact", "-metadata", "none", "in.png", "-o", "out.webp"}));
    // The fraction is scaled to 100, rounded and kept at 1 or more: 0.004 gives 0.4 and is raised
    // to 1, 0.995 gives 99.5 and becomes 100, 0.125 gives 12.5 and becomes 13.
    for (auto [q, text] : {std::pair{0.004, "1"}, {0.995, "100"}, {0.125, "13"}})
        EXPECT_EQ(WebPImageEngine::qualityText(q), text);
}

// Only a file with bytes in it becomes the result, with the mode every
// result has; anything else leaves the result's name free.
TEST_F(WebPProgram, PlacesOnlyAWholeEncodedFile) {
    const fs::path whole = folder / "whole.webp", empty = folder / "empty.webp", aFolder = folder / "folder.webp";
    // Written with mode 0600 on purpose, so the check at the end can tell that placing the file
    // changed its mode.
    FileIO::writeAtomically(whole, "RIFF....WEBP", 0600);
    FileIO::writeAtomically(empty, "", 0600);
    fs::create_directory(aFolder);
    // No file, a file of zero bytes and a folder: each is reported by a false return, not an
    // exception.
    for (const fs::path& written : {folder / "missing.webp", empty, aFolder}) {
        EXPECT_FALSE(WebPImageEngine::placeEncoded(written, folder / "result.webp")) << written;
        EXPECT_FALSE(fs::exists(folder / "result.webp")) << written;
    }
    ASSERT_TRUE(WebPImageEngine::placeEncoded(whole, folder / "result.webp"));
    EXPECT_EQ(FileIO::read(folder / "result.webp").bytes, "RIFF....WEBP");
    // The mask keeps the nine permission bits; together the expected ones are 0644.
    EXPECT_EQ(fs::status(folder / "result.webp").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(WebPProgram, EngineRunsOneAttemptPerQualityStep) {
    KEST_REQUIRE_PROGRAM("webpinfo");
    KEST_REQUIRE_PHOTO(photo, smallPhoto);
    const auto engine = WebPImageEngine::shared();
    ASSERT_TRUE(engine->status().available);
    // Builds a request for the same photo with its own output and work folder per name, so the
    // attempts of one conversion are not counted for another.
    auto request = [&](const ImageOptions& options, const std::string& name) {
        ConvertRequest r;
        r.input = photo;
        r.output = folder / name;
        r.edge = engine->edges().front();
        r.options.image = options;
        r.work = folder / ("work-" + name);
        return r;
    };
    CancelToken cancel;
    ImageOptions plain;
    EXPECT_EQ(engine->convert(request(plain, "plain.webp"), nullptr, cancel),
              std::vector<fs::path>{folder / "plain.webp"});
    EXPECT_TRUE(has(webpinfo(folder / "plain.webp"), "Width: 480"));
    // Attempts are numbered from 1. Without a size limit the first is final, so a second file
    // would mean needless encoding.
    EXPECT_TRUE(fs::exists(folder / "work-plain.webp" / "webp-1.webp"));
    EXPECT_FALSE(fs::exists(folder / "work-plain.webp" / "webp-2.webp"));

    // An untouched picture goes straight to our encoder, at the quality asked.
    ImageOptions low, high;
    low.quality = 20;
    high.quality = 95;
    engine->convert(request(low, "low.webp"), nullptr, cancel);
    engine->convert(request(high, "high.webp"), nullptr, cancel);
    // The wide gap shows that the option's quality reaches the encoder; with one fixed quality the
    // two files would be equally large.
    EXPECT_LT(fs::file_size(folder / "low.webp") * 2, fs::file_size(folder / "high.webp"));

    ImageOptions limited;
    // A byte limit makes the engine encode repeatedly at different qualities. The result must fit
    // 15,000 bytes, and the loop below expects attempts 1 to 8 to be present in the work folder.
    limited.maxBytes = 15'000;
    engine->convert(request(limited, "limited.webp"), nullptr, cancel);
    EXPECT_LE(fs::file_size(folder / "limited.webp"), 15'000u);
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(fs::exists(folder / "work-limited.webp" / ("webp-" + std::to_string(n) + ".webp"))) << n;

    // Our encoder is lossy only: lossless goes to the installed cwebp.
    if (KestTest::findProgram("cwebp")) {
        ImageOptions lossless;
        lossless.losslessWebP = true;
        engine->convert(request(lossless, "lossless.webp"), nullptr, cancel);
        EXPECT_TRUE(has(webpinfo(folder / "lossless.webp"), "Format: Lossless")) << webpinfo(folder / "lossless.webp");
    }
}
