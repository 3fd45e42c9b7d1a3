// test-label: render
#include "KestCore/Engines/Media/Video/FFmpegRender.hpp"
#include "Support/TestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace KestCore;
using Item = FFmpegRender::TimelineItem;
using Variant = FFmpegRender::Variant;

namespace {

// Describes the stream at index 0 as a probe would, without needing a file. Tests put a
// replacement in info.streams[0] to try another size or frame rate.
MediaStream videoStream(std::int64_t w, std::int64_t h, double rate, std::int64_t rotation = 0) {
    MediaStream s;
    s.index = 0;
    s.kind = MediaStream::Kind::video;
    s.codec = "h264";
    s.width = w;
    s.height = h;
    s.frameRate = rate;
    s.rotation = rotation;
    return s;
}

// Describes the stream at index 1. An empty layout leaves channelLayout unset, which stands for a
// probe that gave a channel count but no layout name.
MediaStream audioStream(std::int64_t channels, std::string layout, std::int64_t rate = 48000) {
    MediaStream s;
    s.index = 1;
    s.kind = MediaStream::Kind::audio;
    s.codec = "aac";
    s.sampleRate = rate;
    s.channels = channels;
    if (!layout.empty()) s.channelLayout = layout;
    return s;
}

// The worked example's input: 60 s of 1920×1080 at 29.97 with stereo AAC.
FFmpegRender clipRender(const std::string& format = "mp4") {
    // Fills in by hand what probing would find, so the tests can build arguments without ffmpeg or
    // a media file. The encoder set plays the role of the installed build; tests that depend on
    // another set replace it.
    FFmpegRender r;
    r.ffmpeg = "/usr/bin/ffmpeg";
    r.encoders = {"libx264", "libx265", "aac", "libmp3lame", "libvorbis", "libopus", "mpeg4", "mpeg2video"};
    r.inputPath = "/in/clip.mov";
    r.info.duration = 60;
    r.info.streams = {videoStream(1920, 1080, 29.97), audioStream(2, "stereo")};
    r.outFormat = format;
    return r;
}

// Puts single spaces between the arguments so that one substring can cover several neighbours,
// such as "-map [vout] -map 0:a:0". There is no quoting, so the text serves for searching and not
// for running.
std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

// Builds the arguments of a plain run, with no time limit, no fixed bitrates and no pass. The
// second flag of the variant asks for the audio stream to be copied, and is off by default here.
std::vector<std::string> defaultArgs(const FFmpegRender& r, Variant v = {true, false, true}) {
    return r.arguments("/out/clip." + r.outFormat.raw, std::nullopt, std::nullopt, v, std::nullopt, std::nullopt,
                       std::nullopt);
}

// Returns the argument behind -filter_complex, or an empty string when there is no graph. It
// relies on the flag being followed by its value.
std::string graphOf(const std::vector<std::string>& args) {
    auto it = std::find(args.begin(), args.end(), "-filter_complex");
    return it == args.end() ? std::string() : *(it + 1);
}

// True when run appears as an unbroken sequence in the same order, so a flag is checked together
// with its value and not merely somewhere in the list.
bool contains(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

// Returns the message of a MediaFailure, or "" when the action succeeds, so that success and
// failure cases fit into one table.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MediaFailure& e) {
        return e.message();
    }
    return "";
}

} // namespace

TEST(FFmpegRender, TimelineFromParts) {
    // A part lists start and end in seconds, then speed and volume, which default to 1. An unset
    // timeline means that the input is used as a whole.
    struct Case {
        const char* name;
        std::optional<std::vector<ClipPart>> parts;
        bool closeGaps;
        std::optional<std::vector<Item>> timeline;
        const char* failure = "";
    };
    // Between 5 and 8 lies a gap of 3 s, while an overlap gives none. One part covering the whole
    // input needs no timeline unless its volume or speed differs. Ends are cut to the 60 s input,
    // parts of 0.01 s are dropped, speed is held between 0.1 and 100, and volume is not allowed
    // below 0.
    const std::vector<Case> cases = {
        {"gaps kept", std::vector<ClipPart>{{0, 5}, {8, 10}}, false,
         std::vector<Item>{Item::clip(0, 5, 1, 1), Item::gap(3), Item::clip(8, 10, 1, 1)}},
        {"gaps closed", std::vector<ClipPart>{{0, 5}, {8, 10}}, true,
         std::vector<Item>{Item::clip(0, 5, 1, 1), Item::clip(8, 10, 1, 1)}},
        {"whole input", std::vector<ClipPart>{{0, 60}}, false, std::nullopt},
        {"whole input, quieter", std::vector<ClipPart>{{0, 60, 1, 0.8}}, false,
         std::vector<Item>{Item::clip(0, 60, 1, 0.8)}},
        {"cut at the end", std::vector<ClipPart>{{50, 90}}, false, std::vector<Item>{Item::clip(50, 60, 1, 1)}},
        {"too short dropped", std::vector<ClipPart>{{1, 1.01}, {2, 3}}, false,
         std::vector<Item>{Item::clip(2, 3, 1, 1)}},
        {"speed and volume clamped", std::vector<ClipPart>{{1, 2, 0.01, -1}, {3, 4, 500, 2}}, true,
         std::vector<Item>{Item::clip(1, 2, 0.1, 0), Item::clip(3, 4, 100, 2)}},
        {"overlap gives no gap", std::vector<ClipPart>{{0, 5}, {4, 6}}, false,
         std::vector<Item>{Item::clip(0, 5, 1, 1), Item::clip(4, 6, 1, 1)}},
        {"no parts", std::nullopt, false, std::nullopt},
        {"all dropped", std::vector<ClipPart>{{70, 80}, {5, 5.01}}, false, std::nullopt,
         "남길 구간이 없어요. 구간 자르기 설정을 확인해 주세요."},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender();
        r.options.parts = c.parts;
        r.options.closeGaps = c.closeGaps;
        EXPECT_EQ(failureOf([&] { r.buildTimeline(); }), c.failure) << c.name;
        // Compared after a failure as well, so a refused list of parts must leave the timeline
        // unset.
        EXPECT_EQ(r.timeline, c.timeline) << c.name;
    }
}

TEST(FFmpegRender, TimelineDurationAndSilenceWithoutAudio) {
    FFmpegRender r = clipRender();
    // Ten seconds at double speed take 5 s, and the gap adds 1.5 s, giving 6.5 s.
    r.timeline = std::vector<Item>{Item::clip(10, 20, 2, 1), Item::gap(1.5)};
    EXPECT_DOUBLE_EQ(r.timelineDuration(), 6.5);
    // Without a timeline the duration falls back to the length of the input.
    r.timeline.reset();
    EXPECT_DOUBLE_EQ(r.timelineDuration(), 60);

    // Without sound the whole input counts as speech; no analysis runs.
    r.ffmpeg = "/nonexistent/ffmpeg";
    // Removes the audio stream, which clipRender puts last. With a path that does not exist, an
    // attempt to analyse the sound could not succeed.
    r.info.streams.pop_back();
    r.options.parts = std::vector<ClipPart>{{1, 3}, {5, 7}};
    r.options.removeSilence = true;
    r.buildTimeline();
    // Both parts stay whole, and the stretch from 3 to 5 leaves no gap item while silence is being
    // removed.
    EXPECT_EQ(r.timeline, (std::vector<Item>{Item::clip(1, 3, 1, 1), Item::clip(5, 7, 1, 1)}));
}

TEST(FFmpegRender, NumberAfterMarker) {
    struct Case {
        const char* marker;
        const char* line;
        std::optional<double> value;
    };
    // Reading stops at the first character that cannot belong to the number, so "-3.5s" gives
    // -3.5. A word behind the marker or a missing marker gives no value, and the first of two
    // markers wins.
    const std::vector<Case> cases = {
        {"silence_end:", "[silencedetect @ 0x1] silence_end: 12.5 | silence_duration: 2", 12.5},
        {"silence_start:", "[silencedetect @ 0x1] silence_start: -3.5s", -3.5},
        {"silence_start:", "[silencedetect @ 0x1] silence_start: abc", std::nullopt},
        {"silence_start:", "nothing here", std::nullopt},
        {"t:", "a t:1.25 and t:9", 1.25},
    };
    for (const Case& c : cases) EXPECT_EQ(FFmpegRender::number(c.marker, c.line), c.value) << c.line;
}

TEST(FFmpegRender, WorkedExampleIsBuiltExactly) {
    // -protocol_whitelist is an input option and has to stand before the -i it applies to.
    // -progress pipe:1 sends machine-readable progress to stdout, apart from the error text on
    // stderr.
    const std::vector<std::string> head{
        "-nostdin", "-hide_banner",        "-v",        "error", "-y",           "-progress",      "pipe:1",
        "-nostats", "-protocol_whitelist", "file,pipe", "-i",    "/in/clip.mov", "-filter_complex"};
    // The parts 2-5 and 10-12 become three segments, the middle one black picture and silence for
    // 10 - 5 = 5 s. concat needs matching streams, hence the shared sample format and pixel
    // aspect, and the filler takes the source's size and its 29.97 fps as 30000/1001. The last
    // segment halves its timestamps for the picture and uses atempo for the sound. Fades come
    // after the join, so they apply to the output and not to a part.
    const std::string graph =
        "[0:v:0]trim=start=2.000:end=5.000,setpts=(PTS-STARTPTS)/1.0,setsar=1[tv0];"
        "[0:a:0]atrim=start=2.000:end=5.000,asetpts=PTS-STARTPTS,volume=1.0,"
        "aformat=sample_rates=48000:channel_layouts=stereo[ta0];"
        "color=c=black:s=1920x1080:r=30000/1001:d=5.000,setsar=1[tv1];"
        "anullsrc=r=48000:cl=stereo,atrim=duration=5.000,aformat=sample_rates=48000:channel_layouts=stereo[ta1];"
        "[0:v:0]trim=start=10.000:end=12.000,setpts=(PTS-STARTPTS)/2.0,setsar=1[tv2];"
        "[0:a:0]atrim=start=10.000:end=12.000,asetpts=PTS-STARTPTS,atempo=2.00000,volume=0.5,"
        "aformat=sample_rates=48000:channel_layouts=stereo[ta2];"
        "[tv0][ta0][tv1][ta1][tv2][ta2]concat=n=3:v=1:a=1[vt][at];"
        "[vt]fade=t=in:st=0:d=1.000,scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout];"
        "[at]afade=t=in:st=0:d=1.000[af0]";
    struct Case {
        const char* name;
        std::set<std::string> encoders;
        std::vector<std::string> video;
    };
    // The hardware encoder is preferred when the set holds both, and it brings its own quality
    // scale in place of -crf.
    const std::vector<Case> cases = {
        {"software", {"libx264", "aac"}, {"-c:v", "libx264", "-preset", "medium", "-crf", "22", "-profile:v", "high"}},
        {"hardware", {"h264_videotoolbox", "libx264", "aac"}, {"-c:v", "h264_videotoolbox", "-q:v", "70"}},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender();
        r.encoders = c.encoders;
        r.options.parts = std::vector<ClipPart>{{2, 5}, {10, 12, 2, 0.5}};
        r.options.closeGaps = false;
        r.options.fadeIn = 1;
        r.buildTimeline();
        // 3 s, the 5 s gap and 2 s at double speed make 9 s.
        EXPECT_DOUBLE_EQ(r.timelineDuration(), 9);
        std::vector<std::string> expected = head;
        expected.push_back(graph);
        expected.insert(expected.end(), {"-map", "[vout]", "-map", "[af0]"});
        expected.insert(expected.end(), c.video.begin(), c.video.end());
        expected.insert(expected.end(), {"-movflags", "+faststart", "-c:a", "aac", "-b:a", "252k", "-map_metadata", "0",
                                         "-f", "mp4", "/out/clip.mp4"});
        // The whole list is compared, so the order counts too: ffmpeg applies output options to
        // the next output file, which must therefore come last.
        EXPECT_EQ(defaultArgs(r), expected) << c.name;
    }
}

TEST(FFmpegRender, CropAndTempoHelpers) {
    struct CropCase {
        MediaCrop crop;
        std::int64_t w, h;
        std::optional<FFmpegRender::CropBox> box;
    };
    // The box is width, height, x and y, as large as the ratio permits, with even sides and
    // centred. For 9:16 in 1920×1080 the width 607.5 drops to 606 and x is (1920 - 606) / 2 = 657.
    // An odd 1921×1081 source is first bound to even sides, and y = 129.5 is cut to 129. No ratio,
    // automatic cropping or an unknown width gives no box.
    const std::vector<CropCase> crops = {
        {MediaCrop::r1x1, 1920, 1080, FFmpegRender::CropBox{1080, 1080, 420, 0}},
        {MediaCrop::r9x16, 1920, 1080, FFmpegRender::CropBox{606, 1080, 657, 0}},
        {MediaCrop::r16x9, 1080, 1080, FFmpegRender::CropBox{1080, 606, 0, 237}},
        {MediaCrop::r21x9, 1921, 1081, FFmpegRender::CropBox{1920, 822, 0, 129}},
        {MediaCrop::none, 1920, 1080, std::nullopt},
        {MediaCrop::auto_, 1920, 1080, std::nullopt},
        {MediaCrop::r4x3, 0, 1080, std::nullopt},
    };
    for (const CropCase& c : crops) {
        FFmpegRender r = clipRender();
        r.options.crop = c.crop;
        EXPECT_EQ(r.ratioCrop(c.w, c.h), c.box) << c.w << "x" << c.h;
    }
    struct TempoCase {
        double speed;
        const char* chain;
    };
    // The chain splits the speed into factors from 0.5 to 2. Speed 3 is 2 × 1.5, 0.2 is 0.5 × 0.5
    // × 0.8, and 100 is six doublings (64) × 1.5625. Exactly 2 needs no split, so it appears as
    // the final factor with five decimals. A speed within rounding of 1 adds no filter.
    const std::vector<TempoCase> tempos = {
        {1, ""},
        {1.00005, ""},
        {3, ",atempo=2,atempo=1.50000"},
        {0.2, ",atempo=0.5,atempo=0.5,atempo=0.80000"},
        {2, ",atempo=2.00000"},
        {100, ",atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=2,atempo=1.56250"},
    };
    for (const TempoCase& c : tempos) EXPECT_EQ(FFmpegRender::atempo(c.speed), c.chain) << c.speed;
}

TEST(FFmpegRender, FilterGraphRules) {
    struct Case {
        const char* name;
        std::string format;
        std::function<void(FFmpegRender&)> setup;
        std::vector<std::string> present; // parts of the arguments' text
        std::vector<std::string> absent;
    };
    // Filters are expected just where something changes: a height limit at the source's own height
    // adds no scaling, and a 30 fps ceiling leaves 29.97 alone. MPEG program streams permit a
    // fixed set of rates, so 26 fps becomes 25. GIF scales 1080 lines to 480 and lowers the rate
    // to 15, but a source already below these keeps its own.
    const std::vector<Case> cases = {
        {"plain video keeps the audio stream",
         "mp4",
         [](FFmpegRender&) {},
         {"[0:v:0]scale=trunc(iw/2)*2:trunc(ih/2)*2,setsar=1,format=yuv420p[vout]", "-map [vout] -map 0:a:0"},
         {"afade"}},
        {"audio output has no graph", "m4a", [](FFmpegRender&) {}, {"-map 0:a:0 -vn -c:a aac"}, {"-filter_complex"}},
        {"instagram landscape",
         "mp4",
         [](FFmpegRender& r) { r.instagram = true; },
         {"scale=1080:608:force_original_aspect_ratio=decrease,pad=1080:608:(ow-iw)/2:(oh-ih)/2"},
         {}},
        {"instagram portrait",
         "mp4",
         [](FFmpegRender& r) {
             // Portrait pictures fill the frame and lose what sticks out, whereas the landscape
             // case above fits the picture inside and pads the rest.
             r.instagram = true;
             r.info.streams[0] = videoStream(1080, 1920, 30);
         },
         {"scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920"},
         {}},
        {"instagram 4:5",
         "mp4",
         [](FFmpegRender& r) {
             // A 4:5 source gets a 1080×1350 frame and not the taller 1080×1920 one.
             r.instagram = true;
             r.info.streams[0] = videoStream(1080, 1350, 30);
         },
         {"crop=1080:1350"},
         {}},
        {"height limit",
         "mp4",
         [](FFmpegRender& r) { r.options.maxHeight = 720; },
         {"scale=1280:720:flags=lanczos"},
         {}},
        {"height limit above the source", "mp4", [](FFmpegRender& r) { r.options.maxHeight = 1080; }, {}, {"lanczos"}},
        {"gif from 1080p",
         "gif",
         [](FFmpegRender&) {},
         {"[0:v:0]scale=854:480:flags=lanczos,fps=15.000,split[g1][g2];[g1]palettegen=stats_mode=diff[gp];"
          "[g2][gp]paletteuse=dither=bayer:bayer_scale=4[vout]",
          "-loop 0 -an"},
         {}},
        {"gif from 360 lines at 10 fps",
         "gif",
         [](FFmpegRender& r) { r.info.streams[0] = videoStream(640, 360, 10); },
         {"[0:v:0]fps=10.000,split[g1]"},
         {"lanczos"}},
        {"gif with nothing else",
         "gif",
         [](FFmpegRender& r) {
             // 360 lines are below the GIF height, and a frame rate of 0 turns off the rate
             // filter. With nothing left to do, null keeps the chain valid in front of the split
             // for the palette.
             r.info.streams[0] = videoStream(640, 360, 10);
             r.options.frameRate = 0;
         },
         {"[0:v:0]null,split[g1][g2]"},
         {}},
        {"webp keeps its rate",
         "webp",
         [](FFmpegRender&) {},
         {"-c:v libwebp_anim -loop 0 -q:v 70 -compression_level 4 -pix_fmt yuva420p -an"},
         {"fps="}},
        {"ceiling below the source",
         "mp4",
         [](FFmpegRender& r) {
             // The ceiling works downwards: 60 fps is brought to 30, while the next case shows a
             // slower source untouched.
             r.maxFrameRate = 30;
             r.info.streams[0] = videoStream(1920, 1080, 60);
         },
         {"fps=30.000"},
         {}},
        {"ceiling above the source", "mp4", [](FFmpegRender& r) { r.maxFrameRate = 30; }, {}, {"fps="}},
        {"standard rate 29.97", "mpg", [](FFmpegRender&) {}, {"fps=29.970"}, {}},
        {"standard rate from 26",
         "mpg",
         [](FFmpegRender& r) { r.info.streams[0] = videoStream(1920, 1080, 26); },
         {"fps=25.000"},
         {}},
        {"fade out",
         "mp4",
         [](FFmpegRender& r) {
             // The fade starts at 9 - 2 = 7 s. A filtered sound has a label of its own, so the
             // output maps [af0] in place of 0:a:0.
             r.info.duration = 9;
             r.options.fadeOut = 2;
         },
         {"fade=t=out:st=7.000:d=2.000", "[0:a:0]afade=t=out:st=7.000:d=2.000[af0]", "-map [af0]"},
         {}},
        {"fade out as long as the output",
         "mp4",
         [](FFmpegRender& r) {
             // A fade as long as the output would start at 0 and leave no part at full strength,
             // so it is dropped.
             r.info.duration = 9;
             r.options.fadeOut = 9;
         },
         {},
         {"fade=t=out"}},
        {"ringtone end fade",
         "m4r",
         [](FFmpegRender& r) { r.info.duration = 30; },
         {"[0:a:0]afade=t=out:st=29.000:d=1[af0]"},
         {}},
        {"short ringtone", "m4r", [](FFmpegRender& r) { r.info.duration = 2; }, {}, {"afade"}},
        {"crop box wins over the ratio",
         "mp4",
         [](FFmpegRender& r) {
             // A detected or given box is used as it stands, and the chosen ratio does not crop a
             // second time.
             r.cropBox = FFmpegRender::CropBox{1920, 800, 0, 140};
             r.options.crop = MediaCrop::r1x1;
         },
         {"[0:v:0]crop=1920:800:0:140,scale="},
         {}},
        {"odd layout text replaced",
         "m4a",
         [](FFmpegRender& r) {
             // A colon separates filter options, so this layout text cannot go into the graph. The
             // channel count 2 gives "stereo" instead, both for the parts and for the silence in
             // the kept gap.
             r.info.streams[1] = audioStream(2, "FL+FR:x");
             r.options.parts = std::vector<ClipPart>{{1, 2}, {4, 5}};
             r.options.closeGaps = false;
             r.buildTimeline();
         },
         {"anullsrc=r=48000:cl=stereo,", "channel_layouts=stereo[ta0]"},
         {"FL+FR"}},
        {"side layout kept",
         "m4a",
         [](FFmpegRender& r) {
             // Round brackets are part of ordinary layout names, so 5.1(side) is passed through
             // unchanged.
             r.info.streams[1] = audioStream(6, "5.1(side)");
             r.options.parts = std::vector<ClipPart>{{1, 2}, {4, 5}};
             r.buildTimeline();
         },
         {"channel_layouts=5.1(side)[ta0]"},
         {}},
        {"mono layout from the count",
         "m4a",
         [](FFmpegRender& r) {
             // A semicolon would end the filter chain, so the name is dropped and the count of 1
             // gives "mono".
             r.info.streams[1] = audioStream(1, "a;b");
             r.options.parts = std::vector<ClipPart>{{1, 2}};
             r.buildTimeline();
         },
         {"channel_layouts=mono[ta0]"},
         {"a;b"}},
        {"metadata stripped",
         "mp4",
         [](FFmpegRender& r) { r.options.stripMetadata = true; },
         {"-map_metadata -1 -map_chapters -1"},
         {"-map_metadata 0"}},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender(c.format);
        // clipRender does not list this encoder, and the animated WebP case needs it.
        r.encoders.insert("libwebp_anim");
        // Runs before the arguments are built, so a case may replace streams, set options or build
        // a timeline.
        c.setup(r);
        const std::string text = joined(defaultArgs(r));
        for (const std::string& part : c.present) EXPECT_THAT(text, testing::HasSubstr(part)) << c.name;
        for (const std::string& part : c.absent) EXPECT_THAT(text, testing::Not(testing::HasSubstr(part))) << c.name;
    }
}

TEST(FFmpegRender, AudioCopyOnlyForAnUntouchedStream) {
    FFmpegRender r = clipRender();
    EXPECT_TRUE(contains(defaultArgs(r, {true, true, true}), {"-c:a", "copy"}));
    // A fade needs decoded samples, and ffmpeg cannot filter a stream it copies, so the sound is
    // encoded even though the variant asks for a copy.
    r.options.fadeIn = 0.5;
    EXPECT_FALSE(contains(defaultArgs(r, {true, true, true}), {"-c:a", "copy"}));
}

TEST(FFmpegRender, FirstPassWritesNothingAndSkipsSound) {
    FFmpegRender r = clipRender();
    r.targetBytes = 1'000'000;
    const auto first = r.arguments("/out/clip.mp4", std::nullopt, std::nullopt, {true, false, true}, 900, 96,
                                   FFmpegRender::Pass{1, "pass-AB"});
    // The first pass exists for its statistics, so its picture goes to the null muxer.
    EXPECT_EQ(std::vector<std::string>(first.end() - 3, first.end()),
              (std::vector<std::string>{"-f", "null", "/dev/null"}));
    // With a bitrate given, -b:v takes the place of -crf. Both passes have to name the same log
    // file, since the second reads what the first wrote.
    EXPECT_TRUE(contains(first, {"-c:v", "libx264", "-preset", "medium", "-b:v", "900k", "-profile:v", "high", "-pass",
                                 "1", "-passlogfile", "pass-AB"}));
    EXPECT_TRUE(contains(first, {"-an"}));
    EXPECT_FALSE(contains(first, {"-map", "0:a:0"}));
    const auto second = r.arguments("/out/clip.mp4", std::nullopt, std::nullopt, {true, false, true}, 900, 96,
                                    FFmpegRender::Pass{2, "pass-AB"});
    // The second pass brings the sound back at the bitrate reserved for it, 96 kbit/s, and writes
    // the real file.
    EXPECT_TRUE(contains(second, {"-c:a", "aac", "-b:a", "96k"}));
    EXPECT_EQ(second.back(), "/out/clip.mp4");
}

TEST(FFmpegRender, MusicAndCoverInputs) {
    KestTest::TempFolder folder;
    // The contents do not matter because nothing is decoded here, but the files do exist; the
    // missing cover below shows that absence changes the result.
    const auto music = folder.write("music.mp3", "x");
    const auto cover = folder.write("cover.jpg", "x");
    FFmpegRender r = clipRender();
    r.options.music = music.string();
    r.options.loopMusic = true;
    auto args = defaultArgs(r);
    // -stream_loop applies to the input that follows it, so it has to stand before the music's -i.
    EXPECT_TRUE(contains(args, {"-stream_loop", "-1", "-protocol_whitelist", "file,pipe", "-i", music.string()}));
    // A filter label can be consumed once, so the main sound is split: one copy drives the
    // compressor that lowers the music under it, and the other goes into the mix. normalize=0
    // keeps amix from turning both down, and duration=first ends the mix with the main sound.
    EXPECT_THAT(graphOf(args),
                testing::HasSubstr("[1:a:0]aformat=sample_rates=48000:channel_layouts=stereo,volume=0.35[mus];"
                                   "[0:a:0]aformat=sample_rates=48000:channel_layouts=stereo,asplit=2[amain][aside];"
                                   "[mus][aside]sidechaincompress=threshold=0.03:ratio=6:attack=20:release=400[duck];"
                                   "[amain][duck]amix=inputs=2:duration=first:dropout_transition=0:normalize=0[aout]"));
    EXPECT_TRUE(contains(args, {"-map", "[aout]"}));
    // The looped music input does not end, so the output is also limited to the clip's 60 s.
    EXPECT_TRUE(contains(args, {"-t", "60.000"}));

    r.options.removeAudio = true;
    // With no main sound to duck under, the music is padded with silence if it is too short and
    // trimmed to 60 s if it is too long.
    EXPECT_THAT(graphOf(defaultArgs(r)), testing::HasSubstr("[mus]apad,atrim=duration=60.000[aout]"));

    FFmpegRender song = clipRender("mp3");
    song.options.coverArt = cover.string();
    song.options.music = music.string();
    args = defaultArgs(song);
    EXPECT_TRUE(contains(args, {"-i", cover.string()}));
    // Inputs count from 0: the clip, then the music, then the cover as number 2. -vn has to be
    // absent, since it would drop the cover along with the film's picture.
    EXPECT_TRUE(contains(args, {"-map", "2:v:0", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic"}));
    EXPECT_FALSE(contains(args, {"-vn"}));

    song.options.coverArt = (folder / "missing.jpg").string();
    // A cover file that does not exist is ignored, and the output falls back to plain audio.
    EXPECT_TRUE(contains(defaultArgs(song), {"-vn"}));

    // The batch form: a fade instead of a main sound, under its own label.
    FFmpegRender::MusicMix mix;
    mix.input = 3;
    // A fade of 1 s in 0.4 s of music would start at -0.6 s, so the start is raised to 0.
    mix.duration = 0.4;
    mix.fadeWithoutMain = true;
    mix.result = "mixed";
    EXPECT_EQ(FFmpegRender::musicChains(mix).back(), "[mus]apad,atrim=duration=0.400,afade=t=out:st=0.000:d=1[mixed]");
    // With a main label set, the chain at index 1 splits that label as given, without converting
    // it again. The fade for music on its own belongs to the other branch.
    mix.main = "a0";
    EXPECT_EQ(FFmpegRender::musicChains(mix)[1], "[a0]asplit=2[amain][aside]");
}

TEST(FFmpegRender, UserFilesReachFFmpegByAbsolutePath) {
    FFmpegRender r = clipRender();
    r.inputPath = "relative/clip.mov";
    const auto args = defaultArgs(r);
    const auto at = std::find(args.begin(), args.end(), "-i");
    // The lines below step back two places and forward one from this position, so the flag has to
    // be found first.
    ASSERT_NE(at, args.end());
    EXPECT_EQ(*(at - 2), "-protocol_whitelist");
    EXPECT_EQ(*(at - 1), "file,pipe");
    // An absolute path keeps ffmpeg from taking a relative name that contains a colon for a
    // protocol prefix.
    EXPECT_EQ(fs::path(*(at + 1)), fs::absolute("relative/clip.mov"));
}

TEST(FFmpegRender, VideoQualityScales) {
    struct Case {
        std::string encoder;
        std::optional<int> quality;
        std::vector<std::string> expected;
    };
    // Quality runs from 0 to 100, and values outside are clamped: -5 acts as 0 and 250 as 100. The
    // encoders' scales differ in direction. For -crf and for -q:v of mpeg4 a lower number is
    // better, so libx264 goes from 36 down to 16, while for VideoToolbox and Theora a higher one
    // is better. The AV1 and VP9 rows need -b:v 0 so that -crf alone decides the quality.
    const std::vector<Case> cases = {
        {"libx264", std::nullopt, {"-crf", "22"}},
        {"libx264", -5, {"-crf", "36"}},
        {"libx264", 0, {"-crf", "36"}},
        {"libx264", 100, {"-crf", "16"}},
        {"libx264", 250, {"-crf", "16"}},
        {"libx265", std::nullopt, {"-crf", "24"}},
        {"libsvtav1", std::nullopt, {"-preset", "8", "-crf", "30"}},
        {"libaom-av1", std::nullopt, {"-crf", "30", "-b:v", "0"}},
        {"libvpx-vp9", 50, {"-crf", "32", "-b:v", "0"}},
        {"libvpx", std::nullopt, {"-crf", "25", "-b:v", "4M"}},
        {"libtheora", 50, {"-q:v", "7"}},
        {"libtheora", std::nullopt, {"-q:v", "8"}},
        {"mpeg4", std::nullopt, {"-q:v", "5"}},
        {"mpeg2video", 0, {"-q:v", "12", "-maxrate", "15M", "-bufsize", "4M"}},
        {"h264_videotoolbox", std::nullopt, {"-q:v", "70"}},
        {"h264_videotoolbox", 0, {"-q:v", "35"}},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender();
        r.options.quality = c.quality;
        // Compares just the quality options within the list; the complete argument lists are
        // covered by VideoCodecArgumentForms.
        EXPECT_TRUE(contains(r.videoCodecArgs(c.encoder, std::nullopt, std::nullopt), c.expected))
            << c.encoder << " " << c.quality.value_or(-99) << ": "
            << joined(r.videoCodecArgs(c.encoder, std::nullopt, std::nullopt));
    }
}

TEST(FFmpegRender, VideoCodecArgumentForms) {
    FFmpegRender r = clipRender();
    const FFmpegRender::Pass first{1, "P"};
    // libx265 takes its pass number and statistics file through -x265-params and not through
    // ffmpeg's own -pass and -passlogfile.
    EXPECT_EQ(r.videoCodecArgs("libx265", std::nullopt, first),
              (std::vector<std::string>{"-c:v", "libx265", "-preset", "medium", "-tag:v", "hvc1", "-crf", "24",
                                        "-x265-params", "log-level=error:pass=1:stats=P.x265"}));
    // A fixed bitrate replaces the quality option for a hardware encoder as well, while the hvc1
    // tag stays.
    EXPECT_EQ(r.videoCodecArgs("hevc_videotoolbox", 3000, std::nullopt),
              (std::vector<std::string>{"-c:v", "hevc_videotoolbox", "-b:v", "3000k", "-tag:v", "hvc1"}));
    r.baseline = true;
    r.instagram = true;
    // Without a fixed bitrate, quality mode has no upper bound of its own, so the instagram flag
    // adds a cap of 8 Mbit/s with a buffer twice that size.
    EXPECT_EQ(r.videoCodecArgs("libx264", std::nullopt, std::nullopt),
              (std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-crf", "22", "-profile:v", "baseline",
                                        "-level", "3.1", "-maxrate", "8M", "-bufsize", "16M"}));
    // A fixed bitrate already bounds the stream, so the cap is left out; profile and level stay
    // because they concern what a player can decode.
    EXPECT_EQ(r.videoCodecArgs("libx264", 800, std::nullopt),
              (std::vector<std::string>{"-c:v", "libx264", "-preset", "medium", "-b:v", "800k", "-profile:v",
                                        "baseline", "-level", "3.1"}));
    // The hardware encoder takes the baseline profile but neither the level nor the bitrate cap.
    EXPECT_EQ(r.videoCodecArgs("h264_videotoolbox", std::nullopt, std::nullopt),
              (std::vector<std::string>{"-c:v", "h264_videotoolbox", "-q:v", "70", "-profile:v", "baseline"}));
}

TEST(FFmpegRender, CodecChoice) {
    struct Case {
        std::string format;
        std::optional<std::string> videoCodec, audioCodec;
        std::string video, audio;
    };
    // Spelling and aliases are folded first: H265 and hvc1 mean hevc, and x264 means h264. A codec
    // that the format does not accept falls back to the format's default, so vp9 in mov becomes
    // h264 and wma in mka becomes opus. Audio outputs and GIF have no selectable video codec and
    // give an empty name.
    const std::vector<Case> cases = {
        {"mp4", "H265", std::nullopt, "hevc", "aac"},      {"mp4", "x264", "flac", "h264", "aac"},
        {"mkv", "hvc1", "flac", "hevc", "flac"},           {"mov", "vp9", "opus", "h264", "aac"},
        {"webm", std::nullopt, "vorbis", "vp9", "vorbis"}, {"avi", std::nullopt, "aac", "mpeg4", "mp3"},
        {"m4a", std::nullopt, "alac", "", "alac"},         {"mp3", std::nullopt, "alac", "", "mp3"},
        {"mka", std::nullopt, "FLAC", "", "flac"},         {"mka", std::nullopt, "wma", "", "opus"},
        {"gif", std::nullopt, std::nullopt, "", "aac"},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender(c.format);
        r.options.videoCodec = c.videoCodec;
        r.options.audioCodec = c.audioCodec;
        EXPECT_EQ(r.videoCodec(), c.video) << c.format;
        EXPECT_EQ(r.audioCodecName(), c.audio) << c.format;
    }
    FFmpegRender r = clipRender("mp4");
    r.options.videoCodec = "hevc";
    r.encoders = {"libx264"};
    // A codec that was asked for and has no encoder is an error; it is not quietly replaced by
    // h264, although libx264 is present.
    EXPECT_EQ(failureOf([&] { r.videoEncoder(false); }), "설치된 FFmpeg에 HEVC 인코더가 없어요.");
    // The flag states whether hardware may be used, so that a later variant can turn to software
    // when the hardware encoder fails.
    r.encoders = {"h264_videotoolbox", "libx264"};
    r.options.videoCodec.reset();
    EXPECT_EQ(r.videoEncoder(true), "h264_videotoolbox");
    EXPECT_EQ(r.videoEncoder(false), "libx264");
}

TEST(FFmpegRender, AudioCodecArguments) {
    struct Case {
        std::string format;
        std::optional<int> quality;
        std::optional<int> bitrate;
        std::int64_t channels;
        std::vector<std::string> expected;
    };
    // A bitrate request applies to lossy audio outputs such as aac, but not to the sound of an mp4
    // film, to lossless flac or to amr with its fixed 12.2k. Quality sets the variable rate
    // instead: for mp3 the default -q:a is 3, and 50 gives 5. Channels are reduced where the
    // format holds fewer, so six become two for mp3 and eight become six for ac3, whereas aac
    // keeps its six without an -ac.
    const std::vector<Case> cases = {
        {"m4a", std::nullopt, std::nullopt, 2, {"-c:a", "aac", "-b:a", "252k", "-movflags", "+faststart"}},
        {"opus", std::nullopt, std::nullopt, 2, {"-c:a", "libopus", "-b:a", "193k"}},
        {"mp3", std::nullopt, std::nullopt, 2, {"-c:a", "libmp3lame", "-q:a", "3", "-id3v2_version", "3"}},
        {"mp3", 50, std::nullopt, 2, {"-c:a", "libmp3lame", "-q:a", "5", "-id3v2_version", "3"}},
        {"ogg", std::nullopt, std::nullopt, 2, {"-c:a", "libvorbis", "-q:a", "6.6"}},
        {"ogg", 0, std::nullopt, 2, {"-c:a", "libvorbis", "-q:a", "1.0"}},
        {"aac", std::nullopt, 160, 2, {"-c:a", "aac", "-b:a", "160k"}},
        {"mp4", std::nullopt, 160, 2, {"-c:a", "aac", "-b:a", "252k"}},
        {"flac", std::nullopt, 160, 2, {"-c:a", "flac"}},
        {"mp3", std::nullopt, std::nullopt, 6, {"-c:a", "libmp3lame", "-q:a", "3", "-id3v2_version", "3", "-ac", "2"}},
        {"aac", std::nullopt, std::nullopt, 6, {"-c:a", "aac", "-b:a", "252k"}},
        {"ac3", std::nullopt, std::nullopt, 8, {"-c:a", "ac3", "-b:a", "256k", "-ac", "6"}},
        {"amr", std::nullopt, 64, 1, {"-c:a", "libopencore_amrnb", "-b:a", "12.2k", "-ar", "8000", "-ac", "1"}},
        {"mpg", std::nullopt, std::nullopt, 2, {"-c:a", "mp2", "-b:a", "192k", "-ar", "48000"}},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender(c.format);
        r.options.quality = c.quality;
        r.options.bitrateKbps = c.bitrate;
        // With a named layout no extra -ac is expected for counts the format can hold; streams
        // without a name are covered by the next test.
        const char* layout = c.channels == 1 ? "mono" : c.channels == 6 ? "5.1" : c.channels == 8 ? "7.1" : "stereo";
        r.info.streams[1] = audioStream(c.channels, layout);
        EXPECT_EQ(r.audioCodecArgs(std::nullopt), c.expected) << c.format << ": " << joined(r.audioCodecArgs({}));
    }
}

TEST(FFmpegRender, SoundMadeFitForTheEncoder) {
    // These are the rates an encoder accepts, in no sorted order, so the choice must not depend on
    // a rate's position in the list.
    const std::vector<std::int64_t> mp2{44100, 48000, 32000, 22050, 24000, 16000};
    const std::vector<std::int64_t> speex{8000, 16000, 32000};
    const std::vector<std::int64_t> opus{48000, 24000, 16000, 12000, 8000};
    struct Case {
        const char* name;
        std::string format;
        std::int64_t rate;
        std::int64_t channels;
        std::string layout; // empty: the probe named none
        std::vector<std::int64_t> takes;
        bool music;
        std::vector<std::string> expected;
    };
    // A rate on the list is kept, and an empty list means that no rate is refused. Otherwise a
    // better one is picked: 8 kHz for mp2 goes to 32000 and not to the nearer 16000, and 96 kHz
    // comes down to 48000. A rate set by the format goes first, so mpg gets 48000. An unnamed
    // layout is settled by giving the count with -ac. Mixed-in music needs neither option, since
    // the mix already delivers 48 kHz stereo.
    const std::vector<Case> cases = {
        {"taken rate", "mp2", 44100, 2, "stereo", mp2, false, {"-c:a", "mp2", "-b:a", "192k"}},
        {"8 kHz into mp2", "mp2", 8000, 1, "mono", mp2, false, {"-c:a", "mp2", "-b:a", "192k", "-ar", "32000"}},
        {"96 kHz into mp2", "mp2", 96000, 2, "stereo", mp2, false, {"-c:a", "mp2", "-b:a", "192k", "-ar", "48000"}},
        {"44.1 kHz into opus",
         "opus",
         44100,
         2,
         "stereo",
         opus,
         false,
         {"-c:a", "libopus", "-b:a", "193k", "-ar", "48000"}},
        {"no list takes any rate", "ogg", 7350, 2, "stereo", {}, false, {"-c:a", "libvorbis", "-q:a", "6.6"}},
        {"music arrives at 48 kHz", "opus", 44100, 2, "stereo", opus, true, {"-c:a", "libopus", "-b:a", "193k"}},
        {"mono without a layout", "aac", 8000, 1, "", {}, false, {"-c:a", "aac", "-b:a", "252k", "-ac", "1"}},
        {"stereo without a layout",
         "m4a",
         44100,
         2,
         "",
         {},
         false,
         {"-c:a", "aac", "-b:a", "252k", "-movflags", "+faststart", "-ac", "2"}},
        {"music mixes to stereo", "aac", 8000, 1, "", {}, true, {"-c:a", "aac", "-b:a", "252k"}},
        {"the target's own rate", "spx", 44100, 1, "", speex, false, {"-c:a", "libspeex", "-ar", "32000", "-ac", "1"}},
        {"the target's own rate and count",
         "amr",
         44100,
         2,
         "",
         {8000},
         false,
         {"-c:a", "libopencore_amrnb", "-b:a", "12.2k", "-ar", "8000", "-ac", "1"}},
        {"the container's rate",
         "mpg",
         8000,
         1,
         "",
         mp2,
         false,
         {"-c:a", "mp2", "-b:a", "192k", "-ar", "48000", "-ac", "1"}},
    };
    KestTest::TempFolder place;
    // An empty file will do as music, because the arguments are built without reading its
    // contents.
    const fs::path song = place.write("song.mp3", "");
    for (const Case& c : cases) {
        FFmpegRender r = clipRender(c.format);
        r.info.streams[1] = audioStream(c.channels, c.layout, c.rate);
        r.audioRates = c.takes;
        if (c.music) r.options.music = song.string();
        EXPECT_EQ(r.audioCodecArgs(std::nullopt), c.expected) << c.name << ": " << joined(r.audioCodecArgs({}));
    }
    // 11025 Hz goes up to 32000 although 16000 would also hold it, so speech-grade rates are
    // passed over when a higher one is offered.
    EXPECT_EQ(FFmpegRender::takenRate(11025, speex), 32000);
    // With nothing higher on the list, the sound has to come down to the one rate there is.
    EXPECT_EQ(FFmpegRender::takenRate(22050, {8000}), 8000);
}

TEST(FFmpegRender, TargetsResolve) {
    // Fields left out of a row keep false or unset, so each case also states what resolving a
    // target must not change.
    struct Case {
        const char* name;
        std::string format;
        std::function<void(MediaOptions&)> options;
        std::int64_t inputSize;
        std::optional<std::int64_t> bytes;
        bool baseline = false, instagram = false;
        std::optional<double> maxFrameRate;
        std::optional<int> maxHeight;
        std::optional<std::string> videoCodec;
    };
    // Half of 10,000,000 bytes is 5,000,000, while 0 and 100 percent set no limit. Where several
    // limits meet, the smallest counts. WhatsApp also sets the baseline flag, 30 fps and 720
    // lines, and its audio output leaves the video codec unset.
    const std::vector<Case> cases = {
        {"percent", "mp4", [](MediaOptions& o) { o.targetPercent = 50; }, 10'000'000, 5'000'000, false, false,
         std::nullopt, std::nullopt, std::nullopt},
        {"percent 0", "mp4", [](MediaOptions& o) { o.targetPercent = 0; }, 10'000'000, std::nullopt, false, false,
         std::nullopt, std::nullopt, std::nullopt},
        {"percent 100", "mp4", [](MediaOptions& o) { o.targetPercent = 100; }, 10'000'000, std::nullopt, false, false,
         std::nullopt, std::nullopt, std::nullopt},
        {"percent and bytes", "mp4",
         [](MediaOptions& o) {
             // The percentage would permit 5,000,000 bytes, so the explicit 3,000,000 is the
             // tighter limit and wins.
             o.targetPercent = 50;
             o.targetBytes = 3'000'000;
         },
         10'000'000, 3'000'000, false, false, std::nullopt, std::nullopt, std::nullopt},
        {"email cap", "mp4",
         [](MediaOptions& o) {
             // The target is a ceiling: the 40,000,000 asked for is brought down to 25,000,000.
             o.target = MediaTarget::email;
             o.targetBytes = 40'000'000;
         },
         0, 25'000'000, false, false, std::nullopt, std::nullopt, "h264"},
        {"discord keeps a smaller one", "mp4",
         [](MediaOptions& o) {
             // 2,000,000 is already below the target's own limit, so it stays.
             o.target = MediaTarget::discord;
             o.targetBytes = 2'000'000;
         },
         0, 2'000'000, false, false, std::nullopt, std::nullopt, "h264"},
        {"whatsapp", "mkv", [](MediaOptions& o) { o.target = MediaTarget::whatsapp; }, 0, 16'000'000, true, false, 30,
         720, "h264"},
        {"whatsapp lower height kept", "mp4",
         [](MediaOptions& o) {
             // The target limits the height to 720 but does not raise the 480 that was chosen.
             o.target = MediaTarget::whatsapp;
             o.maxHeight = 480;
         },
         0, 16'000'000, true, false, 30, 480, "h264"},
        {"whatsapp audio", "mp3", [](MediaOptions& o) { o.target = MediaTarget::whatsapp; }, 0, 16'000'000, true, false,
         30, 720, std::nullopt},
        {"instagram", "mp4", [](MediaOptions& o) { o.target = MediaTarget::instagram; }, 0, std::nullopt, false, true,
         30, std::nullopt, "h264"},
    };
    for (const Case& c : cases) {
        FFmpegRender r = clipRender(c.format);
        c.options(r.options);
        // The input size matters for percentages, so the fixed targets can pass 0.
        r.resolveTarget(c.inputSize);
        EXPECT_EQ(r.targetBytes, c.bytes) << c.name;
        EXPECT_EQ(r.baseline, c.baseline) << c.name;
        EXPECT_EQ(r.instagram, c.instagram) << c.name;
        EXPECT_EQ(r.maxFrameRate, c.maxFrameRate) << c.name;
        // Height and codec are written back into the options, which is why the target has to be
        // resolved before the arguments are built.
        EXPECT_EQ(r.options.maxHeight, c.maxHeight) << c.name;
        EXPECT_EQ(r.options.videoCodec, c.videoCodec) << c.name;
    }
}

TEST(FFmpegRender, ProgressLinesAndFailureTexts) {
    struct Line {
        const char* line;
        double expected;
        std::optional<double> fraction;
    };
    // Despite its name, ffmpeg's out_time_ms counts microseconds like out_time_us, so 4500000 is
    // 4.5 s and half of 9. N/A and an expected length of 0 give no value, the latter because there
    // is nothing to divide by. The closing progress=end line counts as complete whatever time came
    // before it.
    const std::vector<Line> lines = {
        {"out_time_us=4500000", 9, 0.5},
        {"out_time_ms=4500000", 9, 0.5},
        {"out_time_ms=N/A", 9, std::nullopt},
        {"out_time_us=4500000", 0, std::nullopt},
        {"out_time=00:00:04.500000", 9, std::nullopt},
        {"progress=end", 9, 1.0},
        {"progress=continue", 9, std::nullopt},
    };
    for (const Line& l : lines) EXPECT_EQ(FFmpegRender::progressLine(l.line, l.expected), l.fraction) << l.line;

    struct Failure {
        const char* error;
        const char* message;
    };
    // The text is searched without regard to case and wherever the phrase stands in the line.
    // Different ffmpeg wordings share one message, and an unknown text gets the general one.
    const std::vector<Failure> failures = {
        {"av_interleaved_write_frame(): No space left on device", "디스크 공간이 부족해요."},
        {"x.txt: Invalid data found when processing input", "손상되었거나 지원하지 않는 미디어 파일이에요."},
        {"UNKNOWN ENCODER 'libfoo'", "필요한 인코더가 FFmpeg에 없어요."},
        {"Encoder not found", "필요한 인코더가 FFmpeg에 없어요."},
        {"Stream map '0:a:0' matches no streams.", "변환할 트랙이 없어요."},
        {"Output file #0 does not contain any stream", "변환할 트랙이 없어요."},
        {"Empty output", "결과 파일이 비어 있어요."},
        {"something else", "FFmpeg가 이 파일을 변환하지 못했어요."},
    };
    for (const Failure& f : failures) EXPECT_EQ(FFmpegRender::failureText(f.error), f.message) << f.error;
}

TEST(FFmpegRender, VideoOutputNeedsVideo) {
    FFmpegRender r = clipRender();
    // Removes the video stream, which clipRender puts first, and leaves the audio as the sole
    // stream.
    r.info.streams.erase(r.info.streams.begin());
    // The refusal comes while the arguments are being built, so no ffmpeg process is needed to
    // find it.
    EXPECT_EQ(failureOf([&] { defaultArgs(r); }), "영상 트랙이 없어요.");
}
