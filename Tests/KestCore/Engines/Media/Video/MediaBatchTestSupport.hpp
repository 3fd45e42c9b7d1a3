/*
 * Makes a set of small media files with ffmpeg and gives the batch tests helpers to inspect the
 * results of a run. A test first expands the macro at the end, which requires ffmpeg and ffprobe
 * and then asks for the fixtures; the first request in a process builds or finds them and keeps
 * their paths in one shared constant object. Afterwards the test hands its output to the probe
 * helper, or wraps a call so that a failure comes back as a string. The paths are filled in even
 * when nothing was made, so the flags have to be checked before the files are used.
 */
#pragma once
#include "RenderTestSupport.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace MediaBatchTest {

namespace fs = std::filesystem;

// Small clips, sounds and pictures for the batch and preview tests, made from
// generated sources.
inline std::string fixtureScript() {
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
    // The commands are chained with &&, so `done` is touched last and marks a set in which each
    // step succeeded. The QOI picture is written as tall.qoi and then renamed, because ffmpeg
    // would read %03d in an output name as a number pattern.
    return ff +
           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
           "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 " +
           x264 + "-c:a aac -shortest clip.mov && " + ff + "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 " +
           x264 + "silent.mp4 && " + ff + "-f lavfi -i sine=frequency=330:duration=1 -c:a libmp3lame tone.mp3 && " +
           ff + "-f lavfi -i sine=frequency=550:sample_rate=44100:duration=1.5 voice.wav && " + ff +
           "-f lavfi -i testsrc2=size=160x90:rate=25:duration=10 " + x264 + "ten.mov && " + ff +
           "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1.005 level.wav && " + ff +
           "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 second.wav && " + ff +
           "-f lavfi -i anullsrc=r=8000:cl=mono -t 1 hush.wav && " + ff +
           "-f lavfi -i testsrc2=size=320x240 -frames:v 1 p1.jpg && " + ff +
           "-f lavfi -i testsrc2=size=240x180 -frames:v 1 p2.jpg && " + ff +
           "-f lavfi -i testsrc2=size=400x300 -frames:v 1 turned.jpg && " + ff +
           "-f lavfi -i testsrc2=size=2400x1600 -frames:v 1 big.jpg && " + ff +
           "-f lavfi -i testsrc2=size=300x400 -frames:v 1 tall.qoi && mv tall.qoi 'x%03d.qoi' && " +
           "printf 'not a media file\\n' > text.mp4 && touch done";
}

struct Fixtures {
    fs::path folder;
    fs::path clip, silent, tone, voice, ten, level, second, hush, p1, p2, turned, big, oddName, text;
    bool made = false;
    bool turnedIsTagged = false; // turned.jpg carries orientation 6 (needs exiftool)
};

// Made once and shared by the test processes, in the build tree under a name
// that changes with the script; a lock keeps parallel processes apart.
inline const Fixtures& fixtures() {
    static const Fixtures made = [] {
        Fixtures f;
        const std::string script = fixtureScript();
        f.folder = fs::path(KEST_BINARY_DIR) / "media-batch-fixtures" /
                   std::to_string(std::hash<std::string>{}(script) % 1'000'000'007ULL);
        f.clip = f.folder / "clip.mov";
        f.silent = f.folder / "silent.mp4";
        f.tone = f.folder / "tone.mp3";
        f.voice = f.folder / "voice.wav";
        f.ten = f.folder / "ten.mov";
        f.level = f.folder / "level.wav";
        f.second = f.folder / "second.wav";
        f.hush = f.folder / "hush.wav";
        f.p1 = f.folder / "p1.jpg";
        f.p2 = f.folder / "p2.jpg";
        f.turned = f.folder / "turned.jpg";
        f.big = f.folder / "big.jpg";
        f.oddName = f.folder / "x%03d.qoi";
        f.text = f.folder / "text.mp4";
        if (!KestTest::findProgram("ffmpeg")) return f;
        fs::create_directories(f.folder);
        const int lock = ::open((f.folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        // This waits while another process holds the lock, so the test for `done` must come after
        // it: the process that waited then finds the set complete and skips the script. If the
        // lock file could not be opened, the work goes on without it.
        if (lock >= 0) ::flock(lock, LOCK_EX);
        if (!fs::exists(f.folder / "done")) {
            // The script uses bare file names, hence the cd. Its -y flags let a new attempt
            // overwrite what a broken one left behind.
            KestTest::runShell("cd " + KestTest::quoted(f.folder) + " && " + script);
            if (KestTest::findProgram("exiftool"))
                KestTest::runShell("exiftool -q -overwrite_original -Orientation#=6 " + KestTest::quoted(f.turned) +
                                   " && touch " + KestTest::quoted(f.folder / "tagged"));
        }
        // Both flags come from marker files, not from the commands' results, so a process that
        // found the set ready gets the same answer as the one that made it.
        f.made = fs::exists(f.folder / "done");
        f.turnedIsTagged = fs::exists(f.folder / "tagged");
        if (lock >= 0) ::close(lock);
        return f;
    }();
    return made;
}

struct Probe {
    double duration = 0;
    long width = 0, height = 0;
    bool video = false, audio = false;
};

// ffprobe's view of a result: the file's duration, the first picture's size
// and which kinds of stream it holds.
inline Probe probe(const fs::path& file) {
    // A kind of stream counts as present when its own probe names a codec, which is why the file
    // is probed twice.
    const RenderTest::Probe picture = RenderTest::probe(file, "v");
    return {picture.duration, picture.width, picture.height, !picture.codec.empty(),
            !RenderTest::probe(file, "a").codec.empty()};
}

// The message of the MediaFailure `action` throws; empty when it throws none.
inline std::string failureOf(const std::function<void()>& action, std::string* detail = nullptr) {
    // Other exception types pass through to the test. `detail` is written just in the catch
    // branch, so it keeps its old value when the action succeeds.
    try {
        action();
    } catch (const KestCore::MediaFailure& e) {
        if (detail) *detail = e.detail.value_or("");
        return e.message();
    }
    return "";
}

} // namespace MediaBatchTest

// This has to be a macro expanded in the test body itself: ASSERT_TRUE returns from the function
// it stands in, so inside a helper it would not stop the test.
#define KEST_REQUIRE_BATCH_FIXTURES()                                                                                  \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        ASSERT_TRUE(MediaBatchTest::fixtures().made) << "ffmpeg could not make the batch fixtures";                    \
    } while (0)
