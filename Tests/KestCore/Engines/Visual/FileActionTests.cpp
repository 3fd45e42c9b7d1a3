// test-label: renders
#include "KestCore/Engines/Visual/FileAction.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;
using Kind = ConversionError::Kind;

namespace {

// Runs a command that makes test data. ASSERT_EQ needs a void function and leaves just this
// helper, so after a failed command the calling test still goes on to its next line.
void shell(const std::string& command) {
    const auto result = KestTest::runShell(command);
    ASSERT_EQ(result.status, 0) << command;
}

// Drops the tool's error stream so warnings stay out of compared text. The exit status is not
// looked at: a failed tool shows up as text that does not match.
std::string output(const std::string& command) { return KestTest::runShell(command + " 2>/dev/null").out; }

// Turns the outcome of a run into a value: the error's kind, or nullopt when the run succeeded.
// Other exceptions, such as FileError, pass through to the caller.
std::optional<Kind> refusal(const fs::path& input) {
    try {
        FileActions::run(FileAction::pngToJPEG, input);
    } catch (const ConversionError& error) {
        return error.kind;
    }
    return std::nullopt;
}

bool noTemporaryLeft(const fs::path& folder) {
    for (const std::string& name : KestTest::fileNames(folder))
        if (name.rfind(".kestrand-", 0) == 0) return false;
    return true;
}

} // namespace

TEST(FileAction, OneCaseWithItsMessages) {
    EXPECT_EQ(FileActions::allCases.size(), 1u);
    EXPECT_STREQ(ConversionError(Kind::tooLarge).what(), "4천만 픽셀 이하이고 256MB 이하의 PNG를 선택해 주세요.");
    EXPECT_EQ(ConversionError(Kind::animated), ConversionError(Kind::animated));
    // The standard lets two unequal values share a hash, so this pins more than the contract asks:
    // these two kinds must not collide.
    EXPECT_NE(std::hash<ConversionError>()(ConversionError(Kind::invalid)),
              std::hash<ConversionError>()(ConversionError(Kind::encoding)));
}

TEST(FileAction, PNGBecomesAJPEGBesideIt) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KEST_REQUIRE_PROGRAM("exiftool");
    TempFolder t;
    // Transparent corners around a red disc, stated as stored turned a quarter.
    shell("convert -size 20x10 xc:none -fill red -draw 'circle 10,5 10,1' " + quoted(t / "disc.png") +
          " && exiftool -q -overwrite_original -Orientation#=6 -Make=KestrandTest " + quoted(t / "disc.png"));
    // Read after exiftool has edited the tags, so the comparison further down covers what the
    // conversion alone does to the source.
    const std::string before = KestTest::readText(t / "disc.png");
    const fs::path first = FileActions::run(FileAction::pngToJPEG, t / "disc.png");
    EXPECT_EQ(first, t / "disc.jpg");
    // The width stays 20 although the orientation tag says a quarter turn: the pixels are left as
    // stored and the tag carries the turn. Three bands mean the alpha channel is gone.
    EXPECT_EQ(output("vipsheader -f width " + quoted(first)) + output("vipsheader -f bands " + quoted(first)),
              "20\n3\n");
    // The corner was transparent, so a value near 255 shows it was laid on white; 240 leaves room
    // for JPEG loss. Empty tool output becomes 0 and fails as well.
    EXPECT_GE(std::atoi(output("vips getpoint " + quoted(first) + " 0 0 | cut -d' ' -f2").c_str()), 240);
    // A tag that is absent prints no line, so the single line "6" proves both that the orientation
    // is there and that Make is not.
    const std::string tags = output("exiftool -s -s -s -n -EXIF:Orientation -EXIF:Make " + quoted(first));
    EXPECT_EQ(tags, "6\n") << "only the orientation travels";
    struct stat info {};
    ::stat(first.c_str(), &info);
    // Owner read and write only. If stat failed, the zeroed struct would give 0 here and the check
    // would fail.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(KestTest::readText(t / "disc.png"), before);

    // Taken names are kept; the counter goes on.
    const std::string taken = KestTest::readText(first);
    EXPECT_EQ(FileActions::run(FileAction::pngToJPEG, t / "disc.png"), t / "disc (2).jpg");
    EXPECT_EQ(FileActions::run(FileAction::pngToJPEG, t / "disc.png"), t / "disc (3).jpg");
    EXPECT_EQ(KestTest::readText(first), taken);
    // By content: another name, or none, is fine.
    fs::copy_file(t / "disc.png", t / "plain");
    EXPECT_EQ(FileActions::run(FileAction::pngToJPEG, t / "plain"), t / "plain.jpg");
    EXPECT_TRUE(noTemporaryLeft(t.path()));
}

TEST(FileAction, RefusalsLeaveNothingBehind) {
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    TempFolder t;
    // 10,000 × 4,000 is exactly 40,000,000 pixels, the largest picture accepted; one more column
    // gives 40,004,000 and must be refused.
    shell("convert -size 10000x4000 xc:white -define png:compression-level=9 " + quoted(t / "exact.png"));
    shell("convert -size 10001x4000 xc:white -define png:compression-level=9 " + quoted(t / "over.png"));
    // The jpg: prefix makes convert write a JPEG whatever the name says, so content and extension
    // disagree.
    shell("convert -size 8x8 xc:red jpg:" + quoted(t / "photo.png"));
    // Two frames a second for one second give two frames, which makes the PNG an animated one.
    shell("ffmpeg -v error -f lavfi -i testsrc=size=16x16:rate=2 -t 1 -plays 0 -f apng " + quoted(t / "moving.png"));
    shell("convert -size 64x64 plasma:fractal " + quoted(t / "whole.png"));
    const std::string whole = KestTest::readText(t / "whole.png");
    // Half the bytes keep a valid PNG start but lose the end of the picture data.
    t.write("cut.png", whole.substr(0, whole.size() / 2));
    fs::create_directory(t / "folder.png");
    // Sizes past the byte limit, as sparse files: the size decides before any read.
    for (const auto& [name, size] : {std::pair{"limit.png", 256'000'000}, std::pair{"huge.png", 256'000'001}}) {
        // A valid picture is copied first and then lengthened, so the start of both files still
        // reads as a PNG. 256,000,000 bytes is the last size let through, 256,000,001 the first
        // one over.
        fs::copy_file(t / "whole.png", t / name);
        fs::resize_file(t / name, size);
    }

    EXPECT_EQ(FileActions::run(FileAction::pngToJPEG, t / "exact.png"), t / "exact.jpg");
    struct Case {
        const char* input;
        Kind kind;
    };
    const Case cases[] = {
        {"over.png", Kind::tooLarge},   {"huge.png", Kind::tooLarge}, {"photo.png", Kind::unsupported},
        {"moving.png", Kind::animated}, {"cut.png", Kind::invalid},   {"folder.png", Kind::unsupported},
    };
    // A run that succeeds gives nullopt, which equals no kind, so a missing refusal fails here
    // too.
    for (const Case& c : cases) EXPECT_EQ(refusal(t / c.input), c.kind) << c.input;
    // Past the size check: what stops it is the data after the picture's end.
    EXPECT_NE(refusal(t / "limit.png"), Kind::tooLarge);
    // A missing input is a FileError, not a ConversionError, so refusal() would let it escape.
    EXPECT_THROW(FileActions::run(FileAction::pngToJPEG, t / "missing.png"), FileError);
    EXPECT_TRUE(noTemporaryLeft(t.path()));

    // A folder that cannot be written: the temporary file's own error.
    if (::geteuid() != 0) {
        // Done just for ordinary users, because root may write whatever the mode bits say.
        fs::create_directory(t / "locked");
        fs::copy_file(t / "whole.png", t / "locked/a.png");
        ::chmod((t / "locked").c_str(), 0500);
        // Mode 0500 still lets a.png be read but no new file be made beside it. EXPECT_THROW does
        // not leave the test on failure, so the write permission is given back in any case.
        EXPECT_THROW(FileActions::run(FileAction::pngToJPEG, t / "locked/a.png"), std::system_error);
        ::chmod((t / "locked").c_str(), 0700);
    }
}
