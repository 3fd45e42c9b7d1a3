// test-label: media
// The media engine as the built program shows it, with Debian's ffmpeg.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using KestTest::runProgram;

bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        if (l == line) return true;
    return false;
}

// What one run did, as strace saw it: the files our own process opened (its
// threads too, the programs it started not) and the programs it started.
struct Trace {
    std::vector<std::string> opened;
    std::vector<std::string> started;
};

Trace trace(const KestTest::TempFolder& home, const std::string& arguments) {
    const fs::path log = home / "trace.log";
    // With -f and -o, strace follows child processes and threads and starts each log line with the
    // pid. The program's own output and exit status are dropped; if strace records nothing, the
    // result is an empty Trace, which the caller must check for.
    KestTest::runShell("cd '" + home.path().string() + "' && HOME='" + home.path().string() + "' LANGUAGE=en " +
                       "strace -f -qq -e trace=openat,open,execve -o '" + log.string() + "' '" + KEST_PROGRAM + "' " +
                       arguments + " >/dev/null 2>&1");
    std::vector<std::pair<std::string, std::string>> lines; // pid, call
    std::istringstream in(KestTest::readText(log));
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        lines.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    Trace t;
    if (lines.empty()) return t;
    // The first logged call is the execve of the program itself, so its pid identifies our own
    // process.
    const std::string self = lines.front().first;
    std::set<std::string> children;
    // Takes the first quoted string of a call: openat(AT_FDCWD, "/etc/x", O_RDONLY) gives /etc/x.
    // A call without two quotes gives an empty string.
    auto quoted = [](const std::string& call) {
        const auto open = call.find('"'), close = call.find('"', open + 1);
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                       : call.substr(open + 1, close - open - 1);
    };
    // A pid other than ours that calls execve is a started program; a thread has its own pid but
    // no execve, so its opens still count as ours. This needs a full pass before the opens are
    // sorted, because a child can open files before its execve. Failed execve attempts are counted
    // as started, while failed opens are left out below.
    for (const auto& [pid, call] : lines)
        if (pid != self && call.find("execve(") != std::string::npos) {
            children.insert(pid);
            t.started.push_back(quoted(call));
        }
    for (const auto& [pid, call] : lines)
        if (!children.count(pid) && call.find("open") != std::string::npos && call.find("= -1") == std::string::npos)
            t.opened.push_back(quoted(call));
    return t;
}

} // namespace

TEST(KestrandMedia, EnginesAndFormatsShowFFmpeg) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    KestTest::TempFolder home;
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.path().string()}};
    const auto engines = runProgram({"engines"}, home.path(), env);
    EXPECT_EQ(engines.exit, 0) << engines.err;
    EXPECT_TRUE(hasLine(engines.out, "ffmpeg\tready\tFFmpeg")) << engines.out;

    // Whether amr can be written depends on how the installed ffmpeg was built, so the expected
    // flags are taken from its own encoder list. The spaces around the name make it match as a
    // whole word.
    const bool amrWriter =
        KestTest::runShell("ffmpeg -hide_banner -encoders 2>/dev/null").out.find(" libopencore_amrnb ") !=
        std::string::npos;
    const auto audio = runProgram({"formats", "--family", "audio"}, home.path(), env);
    EXPECT_EQ(audio.exit, 0) << audio.err;
    for (const char* line : {amrWriter ? "amr\taudio\trw" : "amr\taudio\tr-", "mp3\taudio\trw", "weba\taudio\tr-",
                             "aiff\taudio\trw", "m4b\taudio\tr-"})
        EXPECT_TRUE(hasLine(audio.out, line)) << line << "\n" << audio.out;

    const auto video = runProgram({"formats", "--family", "video", "--json"}, home.path(), env);
    EXPECT_EQ(video.exit, 0) << video.err;
    EXPECT_NE(video.out.find(R"({"family":"video","id":"mp4","read":true,"write":true})"), std::string::npos)
        << video.out;
    EXPECT_NE(video.out.find(R"({"family":"video","id":"m2ts","read":true,"write":false})"), std::string::npos)
        << video.out;
}

// The listings open no media library; building the catalogue starts no
// program, and the format listing asks ffmpeg once for its encoders.
TEST(KestrandMedia, ListingsLoadNoMediaLibrary) {
    KEST_REQUIRE_PROGRAM("strace");
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::TempFolder home;
    struct Case {
        const char* arguments;
        long ffmpegRuns;
        bool othersMayRun; // engines of other kinds may look at their own tools
    };
    // The formats case comes last and expects one run because no earlier case has stored an
    // encoder listing in this home. A second formats case here would find that listing and start
    // no ffmpeg.
    for (const Case& c : std::vector<Case>{{"--version", 0, false},
                                           {"help", 0, false},
                                           {"presets", 0, false},
                                           {"engines", 0, true},
                                           {"formats", 1, true}}) {
        SCOPED_TRACE(c.arguments);
        const Trace t = trace(home, c.arguments);
        // Without this, a failed strace would leave both lists empty and the checks below would
        // pass without having tested anything.
        ASSERT_FALSE(t.opened.empty());
        const long ffmpegRuns = std::count_if(t.started.begin(), t.started.end(), [](const std::string& p) {
            const auto name = fs::path(p).filename();
            return name == "ffmpeg" || name == "ffprobe";
        });
        EXPECT_EQ(ffmpegRuns, c.ffmpegRuns);
        if (!c.othersMayRun) {
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(t.started.empty()) << t.started.front();
        }
        for (const std::string& file : t.opened) EXPECT_EQ(file.find("libav"), std::string::npos) << file;
    }
}

// `formats` needs ffmpeg's encoder listing on every call; a second process
// reuses the listing of the same build and lists again once the program changes.
TEST(KestrandMedia, EncoderListingIsListedOncePerBuild) {
    KestTest::IsolatedHome home;
    const fs::path engines = home.path() / ".local/share/Kestrand/Engines";
    fs::create_directories(engines);
    const fs::path count = home.path() / "listings";
    auto fake = [&](const std::string& extra) {
        for (const char* name : {"ffmpeg", "ffprobe"}) {
            const fs::path program = engines / name;
            std::ofstream(program) << "#!/bin/sh\n"
                                   << "case \"$*\" in *-encoders*) echo x >> '" << count.string()
                                   << "'; echo ' A..... libmp3lame  MP3';; esac\n"
                                   << extra << "\n";
            fs::permissions(program, fs::perms::owner_all);
        }
    };
    // A count file that does not exist yet reads as 0.
    auto listings = [&] {
        std::ifstream in(count);
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    fake("");
    for (int run = 0; run < 2; ++run) {
        const auto result = runProgram({"formats", "--family", "audio"});
        ASSERT_EQ(result.exit, 0) << result.err;
        EXPECT_TRUE(hasLine(result.out, "mp3\taudio\trw")) << result.out;
    }
    EXPECT_EQ(listings(), 1);
    // The added comment changes the scripts' contents but not their behaviour, so a second listing
    // can come only from the program noticing the change.
    fake("# another build");
    const auto again = runProgram({"formats", "--family", "audio"});
    ASSERT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(listings(), 2);
}
