// test-label: mediaops
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "KestCore/Engines/Media/Subtitles/WhisperEngine.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Kernel/Library/Preset.hpp"
#include "MediaTestSupport.hpp"
#include "RenderTestSupport.hpp"
#include "Support/ErrorMessage.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Small clips of their own, made once per test program.
struct OpsFixtures {
    // The paths below all lie in this folder. It belongs to the same static object as they do, so
    // the folder and its paths share one lifetime.
    KestTest::TempFolder place;
    fs::path ten, sound, frames, percent, anim, subs, photo, lossless;
    // Turns true only when the whole fixture script has succeeded. The paths are filled in even
    // when it failed, so a set path proves nothing; test this flag first.
    bool made = false;
};

// Builds the fixtures on the first call and hands out the same object afterwards. The work sits in
// the initialiser of a second static, which C++ runs once even when threads race for it. The
// lambda needs no capture because f is static too.
const OpsFixtures& ops() {
    static OpsFixtures f;
    static const bool once = [] {
        f.ten = f.place / "ten.mp4";
        f.sound = f.place / "sound.m4a";
        f.frames = f.place / "short.mov";
        f.percent = f.place / "100%done.mov";
        f.anim = f.place / "anim.gif";
        f.subs = f.place / "subs.mkv";
        f.photo = f.place / "photo.jpg";
        // Leaves after the paths are set but before a shell runs, so without ffmpeg the struct is
        // complete and made stays false.
        if (!KestTest::findProgram("ffmpeg")) return false;
        // Both subtitle files must exist before the script below, which muxes them into subs.mkv.
        // Their words tell the tracks apart later: "Hello" and "안녕" occur only in the first track,
        // "Second" only in the second.
        f.place.write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\n안녕\n");
        f.place.write("b.srt", "1\n00:00:01,000 --> 00:00:02,000\nSecond\n");
        // With -nostdin ffmpeg leaves the test program's input alone, and with -y it overwrites a
        // file instead of asking, so no command can hang on a question.
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
        // The && chain stops at the first failure and passes its status on. Order matters:
        // short.mov must exist before it is copied to the '%' name and muxed into subs.mkv. Tests
        // rely on the numbers here: ten.mp4 runs 10 s, short.mov holds 2 s at 10 fps, thus 20
        // frames, and the photo is 400x300.
        std::string script =
            "cd " + KestTest::quoted(f.place.path()) + " && " + ff +
            "-f lavfi -i testsrc2=size=160x90:rate=25:duration=10 -f lavfi -i sine=duration=10 -ac 2 " + x264 +
            "-c:a aac -shortest ten.mp4 && " + ff + "-f lavfi -i sine=duration=3 -c:a aac sound.m4a && " + ff +
            "-f lavfi -i testsrc=size=320x240:rate=10:duration=2 " + x264 + "short.mov && cp short.mov '100%done.mov' && " +
            ff + "-f lavfi -i testsrc=size=320x240:rate=10:duration=1 anim.gif && " + ff +
            "-i short.mov -i a.srt -i b.srt -map 0 -map 1 -map 2 -c copy -c:s srt subs.mkv && " + ff +
            "-f lavfi -i testsrc2=size=400x300 -frames:v 1 photo.jpg";
        if (KestTest::runShell(script).status != 0) return false;
        // Optional, and its status is ignored: only the HEIC test needs the tags, and it requires
        // exiftool itself. The "#=" form writes the raw number; orientation 6 means a quarter
        // turn, so the 400x300 photo counts as 300x400 once upright.
        if (KestTest::findProgram("exiftool"))
            KestTest::runShell("exiftool -q -overwrite_original -Orientation#=6 -Make=Kestrel " +
                               KestTest::quoted(f.photo));
        return true;
    }();
    // Runs on every call but stores the same value each time, since once is fixed after the first
    // call.
    f.made = once;
    return f;
}

// Has to be a macro, because a failed ASSERT_TRUE returns from the function it stands in, which
// must be the test itself. The do/while makes it one statement. Both programs are required before
// ops() runs, so a missing program is not reported as broken fixtures.
#define KEST_REQUIRE_OPS_FIXTURES()                                                                                    \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        ASSERT_TRUE(ops().made) << "ffmpeg could not make the fixtures";                                              \
    } while (0)

// Dereferences the lookup without a check, so a test must require ffmpeg before it calls this.
fs::path ffmpeg() { return *MediaTools::ffmpeg(); }

// Fills in a request by hand, without the planner. The from format serves as both the edge's
// source and the original format, so no test here covers a request where the two differ.
ConvertRequest request(const fs::path& input, const fs::path& output, const char* from, const char* to,
                       EdgeMode mode, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge = ConversionEdge{from, to, 10, mode, false, std::nullopt, std::nullopt};
    r.original = from;
    // Scratch folder of the operation. Some tests look into it afterwards for leftovers such as
    // "full-" files and "seq-" folders, so they pass a folder of their own.
    r.work = work;
    return r;
}

// Starts from a default T and lets the caller change a few fields, so whatever a test doesn't
// mention keeps its default. T cannot be deduced from a lambda, hence the explicit
// with<ImageOptions>(...) at the call.
template <class T> T with(const std::function<void(T&)>& change) {
    T value;
    change(value);
    return value;
}
MediaOptions media(const std::function<void(MediaOptions&)>& change) { return with<MediaOptions>(change); }

// What ffprobe counts of one stream kind, and the last subtitle text.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

} // namespace

// Checks the arithmetic of splitting alone, from a total length and the options, so it needs
// neither ffmpeg nor fixtures.
TEST(FFmpegOperations, SplitPlans) {
    struct Case {
        double total;
        std::optional<double> seconds;
        std::optional<int> parts;
        std::vector<double> lengths;
    };
    // An empty list means "don't split": one part, an interval as long as the clip (60 of 60), or
    // a clip shorter than the interval. A real remainder becomes its own piece, as 95 = 30 + 30 +
    // 30 + 5, but a tiny one joins the last piece: 90.2 gives 30, 30, 30.2 and no fourth piece of
    // 0.2 s.
    const std::vector<Case> cases = {
        {95, 30, std::nullopt, {30, 30, 30, 5}},
        {100, 30, std::nullopt, {30, 30, 30, 10}},
        {90.1, 30, std::nullopt, {30, 30, 30.1}},
        {90.2, 30, std::nullopt, {30, 30, 30.2}},
        {95, 0.5, 3, {95.0 / 3, 95.0 / 3, 95.0 / 3}}, // an interval of 0.5 s is no interval
        {95, 30, 3, {30, 30, 30, 5}},                 // seconds win over parts
        {95, std::nullopt, 1, {}},
        {0.2, 30, std::nullopt, {}},
        {0, 30, std::nullopt, {}},
        {60, 60, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " s");
        MediaOptions options;
        options.splitSeconds = c.seconds;
        options.splitParts = c.parts;
        const auto segments = FFmpegEngine::splitSegments(c.total, options);
        ASSERT_EQ(segments.size(), c.lengths.size());
        // Sums the expected lengths, so each piece must start exactly where the one before it
        // ended: 0, 30, 60, 90 for the 95 s case. A gap or an overlap fails here even if the
        // lengths are right.
        double at = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            EXPECT_NEAR(segments[i].start, at, 1e-9);
            EXPECT_NEAR(segments[i].length, c.lengths[i], 1e-9);
            at += c.lengths[i];
        }
    }
}

// The image muxer reads '%' as the start of a number pattern and "%%" as a plain percent sign. The
// whole path is escaped, folders included, since the pattern is read from the full string.
TEST(FFmpegOperations, PercentEscapedForTheImageMuxer) {
    EXPECT_EQ(FFmpegEngine::escapePercent("/w/100%done/100%done"), "/w/100%%done/100%%done");
    EXPECT_EQ(FFmpegEngine::escapePercent("plain"), "plain");
}

// A preset names a picture format as its target, but frames and live photos come out as a folder,
// so the planner has to be asked for "folder". The picture format then travels on as the video
// codec.
TEST(FFmpegOperations, PlannerTargetOfFrameAndLivePhotoPresets) {
    struct Case {
        const char* target;
        EdgeMode mode;
        std::optional<std::string> codec;
        const char* planned;
        // The codec the planner passes on. In frames mode "jpg" and "jpeg" both arrive as "jpg", a
        // plain png target adds none, and a codec set in the preset wins over the target: jpg with
        // codec png hands on png.
        std::optional<std::string> handed;
    };
    const std::vector<Case> cases = {
        {"png", EdgeMode::frames, std::nullopt, "folder", std::nullopt},
        {"jpg", EdgeMode::frames, std::nullopt, "folder", "jpg"},
        {"jpeg", EdgeMode::frames, std::nullopt, "folder", "jpg"},
        {"jpg", EdgeMode::frames, "png", "folder", "png"},
        {"heic", EdgeMode::livePhoto, std::nullopt, "folder", std::nullopt},
        {"jpg", EdgeMode::convert, std::nullopt, "jpg", std::nullopt},
        {"mp4", EdgeMode::motionPhoto, std::nullopt, "mp4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Preset preset;
        preset.target = FormatID(c.target);
        preset.mode = c.mode;
        if (c.codec) preset.options.media = media([&](MediaOptions& m) { m.videoCodec = c.codec; });
        const PlannerTarget planned = plannerTarget(preset, "mov");
        EXPECT_EQ(planned.format, FormatID(c.planned));
        // Hides the helper media() for the rest of the loop body, so build options above this
        // line.
        const auto& media = planned.options.media;
        // Missing media options and media options without a codec count as the same answer here.
        EXPECT_EQ(media ? media->videoCodec : std::nullopt, c.handed);
    }
    // A preset without a target falls back to the format given as the second argument.
    Preset none;
    EXPECT_EQ(plannerTarget(none, "mov").format, FormatID("mov"));
}

// Splits the 10 s clip for real and checks names, lengths, progress, and whether a complete render
// was made before the cuts.
TEST(FFmpegOperations, SplitFilesAndThePreRender) {
    KEST_REQUIRE_OPS_FIXTURES();
    struct Case {
        const char* name;
        MediaOptions options;
        std::vector<double> lengths;
        // Whether a file starting with "full-" should be left in the work folder. The fade calls
        // for such a render, while plain cuts must do without one.
        bool preRendered;
    };
    // Cuts of 4 s from a 10 s clip give 4, 4 and a last piece of 2, long enough to stand alone.
    const MediaOptions plain = media([](MediaOptions& m) { m.splitSeconds = 4.0; });
    const MediaOptions faded = media([](MediaOptions& m) {
        m.fadeIn = 1.0;
        m.splitSeconds = 4.0;
    });
    // One part is no split, so exactly one file of the full 10 s is expected, under the plain
    // output name.
    const MediaOptions single = media([](MediaOptions& m) { m.splitParts = 1; });
    const std::vector<Case> cases = {
        {"plain", plain, {4, 4, 2}, false},
        {"faded", faded, {4, 4, 2}, true},
        {"single", single, {10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder out;
        CancelToken cancel;
        std::vector<double> seen;
        auto progress = MediaProgress::make([&](double f) { seen.push_back(f); });
        const auto files = FFmpegEngine::transcode(ffmpeg(), ops().ten, out / "clip.mp4", c.options, out / "work",
                                                   *progress, cancel);
        ASSERT_EQ(files.size(), c.lengths.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The first piece keeps the requested name and the count starts with the second:
            // clip.mp4, clip_p2.mp4, clip_p3.mp4.
            const std::string expected = i == 0 ? "clip.mp4" : "clip_p" + std::to_string(i + 1) + ".mp4";
            EXPECT_EQ(files[i], out / expected);
            // Cuts land on frames and sound packets, not on exact times. At 25 fps a frame lasts
            // 0.04 s, so 0.15 allows an error of about three frames.
            EXPECT_NEAR(RenderTest::probe(files[i], "v").duration, c.lengths[i], 0.15) << expected;
        }
        bool full = false;
        // The rest of the name is left open, so only the prefix is compared. This works only while
        // transcode leaves the work folder's files in place.
        for (const std::string& name : KestTest::fileNames(out / "work")) full = full || name.rfind("full-", 0) == 0;
        EXPECT_EQ(full, c.preRendered);
        ASSERT_FALSE(seen.empty());
        // Several ffmpeg runs feed one progress bar, so the values must not fall back when the
        // next run starts, and the last one must be exactly 1.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
        // With a pre-render the work has two stages, and some report has to land within 0.01 of
        // the middle.
        if (c.preRendered) {
            EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double f) { return std::abs(f - 0.5) < 0.01; }));
        }
    }
}

TEST(FFmpegOperations, RingtonesAndMissingTracks) {
    KEST_REQUIRE_OPS_FIXTURES();
    KEST_REQUIRE_RENDER_FIXTURES();
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // A 25 s song asked to start at 40 s keeps its last second.
    const MediaOptions late = media([](MediaOptions& m) { m.ringtoneStart = 40.0; });
    auto files = FFmpegEngine::transcode(ffmpeg(), RenderTest::fixtures().song, out / "song.m4r", late, out / "w",
                                         *progress, cancel);
    // Checked with ASSERT because files[0] is read next. The start is pulled back from 40 s to 24
    // s, which leaves 1 s of the 25 s song.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NEAR(RenderTest::probe(files[0], "a").duration, 1.0, 0.1);
    // Without options the ringtone keeps the song's full 25 s.
    files = FFmpegEngine::transcode(ffmpeg(), RenderTest::fixtures().song, out / "whole.m4r", {}, out / "w",
                                    *progress, cancel);
    EXPECT_NEAR(RenderTest::probe(files[0], "a").duration, 25.0, 0.1);

    struct Case {
        fs::path input;
        const char* output;
        MediaOptions options;
        const char* message;
    };
    // Music can stand in for missing sound but not for a missing picture. That is why the same
    // options fail in the table below for the sound file and succeed after it for the silent clip.
    const MediaOptions music = media([](MediaOptions& m) { m.music = RenderTest::fixtures().song.string(); });
    const std::vector<Case> cases = {
        {RenderTest::fixtures().bars, "bars.mp3", {}, "오디오 트랙이 없어요."},
        {ops().sound, "sound.mp4", {}, "영상 트랙이 없어요."},
        {ops().sound, "sound.mp4", music, "영상 트랙이 없어요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // errorMessage turns a thrown error into its text, so the test checks the sentence a user
        // would read and not just that something failed.
        EXPECT_EQ(KestTest::errorMessage([&] {
                      FFmpegEngine::transcode(ffmpeg(), c.input, out / c.output, c.options, out / "w", *progress,
                                              cancel);
                  }),
                  c.message);
        // A refused conversion must not leave a partial output behind.
        EXPECT_FALSE(fs::exists(out / c.output));
    }
    // With music the silent clip has a sound to give.
    files = FFmpegEngine::transcode(ffmpeg(), RenderTest::fixtures().bars, out / "bars.mp3", music, out / "w",
                                    *progress, cancel);
    EXPECT_EQ(RenderTest::probe(files[0], "a").codec, "mp3");
}

// Frame extraction writes numbered pictures into a folder. The cases vary the picture format, the
// '%' in the name and the time window.
TEST(FFmpegOperations, FramesIntoAFolder) {
    KEST_REQUIRE_OPS_FIXTURES();
    struct Case {
        fs::path input;
        MediaOptions media;
        std::optional<int> imageQuality;
        std::size_t count;
        const char* first;
        const char* last;
    };
    // Upper case on purpose: the codec must be matched without regard to case, while the files
    // still end in ".jpg".
    const MediaOptions jpeg = media([](MediaOptions& m) { m.videoCodec = "JPG"; });
    // From 0.5 s to 1.0 s at 10 fps makes 5 frames. Numbering starts at 00001 within the window
    // and does not carry on from the source's frame number.
    const MediaOptions window = media([](MediaOptions& m) { m.parts = std::vector<ClipPart>{{0.5, 1.0, 1, 1}}; });
    // The full clip gives 2 s x 10 fps = 20 frames. PNG is the default; a JPG codec or, as in the
    // fourth case, an image quality alone switches to JPEG. In the '%' case the names must carry a
    // single percent sign, so the escaping must not show in the result.
    const std::vector<Case> cases = {
        {ops().frames, {}, std::nullopt, 20, "short_00001.png", "short_00020.png"},
        {ops().percent, {}, std::nullopt, 20, "100%done_00001.png", "100%done_00020.png"},
        {ops().frames, jpeg, std::nullopt, 20, "short_00001.jpg", "short_00020.jpg"},
        {ops().frames, {}, 100, 20, "short_00001.jpg", "short_00020.jpg"},
        {ops().frames, window, std::nullopt, 5, "short_00001.png", "short_00005.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        KestTest::TempFolder out;
        const fs::path folder = out / c.input.stem().string();
        ConvertRequest r = request(c.input, folder, "mov", "folder", EdgeMode::frames, out / "work");
        if (c.imageQuality) r.options.image = with<ImageOptions>([&](ImageOptions& o) { o.quality = c.imageQuality; });
        CancelToken cancel;
        std::vector<double> seen;
        auto progress = MediaProgress::make([&](double f) { seen.push_back(f); });
        // The result is the folder as one path, not a list of its pictures.
        EXPECT_EQ(FFmpegEngine::extractFrames(ffmpeg(), r, c.media, *progress, cancel), std::vector<fs::path>{folder});
        const auto names = KestTest::fileNames(folder);
        // Count, first name and last name together catch missing frames and a wrong start number.
        // ASSERT guards front() and back() against an empty folder.
        ASSERT_EQ(names.size(), c.count);
        EXPECT_EQ(names.front(), c.first);
        EXPECT_EQ(names.back(), c.last);
        EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    }

    // A clip without a picture: the folder made for it goes again.
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // The sound file has no picture, so extraction fails after the output folder is due; nothing
    // by that name may remain.
    ConvertRequest r = request(ops().sound, out / "sound", "m4a", "folder", EdgeMode::frames, out / "work");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::extractFrames(ffmpeg(), r, {}, *progress, cancel); }), "영상 트랙이 없어요.");
    EXPECT_FALSE(fs::exists(out / "sound"));
}

// Takes a single picture from a clip, an animated GIF and a file with '%' in its name. Here the
// output is a file at exactly the requested path, with no number added.
TEST(FFmpegOperations, OneFrameAsPNG) {
    KEST_REQUIRE_OPS_FIXTURES();
    struct Case {
        fs::path input;
        const char* from;
        const char* output;
    };
    const std::vector<Case> cases = {
        {ops().frames, "mov", "short.png"},
        {ops().anim, "gif", "anim.png"},
        {ops().percent, "mov", "100%done.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        KestTest::TempFolder out;
        CancelToken cancel;
        auto progress = MediaProgress::make({});
        const ConvertRequest r = request(c.input, out / c.output, c.from, "png", EdgeMode::convert, out / "w");
        EXPECT_EQ(FFmpegEngine::singleFrame(ffmpeg(), r, {}, *progress, cancel),
                  std::vector<fs::path>{out / c.output});
        // ffprobe itself would read the '%' as a sequence pattern.
        fs::copy_file(out / c.output, out / "probed.png");
        const auto p = RenderTest::probe(out / "probed.png", "v");
        EXPECT_EQ(p.codec, "png");
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 240);
    }
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // A text file with a clip's extension can't be decoded at all. It must give the general frame
    // error and leave no picture.
    const fs::path text = out.write("notes.mp4", "not a clip\n");
    const ConvertRequest r = request(text, out / "notes.png", "mp4", "png", EdgeMode::convert, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::singleFrame(ffmpeg(), r, {}, *progress, cancel); }), "프레임을 추출하지 못했어요.");
    EXPECT_FALSE(fs::exists(out / "notes.png"));
}

TEST(FFmpegOperations, SubtitleTracks) {
    KEST_REQUIRE_OPS_FIXTURES();
    struct Case {
        const char* to;
        // Counts from 0 among the subtitle tracks only, not among all streams; empty picks the
        // first.
        std::optional<int> track;
        const char* has;
        const char* hasNot;
    };
    // Numbers out of range are pulled to the nearest track: with two tracks, 7 becomes 1 and -3
    // becomes 0. The vtt case looks for the header "WEBVTT", which shows the text was converted
    // and not copied as SRT.
    const std::vector<Case> cases = {
        {"srt", std::nullopt, "안녕", "Second"},
        {"srt", 7, "Second", "Hello"}, // past the last track: the last one
        {"srt", -3, "Hello", "Second"},
        {"vtt", std::nullopt, "WEBVTT", "Second"},
        {"ass", 1, "Second", "Hello"},
    };
    for (const Case& c : cases) {
        // The -99 only labels the trace of a case without a track; it is not passed to the engine.
        SCOPED_TRACE(std::string(c.to) + " " + std::to_string(c.track.value_or(-99)));
        KestTest::TempFolder out;
        CancelToken cancel;
        auto progress = MediaProgress::make({});
        const fs::path output = out / (std::string("subs.") + c.to);
        const ConvertRequest r = request(ops().subs, output, "mkv", c.to, EdgeMode::convert, out / "w");
        FFmpegEngine::extractSubtitle(ffmpeg(), r, media([&](MediaOptions& m) { m.subtitleTrack = c.track; }), *progress,
                                      cancel);
        const std::string text = KestTest::readText(output);
        // Looks for a word of the wanted track and for the absence of one from the other, so a
        // file with both tracks merged fails too.
        EXPECT_NE(text.find(c.has), std::string::npos) << text;
        EXPECT_EQ(text.find(c.hasNot), std::string::npos) << text;
    }
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    const ConvertRequest r = request(ops().frames, out / "short.srt", "mov", "srt", EdgeMode::convert, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::extractSubtitle(ffmpeg(), r, {}, *progress, cancel); }),
              "이 파일에는 자막 트랙이 없어요.");
    EXPECT_FALSE(fs::exists(out / "short.srt"));
}

// ffmpeg writes no picture subtitles from text, so ffprobe's report is staged.
TEST(FFmpegOperations, PictureSubtitlesRefused) {
    KEST_REQUIRE_OPS_FIXTURES();
    // Replaces the home folder for this test, so that the tool lookup finds the staged ffprobe
    // below and the real home stays untouched.
    KestTest::IsolatedHome home;
    const fs::path engines = home.path() / ".local/share/Kestrand/Engines";
    // Claims two subtitle streams. Track 1 among them is stream 2, the picture-based PGS one,
    // while track 0 is text. The real subs.mkv holds only text, so a refusal can come only from
    // this report.
    const std::string report =
        R"({"format":{"duration":"2.0","format_name":"matroska,webm"},"streams":[)"
        R"({"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":240},)"
        R"({"index":1,"codec_type":"subtitle","codec_name":"srt"},)"
        R"({"index":2,"codec_type":"subtitle","codec_name":"hdmv_pgs_subtitle"}]})";
    fs::create_directories(engines);
    {
        // The inner block closes the script before anything runs it; Linux refuses to execute a
        // file still open for writing. The quoted 'EOF' keeps the shell from expanding anything in
        // the JSON, and the script gives the same answer whatever its arguments.
        std::ofstream script(engines / "ffprobe");
        script << "#!/bin/sh\ncat <<'EOF'\n" << report << "\nEOF\n";
    }
    fs::permissions(engines / "ffprobe", fs::perms::owner_all);
    // Walks from the Engines folder up to the home folder, without the home itself, and sets each
    // to 0755. That takes write access from group and others, whatever the umask of the test run
    // was.
    for (fs::path at = engines; at != home.path(); at = at.parent_path())
        fs::permissions(at, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // Makes sure the staged program is the one in use. With the real ffprobe the track would be
    // read as text and the test would check nothing.
    ASSERT_EQ(MediaTools::ffprobe(), engines / "ffprobe");

    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    const ConvertRequest r = request(ops().subs, out / "subs.srt", "mkv", "srt", EdgeMode::convert, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] {
                  FFmpegEngine::extractSubtitle(ffmpeg(), r, media([](MediaOptions& m) { m.subtitleTrack = 1; }),
                                                *progress, cancel);
              }),
              "그림으로 된 자막은 글자 자막으로 꺼낼 수 없어요.");
    EXPECT_FALSE(fs::exists(r.output));
}

// Turns a folder of pictures into a video. The folder mixes two picture groups with hidden files,
// links and a text file, to pin down which ones count.
TEST(FFmpegOperations, PictureFolderAsVideo) {
    KEST_REQUIRE_OPS_FIXTURES();
    KestTest::TempFolder out;
    // '%' in the folder's name must not reach the sequence pattern.
    const fs::path shots = out / "shots 100%";
    fs::create_directories(shots);
    const std::string ff = "ffmpeg -nostdin -v error -y -f lavfi -i color=blue:size=64x48 -frames:v 1 ";
    std::string script = "cd " + KestTest::quoted(shots);
    // The five visible b*.jpg outnumber the three a*.png and must win, although the a names sort
    // first. Counting the three hidden files as well would give 8 frames instead of 5.
    for (const char* name : {"a1.png", "a2.png", "a3.png", "b2.jpg", "b10.jpg", "b1.jpg", "b3.jpg", "b4.jpg", ".h1.jpg",
                             ".h2.jpg", ".h3.jpg"})
        script += std::string(" && ") + ff + name;
    ASSERT_EQ(KestTest::runShell(script).status, 0);
    out.write("shots 100%/notes.txt", "x");
    // Links to pictures must be left out as well; with these two the video would have 7 frames.
    fs::create_symlink(shots / "b1.jpg", shots / "link1.jpg");
    fs::create_symlink(shots / "b1.jpg", shots / "link2.jpg");

    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // The trailing slash is deliberate: the filename() of such a path is empty, so code that
    // relies on it would stumble here.
    const ConvertRequest r =
        request(shots.string() + "/", out / "shots.mp4", "folder", "mp4", EdgeMode::convert, out / "work");
    const auto files = FFmpegEngine::sequenceToVideo(ffmpeg(), r, {}, *progress, cancel);
    ASSERT_EQ(files, std::vector<fs::path>{out / "shots.mp4"});
    // Has ffprobe decode and count the frames, because a container need not store their number.
    // The rate of 24/1 is what the engine uses when the options name none.
    const std::string frames = shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames,r_frame_rate -of default=nw=1 " +
                                     KestTest::quoted(files[0]));
    EXPECT_NE(frames.find("nb_read_frames=5"), std::string::npos) << frames;
    EXPECT_NE(frames.find("r_frame_rate=24/1"), std::string::npos) << frames;

    // The links follow the natural order of the chosen group.
    fs::path links;
    // The engine puts numbered links into a "seq-" folder, which gives ffmpeg a plain pattern free
    // of the original names. The rest of the folder's name is not fixed, so it is searched for.
    for (const std::string& name : KestTest::fileNames(out / "work"))
        if (name.rfind("seq-", 0) == 0) links = out / "work" / name;
    ASSERT_FALSE(links.empty());
    EXPECT_EQ(KestTest::fileNames(links),
              (std::vector<std::string>{"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg", "000005.jpg"}));
    // Natural order compares the numbers, so b10 comes after b4. Sorted as text it would come
    // right after b1, and the fifth link would point to b4.
    EXPECT_EQ(fs::read_symlink(links / "000005.jpg").filename(), "b10.jpg");

    // A folder holding only a text file counts as having no pictures and must be refused.
    const fs::path empty = out / "empty";
    fs::create_directories(empty);
    out.write("empty/readme.txt", "x");
    const ConvertRequest none = request(empty, out / "none.mp4", "folder", "mp4", EdgeMode::convert, out / "work");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::sequenceToVideo(ffmpeg(), none, {}, *progress, cancel); }),
              "폴더에 이미지 파일이 없어요.");
}

TEST(FFmpegOperations, HEICFromPhotos) {
    KEST_REQUIRE_OPS_FIXTURES();
    KEST_REQUIRE_PROGRAM("exiftool");
    KEST_REQUIRE_PROGRAM("vipsheader");
    struct Case {
        const char* name;
        fs::path input;
        bool strip;
        const char* size;
        const char* make; // exiftool's Make, empty for none
    };
    // The tagged 400x300 photo must come out turned upright, as 300x400. Stripping drops the Make
    // tag but not the turn, so the size is the same in both photo cases.
    const std::vector<Case> cases = {
        {"kept", ops().photo, false, "300x400", "Kestrel"},
        {"stripped", ops().photo, true, "300x400", ""},
        // Not a picture the image layer reads: ffmpeg decodes its first frame.
        {"decoded", ops().percent, false, "320x240", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder out;
        CancelToken cancel;
        std::vector<double> seen;
        auto progress = MediaProgress::make([&](double f) { seen.push_back(f); });
        // The source format stays "jpg" even for the case that passes a clip, so the engine has to
        // find out from the file's content that it needs ffmpeg.
        ConvertRequest r = request(c.input, out / "photo.heic", "jpg", "heic", EdgeMode::convert, out / "w");
        r.options.image = with<ImageOptions>([&](ImageOptions& o) {
            o.quality = 60;
            o.stripMetadata = c.strip;
        });
        const auto files = FFmpegEngine::imageToHEIC(ffmpeg(), r, *progress, cancel);
        ASSERT_EQ(files, std::vector<fs::path>{out / "photo.heic"});
        // vipsheader ends each number with a newline, which shell() keeps. The text is therefore
        // "300\nx400\n", and the expected size is rewritten into that form below.
        const std::string size = shell("vipsheader -f width " + KestTest::quoted(files[0])) + "x" +
                                 shell("vipsheader -f height " + KestTest::quoted(files[0]));
        std::string expected = c.size;
        EXPECT_EQ(size, expected.replace(expected.find('x'), 1, "\nx") + "\n");
        // Prints bare values, one per line and as numbers. Orientation must read 1, since the
        // pixels are already turned; a leftover 6 would make viewers turn the picture again.
        const std::string tags = shell("exiftool -n -s3 -Make -Orientation " + KestTest::quoted(files[0]));
        if (*c.make) {
            EXPECT_EQ(tags, std::string(c.make) + "\n1\n");
        } else {
            EXPECT_EQ(tags.find("Kestrel"), std::string::npos) << tags;
        }
        // Exactly two reports are expected, at half and at the end; an additional one breaks this
        // check.
        EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0}));
    }
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // Not a picture, and with '%' in its name, so this also checks that the name doesn't change
    // which error appears.
    const fs::path text = out.write("100%.png", "not a picture");
    const ConvertRequest r = request(text, out / "x.heic", "png", "heic", EdgeMode::convert, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::imageToHEIC(ffmpeg(), r, *progress, cancel); }), "이미지를 읽지 못했어요.");
    EXPECT_FALSE(fs::exists(out / "x.heic"));
}

// Goes in through convert(), which picks the operation from the request's edge: mkv to srt has to
// reach subtitle extraction. The other tests call the operations directly.
TEST(FFmpegOperations, ConvertRunsTheChosenOperation) {
    KEST_REQUIRE_OPS_FIXTURES();
    KestTest::TempFolder out;
    CancelToken cancel;
    FFmpegEngine engine;
    const ConvertRequest r = request(ops().subs, out / "subs.srt", "mkv", "srt", EdgeMode::convert, out / "w");
    std::vector<double> seen;
    EXPECT_EQ(engine.convert(r, [&](double f) { seen.push_back(f); }, cancel), std::vector<fs::path>{r.output});
    EXPECT_NE(KestTest::readText(r.output).find("Hello"), std::string::npos);
    // This short job reports its end once and nothing before it.
    EXPECT_EQ(seen, std::vector<double>{1.0});
    // The upscale mode is not one this engine handles, so it must refuse the request by name. The
    // call also passes an empty progress function.
    ConvertRequest motion = request(ops().frames, out / "a.jpg", "mov", "jpg", EdgeMode::upscale, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] { engine.convert(motion, {}, cancel); }), "FFmpeg 엔진은 이 작업을 지원하지 않아요.");
}

// Sources whose sound or timing ffmpeg's encoders and seeks stumble on, each
// made by ffmpeg itself; an empty path when this ffmpeg cannot write it.
struct OddSources {
    KestTest::TempFolder place;
    fs::path speex, tta, phone, studio, flv, m2v;
};

// Makes the sources once, like ops(), but each one on its own: one that fails leaves its path
// empty and the others usable. There is no common flag, so a test checks the paths it needs.
const OddSources& odd() {
    static OddSources f;
    static const bool once = [] {
        if (!KestTest::findProgram("ffmpeg")) return false;
        // Each command runs in a shell of its own, so the change of folder has to be part of every
        // one.
        const std::string ff = "cd " + KestTest::quoted(f.place.path()) + " && ffmpeg -nostdin -v error -y ";
        const std::string tone = "-f lavfi -i sine=frequency=440:duration=1 ";
        // Sets the path only after ffmpeg succeeded; an empty path is thus the sign of failure
        // that the tests look for.
        const auto make = [&](fs::path& into, const std::string& name, const std::string& args) {
            if (KestTest::runShell(ff + args + " " + name).status == 0) into = f.place / name;
        };
        // speex and tta name no channel layout; the 3gp's sound is 8 kHz.
        make(f.speex, "voice.spx", tone + "-ar 8000 -ac 1");
        make(f.tta, "mono.tta", tone + "-ac 1");
        // H.263 accepts only a few fixed picture sizes, and 176x144 is one of them.
        make(f.phone, "phone.3gp",
             "-f lavfi -i testsrc=size=176x144:rate=10 " + tone + "-t 1 -c:v h263 -c:a aac -ar 8000 -ac 1");
        // 96 kHz lies above what MP2 and Opus can carry, so both have to bring the rate down.
        make(f.studio, "studio.wav", tone + "-ar 96000 -ac 2");
        // flv starts its picture late; raw MPEG-2 video has no timestamps at all.
        make(f.flv, "clip.flv", "-f lavfi -i testsrc=size=160x120:rate=10 " + tone + "-t 1 -pix_fmt yuv420p");
        make(f.m2v, "clip.m2v", "-f lavfi -i testsrc=size=352x288:rate=25 -t 1 -pix_fmt yuv420p");
        return true;
    }();
    (void)once;
    return f;
}

// codec, sample rate and channels of the first sound, as ffprobe reads them.
std::string soundOf(const fs::path& file) {
    return shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels "
                 "-of csv=p=0 " +
                 KestTest::quoted(file));
}

TEST(FFmpegOperations, SoundTheEncoderRefusesIsMadeFit) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    struct Case {
        fs::path input;
        const char* output;
        const char* sound; // ffprobe's codec,rate,channels
    };
    // The rate changes only where the target can't take it: AAC keeps 8000, MP2 raises 8000 to
    // 32000 and lowers 96000 to 48000, and Speex brings 44100 down to 32000. The channel count
    // stays as it was in every case.
    const std::vector<Case> cases = {
        {odd().speex, "voice.aac", "aac,8000,1\n"},      {odd().speex, "voice.m4a", "aac,8000,1\n"},
        {odd().speex, "voice.m4r", "aac,8000,1\n"},      {odd().tta, "mono.aac", "aac,44100,1\n"},
        {odd().tta, "mono.m4a", "aac,44100,1\n"},        {odd().tta, "mono.m4r", "aac,44100,1\n"},
        {odd().phone, "phone.mp2", "mp2,32000,1\n"},     {odd().studio, "studio.mp2", "mp2,48000,2\n"},
        {odd().studio, "studio.opus", "opus,48000,2\n"}, {odd().tta, "mono.spx", "speex,32000,1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Records a failure and moves on, so one source this ffmpeg can't write doesn't hide the
        // results of the others.
        if (c.input.empty()) {
            ADD_FAILURE() << "ffmpeg could not make the source of " << c.output;
            continue;
        }
        KestTest::TempFolder out;
        CancelToken cancel;
        auto progress = MediaProgress::make({});
        // An empty message means nothing was thrown. Comparing it this way puts the engine's own
        // text into the test output when a conversion fails.
        EXPECT_EQ(KestTest::errorMessage([&] {
                      FFmpegEngine::transcode(ffmpeg(), c.input, out / c.output, {}, out / "w", *progress, cancel);
                  }),
                  "");
        EXPECT_EQ(soundOf(out / c.output), c.sound);
    }
}

TEST(FFmpegOperations, PicturesOfStreamsWithoutUsefulTimestamps) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    ASSERT_FALSE(odd().flv.empty() || odd().m2v.empty()) << "ffmpeg could not make the flv and m2v clips";
    struct Case {
        fs::path input;
        const char* from;
        double at;
        long width;
    };
    // 0.1 s lies before the first timestamp a fast seek finds in both.
    const std::vector<Case> cases = {
        {odd().flv, "flv", 0, 160}, {odd().flv, "flv", 0.1, 160}, {odd().flv, "flv", 0.5, 160},
        {odd().m2v, "m2v", 0, 352}, {odd().m2v, "m2v", 0.1, 352}, {odd().m2v, "m2v", 0.5, 352},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " at " + std::to_string(c.at));
        KestTest::TempFolder out;
        CancelToken cancel;
        auto progress = MediaProgress::make({});
        // The window may reach past the end of the 1 s clip, as 0.5 to 1.5 does; for a single
        // picture its start is what counts.
        const MediaOptions at = media([&](MediaOptions& m) {
            m.parts = std::vector<ClipPart>{{c.at, c.at + 1, 1, 1}};
        });
        const ConvertRequest r = request(c.input, out / "still.png", c.from, "png", EdgeMode::convert, out / "w");
        EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::singleFrame(ffmpeg(), r, at, *progress, cancel); }), "");
        EXPECT_EQ(RenderTest::probe(r.output, "v").width, c.width);

        // Frames into a folder from a window that starts at 0.
        const fs::path folder = out / "frames";
        const ConvertRequest frames = request(c.input, folder, c.from, "folder", EdgeMode::frames, out / "w");
        const MediaOptions window = media([](MediaOptions& m) { m.parts = std::vector<ClipPart>{{0, 0.5, 1, 1}}; });
        // The window does not depend on c.at, so one run for each source is enough.
        if (c.at == 0) {
            EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::extractFrames(ffmpeg(), frames, window, *progress, cancel); }), "");
            EXPECT_TRUE(fs::exists(folder) && !KestTest::fileNames(folder).empty());
        }
    }
    // A time past the end still fails, and leaves nothing.
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // Starts at 30 s in a clip of 1 s, so no frame is left to take.
    const MediaOptions late = media([](MediaOptions& m) { m.parts = std::vector<ClipPart>{{30, 31, 1, 1}}; });
    const ConvertRequest r = request(odd().m2v, out / "late.png", "m2v", "png", EdgeMode::convert, out / "w");
    EXPECT_EQ(KestTest::errorMessage([&] { FFmpegEngine::singleFrame(ffmpeg(), r, late, *progress, cancel); }),
              "프레임을 추출하지 못했어요.");
    EXPECT_FALSE(fs::exists(r.output));
}

TEST(FFmpegOperations, ResultsWithoutStreamsFail) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    ASSERT_FALSE(odd().flv.empty()) << "ffmpeg could not make the flv clip";
    KestTest::TempFolder out;
    CancelToken cancel;
    auto progress = MediaProgress::make({});
    // A ringtone starts at 0, where a seek into the flv found nothing.
    auto files = FFmpegEngine::transcode(ffmpeg(), odd().flv, out / "clip.m4r", {}, out / "w", *progress, cancel);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(RenderTest::probe(files[0], "a").codec, "aac");

    // A window past the end: ffmpeg ends well with a file of headers only.
    const MediaOptions late = media([](MediaOptions& m) { m.ringtoneStart = 30.0; });
    // The false length is needed to reach the error. With the real 1 s the start of 30 s would be
    // pulled back into the clip, as in the ringtone test above; with 60 s it stands, and ffmpeg
    // finds no sound there.
    MediaInfo info = MediaProbe::probe(odd().flv, cancel);
    info.duration = 60;
    EXPECT_EQ(KestTest::errorMessage([&] {
                  FFmpegEngine::transcode(ffmpeg(), odd().flv, out / "late.m4r", late, out / "w", *progress, cancel, {},
                                          info);
              }),
              "결과 파일이 비어 있어요.");
    // The file of headers alone must be removed along with the error, or it would pass for a
    // finished ringtone.
    EXPECT_FALSE(fs::exists(out / "late.m4r"));
}

// Checks the list of engines and its order, then follows the Whisper engine's status as its parts
// appear one by one.
TEST(MediaEngines, SubtitleAndWhisperEngines) {
    const auto engines = MediaEngines::all();
    ASSERT_EQ(engines.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ffmpeg", "FFmpeg"}, {"subtitles", "자막 변환"}, {"whisper", "Whisper"}};
    for (std::size_t i = 0; i < engines.size(); ++i) {
        EXPECT_EQ(engines[i]->id(), expected[i].first);
        EXPECT_EQ(engines[i]->name(), expected[i].second);
        // Asks for the list again and compares pointers: each call must return the same engine
        // objects, not new ones.
        EXPECT_EQ(MediaEngines::all()[i].get(), engines[i].get());
    }
    const EngineStatus subtitles = engines[1]->status();
    EXPECT_FALSE(subtitles.available);
    EXPECT_EQ(subtitles.reason, "자막 형식 변환은 아직 지원하지 않아요.");
    EXPECT_FALSE(subtitles.package);
    // Starts at 1 to leave out FFmpeg. The other two offer no conversions and refuse even an empty
    // request, so the refusal must come before any look at the input.
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(engines[i]->edges().empty());
        CancelToken cancel;
        EXPECT_EQ(KestTest::errorMessage([&] { engines[i]->convert(ConvertRequest{}, {}, cancel); }),
                  "이 엔진은 아직 변환을 지원하지 않아요.");
    }

    // Whisper: ffmpeg, then whisper-cli, then a model, each missing in turn.
    MediaTest::Places places;
    // The locator points into the test's own folders, so programs installed on the machine don't
    // affect the result.
    WhisperEngine whisper(places.locator());
    EXPECT_EQ(whisper.status(), MediaTools::ffmpegMissing());
    places.script("root/usr/bin/ffmpeg", "exit 0");
    // The same object is asked again after each step, so the status has to be worked out afresh
    // and not remembered from the first call.
    EngineStatus status = whisper.status();
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.package, "whisper");
    // rfind with position 0 tests only how the text begins, and a result of 0 means it matches.
    // What follows the sentence is left open.
    EXPECT_EQ(status.reason.value_or("").rfind("설치 필요: 자막 만들기에는 whisper-cli가 필요해요.", 0), 0u);
    places.script("Engines/whisper-cli", "exit 0");
    ::chmod((places.folder / "Engines").c_str(), 0755);
    status = whisper.status();
    EXPECT_EQ(status.package, "whisper-model");
    EXPECT_EQ(status.reason.value_or("").rfind("설치 필요: Whisper 음성 인식 모델이 없어요.", 0), 0u);
    // Two near misses: one lacks the "ggml-" prefix, the other has the wrong extension. Neither
    // may count as a model.
    places.folder.write("Engines/whisper-model/small.bin", "");
    places.folder.write("Engines/whisper-model/ggml-small.txt", "");
    EXPECT_FALSE(whisper.status().available);
    // The file is empty, so the status goes by the name and does not look at the content.
    places.folder.write("Engines/whisper-model/ggml-small.bin", "");
    EXPECT_TRUE(whisper.status().available);
}
