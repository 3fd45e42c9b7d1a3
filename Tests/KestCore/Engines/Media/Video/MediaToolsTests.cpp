// test-label: media
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "MediaTestSupport.hpp"

#include <chrono>
#include <cmath>
#include <signal.h>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs a shell script through the runner under test. The token is taken by reference so that
// another thread or a line callback can cancel while the run is under way.
MediaProcess::Result sh(const std::string& script, CancelToken& cancel, bool capture = false,
                        const MediaProcess::LineAction& out = {}, const MediaProcess::LineAction& err = {}) {
    return MediaProcess::run("/bin/sh", {"-c", script}, cancel, capture, out, err);
}

} // namespace

// Lines end at CR or LF, empty ones are dropped, and the unfinished last line
// arrives once the program has ended.
TEST(MediaProcess, LinesFromBothStreams) {
    struct Seen {
        std::vector<std::string> lines;
        // One entry for each line: true if the line arrived before the script created its "done"
        // file.
        std::vector<bool> whileRunning;
    };
    CancelToken cancel;
    KestTest::TempFolder folder;
    const fs::path done = folder / "done";
    Seen out, err;
    auto watch = [&](Seen& seen) {
        return [&seen, done](const std::string& line) {
            seen.lines.push_back(line);
            seen.whileRunning.push_back(!fs::exists(done));
        };
    };
    // In "a\r\nb" the CR ends "a", the LF then ends an empty line that is dropped, and "b" has no
    // line end, so it waits for the exit. The 0.3 s sleep leaves time for "a" to be delivered
    // before "done" appears, which gives true, false.
    const auto result = sh("printf 'a\\r\\nb'; printf 'x\\ry\\n\\n' >&2; sleep 0.3; touch '" + done.string() + "'",
                           cancel, true, watch(out), watch(err));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(out.whileRunning, (std::vector<bool>{true, false}));
    EXPECT_EQ(err.lines, (std::vector<std::string>{"x", "y"}));
    // The captured text keeps the raw bytes, with the line ends and empty lines that the callbacks
    // do not see.
    EXPECT_EQ(result.stdoutText, "a\r\nb");
    EXPECT_EQ(result.stderrText, "x\ry\n\n");

    // Without capture the text stays out of the result; bad UTF-8 is repaired.
    std::vector<std::string> lines;
    // The byte \377 is 0xFF, which cannot occur in UTF-8; the callback gets U+FFFD, the bytes EF
    // BF BD, in its place.
    const auto uncaptured =
        sh("printf 'ok\\n\\377\\n'; exit 4", cancel, false, [&](const std::string& l) { lines.push_back(l); });
    // A failing exit status is handed back in the result and does not throw.
    EXPECT_EQ(uncaptured.status, 4);
    EXPECT_EQ(uncaptured.stdoutText, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"ok", "\xEF\xBF\xBD"}));
}

TEST(MediaProcess, StandardErrorKeepsItsTail) {
    CancelToken cancel;
    // Writes 300,000 bytes and then MARK, more than the upper bound checked below, so the front
    // has to be dropped. Standard error is kept here although capture is off.
    const auto result = sh("head -c 300000 /dev/zero | tr '\\0' x >&2; printf MARK >&2", cancel);
    // The kept length may lie anywhere between the two bounds; what counts is that the newest
    // bytes, including MARK, survive.
    EXPECT_GE(result.stderrText.size(), 128'000u);
    EXPECT_LE(result.stderrText.size(), 256'000u);
    EXPECT_TRUE(result.stderrText.ends_with("xMARK"));
}

// A program that ignores SIGTERM is killed 2 s after the cancellation, with
// its whole group; the run then reports the cancellation.
TEST(MediaProcess, CancelEndsAStubbornProgram) {
    KestTest::TempFolder folder;
    const fs::path pidFile = folder / "pid";
    CancelToken cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel.cancel();
    });
    const auto start = Clock::now();
    // An ignored signal stays ignored in child processes, so neither the shell nor its sleep
    // reacts to SIGTERM. The shell stores the child's process number for the check below, and
    // "wait" keeps it alive until it is killed.
    EXPECT_THROW(sh("trap '' TERM; sleep 30 & echo $! > '" + pidFile.string() + "'; wait", cancel), CancelledError);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    canceller.join();
    // The cancel comes after 0.2 s and the kill 2 s later, so about 2.2 s is expected. The upper
    // bound stays far below the 30 s the sleep would take by itself.
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 4.0);
    // Gone, or a zombie left for its new parent to reap.
    const std::string state = KestTest::readText(
        "/proc/" + KestTest::readText(pidFile).substr(0, KestTest::readText(pidFile).find('\n')) + "/stat");
    // The stat line reads "number (name) state ...". The name may itself contain a parenthesis, so
    // the last one is searched for, and the state letter stands two characters after it.
    const auto close = state.rfind(')');
    EXPECT_TRUE(state.empty() || (close != std::string::npos && state.substr(close + 2, 1) == "Z"))
        << "the sleeping child outlived the run: " << state;
}

TEST(MediaProcess, CancelBeforeAndAfterTheRun) {
    KestTest::TempFolder folder;
    const fs::path marker = folder / "started";
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(sh("touch '" + marker.string() + "'", cancelled), CancelledError);
    // With a token cancelled beforehand the program must not even start, otherwise the marker
    // would exist.
    EXPECT_FALSE(fs::exists(marker));

    // Cancelled right after a clean exit (by the last line, delivered after
    // the reap): still a cancellation, and the stop has no process to signal.
    CancelToken late;
    EXPECT_THROW(sh("printf bye >&2", late, false, {}, [&](const std::string&) { late.cancel(); }), CancelledError);
}

TEST(MediaProcess, StartFailureNamesTheProgram) {
    KestTest::TempFolder folder;
    CancelToken cancel;
    try {
        MediaProcess::run(folder / "nosuch", {}, cancel);
        FAIL() << "started a missing program";
    } catch (const MediaFailure& e) {
        // The message carries only the file name, not the folder; the reason for the failure goes
        // into the detail.
        EXPECT_STREQ(e.what(), "nosuch을(를) 실행하지 못했어요.");
        ASSERT_TRUE(e.detail);
        EXPECT_FALSE(e.detail->empty());
    }
}

TEST(MediaTools, LocateOrderAndRefusals) {
    struct Case {
        const char* name;
        std::vector<const char*> scripts; // made executable
        std::vector<const char*> folders; // named like the program, but folders
        std::vector<const char*> plain;   // not executable
        const char* expected;             // relative to the place, or none
    };
    // Where a case offers several candidates, the expected path shows which one wins. In "package
    // folder", for example, the copy in Engines/ffmpeg/bin beats the one in Engines/ffprobe.
    const std::vector<Case> cases = {
        {"Engines first", {"Engines/ffprobe", "root/usr/bin/ffprobe"}, {}, {}, "Engines/ffprobe"},
        {"package folder",
         {"Engines/ffmpeg/bin/ffprobe", "Engines/ffprobe/ffprobe"},
         {},
         {},
         "Engines/ffmpeg/bin/ffprobe"},
        {"own folder",
         {"Engines/ffprobe/bin/ffprobe", "root/usr/local/bin/ffprobe"},
         {},
         {},
         "Engines/ffprobe/bin/ffprobe"},
        {"Debian's place", {"root/usr/bin/ffprobe"}, {}, {}, "root/usr/bin/ffprobe"},
        {"local before Debian",
         {"root/usr/local/bin/ffprobe", "root/usr/bin/ffprobe"},
         {},
         {},
         "root/usr/local/bin/ffprobe"},
        {"a folder is skipped", {"root/usr/bin/ffprobe"}, {"Engines/ffprobe/ffprobe"}, {}, "root/usr/bin/ffprobe"},
        {"not executable is skipped",
         {"root/bin/ffprobe"},
         {},
         {"Engines/ffprobe", "root/usr/bin/ffprobe"},
         "root/bin/ffprobe"},
        {"nothing", {}, {"Engines/ffprobe"}, {"root/usr/bin/ffprobe"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that programs from an earlier one cannot be found.
        MediaTest::Places places;
        for (const char* s : c.scripts) places.script(s, "exit 0");
        for (const char* f : c.folders) fs::create_directories(places.folder / f);
        for (const char* p : c.plain) places.folder.write(p, "#!/bin/sh\n");
        auto found = MediaTools::ffprobe(places.locator());
        if (c.expected) {
            ASSERT_TRUE(found);
            // The lookup returns a resolved path, so the expected one is resolved too; otherwise a
            // link in the temporary folder's own path would make them differ.
            EXPECT_EQ(*found, fs::canonical(places.folder / c.expected));
        } else {
            EXPECT_FALSE(found);
        }
    }
    // Links are resolved, and a program placed later is found by the next lookup.
    MediaTest::Places places;
    EXPECT_FALSE(MediaTools::ffmpeg(places.locator()));
    // The program lies outside Engines and is reached by a link there; the lookup must give the
    // target, not the link.
    const fs::path real = places.script("opt/ffmpeg-7/ffmpeg", "exit 0");
    fs::create_directories(places.folder / "Engines");
    fs::create_symlink(real, places.folder / "Engines" / "ffmpeg");
    EXPECT_EQ(MediaTools::ffmpeg(places.locator()), fs::canonical(real));
    EXPECT_EQ(MediaTools::requireFFmpeg(places.locator()), fs::canonical(real));
    EXPECT_EQ(MediaTools::enginesFolder(places.locator()), places.folder / "Engines");
}

TEST(MediaTools, EncoderListingIsReadOncePerPath) {
    MediaTest::Places places;
    // Each start of the fake program appends a line here, so the file counts the real runs.
    const fs::path runs = places.folder / "runs";
    const fs::path ffmpeg = places.script("ffmpeg", "echo run >> '" + runs.string() +
                                                        "'\ncat <<'END'\n"
                                                        "Encoders:\n"
                                                        " V..... = Video\n"
                                                        " ------\n"
                                                        " V....D libx264              H.264\n"
                                                        " A....D aac  AAC\n"
                                                        " S..... srt                  SubRip\n"
                                                        " D..... nodata               not a kind we read\n"
                                                        " VF..... sevenflags\n"
                                                        " A.....\n"
                                                        "END");
    // A line counts when six flags starting with V, A or S are followed by a name. The legend line
    // " V..... = Video" has that form too, which is why "=" is in the set. The D line, the seven
    // flags and the line without a name are left out.
    const std::set<std::string> expected{"libx264", "aac", "srt", "="};
    EXPECT_EQ(MediaTools::encoders(ffmpeg), expected);
    EXPECT_EQ(MediaTools::encoders(ffmpeg), expected);
    // Two calls but one run: the second answer came from memory.
    EXPECT_EQ(KestTest::readText(runs), "run\n");

    // A program that cannot be started lists nothing, and stays so.
    const fs::path broken = places.folder.write("broken", "not a program");
    EXPECT_TRUE(MediaTools::encoders(broken).empty());
    ::chmod(broken.c_str(), 0755);
    // The same path now holds a working program, yet the empty answer from the first try must
    // remain.
    places.script("broken", "echo ' V..... late x'");
    EXPECT_TRUE(MediaTools::encoders(broken).empty());
}

TEST(MediaTools, EncoderSampleRatesFromItsHelpPage) {
    MediaTest::Places places;
    const fs::path runs = places.folder / "runs";
    // The script logs its third argument, so the test also fixes that the encoder option is passed
    // in that position.
    const fs::path ffmpeg = places.script("ffmpeg", "echo \"$3\" >> '" + runs.string() +
                                                        "'\ncase \"$3\" in\n"
                                                        "encoder=mp2) printf 'Encoder mp2 [MP2]:\\n"
                                                        "    Supported sample rates: 44100 48000 32000\\n"
                                                        "    Supported sample formats: s16\\n';;\n"
                                                        "encoder=flac) echo 'Encoder flac [FLAC]:';;\n"
                                                        "*) echo \"Codec '$3' is not recognized\"; exit 1;;\n"
                                                        "esac");
    const std::vector<std::int64_t> mp2{44100, 48000, 32000};
    EXPECT_EQ(MediaTools::encoderSampleRates(ffmpeg, "mp2"), mp2);
    EXPECT_EQ(MediaTools::encoderSampleRates(ffmpeg, "mp2"), mp2);
    // A help page without a rates line and a failing run both give an empty list.
    EXPECT_TRUE(MediaTools::encoderSampleRates(ffmpeg, "flac").empty());
    EXPECT_TRUE(MediaTools::encoderSampleRates(ffmpeg, "nothing").empty());
    // A name that could end the option is never asked about.
    EXPECT_TRUE(MediaTools::encoderSampleRates(ffmpeg, "mp2:x=1").empty());
    // mp2 was asked for twice but logged once, and the name with a colon does not appear at all.
    EXPECT_EQ(KestTest::readText(runs), "encoder=mp2\nencoder=flac\nencoder=nothing\n");

    // Entries that are not positive numbers are passed over without ending the list: "x" and "-5"
    // drop out, and 16000 after the "x" is still read.
    EXPECT_EQ(MediaTools::sampleRatesOfHelp("  Supported sample rates: 8000 x 16000 -5\n"),
              (std::vector<std::int64_t>{8000, 16000}));

    const auto real = MediaTools::ffmpeg();
    // The skip comes last on purpose in the order of steps: the checks above need no installed
    // ffmpeg and have already run.
    if (!real) GTEST_SKIP() << "ffmpeg is not installed: its own help pages are not read";
    // libspeex is an optional part of an ffmpeg build, so its rates are compared only where it is
    // listed.
    if (MediaTools::encoders(*real).count("libspeex"))
        EXPECT_EQ(MediaTools::encoderSampleRates(*real, "libspeex"), (std::vector<std::int64_t>{8000, 16000, 32000}));
    EXPECT_TRUE(MediaTools::encoderSampleRates(*real, "pcm_s16le").empty());
}

TEST(MediaProgress, ThrottlesAndSpans) {
    std::vector<double> seen;
    auto progress = MediaProgress::make([&](double f) { seen.push_back(f); });
    // 0.0 and 0.0005 are too small a step to report, 0.0011 is enough, NaN is dropped, 1.0 is
    // reported once, and the later 0.5 would go backwards.
    for (double f : {0.0, 0.0005, 0.0011, std::nan(""), 1.0, 1.0, 0.5}) progress->report(f);
    EXPECT_EQ(seen, (std::vector<double>{0.0011, 1.0}));

    struct Case {
        double given;
        double reported;
    };
    // The span maps a fraction f to 0.5 + 0.5 × f after limiting it to 0–1: 2.0 gives 1.0, -1.0
    // gives 0.5 and 0.5 gives 0.75. NaN counts as 0 here.
    for (const Case& c : std::vector<Case>{{2.0, 1.0}, {-1.0, 0.5}, {std::nan(""), 0.5}, {0.5, 0.75}}) {
        seen.clear();
        auto fresh = MediaProgress::make([&](double f) { seen.push_back(f); });
        auto span = fresh->span(0.5, 1.0);
        fresh.reset(); // the span keeps its reporter
        span(c.given);
        EXPECT_EQ(seen, std::vector<double>{c.reported}) << c.given;
    }
}

TEST(MediaFiles, SizesRemovalAndTails) {
    KestTest::TempFolder folder;
    const fs::path file = folder.write("a.bin", std::string(1234, 'x'));
    fs::create_directories(folder / "part" / "deep");
    EXPECT_EQ(MediaFiles::size(file), 1234);
    EXPECT_EQ(MediaFiles::size(folder / "missing"), 0);
    // The missing path stands first to show that it does not stop the removal of the others; a
    // folder goes with its contents.
    MediaFiles::removePartial({folder / "missing", file, folder / "part"});
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder / "part"));

    std::string many;
    for (int i = 1; i <= 20; ++i) many += "line " + std::to_string(i) + "\n\n";
    const std::string tail = MediaTools::errorTail(many);
    EXPECT_TRUE(tail.starts_with("line 9\nline 10\n"));
    EXPECT_TRUE(tail.ends_with("line 20"));
    EXPECT_EQ(MediaTools::errorTail(""), "");
    EXPECT_EQ(MediaTools::tag().size(), 6u);
    EXPECT_NE(MediaTools::tag(), MediaTools::tag());
}
