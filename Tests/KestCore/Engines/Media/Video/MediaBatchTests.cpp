// test-label: mediaops
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "KestCore/Engines/Media/Video/JoinMediaEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaBatchSupport.hpp"
#include "KestCore/Engines/Media/Video/SlideshowEngine.hpp"
#include "MediaBatchTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace KestCore;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Reduces paths to file names, so expected orders can be written without the temporary folder's
// path.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

// An empty rate stands for a stream whose frame rate is unknown; the rotation is in degrees and
// the width and height are those before turning.
MediaStream videoStream(std::int64_t w, std::int64_t h, std::optional<double> rate = 30, std::int64_t rotation = 0) {
    MediaStream s;
    s.kind = MediaStream::Kind::video;
    s.width = w;
    s.height = h;
    s.frameRate = rate;
    s.rotation = rotation;
    return s;
}

MediaStream audioStream() {
    MediaStream s;
    s.kind = MediaStream::Kind::audio;
    s.channels = 2;
    return s;
}

// Numbers the streams by their position, so {video, audio} gets the indices 0 and 1 whatever the
// caller left in them.
MediaInfo infoOf(double duration, std::vector<MediaStream> streams) {
    MediaInfo info;
    info.duration = duration;
    info.streams = std::move(streams);
    for (std::size_t i = 0; i < info.streams.size(); ++i) info.streams[i].index = static_cast<std::int64_t>(i);
    return info;
}

// These paths need not exist. The planning tests pass the media facts in by hand and compare only
// the arguments and graph that come back.
std::vector<fs::path> files(std::initializer_list<const char*> list) {
    std::vector<fs::path> out;
    for (const char* name : list) out.emplace_back(std::string("/in/") + name);
    return out;
}

// The words after each "-i" of an argument list.
std::vector<std::string> inputsOf(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    // Written as i + 1 < size so that an empty list does not wrap below zero and a trailing "-i"
    // without a value is ignored.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") out.push_back(args[i + 1]);
    return out;
}

} // namespace

// ---- Order and music ----

TEST(MediaBatchSupport, SortedByNameDateOrNotAtAll) {
    KestTest::TempFolder folder;
    // Writes a file and, when a time is given, sets its access and modification times to that many
    // seconds, so the date order does not depend on how fast the files are written.
    const auto made = [&](const char* name, std::optional<time_t> when) {
        fs::path p = folder.write(name, "x");
        if (when) {
            const utimbuf times{*when, *when};
            ::utime(p.c_str(), &times);
        }
        return p;
    };
    // The dates are equal on purpose and the list is out of name order, so a result that changes
    // can only come from sorting by name.
    const std::vector<fs::path> byName{made("clip10.mov", 100), made("clip2.mov", 100), made("Clip1.mov", 100)};
    PresetOptions options;
    // Neither missing merge options nor default ones may reorder the files; the user's order
    // stands until a sort is chosen.
    EXPECT_EQ(names(MediaBatchSupport::sorted(byName, options)), names(byName));
    options.merge = MergeOptions{};
    EXPECT_EQ(names(MediaBatchSupport::sorted(byName, options)), names(byName));
    // Numbers inside names compare by value: 2 comes before 10, where a plain character comparison
    // would put clip10.mov ahead of clip2.mov.
    options.merge->sort = MergeSort::name;
    EXPECT_THAT(names(MediaBatchSupport::sorted(byName, options)), ElementsAre("Clip1.mov", "clip2.mov", "clip10.mov"));

    // Equal dates keep their order; a file whose date cannot be read comes first.
    const std::vector<fs::path> byDate{made("late.mov", 300), made("even-a.mov", 200), made("even-b.mov", 200),
                                       folder / "gone.mov", made("early.mov", 50)};
    options.merge->sort = MergeSort::date;
    EXPECT_THAT(names(MediaBatchSupport::sorted(byDate, options)),
                ElementsAre("gone.mov", "early.mov", "even-a.mov", "even-b.mov", "late.mov"));
}

TEST(MediaBatchSupport, MusicChains) {
    // The graph starts with an entry to show that the music chains are appended after what is
    // there. The returned label is the one the encoder has to map.
    std::vector<std::string> graph{"existing"};
    // With no other sound, the music is padded with silence and cut to the film's length, and the
    // last second fades out: 10 - 1 gives st=9.000. The padding covers music shorter than the
    // film.
    EXPECT_EQ(MediaBatchSupport::addMusic(graph, 3, std::nullopt, 10), "mixed");
    EXPECT_THAT(graph,
                ElementsAre("existing", "[3:a:0]aformat=sample_rates=48000:channel_layouts=stereo,volume=0.35[mus]",
                            "[mus]apad,atrim=duration=10.000,afade=t=out:st=9.000:d=1[mixed]"));

    graph.clear();
    // For a film shorter than the one-second fade, 0.4 - 1 would be negative, so the fade start is
    // held at 0.
    MediaBatchSupport::addMusic(graph, 1, std::nullopt, 0.4);
    EXPECT_EQ(graph.back(), "[mus]apad,atrim=duration=0.400,afade=t=out:st=0.000:d=1[mixed]");

    graph.clear();
    // With sound already in the graph, the music is compressed by that sound and then mixed under
    // it. The sound is split first because a filter label can be consumed just once, and it is
    // needed both as the compressor's key and in the mix. The 12.5 appears nowhere: amix takes its
    // length from the first input, the original sound.
    EXPECT_EQ(MediaBatchSupport::addMusic(graph, 2, "aj", 12.5), "mixed");
    EXPECT_THAT(graph,
                ElementsAre("[2:a:0]aformat=sample_rates=48000:channel_layouts=stereo,volume=0.35[mus]",
                            "[aj]asplit=2[amain][aside]",
                            "[mus][aside]sidechaincompress=threshold=0.03:ratio=6:attack=20:release=400[duck]",
                            "[amain][duck]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[mixed]"));
}

// ---- Encoding, against a stand-in ffmpeg that logs its runs ----

namespace {

// Lists libx264 and aac (or no video encoder), logs each run's arguments as a
// line, then behaves as the file "mode" says: fail (30 error lines with blank
// lines between them, after a partial output), empty (exit 0, no output) or ok.
struct FakeFFmpeg {
    KestTest::IsolatedHome home; // the encoder listing's cache goes here
    KestTest::TempFolder folder;
    fs::path program;

    explicit FakeFFmpeg(const std::string& mode, bool videoEncoder = true) {
        // The script reads this file at each run, so the mode is data beside the program and not
        // part of its text.
        folder.write("mode", mode);
        // The double backslashes leave \n for the shell's printf to turn into line ends.
        const std::string listing =
            videoEncoder ? " V....D libx264              H.264\\n A....D aac       AAC\\n" : " A....D aac       AAC\\n";
        // The encoder query exits before the logging loop, so runs.log holds encoding runs alone.
        // The loop also leaves the final argument in `last`, which is the output path that the ok
        // and failing modes write to. Each argument is followed by a tab and each run by a line
        // end, the format that runs() splits again.
        program = folder.write(
            "ffmpeg", "#!/bin/sh\n"
                      "if [ \"$2\" = -encoders ]; then printf '" +
                          listing +
                          "'; exit 0; fi\n"
                          "for a in \"$@\"; do printf '%s\\t' \"$a\"; last=\"$a\"; done >> " +
                          KestTest::quoted(folder / "runs.log") + "\necho >> " + KestTest::quoted(folder / "runs.log") +
                          "\n"
                          "mode=$(cat " +
                          KestTest::quoted(folder / "mode") +
                          ")\n"
                          "if [ \"$mode\" = ok ]; then echo data > \"$last\"; echo progress=end; exit 0; fi\n"
                          "if [ \"$mode\" = empty ]; then exit 0; fi\n"
                          "echo partial > \"$last\"\n"
                          "i=1; while [ $i -le 30 ]; do echo \"line $i\" >&2; echo >&2; i=$((i+1)); done; exit 1\n");
        ::chmod(program.c_str(), 0755);
    }
    // Gives one list of words per run, in the order they ran. The tab after the last argument adds
    // no empty word, because getline yields nothing after a final separator. It relies on
    // arguments without tabs or line ends.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::istringstream lines(KestTest::readText(folder / "runs.log"));
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> words;
            std::istringstream fields(line);
            for (std::string w; std::getline(fields, w, '\t');) words.push_back(w);
            out.push_back(words);
        }
        return out;
    }
};

// Builds a plan by hand, so encoding is tested apart from the engines. The graph holds both chains
// in each case; which of them is mapped depends on whether the video and audio labels are set.
MediaBatchSupport::Plan planOf(bool video, bool audio, double duration = 4) {
    MediaBatchSupport::Plan p;
    p.inputArgs = {"-i", "/in/a.mov"};
    p.graph = {"[0:v:0]null[vj]", "[0:a:0]anull[aj]"};
    if (video) p.video = "vj";
    if (audio) p.audio = "aj";
    std::optional<MediaBatchSupport::Frame> frame;
    if (video) frame = MediaBatchSupport::Frame{640, 360, 30};
    p.info = MediaBatchSupport::describe(duration, frame, audio);
    return p;
}

// True when the words stand next to each other in this order. Finding an option and its value
// separately would also pass if the value belonged to another option.
bool holds(const std::vector<std::string>& args, std::initializer_list<const char*> run) {
    const std::vector<std::string> wanted(run.begin(), run.end());
    return std::search(args.begin(), args.end(), wanted.begin(), wanted.end()) != args.end();
}

} // namespace

TEST(MediaBatchSupport, AttemptsFollowTheHardwareFlagOnlyWithAPicture) {
    struct Case {
        bool video, audio, hardware;
        std::size_t runs;
    };
    // With a picture and hardware allowed there are two runs, the second in software. Hardware off
    // gives one run, and so does sound alone even with hardware on, as there is no picture to
    // encode.
    for (const Case& c : std::vector<Case>{{true, true, true, 2}, {true, true, false, 1}, {false, true, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.video) + std::to_string(c.audio) + std::to_string(c.hardware));
        FakeFFmpeg fake("fail");
        CancelToken cancel;
        MediaOptions options;
        options.hardware = c.hardware;
        // The extension follows the case, because a plan with sound alone goes to an audio
        // container.
        const fs::path out = fake.folder / "out" / (c.video ? "r.mov" : "r.m4a");
        fs::create_directories(out.parent_path());
        std::string detail;
        const std::string message = MediaBatchTest::failureOf(
            [&] {
                MediaBatchSupport::encode(fake.program, planOf(c.video, c.audio), out, options, fake.folder.path(), {},
                                          cancel);
            },
            &detail);
        EXPECT_EQ(message, "FFmpeg가 이 파일을 변환하지 못했어요.");
        std::string tail;
        // The fake prints 30 lines with blank ones between them; the detail keeps the last twelve
        // that are not blank, so 30 - 12 + 1 = 19 is the first one expected.
        for (int i = 19; i <= 30; ++i) tail += (i > 19 ? "\n" : "") + std::string("line ") + std::to_string(i);
        EXPECT_EQ(detail, tail);
        // The fake writes "partial" to the output before it fails, so this file did exist and had
        // to be removed.
        EXPECT_FALSE(fs::exists(out)) << "a failed run leaves no output";
        const auto runs = fake.runs();
        ASSERT_EQ(runs.size(), c.runs);
        // Software is the last attempt; both choose libx264 here.
        if (c.video) {
            EXPECT_TRUE(holds(runs.back(), {"-c:v", "libx264"}));
        } else {
            EXPECT_TRUE(holds(runs[0], {"-map", "[aj]"}));
            EXPECT_TRUE(holds(runs[0], {"-c:a", "aac"}));
            EXPECT_THAT(runs[0], Not(::testing::Contains("-an")));
            EXPECT_THAT(runs[0], Not(::testing::Contains("-c:v")));
        }
    }
}

TEST(MediaBatchSupport, ArgumentsOfOneRun) {
    FakeFFmpeg fake("ok");
    CancelToken cancel;
    MediaOptions options;
    options.hardware = false;
    // The capitals in the extension matter: the run below must still choose the mp4 format and its
    // settings.
    const fs::path out = fake.folder / "Result.MP4";
    std::vector<double> progress;
    // A duration of -3 checks the lower bound: the -t value further down must be 0.000, not a
    // negative time. Leaving out the sound must produce -an.
    MediaBatchSupport::encode(
        fake.program, planOf(true, false, -3), out, options, fake.folder.path(),
        [&](double f) { progress.push_back(f); }, cancel);
    ASSERT_EQ(fake.runs().size(), 1u);
    const auto args = fake.runs()[0];
    // These options come before the inputs. The progress report goes to standard output through
    // pipe:1, which is where the fake's "progress=end" line appears.
    EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 8),
                ElementsAre("-nostdin", "-hide_banner", "-v", "error", "-y", "-progress", "pipe:1", "-nostats"));
    // The separate chains of the plan are joined with semicolons into one -filter_complex value,
    // and the label is mapped in square brackets.
    EXPECT_TRUE(holds(args, {"-i", "/in/a.mov", "-filter_complex", "[0:v:0]null[vj];[0:a:0]anull[aj]", "-map", "[vj]",
                             "-c:v", "libx264"}));
    EXPECT_TRUE(holds(args, {"-movflags", "+faststart"})) << "mp4's container settings";
    EXPECT_TRUE(holds(args, {"-an", "-t", "0.000", "-f", "mp4"}));
    // The fake takes its last argument as the output path, so the tests that use it depend on this
    // position.
    EXPECT_EQ(args.back(), out.string());
    ASSERT_FALSE(progress.empty());
    // The fake reports no times at all, so the closing 1.0 does not depend on a progress line that
    // reached the full duration.
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(MediaBatchSupport, EmptyResultAndMissingEncoder) {
    {
        // Here the fake exits with 0 but writes nothing. Success therefore needs a result with
        // content as well as a good exit code.
        FakeFFmpeg fake("empty");
        CancelToken cancel;
        MediaOptions options;
        options.hardware = false;
        EXPECT_EQ(MediaBatchTest::failureOf([&] {
                      MediaBatchSupport::encode(fake.program, planOf(true, true), fake.folder / "r.mp4", options,
                                                fake.folder.path(), {}, cancel);
                  }),
                  "결과 파일이 비어 있어요.");
    }
    // The listing now names aac but no video encoder. Mode "ok" would let a run succeed, so the
    // failure has to come from reading the listing.
    FakeFFmpeg fake("ok", false);
    CancelToken cancel;
    EXPECT_EQ(MediaBatchTest::failureOf([&] {
                  MediaBatchSupport::encode(fake.program, planOf(true, true), fake.folder / "r.mp4", MediaOptions{},
                                            fake.folder.path(), {}, cancel);
              }),
              "설치된 FFmpeg에 H264 인코더가 없어요.");
    EXPECT_TRUE(fake.runs().empty()) << "nothing runs without an encoder";
}

// ---- The join's graph ----

TEST(JoinMediaEngine, AudioExampleGraph) {
    // The m4a target makes this a join of sound alone. The second file has no sound, so it
    // contributes 3 seconds of generated silence and keeps its place in the sequence; its picture
    // is ignored.
    const auto p = JoinMediaEngine::plan(files({"talk.m4a", "screen.mov"}),
                                         {infoOf(12.5, {audioStream()}), infoOf(3, {videoStream(1280, 720)})}, "m4a",
                                         MediaOptions{});
    EXPECT_THAT(inputsOf(p.inputArgs), ElementsAre("/in/talk.m4a", "/in/screen.mov"));
    EXPECT_TRUE(holds(p.inputArgs, {"-protocol_whitelist", "file,pipe", "-i", "/in/talk.m4a"}));
    EXPECT_THAT(p.graph,
                ElementsAre("[0:a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=12.500,"
                            "asetpts=PTS-STARTPTS[a0]",
                            "anullsrc=r=48000:cl=stereo,atrim=duration=3.000[a1]", "[a0][a1]concat=n=2:v=0:a=1[aj]"));
    EXPECT_EQ(p.video, std::nullopt);
    EXPECT_EQ(p.audio, "aj");
    // The length is the sum of the inputs: 12.5 + 3 = 15.5. The description covers the joined
    // result, so its single stream starts again at index 0.
    EXPECT_EQ(p.info.duration, 15.5);
    ASSERT_EQ(p.info.streams.size(), 1u);
    EXPECT_EQ(p.info.streams[0].index, 0);
    EXPECT_EQ(p.info.streams[0].codec, "pcm_f32le");
}

TEST(JoinMediaEngine, FrameFromTheFirstVideo) {
    struct Case {
        MediaInfo first;
        const char* scale; // the size in the chains
        const char* fps;
    };
    // The first video sets the frame for the whole join. A turn of -90 swaps 1920x1080 to
    // 1080x1920; odd sizes drop to the even number below, 1081x721 to 1080x720; a size of zero
    // becomes 2x2; 120 frames per second is capped at 60, and an unknown rate becomes 30.
    const std::vector<Case> cases{
        {infoOf(1, {videoStream(1920, 1080)}), "scale=1920:1080:", "fps=30.000"},
        {infoOf(1, {videoStream(1920, 1080, 29.97, -90)}), "scale=1080:1920:", "fps=29.970"},
        {infoOf(1, {videoStream(1081, 721, 23.976)}), "scale=1080:720:", "fps=23.976"},
        {infoOf(1, {videoStream(0, 0, 120)}), "scale=2:2:", "fps=60.000"},
        {infoOf(1, {videoStream(640, 480, std::nullopt)}), "scale=640:480:", "fps=30.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The second clip is 1280x720 at 30 in each case, so the values expected in its chain can
        // only come from the first one.
        const auto p = JoinMediaEngine::plan(files({"a.mov", "b.mov"}), {c.first, infoOf(2, {videoStream(1280, 720)})},
                                             "mov", MediaOptions{});
        ASSERT_GE(p.graph.size(), 2u);
        EXPECT_THAT(p.graph[0], HasSubstr(c.scale));
        EXPECT_THAT(p.graph[1], HasSubstr(c.scale)) << "every input fits the first one's frame";
        EXPECT_THAT(p.graph[1], HasSubstr(c.fps));
    }
    // Width and height fall back separately: a missing width becomes 2 while the known height of
    // 1080 stays.
    MediaInfo widthless = infoOf(1, {videoStream(1920, 1080)});
    widthless.streams[0].width.reset();
    EXPECT_THAT(JoinMediaEngine::plan(files({"a.mov"}), {widthless}, "mov", MediaOptions{}).graph[0],
                HasSubstr("scale=2:1080:"));
}

TEST(JoinMediaEngine, SoundAndPictureChains) {
    const MediaInfo clip = infoOf(4, {videoStream(640, 360), audioStream()});
    const MediaInfo mute = infoOf(2, {videoStream(640, 360)});
    const MediaInfo song = infoOf(3, {audioStream()});
    MediaOptions options;

    // A sound file becomes black picture of its length; every input gets sound.
    auto p = JoinMediaEngine::plan(files({"a.mov", "s.mp3"}), {clip, song}, "mov", options);
    // Each picture is shrunk or enlarged to fit, then centred on black bars. The sound is padded
    // and cut to its clip's length so the parts stay in step. [0:a:0] means the first sound stream
    // of input 0, even though its index in the file is 1. The concat filter takes its inputs
    // segment by segment, hence v0, a0, v1, a1.
    EXPECT_THAT(
        p.graph,
        ElementsAre("[0:v:0]scale=640:360:force_original_aspect_ratio=decrease,pad=640:360:(ow-iw)/2:(oh-ih)/2:"
                    "color=black,setsar=1,fps=30.000,format=yuv420p,trim=duration=4.000,setpts=PTS-STARTPTS[v0]",
                    "[0:a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=4.000,"
                    "asetpts=PTS-STARTPTS[a0]",
                    "color=c=black:s=640x360:r=30.000:d=3.000,format=yuv420p,setsar=1[v1]",
                    "[1:a:0]aformat=sample_rates=48000:channel_layouts=stereo,apad,atrim=duration=3.000,"
                    "asetpts=PTS-STARTPTS[a1]",
                    "[v0][a0][v1][a1]concat=n=2:v=1:a=1[vj][aj]"));
    EXPECT_EQ(p.video, "vj");
    EXPECT_EQ(p.audio, "aj");
    ASSERT_EQ(p.info.streams.size(), 2u);
    EXPECT_EQ(p.info.streams[1].index, 1);
    EXPECT_EQ(p.info.duration, 7);

    // Two silent clips: no sound at all, unless music is laid under them.
    p = JoinMediaEngine::plan(files({"a.mov", "b.mov"}), {mute, mute}, "mov", options);
    // With a=0 the concat has no sound output, so there is neither an [aj] label nor a second
    // stream in the description.
    EXPECT_EQ(p.graph.back(), "[v0][v1]concat=n=2:v=1:a=0[vj]");
    EXPECT_EQ(p.audio, std::nullopt);
    EXPECT_EQ(p.info.streams.size(), 1u);

    KestTest::TempFolder folder;
    // The file must exist on disk although its content is never decoded here, because a path that
    // is missing is left out of the plan, as the end of this test shows.
    options.music = folder.write("music.mp3", "x").string();
    options.loopMusic = true;
    p = JoinMediaEngine::plan(files({"a.mov", "b.mov"}), {mute, mute}, "mov", options);
    EXPECT_EQ(p.audio, "mixed");
    // The two clips last 2 + 2 = 4 seconds, so the fade starts at 3.
    EXPECT_EQ(p.graph.back(), "[mus]apad,atrim=duration=4.000,afade=t=out:st=3.000:d=1[mixed]");
    // -stream_loop is an input option and acts on the next -i, so it must stand before the music's
    // own path.
    EXPECT_TRUE(holds(p.inputArgs, {"-stream_loop", "-1", "-protocol_whitelist", "file,pipe", "-i"}));
    EXPECT_EQ(inputsOf(p.inputArgs).back(), *options.music);
    EXPECT_THAT(p.graph, ::testing::Contains(HasSubstr("[2:a:0]aformat"))) << "the music is the input after the files";

    // removeAudio silences the inputs of a video join, not the music, and not an audio join.
    options.removeAudio = true;
    // The clips' own sound is gone from the concat, so the music is the whole soundtrack: 4 + 4 =
    // 8 seconds, with its fade from 7.
    p = JoinMediaEngine::plan(files({"a.mov", "b.mov"}), {clip, clip}, "mov", options);
    EXPECT_THAT(p.graph, ::testing::Contains("[v0][v1]concat=n=2:v=1:a=0[vj]"));
    EXPECT_THAT(p.graph, ::testing::Contains("[mus]apad,atrim=duration=8.000,afade=t=out:st=7.000:d=1[mixed]"));
    options.music = (folder / "gone.mp3").string();
    // removeAudio is still set here, yet both inputs keep their sound, since an audio join would
    // otherwise have nothing to join.
    p = JoinMediaEngine::plan(files({"a.mov", "s.mp3"}), {clip, song}, "m4a", options);
    EXPECT_EQ(p.graph.back(), "[a0][a1]concat=n=2:v=0:a=1[aj]") << "a missing music file is left out";
    EXPECT_EQ(p.audio, "aj");
    EXPECT_EQ(inputsOf(p.inputArgs).size(), 2u);

    // A video target needs at least one input with a picture; black frames stand in for a sound
    // file only beside a real video. The message tells the user to choose an audio format instead.
    EXPECT_EQ(
        MediaBatchTest::failureOf([&] { JoinMediaEngine::plan(files({"s.mp3"}), {song}, "mp4", MediaOptions{}); }),
        "영상 파일이 없어요. 오디오만 합치려면 오디오 형식을 골라 주세요.");
}

// ---- The slideshow's graph ----

TEST(SlideshowEngine, ExampleGraph) {
    const auto p =
        SlideshowEngine::plan(files({"slide-0000.png", "slide-0001.png"}), std::pair{800, 600}, MediaOptions{});
    // The first ten words belong to the first picture. -loop 1 repeats the still image without
    // end, so -t is needed to stop it after 3.6 seconds, the 3 seconds of its own plus the 0.6 it
    // shares with the next fade.
    EXPECT_EQ(std::vector<std::string>(p.inputArgs.begin(), p.inputArgs.begin() + 10),
              (std::vector<std::string>{"-loop", "1", "-framerate", "30.000", "-t", "3.600", "-protocol_whitelist",
                                        "file,pipe", "-i", "/in/slide-0000.png"}));
    EXPECT_THAT(p.graph,
                ElementsAre("[0:v:0]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:"
                            "(oh-ih)/2:color=black,setsar=1,fps=30.000,format=yuv420p,trim=duration=3.600,"
                            "setpts=PTS-STARTPTS[s0]",
                            "[1:v:0]scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:"
                            "(oh-ih)/2:color=black,setsar=1,fps=30.000,format=yuv420p,trim=duration=3.600,"
                            "setpts=PTS-STARTPTS[s1]",
                            "[s0][s1]xfade=transition=fade:duration=0.600:offset=3.000[x1]", "[x1]format=yuv420p[vs]"));
    EXPECT_EQ(p.video, "vs");
    EXPECT_EQ(p.audio, std::nullopt);
    // Two slides of 3 seconds and the extra 0.6 at the end of the last one give 6.6.
    EXPECT_NEAR(p.info.duration, 6.6, 1e-9);
}

TEST(SlideshowEngine, TimesFramesAndFades) {
    struct Case {
        int pictures;
        std::optional<double> seconds, fadeIn, fadeOut;
        std::optional<int> maxHeight;
        bool portrait;
        const char* length; // of each input
        const char* size;
        double total;
        std::vector<std::string> inGraph;
    };
    // The rules behind these numbers: a slide holds for 3 seconds unless set, and at least 0.5;
    // the crossfade is a third of that, at most 0.6; each input lasts hold plus fade; the film
    // lasts pictures times hold plus one fade. So 1.2 gives a fade of 0.4, inputs of 1.6 and a
    // total of 2 x 1.2 + 0.4 = 2.8. A single picture has no crossfade and lasts 3. In portrait, a
    // height of 720 gives 405, lowered to the even 404. A fade out starts at total minus its
    // length, 12.6 - 2 = 10.6, but not before 0.
    const std::vector<Case> cases{
        {1, {}, {}, {}, {}, false, "3.000", "1920:1080", 3, {"[s0]format=yuv420p[vs]"}},
        {4,
         {},
         {},
         {},
         {},
         false,
         "3.600",
         "1920:1080",
         12.6,
         {"[s0][s1]xfade=transition=fade:duration=0.600:offset=3.000[x1]",
          "[x1][s2]xfade=transition=fade:duration=0.600:offset=6.000[x2]",
          "[x2][s3]xfade=transition=fade:duration=0.600:offset=9.000[x3]"}},
        {2,
         1.2,
         {},
         {},
         {},
         false,
         "1.600",
         "1920:1080",
         2.8,
         {"[s0][s1]xfade=transition=fade:duration=0.400:offset=1.200[x1]"}},
        {2,
         0.2,
         {},
         {},
         {},
         false,
         "0.667",
         "1920:1080",
         1 + 0.5 / 3,
         {"[s0][s1]xfade=transition=fade:duration=0.167:offset=0.500[x1]"}},
        {2, {}, {}, {}, 720, false, "3.600", "1280:720", 6.6, {}},
        {2, {}, {}, {}, 720, true, "3.600", "404:720", 6.6, {}},
        {2, {}, {}, {}, 1080, false, "3.600", "1920:1080", 6.6, {}},
        {2, {}, {}, {}, {}, true, "3.600", "1080:1920", 6.6, {}},
        {4,
         {},
         0.0,
         2.0,
         {},
         false,
         "3.600",
         "1920:1080",
         12.6,
         {"[x3]fade=t=out:st=10.600:d=2.000,format=yuv420p[vs]"}},
        {1,
         {},
         1.0,
         20.0,
         {},
         false,
         "3.000",
         "1920:1080",
         3,
         {"[s0]fade=t=in:st=0:d=1.000,fade=t=out:st=0.000:d=20.000,format=yuv420p[vs]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictures) + " " + c.size + " " + c.length);
        MediaOptions options;
        options.splitSeconds = c.seconds;
        options.fadeIn = c.fadeIn;
        options.fadeOut = c.fadeOut;
        options.maxHeight = c.maxHeight;
        std::vector<fs::path> slides;
        for (int i = 0; i < c.pictures; ++i) slides.push_back(SlideshowEngine::slideFile("/w", i));
        // The picture size passed in decides just the orientation: 4000x3000 still gives a
        // 1920x1080 film.
        const auto p =
            SlideshowEngine::plan(slides, c.portrait ? std::pair{3000, 4000} : std::pair{4000, 3000}, options);
        EXPECT_TRUE(holds(p.inputArgs, {"-t", c.length}));
        EXPECT_THAT(p.graph[0], HasSubstr(std::string("scale=") + c.size + ":"));
        EXPECT_THAT(p.graph[0], HasSubstr(std::string("trim=duration=") + c.length + ","));
        EXPECT_NEAR(p.info.duration, c.total, 1e-9);
        for (const std::string& chain : c.inGraph) EXPECT_THAT(p.graph, ::testing::Contains(chain));
        // Both an unset fade and one of 0 must leave the filter out entirely, and not add one with
        // no length.
        if (!c.fadeIn || *c.fadeIn <= 0) {
            for (const std::string& chain : p.graph) EXPECT_THAT(chain, Not(HasSubstr("fade=t=in")));
        }
    }
    // The index is padded to four digits and matches the slide's position in the input list.
    EXPECT_EQ(SlideshowEngine::slideFile("/w", 12), fs::path("/w/slide-0012.png"));
    // Without any known size the film is landscape.
    EXPECT_THAT(SlideshowEngine::plan(files({"a.png"}), std::nullopt, MediaOptions{}).graph[0],
                HasSubstr("scale=1920:1080:"));
}

TEST(MediaEngines, BatchEnginesInOrder) {
    const auto engines = MediaEngines::batch();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_NE(dynamic_cast<const JoinMediaEngine*>(engines[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<const SlideshowEngine*>(engines[1].get()), nullptr);
    // The two engines share one kind, so the kind cannot tell them apart; the accepted formats and
    // the order in the list have to.
    for (const auto& engine : engines) EXPECT_EQ(engine->kind(), BatchKind::joinMedia);
    // Both take GIF; the join, first, gets a batch of them.
    for (const char* id : {"gif", "mov", "mp3"}) EXPECT_TRUE(engines[0]->accepts().count(id)) << id;
    for (const char* id : {"gif", "jpg", "heic"}) EXPECT_TRUE(engines[1]->accepts().count(id)) << id;
    EXPECT_FALSE(engines[1]->accepts().count("mov"));
}

// ---- Real runs ----

TEST(JoinMediaEngine, JoinsClipSilenceAndSound) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    KestTest::TempFolder folder;
    CancelToken cancel;
    std::vector<double> progress;
    const fs::path out = folder / "joined.mov";
    // The clip lasts 2 seconds, the silent video 1 and the tone 1, together 4. The frame is the
    // first clip's 320x240, to which the 160x120 video is fitted, and the clip without sound and
    // the tone without picture are both filled in.
    const auto made = JoinMediaEngine().run(
        {f.clip, f.silent, f.tone}, out, PresetOptions(), folder / "work", [&](double v) { progress.push_back(v); },
        cancel);
    EXPECT_THAT(made, ElementsAre(out));
    const auto p = MediaBatchTest::probe(out);
    EXPECT_NEAR(p.duration, 4.0, 0.15);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 240);
    EXPECT_TRUE(p.audio);
    ASSERT_FALSE(progress.empty());
    // Progress must not step backwards at any point of the run, and it must end at exactly 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    const fs::path sound = folder / "joined.m4a";
    // The extension alone turns this into an audio join: 1 second of tone, 2 of the clip's sound
    // and 1.5 of voice make 4.5. The inputs differ in sample rate and codec, which the common
    // format in the graph evens out.
    JoinMediaEngine().run({f.tone, f.clip, f.voice}, sound, PresetOptions(), folder / "work", {}, cancel);
    const auto s = MediaBatchTest::probe(sound);
    EXPECT_FALSE(s.video);
    EXPECT_NEAR(s.duration, 4.5, 0.15);

    // An input that cannot be probed ends the join before anything is written.
    const fs::path bad = folder / "bad.mov";
    EXPECT_THROW(JoinMediaEngine().run({f.clip, f.text}, bad, PresetOptions(), folder / "work", {}, cancel),
                 MediaFailure);
    EXPECT_FALSE(fs::exists(bad));
    // An empty list is refused with the same type of failure, so there is no first file to look
    // for.
    EXPECT_THROW(JoinMediaEngine().run({}, bad, PresetOptions(), folder / "work", {}, cancel), MediaFailure);
}

TEST(SlideshowEngine, SlidesUprightAndProgress) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    if (!f.turnedIsTagged) GTEST_SKIP() << "exiftool is needed to tag the turned photo";
    KestTest::TempFolder folder;
    CancelToken cancel;
    PresetOptions options;
    options.media = MediaOptions{};
    options.media->maxHeight = 240;
    options.media->splitSeconds = 0.5;
    std::vector<double> progress;
    std::vector<fs::path> inputs{f.turned};
    // With the turned photo in front, this makes ten slides. The nine others are landscape, so a
    // portrait film proves that the first picture decides.
    for (int i = 0; i < 9; ++i) inputs.push_back(i % 2 ? f.p1 : f.p2);
    const fs::path out = folder / "show.mp4";
    SlideshowEngine().run(
        inputs, out, options, folder / "work", [&](double v) { progress.push_back(v); }, cancel);

    // The photo stored 400×300 with orientation 6 is upright and portrait, so the film is too.
    const auto slide = MediaBatchTest::probe(folder / "work" / "slide-0000.png");
    EXPECT_EQ(slide.width, 300);
    EXPECT_EQ(slide.height, 400);
    const auto p = MediaBatchTest::probe(out);
    // A portrait film 240 high would be 240 x 9 / 16 = 135 wide, which is lowered to the even 134.
    EXPECT_EQ(p.width, 134);
    EXPECT_EQ(p.height, 240);
    // Ten slides of 0.5 seconds plus one crossfade of a third of that: about 5.167 seconds.
    EXPECT_NEAR(p.duration, 10 * 0.5 + 0.5 / 3, 0.1);
    EXPECT_FALSE(p.audio);

    // Preparing the slides takes the first tenth of the progress, here 0.01 for each of the ten,
    // and encoding fills the rest. That makes ten reports and at least one more from the encoder.
    ASSERT_GE(progress.size(), 11u);
    EXPECT_DOUBLE_EQ(progress[0], 0.01);
    EXPECT_NEAR(progress[9], 0.1, 1e-12);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(SlideshowEngine, PictureTheImageLayerCannotReadGoesToFFmpegAsItIs) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    KestTest::TempFolder folder;
    CancelToken cancel;
    PresetOptions options;
    options.media = MediaOptions{};
    options.media->maxHeight = 120;
    options.media->splitSeconds = 0.5;
    // "x%03d.qoi": no image reader of ours takes QOI, and ffmpeg would read
    // the name as a numbered sequence but for the link in the work folder.
    // ffprobe cannot size it by that name either, so the second picture
    // decides: landscape.
    const fs::path out = folder / "show.mkv";
    // The odd picture is in fact 300x400, so the film would be portrait if its size had been used.
    // The landscape result shows that it fell through to the next picture.
    SlideshowEngine().run({f.oddName, f.big, f.p1}, out, options, folder / "work", {}, cancel);
    const auto p = MediaBatchTest::probe(out);
    // 120 x 16 / 9 is about 213.3, lowered to the even 212.
    EXPECT_EQ(p.width, 212);
    EXPECT_EQ(p.height, 120);
    // Slides are made no larger than a frame can be, and never enlarged.
    EXPECT_FALSE(fs::exists(folder / "work" / "slide-0000.png"));
    const auto big = MediaBatchTest::probe(folder / "work" / "slide-0001.png");
    // The 2400x1600 photo is scaled by 0.8, which brings its longer side to 1920 and keeps its
    // shape.
    EXPECT_EQ(big.width, 1920);
    EXPECT_EQ(big.height, 1280);
    EXPECT_EQ(MediaBatchTest::probe(folder / "work" / "slide-0002.png").width, 320);
    bool linked = false;
    for (const auto& entry : fs::directory_iterator(folder / "work")) {
        const std::string name = entry.path().filename().string();
        // The middle of the link's name varies, so the test compares the length alone: "src-", six
        // characters and the original extension, which has to be kept.
        if (name.rfind("src-", 0) == 0 && entry.is_symlink()) {
            linked = true;
            EXPECT_EQ(name.size(), std::string("src-XXXXXX.qoi").size()) << name;
        }
    }
    EXPECT_TRUE(linked);
}

TEST(SlideshowEngine, RefusalsAndCancellation) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    KestTest::TempFolder folder;
    CancelToken cancel;
    // One sound and one picture format: both are refused by the output's extension, before the
    // work folder is created.
    for (const char* name : {"show.mp3", "show.png"}) {
        EXPECT_EQ(MediaBatchTest::failureOf([&] {
                      SlideshowEngine().run({f.p1}, folder / name, PresetOptions(), folder / "work", {}, cancel);
                  }),
                  "슬라이드쇼는 영상 형식으로만 저장할 수 있어요.");
        EXPECT_FALSE(fs::exists(folder / "work")) << "refused before anything is written";
    }
    EXPECT_EQ(MediaBatchTest::failureOf(
                  [&] { SlideshowEngine().run({}, folder / "a.mp4", PresetOptions(), folder / "w", {}, cancel); }),
              "사진이 없어요.");

    // Cancelled while the third picture is prepared: the fourth is never made.
    int reports = 0;
    // Cancelling from inside the callback ties the moment to the progress of the work and not to a
    // clock. It must surface as its own exception type, not as a MediaFailure.
    EXPECT_THROW(SlideshowEngine().run(
                     {f.p1, f.p2, f.p1, f.p2}, folder / "c.mp4", PresetOptions(), folder / "work",
                     [&](double) {
                         if (++reports == 2) cancel.cancel();
                     },
                     cancel),
                 CancelledError);
    // Two reports mean two slides: 0001 is on disk, 0002 was not started, and no film was encoded.
    // Finished slides stay in the work folder after a cancellation.
    EXPECT_TRUE(fs::exists(folder / "work" / "slide-0001.png"));
    EXPECT_FALSE(fs::exists(folder / "work" / "slide-0002.png"));
    EXPECT_FALSE(fs::exists(folder / "c.mp4"));
}
