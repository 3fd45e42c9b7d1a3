/*
 * Gives render tests a shared set of generated media clips, a render set up on this machine's
 * ffmpeg, and ways to inspect the result. A test first goes through the require macro, which
 * triggers the making of the clips and ends the test if they are not there. It then builds a Job
 * on one of the clip paths and takes output paths from the Job's own temporary folder. To count
 * ffmpeg starts, a logging script can be passed to the Job in place of the real program.
 */
#pragma once
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "Support/TestSupport.hpp"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RenderTest {

namespace fs = std::filesystem;

// The script that makes the render tests' clips from generated sources.
inline std::string fixtureScript() {
    // `-y` lets a new run overwrite clips left behind by one that stopped half way.
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
    // The steps write relative names, so the script must run inside the fixture folder. They are
    // joined with `&&`, so `done` appears only after all of them succeeded. rotated.mov is copied
    // from the first two seconds of clip.mov and has to come after it.
    return ff +
           "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001:duration=60 "
           "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 " +
           x264 + "-c:a aac -shortest clip.mov && " + ff +
           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
           "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 -ac 2 " +
           x264 + "-c:a aac -shortest short.mov && " + ff +
           "-f lavfi -i \"aevalsrc='if(between(t,2,4)+between(t,6,10),0,0.5*sin(2*PI*440*t))':s=48000:d=12\" "
           "speech.wav && " +
           ff + "-f lavfi -i testsrc2=size=1920x800:rate=25:duration=4 -vf pad=1920:1080:0:140:black " + x264 +
           "bars.mp4 && " + ff +
           "-f lavfi -i sine=frequency=523:sample_rate=44100:duration=25 -c:a libmp3lame song.mp3 && " + ff +
           "-f lavfi -i color=c=orange:size=200x200 -frames:v 1 cover.jpg && " + ff +
           "-f lavfi -i sine=frequency=330:sample_rate=48000:duration=4 -af 'aformat=channel_layouts=5.1(side)' "
           "surround.wav && " +
           ff +
           "-t 2 -i clip.mov -c copy -metadata:s:v:0 rotate=90 rotated.mov && "
           "printf 'not a media file\\n' > notes.txt && touch done";
}

// The paths are filled in even when nothing could be made; only `made` tells whether the clips
// exist.
struct Fixtures {
    fs::path folder;
    fs::path clip, rotated, shortClip, speech, bars, song, cover, surround, notes;
    bool made = false;
};

// Made once and shared by every test process: the folder sits in the build
// tree under a name that changes with the script, and a lock keeps parallel
// test processes from making it twice.
inline const Fixtures& fixtures() {
    // Runs once per process, so a failed attempt is remembered too and not repeated by later
    // calls.
    static const Fixtures made = [] {
        Fixtures f;
        const std::string script = fixtureScript();
        f.folder = fs::path(KEST_BINARY_DIR) / "render-fixtures" /
                   std::to_string(std::hash<std::string>{}(script) % 1'000'000'007ULL);
        f.clip = f.folder / "clip.mov";
        f.rotated = f.folder / "rotated.mov";
        f.shortClip = f.folder / "short.mov";
        f.speech = f.folder / "speech.wav";
        f.bars = f.folder / "bars.mp4";
        f.song = f.folder / "song.mp3";
        f.cover = f.folder / "cover.jpg";
        f.surround = f.folder / "surround.wav";
        f.notes = f.folder / "notes.txt";
        if (!KestTest::findProgram("ffmpeg")) return f;
        fs::create_directories(f.folder);
        // The lock file stands beside the fixture folder, so the folders above it must already
        // have been created.
        const int lock = ::open((f.folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        // Checked only once the lock is held: a process that waited here finds `done` and skips
        // the script.
        if (!fs::exists(f.folder / "done")) KestTest::runShell("cd " + KestTest::quoted(f.folder) + " && " + script);
        f.made = fs::exists(f.folder / "done");
        // Closing the descriptor releases the lock.
        if (lock >= 0) ::close(lock);
        return f;
    }();
    return made;
}

// A render of `input` into `format`, on this machine's ffmpeg.
struct Job {
    KestTest::TempFolder folder;
    KestCore::CancelToken cancel;
    KestCore::FFmpegRender render;

    Job(const fs::path& input, const std::string& format, const fs::path& ffmpeg = "") {
        // Dereferenced unchecked, so a test must make sure ffmpeg is present before it builds a
        // Job.
        const fs::path real = *KestCore::MediaTools::ffmpeg();
        render.ffmpeg = ffmpeg.empty() ? real : ffmpeg;
        // Asked of the real ffmpeg even when another is given, so a logging script does not count
        // this query as a start.
        render.encoders = KestCore::MediaTools::encoders(real);
        render.inputPath = input.string();
        render.info = KestCore::MediaProbe::probe(input, cancel);
        render.outFormat = format;
        render.work = folder.path();
        // Points into this Job: a copy's render would still refer to the first Job's token.
        render.cancel = &cancel;
    }
    fs::path output(const std::string& name) const { return folder / name; }
};

// An executable script that logs each start to `log`, then runs `body`.
inline fs::path wrapper(const KestTest::TempFolder& folder, const std::string& body) {
    // The log must be the same runs.log that runs() reads, with one line for each start.
    const fs::path path =
        folder.write("ffmpeg", "#!/bin/sh\necho run >> " + KestTest::quoted(folder / "runs.log") + "\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Counts the starts logged by wrapper()'s script; no log yet means it never ran, which gives 0.
inline int runs(const KestTest::TempFolder& folder) {
    const fs::path log = folder / "runs.log";
    if (!fs::exists(log)) return 0;
    int count = 0;
    for (char c : KestTest::readText(log)) count += c == '\n';
    return count;
}

struct Probe {
    std::string codec;
    double duration = 0;
    long width = 0, height = 0;
};

// ffprobe's view of the first stream of `kind` ("v" or "a") and the file's duration.
inline Probe probe(const fs::path& file, const std::string& kind) {
    Probe p;
    auto codec = KestTest::runShell("ffprobe -v error -select_streams " + kind +
                                    ":0 -show_entries stream=codec_name,width,height -of default=nw=1 " +
                                    KestTest::quoted(file));
    std::istringstream lines(codec.out);
    for (std::string line; std::getline(lines, line);) {
        // The offsets are the lengths of the prefixes: "width=1920" cut at 6 leaves "1920". A
        // stream without a size keeps 0 for both.
        if (line.rfind("codec_name=", 0) == 0) p.codec = line.substr(11);
        if (line.rfind("width=", 0) == 0) p.width = std::stol(line.substr(6));
        if (line.rfind("height=", 0) == 0) p.height = std::stol(line.substr(7));
    }
    auto duration =
        KestTest::runShell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + KestTest::quoted(file));
    try {
        p.duration = std::stod(duration.out);
    } catch (const std::exception&) {
        // Marks a duration that ffprobe did not print as a number, so it differs from a real
        // length of 0.
        p.duration = -1;
    }
    return p;
}

} // namespace RenderTest

// The assertion returns from the function it stands in, so use this directly in a test body,
// before anything that needs the clips.
#define KEST_REQUIRE_RENDER_FIXTURES()                                                                                 \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        ASSERT_TRUE(RenderTest::fixtures().made) << "ffmpeg could not make the render fixtures";                       \
    } while (0)
