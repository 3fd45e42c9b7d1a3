// test-label: motion
// Motion photos and Live Photo pairs as the built program makes them.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <cmath>

namespace {

namespace fs = std::filesystem;
using KestTest::quoted;
using KestTest::runProgram;
using KestTest::runShell;

// Runs the built program on clips that ffmpeg makes, then opens the results with exiftool, ffprobe
// and cmp. The clips are made once, on first use, and shared by both tests, while each test has
// its own home folder for its output. One test packs a clip into a photo, takes it out again and
// compares the two copies; the other checks that a still and a movie carry the same identifier.
// The macro must run first, since it checks the tools and the clips before a test uses either.
struct Clips {
    KestTest::TempFolder place;
    bool made = false;
};

// Both statics are set up on the first call only, so ffmpeg runs once per process. The folder is
// declared before the flag because the lambda writes into it. The commands are joined with &&, so
// one failure leaves the flag false for all three files.
const Clips& clips() {
    static Clips c;
    static const bool made = [] {
        if (!KestTest::findProgram("ffmpeg")) return false;
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
        const std::string script =
            "cd " + quoted(c.place.path()) + " && " + ff +
            "-f lavfi -i testsrc2=size=1920x1080:rate=10:duration=30 -f lavfi -i sine=duration=30 " + x264 +
            "-c:a aac -shortest clip.mov && " + ff +
            "-f lavfi -i testsrc2=size=640x360:rate=25:duration=4 -f lavfi -i sine=duration=4 " + x264 +
            "-c:a aac -shortest short.mov && " + ff + "-f lavfi -i testsrc2=size=400x300 -frames:v 1 plain.jpg";
        return runShell(script).status == 0;
    }();
    c.made = made;
    return c;
}

// The do/while wrapper makes the checks act as a single statement. ASSERT_TRUE returns from the
// enclosing function, so this belongs directly in a test body, not in a helper that returns a
// value.
#define KEST_REQUIRE_CLIPS()                                                                                           \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        KEST_REQUIRE_PROGRAM("exiftool");                                                                              \
        ASSERT_TRUE(clips().made) << "ffmpeg could not make the clips";                                               \
    } while (0)

std::vector<std::pair<std::string, std::string>> homeAt(const KestTest::TempFolder& home) {
    return {{"HOME", home.path().string()}};
}

// Splits at newlines without adding an empty entry for a final one: "h264\n10.0\n" gives two
// entries, and empty text gives none. The size checks in the tests rely on this. Blank lines
// inside the text are kept as empty entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

} // namespace

TEST(KestrandMotion, MotionPhotoRoundTrip) {
    KEST_REQUIRE_CLIPS();
    KestTest::TempFolder home;
    const auto made = runProgram({"convert", (clips().place / "clip.mov").string(), "--preset", "vid-motion-photo",
                                  "-o", (home / "mp").string()},
                                 home.path(), homeAt(home));
    ASSERT_EQ(made.exit, 0) << made.err;
    const fs::path photo = home / "mp" / "clip.jpg";
    ASSERT_TRUE(fs::exists(photo));

    const fs::path embedded = home / "v.mp4";
    ASSERT_EQ(runShell("exiftool -b -ee -EmbeddedVideo " + quoted(photo) + " > " + quoted(embedded)).status, 0);
    const auto size = std::to_string(fs::file_size(embedded));
    // The offset counts back from the end of the photo, so it equals the video's length only when
    // the video is the last thing in the file.
    EXPECT_EQ(runShell("exiftool -s3 -XMP-GCamera:MicroVideoOffset " + quoted(photo)).out, size + "\n");
    // Without -a exiftool would print only one of the repeated tags. The second entry is the
    // video's and must agree with its real size.
    const auto lengths = lines(runShell("exiftool -a -s3 -DirectoryItemLength " + quoted(photo)).out);
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[1], size);
    const auto probed = lines(runShell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name:format=duration "
                                       "-of default=nw=1:nk=1 " + quoted(embedded)).out);
    // ffprobe prints the stream's codec first and the container's duration after it.
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(probed[0], "h264");
    // The source clip runs 30 seconds, so this also shows that the preset shortens it to 10.
    EXPECT_NEAR(std::stod(probed[1]), 10, 0.1);
    if (KestTest::findProgram("vipsheader"))
        EXPECT_EQ(runShell("vipsheader -f width " + quoted(photo) + " && vipsheader -f height " + quoted(photo)).out,
                  "1920\n1080\n");

    const auto back = runProgram({"convert", photo.string(), "--preset", "vid-motion-extract", "-o",
                                  (home / "x").string()},
                                 home.path(), homeAt(home));
    ASSERT_EQ(back.exit, 0) << back.err;
    // Extraction must give back the embedded bytes unchanged; a video encoded again would fail
    // here.
    EXPECT_EQ(runShell("cmp " + quoted(home / "x" / "clip.mp4") + " " + quoted(embedded)).status, 0);

    const auto none = runProgram({"convert", (clips().place / "plain.jpg").string(), "--preset",
                                  "vid-motion-extract", "-o", (home / "y").string()},
                                 home.path(), homeAt(home));
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("plain.jpg: 이 사진에는 움직이는 영상이 들어 있지 않아요."), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(home / "y" / "plain.mp4"));
}

TEST(KestrandMotion, LivePhotoPairSharesOneIdentifier) {
    KEST_REQUIRE_CLIPS();
    KestTest::TempFolder home;
    const auto made = runProgram({"convert", (clips().place / "short.mov").string(), "--preset", "vid-live-photo",
                                  "-o", (home / "lp").string()},
                                 home.path(), homeAt(home));
    ASSERT_EQ(made.exit, 0) << made.err;
    const fs::path pair = home / "lp" / "short";
    ASSERT_EQ(KestTest::fileNames(pair), (std::vector<std::string>{"short.heic", "short.mov"}));
    const std::string still = runShell("exiftool -s3 -MediaGroupUUID " + quoted(pair / "short.heic")).out;
    const std::string movie = runShell("exiftool -s3 -ContentIdentifier " + quoted(pair / "short.mov")).out;
    // 36 characters of identifier plus the newline exiftool prints. An empty answer from both
    // files would otherwise pass the equality check below.
    ASSERT_EQ(still.size(), 37u) << still;
    EXPECT_EQ(still, movie);
    for (char c : still.substr(0, 36)) EXPECT_TRUE(c == '-' || std::isdigit(c) || (c >= 'A' && c <= 'F')) << still;
    EXPECT_EQ(runShell("exiftool -ee -s3 -StillImageTime " + quoted(pair / "short.mov")).out, "-1\n");
    const auto packet = lines(runShell("ffprobe -v error -select_streams d -show_entries packet=pts_time,size:stream="
                                       "codec_tag_string -of csv=p=0 " + quoted(pair / "short.mov")).out);
    // One line for a single packet, then one for the stream: "1.500000,9" and "mebx". A second
    // metadata packet would make three lines.
    ASSERT_EQ(packet.size(), 2u);
    // stod stops at the comma, so only the time is read here; the size after it is checked on its
    // own.
    EXPECT_NEAR(std::stod(packet[0]), 1.5, 0.05);
    EXPECT_EQ(packet[0].substr(packet[0].find(',')), ",9");
    EXPECT_EQ(packet[1], "mebx");
}
