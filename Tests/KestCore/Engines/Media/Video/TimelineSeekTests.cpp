// test-label: speed2
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <tuple>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// A render described by hand, with made-up paths, so that its arguments can be checked without a
// real clip. The 640x360 size and 25 fps set here come back in the expected graphs as the black
// filler's `s=640x360:r=25.000`.
FFmpegRender builderRender(const std::string& formatName, const std::string& outFormat = "mp4") {
    FFmpegRender r;
    r.ffmpeg = "/usr/bin/ffmpeg";
    r.encoders = {"libx264", "aac", "libmp3lame"};
    r.inputPath = "/in/clip.mov";
    r.info.duration = 600;
    r.info.formatName = formatName;
    r.info.streams.resize(2);
    MediaStream& v = r.info.streams[0];
    std::tie(v.index, v.kind, v.codec, v.width, v.height, v.frameRate) =
        std::tuple(0, MediaStream::Kind::video, "h264", 640, 360, 25.0);
    MediaStream& a = r.info.streams[1];
    std::tie(a.index, a.kind, a.codec, a.sampleRate, a.channels) =
        std::tuple(1, MediaStream::Kind::audio, "aac", 48000, 2);
    r.outFormat = outFormat;
    return r;
}

// Call buildTimeline() on the render first; this only turns the finished render into an argument
// list and writes nothing to the output path.
std::vector<std::string> argumentsOf(const FFmpegRender& r, const std::optional<FFmpegRender::Segment>& segment = {},
                                     FFmpegRender::Variant variant = {false, false, true}) {
    return r.arguments("/out/x." + r.outFormat.raw, segment, std::nullopt, variant, std::nullopt, std::nullopt,
                       std::nullopt);
}

// What stands between the fixed prefix and the main input's "-i".
std::vector<std::string> beforeInput(const std::vector<std::string>& args) {
    // The first whitelist option belongs to the main input. If there were none, the whole tail
    // would be returned and the comparison would fail.
    auto input = std::find(args.begin(), args.end(), "-protocol_whitelist");
    // Skips the 8 arguments of the fixed prefix; this number has to follow the builder if the
    // prefix grows or shrinks.
    return {args.begin() + 8, input};
}

// Without a filter graph this gives an empty string, so a search for any expected piece fails and
// the test reports it.
std::string graphOf(const std::vector<std::string>& args) {
    auto it = std::find(args.begin(), args.end(), "-filter_complex");
    return it == args.end() ? std::string() : *(it + 1);
}

} // namespace

// The expected seek is the earliest kept time less one second, rounded down to a whole second. For
// 12.5 that is 11.5, so 11.000, and the trims move by the same amount: 12.5 to 14 becomes 1.500 to
// 3.000. For 1.5 it comes to 0, so no seek is written and the trims keep their times.
TEST(TimelineSeek, TheBuilderSeeksToTheFirstKeptTimeOnlyWhereNothingChanges) {
    struct Case {
        const char* name;
        std::string formatName;
        std::vector<ClipPart> parts;
        std::vector<std::string> before;  // arguments before the main "-i"
        std::vector<std::string> present; // pieces of the filter graph
        std::function<void(FFmpegRender&)> setup = {};
        std::optional<FFmpegRender::Segment> segment = {};
    };
    // The format name ffprobe reports for the whole MOV and MP4 family; the table also has "m4v",
    // which must seek as well.
    const std::string mov = "mov,mp4,m4a,3gp,3g2,mj2";
    // Part order does not matter for the seek: with 31 listed before 20.25, it still starts from
    // 20.25 and gives 19.000. The gap from 14 to 30.02 becomes 16.020 s of black. Where no seek is
    // added, whether for the container, the render's own input arguments or a segment, the trims
    // must keep their unshifted times, or they would cut the wrong stretch.
    const std::vector<Case> cases = {
        {"one cut",
         mov,
         {{300, 310}},
         {"-ss", "299.000"},
         {"[0:v:0]trim=start=1.000:end=11.000,", "[0:a:0]atrim=start=1.000:end=11.000,"}},
        {"two cuts with a gap",
         "matroska,webm",
         {{12.5, 14}, {30.02, 31}},
         {"-ss", "11.000"},
         {"trim=start=1.500:end=3.000,", "trim=start=19.020:end=20.000,", "color=c=black:s=640x360:r=25.000:d=16.020"}},
        {"later part first",
         mov,
         {{31, 32, 2, 0.5}, {20.25, 21}},
         {"-ss", "19.000"},
         {"trim=start=12.000:end=13.000,setpts=(PTS-STARTPTS)/2.0", "trim=start=1.250:end=2.000,"}},
        {"thousandths", mov, {{7.0004, 8.0006}}, {"-ss", "6.000"}, {"trim=start=1.000:end=2.001,"}},
        {"in-process probe name", "m4v", {{5, 6}}, {"-ss", "4.000"}, {"trim=start=1.000:end=2.000,"}},
        {"under two seconds in", mov, {{1.5, 3}}, {}, {"trim=start=1.500:end=3.000,"}},
        {"from the start", mov, {{0, 3}, {5, 6}}, {}, {"trim=start=0.000:end=3.000,", "trim=start=5.000:end=6.000,"}},
        {"MPEG-TS seeks by estimate", "mpegts", {{300, 310}}, {}, {"trim=start=300.000:end=310.000,"}},
        {"MP3 seeks by estimate", "mp3", {{300, 310}}, {}, {"atrim=start=300.000:end=310.000,"}},
        {"unknown container", "", {{300, 310}}, {}, {"trim=start=300.000:end=310.000,"}},
        {"input arguments of its own",
         mov,
         {{300, 310}},
         {"-framerate", "25.000"},
         {"trim=start=300.000:end=310.000,"},
         [](FFmpegRender& r) {
             r.inputArgs = {"-framerate", "25.000"};
         }},
        {"a segment keeps its window",
         mov,
         {{300, 310}},
         {"-ss", "2.000", "-t", "4.000"},
         {"trim=start=300.000:end=310.000,"},
         {},
         FFmpegRender::Segment{2, 4}},
    };
    for (const Case& c : cases) {
        FFmpegRender r = builderRender(c.formatName);
        r.options.parts = c.parts;
        // Keeps the space between parts, which the gap case expects to see filled with black.
        r.options.closeGaps = false;
        // Runs before the timeline is built, so the render is complete by then.
        if (c.setup) c.setup(r);
        r.buildTimeline();
        const std::vector<std::string> args = argumentsOf(r, c.segment);
        // Compares the full list, so an extra argument fails as well as a missing one; an empty
        // list means no seek.
        EXPECT_EQ(beforeInput(args), c.before) << c.name;
        const std::string graph = graphOf(args);
        for (const std::string& piece : c.present)
            EXPECT_NE(graph.find(piece), std::string::npos) << c.name << ": " << graph;
    }
}

TEST(TimelineSeek, OtherInputsAndSoundOutputsAreLeftAlone) {
    KestTest::TempFolder temp;
    const fs::path music = temp.write("music.mp3", "x");
    FFmpegRender r = builderRender("mov,mp4,m4a,3gp,3g2,mj2");
    r.options.parts = std::vector<ClipPart>{{40, 45}};
    r.options.music = music.string();
    r.buildTimeline();
    std::vector<std::string> args = argumentsOf(r);
    const std::vector<std::string> inputs{"-ss", "39.000", "-protocol_whitelist"};
    // The three must stand side by side: 40 less one second gives 39.000, and the next argument
    // has to open the main input. Passing this also guarantees the whitelist option that the
    // searches below start from.
    ASSERT_TRUE(std::search(args.begin(), args.end(), inputs.begin(), inputs.end()) != args.end());
    // The seek stands before the main input only: the music input follows without one.
    auto mainInput = std::find(args.begin(), args.end(), "-protocol_whitelist");
    auto musicInput = std::find(mainInput + 1, args.end(), "-protocol_whitelist");
    ASSERT_NE(musicInput, args.end());
    // Together with the match above, a single `-ss` proves that the music input has none.
    EXPECT_EQ(std::count(args.begin(), args.end(), "-ss"), 1);
    // `[1:a:0]` is the first audio stream of the second input, which is the music.
    EXPECT_NE(graphOf(args).find("[1:a:0]aformat"), std::string::npos);

    // An audio output reads the whole input.
    FFmpegRender audio = builderRender("mov,mp4,m4a,3gp,3g2,mj2", "m4a");
    audio.options.parts = std::vector<ClipPart>{{40, 45}};
    audio.buildTimeline();
    // With no seek, the trim must keep the clip's own times, 40 to 45.
    EXPECT_EQ(beforeInput(argumentsOf(audio)), std::vector<std::string>{});
    EXPECT_NE(graphOf(argumentsOf(audio)).find("atrim=start=40.000:end=45.000,"), std::string::npos);
    // An animated output seeks as a video does.
    FFmpegRender gif = builderRender("mov,mp4,m4a,3gp,3g2,mj2", "gif");
    gif.options.parts = std::vector<ClipPart>{{40, 45}};
    gif.buildTimeline();
    EXPECT_EQ(beforeInput(argumentsOf(gif)), (std::vector<std::string>{"-ss", "39.000"}));
}

namespace {

// Keeps only the printed text and drops the exit status, so a command has to show its failure in
// that text.
std::string run(const std::string& command) { return KestTest::runShell(command).out; }

// Every decoded frame of the file's streams, with its time, as ffmpeg's checksums.
std::string frameChecksums(const fs::path& file) {
    // Errors are merged into the text, so a decoding error in just one of two files makes their
    // checksums differ.
    std::string out = run("ffmpeg -nostdin -v error -i " + KestTest::quoted(file) + " -map 0 -f framemd5 - 2>&1");
    // The header names the file's own muxing; only the frames are compared.
    std::string frames;
    for (const std::string& line : KestTest::lines(out))
        if (!line.empty() && line[0] != '#') frames += line + "\n";
    return frames;
}

// Reads only the start of the file. ffmpeg by default shifts a file's start time to zero when it
// reads it, so a late start could go unseen in the frame checksums; ffprobe shows the stored time.
// The text is compared as printed, so it needs no parsing.
std::string firstFrameTime(const fs::path& file, const std::string& stream) {
    return run("ffprobe -v error -select_streams " + stream +
               " -read_intervals %+#1 -show_entries frame=pts_time -of csv=p=0 " + KestTest::quoted(file));
}

} // namespace

// Renders each cut twice, once with the seek and once reading from the start, and expects equal
// frames. For the cut at 23.3 the seek goes to 22: ffmpeg decodes from the key frame at 20, drops
// what lies before 22, and the trim starts at 1.3. A cut at the key frame at 20 seeks to 19, so
// decoding starts one group earlier, at 10.
TEST(TimelineSeek, SeekedCutsGiveTheSameFramesAsReadingTheWholeInput) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KEST_REQUIRE_PROGRAM("ffprobe");
    KestTest::TempFolder temp;
    // Key frames 10 s apart: cuts between two of them and cuts at one.
    const std::string made = run(
        "cd " + KestTest::quoted(temp.path()) +
        " && ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25:duration=40 -f lavfi "
        "-i sine=frequency=440:sample_rate=48000:duration=40 -vf "
        "'drawbox=x=mod(t*175\\,300):y=100:w=16:h=16:c=red:t=fill' "
        "-c:v libx264 -preset ultrafast -g 250 -pix_fmt yuv420p -c:a aac -shortest clip.mp4 "
        "&& ffmpeg -nostdin -v error -i clip.mp4 -c copy clip.mkv "
        "&& ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=30000/1001:duration=30 -f lavfi "
        "-i sine=frequency=300:sample_rate=44100:duration=30 -c:v libx264 -preset ultrafast -g 300 -pix_fmt yuv420p "
        "-c:a libvorbis -shortest vorbis.mkv && echo ok");
    // "ok" is printed only if all three commands succeeded, and it is the only sign of that, as
    // run() drops the status.
    ASSERT_EQ(made, "ok\n") << "ffmpeg could not make the clip";

    struct Case {
        const char* name;
        std::string input, format;
        std::vector<ClipPart> parts;
        // False for the sound-only outputs, which read the whole input; both of their renders then
        // run without a seek.
        bool seeks = true;
    };
    const std::vector<Case> cases = {
        {"one cut inside a group of pictures", "clip.mp4", "mp4", {{23.3, 25.1}}},
        {"a cut at a key frame", "clip.mp4", "mp4", {{20, 21.5}}},
        {"a cut at a key frame from Matroska", "clip.mkv", "mkv", {{30, 31}}},
        {"44.1 kHz Vorbis at an NTSC rate", "vorbis.mkv", "mp4", {{20.02, 21.3}}},
        {"sound only at a key frame", "clip.mp4", "m4a", {{10, 11}}, false},
        {"a GIF", "clip.mp4", "gif", {{20.5, 22.5}}},
        {"two cuts and a gap from Matroska", "clip.mkv", "mp4", {{12.52, 14}, {30.02, 31}}},
        {"a faster later part first", "clip.mp4", "mkv", {{31, 32, 2, 0.5}, {20.5, 21.5}}},
        {"sound only", "clip.mp4", "m4a", {{17.25, 19}}, false},
    };
    // Shared by all the renders through a pointer, so it must outlive them.
    CancelToken cancel;
    const fs::path ffmpeg = *MediaTools::ffmpeg();
    const std::set<std::string> encoders = MediaTools::encoders(ffmpeg);
    for (const Case& c : cases) {
        FFmpegRender r;
        r.ffmpeg = ffmpeg;
        r.encoders = encoders;
        r.inputPath = (temp / c.input).string();
        r.info = MediaProbe::probe(temp / c.input, cancel);
        r.outFormat = c.format;
        r.work = temp.path();
        r.cancel = &cancel;
        r.options.parts = c.parts;
        r.options.closeGaps = false;
        r.buildTimeline();
        // Copied after the timeline is built, so both renders hold the same cuts. The format name
        // still decides about the seek at this point, because it is looked at when the arguments
        // are made.
        FFmpegRender whole = r;
        whole.info.formatName.clear(); // no seek: the filters read the input from its start
        const FFmpegRender::Variant variant{false, false, true};
        ASSERT_EQ(beforeInput(argumentsOf(whole)), std::vector<std::string>{}) << c.name;
        // Two arguments are `-ss` and its time. Without this check, a render that never seeks
        // would pass by being compared with its equal.
        ASSERT_EQ(beforeInput(argumentsOf(r, std::nullopt, variant)).size(), c.seeks ? 2U : 0U) << c.name;

        const fs::path seeked = temp / ("seeked." + c.format), read = temp / ("whole." + c.format);
        r.render(seeked, std::nullopt, std::nullopt, {});
        whole.render(read, std::nullopt, std::nullopt, {});
        const std::string frames = frameChecksums(read);
        // Two renders that both came out empty would compare as equal, so a fair number of frame
        // lines is required first.
        EXPECT_GT(std::count(frames.begin(), frames.end(), '\n'), 20) << c.name;
        EXPECT_EQ(frameChecksums(seeked), frames) << c.name;
        // The sound-only files have no `v:0`, so that query finds nothing in either of them and
        // the two results still match.
        for (const std::string stream : {"v:0", "a:0"})
            EXPECT_EQ(firstFrameTime(seeked, stream), firstFrameTime(read, stream)) << c.name << " " << stream;
    }
}
