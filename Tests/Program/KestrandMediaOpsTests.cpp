// test-label: mediaops
// The ffmpeg engine's operations as the built program runs them.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;

// Runs the built program's convert and engines commands as separate processes and checks the
// files, messages and leftovers they produce. The tests that convert share one set of generated
// clips, made on first use by a single shell script. Each test has its own temporary home, passed
// through HOME, so the cache and engines folder under it start empty. The last test drives the
// program through a shell on a second thread, because it must send a signal while the encode is
// still running.
struct Clips {
    KestTest::TempFolder place;
    bool made = false;
};

// The statics are initialised on the first call, so the slow ffmpeg script runs once per test
// process and later callers get the same folder. The folder lives until the process exits; tests
// must write elsewhere.
const Clips& clips() {
    static Clips c;
    static const bool made = [] {
        if (!KestTest::findProgram("ffmpeg")) return false;
        c.place.write("s.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\n안녕\n");
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        // The steps are joined with &&, so a failure anywhere gives a nonzero status and made
        // stays false. Order matters: short.mov must exist before it is copied and before subs.mkv
        // is muxed from it. At 25 frames a second, long.mp4 has 750 frames, enough to keep an
        // encoder busy while it is interrupted.
        const std::string script =
            "cd " + KestTest::quoted(c.place.path()) + " && " + ff +
            "-f lavfi -i testsrc=size=320x240:rate=10:duration=2 -f lavfi -i sine=duration=2 -ac 2 "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest short.mov && "
            "cp short.mov '100%done.mov' && " +
            ff + "-i short.mov -i s.srt -map 0 -map 1 -c copy -c:s srt subs.mkv && " + ff +
            "-f lavfi -i testsrc2=size=640x360:rate=25:duration=30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
            "long.mp4 && " +
            ff + "-f lavfi -i testsrc2=size=400x300 -frames:v 1 photo.jpg";
        return KestTest::runShell(script).status == 0;
    }();
    c.made = made;
    return c;
}

// A macro rather than a function, because ASSERT_TRUE returns from the function it stands in and
// here that must be the test body.
#define KEST_REQUIRE_CLIPS()                                                                                           \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        ASSERT_TRUE(clips().made) << "ffmpeg could not make the clips";                                               \
    } while (0)

std::vector<std::pair<std::string, std::string>> homeAt(const KestTest::TempFolder& home) {
    return {{"HOME", home.path().string()}};
}

} // namespace

TEST(KestrandMediaOps, FramePresetsWriteAFolderOfPictures) {
    KEST_REQUIRE_CLIPS();
    struct Case {
        const char* input;
        const char* preset;
        const char* folder;
        const char* first;
        const char* last;
    };
    // Two seconds at 10 frames a second give 20 pictures, numbered from 00001 to 00020. The name
    // with a percent sign shows that it comes out literally, though ffmpeg reads % in an output
    // name as a number pattern.
    const std::vector<Case> cases = {
        {"short.mov", "vid-frames-png", "short", "short_00001.png", "short_00020.png"},
        {"short.mov", "vid-frames-jpg", "short", "short_00001.jpg", "short_00020.jpg"},
        {"100%done.mov", "vid-frames-png", "100%done", "100%done_00001.png", "100%done_00020.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.preset);
        KestTest::TempFolder home;
        const auto run = runProgram({"convert", (clips().place / c.input).string(), "--preset", c.preset, "-o",
                                     (home / "out").string()},
                                    home.path(), homeAt(home));
        ASSERT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(KestTest::fileNames(home / "out"), std::vector<std::string>{c.folder});
        const auto names = KestTest::fileNames(home / "out" / c.folder);
        ASSERT_EQ(names.size(), 20u);
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
    }
}

TEST(KestrandMediaOps, SubtitleTracksAndHEIC) {
    KEST_REQUIRE_CLIPS();
    KestTest::TempFolder home;
    const fs::path out = home / "out";
    auto convert = [&](const char* input, const char* to) {
        return runProgram({"convert", (clips().place / input).string(), "--to", to, "-o", out.string()}, home.path(),
                          homeAt(home));
    };
    auto srt = convert("subs.mkv", "srt");
    ASSERT_EQ(srt.exit, 0) << srt.err;
    const std::string text = KestTest::readText(out / "subs.srt");
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
    EXPECT_NE(text.find("안녕"), std::string::npos) << text;

    // An input without subtitles must fail with exit 1, name the file in its message and leave no
    // empty srt behind.
    auto none = convert("short.mov", "srt");
    EXPECT_EQ(none.exit, 1);
    EXPECT_NE(none.err.find("short.mov: 이 파일에는 자막 트랙이 없어요."), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(out / "short.srt"));

    // The image module opened by the program writes it.
    auto heic = convert("photo.jpg", "heic");
    ASSERT_EQ(heic.exit, 0) << heic.err;
    if (KestTest::findProgram("vipsheader")) {
        EXPECT_EQ(KestTest::runShell("vipsheader -f width " + KestTest::quoted(out / "photo.heic")).out, "400\n");
    }
    // After three conversions the cache holds the encoder listing and nothing else, so no work
    // folder was left there.
    EXPECT_EQ(KestTest::fileNames(home / ".cache/Kestrand"), std::vector<std::string>{"ffmpeg-encoders.txt"});
}

TEST(KestrandMediaOps, WhisperReadyOnceProgramAndModelExist) {
    KestTest::TempFolder home;
    const fs::path engines = home / ".local/share/Kestrand/Engines";
    fs::create_directories(engines / "whisper-model");
    // Sets 0755 on the folders explicitly, so the result does not depend on the umask the tests
    // run under.
    for (const fs::path& folder : {home / ".local", home / ".local/share", home / ".local/share/Kestrand", engines})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    auto whisperLine = [&] {
        const auto run = runProgram({"engines"}, home.path(), homeAt(home));
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("whisper\t", 0) == 0) return line;
        return std::string();
    };
    const auto listed = runProgram({"engines"}, home.path(), homeAt(home));
    EXPECT_NE(listed.out.find("\nsubtitles\tmissing\t자막 변환\n"), std::string::npos) << listed.out;
    EXPECT_EQ(whisperLine(), "whisper\tmissing\tWhisper");
    // The checks above hold on a machine without ffmpeg; those below are skipped there.
    if (!KestTest::findProgram("ffmpeg")) GTEST_SKIP() << "needs the program ffmpeg";
    std::ofstream(engines / "whisper-cli") << "#!/bin/sh\nexit 0\n";
    fs::permissions(engines / "whisper-cli", fs::perms::owner_all);
    // The program alone is not enough: the engine stays missing until the model file exists too.
    // An empty model file then suffices, since the listing does not look inside it.
    EXPECT_EQ(whisperLine(), "whisper\tmissing\tWhisper");
    std::ofstream(engines / "whisper-model" / "ggml-small.bin");
    EXPECT_EQ(whisperLine(), "whisper\tready\tWhisper");
}

// Ctrl+C in the middle of an encode: no result, no work folder, no ffmpeg.
TEST(KestrandMediaOps, InterruptedEncodeLeavesNothing) {
    KEST_REQUIRE_CLIPS();
    KestTest::TempFolder home;
    // The program runs in the background so that $! gives its own pid, which is written to a file
    // for the test to read. The final wait keeps the shell alive until the program ends, so
    // joining the thread also waits for the program.
    const std::string script = "cd " + KestTest::quoted(home.path()) + "; HOME=" + KestTest::quoted(home.path()) +
                               " LANGUAGE=en " + KestTest::quoted(KEST_PROGRAM) + " convert " +
                               KestTest::quoted(clips().place / "long.mp4") +
                               " --to webm -o out 2>err & echo $! > pid; wait";
    std::thread run([&] { KestTest::runShell(script); });
    // Until ffmpeg runs under it.
    pid_t pid = 0;
    // Up to 200 rounds of 50 ms, about ten seconds plus the time pgrep takes. The pid is set back
    // to 0 while no ffmpeg child exists, so leaving the loop with a nonzero pid means the encode
    // has started.
    for (int i = 0; i < 200 && pid == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(home / "pid");
        if (in >> pid) {
            const auto children = KestTest::runShell("pgrep -P " + std::to_string(pid) + " ffmpeg").out;
            if (children.empty()) pid = 0;
        }
    }
    if (pid == 0) {
        // The loop has cleared the pid, so it is read again. The check for a positive value
        // matters because kill with pid 0 would signal the test's own process group. The thread
        // must be joined before FAIL returns, as destroying a joinable thread ends the process.
        std::ifstream(home / "pid") >> pid;
        if (pid > 0) ::kill(pid, SIGKILL);
        run.join();
        FAIL() << "ffmpeg never ran";
    }
    ::kill(pid, SIGINT);
    // Checks wait for the join: by then the program has ended and its error file and folders are
    // final.
    run.join();
    EXPECT_NE(KestTest::readText(home / "err").find("취소됨"), std::string::npos);
    EXPECT_FALSE(fs::exists(home / "out"));
    EXPECT_EQ(KestTest::fileNames(home / ".cache/Kestrand"), std::vector<std::string>{"ffmpeg-encoders.txt"});
    // Looks for the home path in the command lines of running ffmpeg processes, so unrelated
    // ffmpeg jobs on the machine do not count.
    EXPECT_EQ(KestTest::runShell("pgrep -a ffmpeg | grep -F " + KestTest::quoted(home.path().string())).out, "");
}
