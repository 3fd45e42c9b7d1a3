// test-label: clipengine
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipGraph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale>

using namespace KestCore;

namespace {

// Builds probe results for a 60 s source: video at stream index 0, then 48 kHz stereo sound at
// index 1. The order matters, because the sound-only case removes the picture by erasing the first
// stream.
MediaInfo videoWithSound(std::int64_t w = 320, std::int64_t h = 240, double rate = 25, std::int64_t rotation = 0) {
    MediaInfo info;
    info.duration = 60;
    MediaStream v;
    v.index = 0;
    v.kind = MediaStream::Kind::video;
    v.width = w;
    v.height = h;
    v.frameRate = rate;
    v.rotation = rotation;
    MediaStream a;
    a.index = 1;
    a.kind = MediaStream::Kind::audio;
    a.sampleRate = 48000;
    a.channels = 2;
    a.channelLayout = "stereo";
    info.streams = {v, a};
    return info;
}

// Wraps the pieces in a request on a 60 s source. The edit's source duration repeats the one in
// the default probe result, so the two must change together. Tests adjust the returned value
// before they build.
ClipGraphInput input(std::vector<ClipPiece> pieces, MediaInfo info = videoWithSound()) {
    ClipGraphInput in;
    in.edit.sourceDuration = 60;
    in.edit.pieces = std::move(pieces);
    in.source = "/media/source.mp4";
    in.sourceInfo = std::move(info);
    in.encoders = {"libx264", "aac"};
    return in;
}

// The values after the speed are volume 1, not muted and no gap before the piece.
ClipPiece piece(double start, double end, double speed = 1) { return ClipPiece{makeUUID(), start, end, speed, 1, false, 0}; }

// Returns the argument that follows "-filter_complex", or an empty string when the flag is absent.
// A check that some text is missing therefore also passes when there is no filter at all.
std::string filter(const ClipGraph& g) {
    const auto at = std::find(g.arguments.begin(), g.arguments.end(), "-filter_complex");
    return at == g.arguments.end() ? std::string() : *(at + 1);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(ClipGraph, MusicChunks) {
    using V = std::vector<double>;
    // Looping repeats the 12 s song until 30 s are filled, and the last chunk is cut: 12 + 12 + 6.
    EXPECT_EQ(ClipGraph::musicChunks(12, 30, true), (V{12, 12, 6}));
    EXPECT_EQ(ClipGraph::musicChunks(12, 30, false), (V{12}));
    EXPECT_EQ(ClipGraph::musicChunks(40, 30, true), (V{30}));
    // After two full chunks 0.005 s remain, too little for a chunk of its own.
    EXPECT_EQ(ClipGraph::musicChunks(12, 24.005, true), (V{12, 12}));
    // Looping a 0.01 s song over 30 s would take 3000 chunks, so music this short gives none.
    EXPECT_EQ(ClipGraph::musicChunks(0.01, 30, true), V{});
    EXPECT_EQ(ClipGraph::musicChunks(0, 30, true), V{});
    EXPECT_EQ(ClipGraph::musicChunks(12, 0, true), V{});
}

TEST(ClipGraph, FrameRateAndTimes) {
    struct Row {
        std::optional<double> nominal;
        int rate;
    };
    // Rates round to the nearest whole number, with 23.5 going up to 24. An absent, zero or
    // negative rate falls back to 30.
    for (const Row& row : {Row{29.97, 30}, Row{23.5, 24}, Row{0, 30}, Row{std::nullopt, 30}, Row{-5, 30},
                           Row{59.94, 60}, Row{24.4, 24}})
        EXPECT_EQ(ClipGraph::frameRate(row.nominal), row.rate);
    EXPECT_EQ(ClipGraph::time(1.5), "1.5");
    EXPECT_EQ(ClipGraph::time(1.0 / 3), "0.333333333");
    EXPECT_EQ(ClipGraph::time(2.0000001), "2");
}

TEST(ClipGraph, SpeedTouchesOnlyPiecesThatChange) {
    // A speed of 0.999 counts as normal speed, so neither sound nor picture gets a tempo filter.
    const ClipGraph slow = ClipGraph::build(input({piece(0, 4, 0.999)}), "/out/x.mp4");
    EXPECT_FALSE(has(filter(slow), "atempo")) << filter(slow);
    EXPECT_FALSE(has(filter(slow), "setpts=PTS/")) << filter(slow);
    const ClipGraph fast = ClipGraph::build(input({piece(0, 4, 2)}), "/out/x.mp4");
    EXPECT_TRUE(has(filter(fast), "atempo=2")) << filter(fast);
    EXPECT_TRUE(has(filter(fast), "setpts=PTS/2")) << filter(fast);
    // 4 s of source at double speed last 2 s.
    EXPECT_DOUBLE_EQ(fast.duration, 2);
    // One atempo step goes no lower than 0.5, so a quarter speed is chained as 0.5 · 0.5.
    const ClipGraph quarter = ClipGraph::build(input({piece(0, 4, 0.25)}), "/out/x.mp4");
    EXPECT_TRUE(has(filter(quarter), "atempo=0.5,atempo=0.5")) << filter(quarter);
}

TEST(ClipGraph, FadesCoverAtMostHalfTheOutputAsOneEnvelope) {
    // Three pieces of 2 s give 6 s of output. Each 10 s fade is held to half of that, 3 s, so the
    // fade-out starts at 6 − 3 = 3 and the two ramps meet without overlapping.
    ClipGraphInput in = input({piece(0, 2), piece(3, 5), piece(6, 8)});
    in.edit.fadeIn = 10;
    in.edit.fadeOut = 10;
    const std::string f = filter(ClipGraph::build(in, "/out/x.mp4"));
    EXPECT_TRUE(has(f, "[acat]afade=t=in:st=0:d=3,afade=t=out:st=3:d=3")) << f;
    EXPECT_TRUE(has(f, "[vcat]fade=t=in:st=0:d=3,fade=t=out:st=3:d=3")) << f;
    // One fade of each kind: a cut does not start the ramp again.
    std::size_t fades = 0;
    for (std::size_t at = f.find("afade=t=in"); at != std::string::npos; at = f.find("afade=t=in", at + 1)) ++fades;
    EXPECT_EQ(fades, 1u);
    // Searching for "fade" matches both the picture filter and "afade", so one check covers both
    // kinds.
    in.edit.fadeIn = in.edit.fadeOut = 0;
    EXPECT_FALSE(has(filter(ClipGraph::build(in, "/out/x.mp4")), "fade")) << "no fade without fades";
}

TEST(ClipGraph, GapsAreBlackAndSilentOnlyForTheKindsTheSourceHas) {
    // The 90° rotation swaps the sides, so the black filler must be 1080x1920 to join with the
    // upright picture, and 29.97 becomes 30 frames per second.
    ClipGraphInput in = input({piece(0, 2), piece(3, 5)}, videoWithSound(1920, 1080, 29.97, 90));
    in.edit.magnet = false;
    in.edit.pieces[1].gapBefore = 1.5;
    in.edit.trailing = 2;
    const ClipGraph g = ClipGraph::build(in, "/out/x.mov");
    const std::string f = filter(g);
    EXPECT_TRUE(has(f, "color=c=black:s=1080x1920:r=30:d=1.5")) << f;
    EXPECT_TRUE(has(f, "color=c=black:s=1080x1920:r=30:d=2")) << f;
    // The four segments are piece, gap, piece and trailing gap: 2 + 1.5 + 2 + 2 = 7.5 s.
    EXPECT_TRUE(has(f, "concat=n=4:v=1:a=1")) << f;
    EXPECT_DOUBLE_EQ(g.duration, 7.5);
    // Both the gap and the trailing time are still set here. The magnet overrides them without
    // clearing them.
    in.edit.magnet = true;
    EXPECT_FALSE(has(filter(ClipGraph::build(in, "/out/x.mov")), "color=")) << "the magnet closes every gap";

    // Sound only: no picture anywhere, sound-only muxer.
    MediaInfo sound = videoWithSound();
    sound.streams.erase(sound.streams.begin());
    ClipGraphInput audio = input({piece(0, 2), piece(3, 5)}, sound);
    audio.edit.magnet = false;
    audio.edit.pieces[1].gapBefore = 1;
    // The fade gives the graph a reason to add a fade step, which must still not create a picture
    // branch.
    audio.edit.fadeIn = 1;
    audio.container = ClipContainer::m4a;
    const ClipGraph a = ClipGraph::build(audio, "/out/x.m4a");
    EXPECT_FALSE(has(filter(a), "color=")) << filter(a);
    EXPECT_FALSE(has(filter(a), "[vcat]"));
    EXPECT_TRUE(has(filter(a), "anullsrc"));
    EXPECT_FALSE(a.video);
    // "ipod" is the FFmpeg muxer name for M4A output.
    EXPECT_NE(std::find(a.arguments.begin(), a.arguments.end(), "ipod"), a.arguments.end());
}

TEST(ClipGraph, MutedPieceAndMusic) {
    ClipGraphInput in = input({piece(0, 2), piece(2, 4)});
    // Muting wins over the volume: this piece must come out as volume=0, with its 1.5 appearing
    // nowhere.
    in.edit.pieces[1].volume = 1.5;
    in.edit.pieces[1].muted = true;
    in.edit.pieces[0].volume = 0.5;
    in.edit.music = "/music/song.mp3";
    in.music = fs::path("/music/song.mp3");
    in.musicDuration = 12;
    in.edit.loopMusic = true;
    in.edit.fadeIn = 1;
    in.edit.fadeOut = 1;
    in.edit.musicVolume = 0.25;
    const ClipGraph g = ClipGraph::build(in, "/out/x.mp4");
    const std::string f = filter(g);
    EXPECT_TRUE(has(f, "volume=0.5,")) << f;
    EXPECT_TRUE(has(f, "volume=0,")) << f;
    EXPECT_FALSE(has(f, "volume=1.5")) << f;
    // The music starts at its full volume and fades out only.
    EXPECT_TRUE(has(f, "[1:a:0]atrim=duration=4,asetpts=PTS-STARTPTS,")) << f;
    // The output is 4 s long, so the 12 s song is trimmed to 4 and its 1 s fade-out starts at 3.
    EXPECT_TRUE(has(f, "volume=0.25,afade=t=out:st=3:d=1[music]")) << f;
    // The mix ends with its first input, and normalize=0 stops amix from scaling the inputs down,
    // so the volumes set earlier hold.
    EXPECT_TRUE(has(f, "amix=inputs=2:duration=first:dropout_transition=0:normalize=0")) << f;
    // FFmpeg applies an input option to the next "-i", so the loop flag has to stand before the
    // music's own input. Two more arguments sit between its value and that "-i".
    const auto loop = std::find(g.arguments.begin(), g.arguments.end(), "-stream_loop");
    ASSERT_NE(loop, g.arguments.end());
    EXPECT_EQ(*(loop + 1), "-1");
    EXPECT_EQ(*(loop + 4), "-i");
    EXPECT_EQ(*(loop + 5), "/music/song.mp3");
    EXPECT_NE(std::find(g.arguments.begin(), g.arguments.end(), "-map_metadata"), g.arguments.end());
}

TEST(ClipGraph, PathsStayOutOfTheFilterAndNumbersOutOfTheLocale) {
    // The fractional times, speed and fade put decimal separators in the arguments, which the
    // locale comparison below needs.
    ClipGraphInput in = input({piece(0.5, 2.25, 1.5)});
    // Commas, semicolons, quotes and brackets are all filter graph syntax. The path must reach
    // FFmpeg as a separate argument, unchanged, with the graph naming the input by index.
    in.source = "/media/a,b;c'd[e].mp4";
    in.edit.fadeIn = 0.5;
    const ClipGraph g = ClipGraph::build(in, "/out/x.mp4");
    EXPECT_FALSE(has(filter(g), "a,b;c")) << filter(g);
    const auto i = std::find(g.arguments.begin(), g.arguments.end(), "-i");
    ASSERT_NE(i, g.arguments.end());
    EXPECT_EQ(*(i + 1), in.source.string());
    EXPECT_EQ(*(i - 2), "-protocol_whitelist");

    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    const char* set = nullptr;
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : locales)
        if ((set = std::setlocale(LC_ALL, name))) break;
    if (!set) GTEST_SKIP() << "needs a locale with a decimal comma (de_DE.UTF-8)";
    const ClipGraph german = ClipGraph::build(in, "/out/x.mp4");
    // The locale belongs to the whole process, so it is restored before the comparison and before
    // other tests run.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(german.arguments, g.arguments);
}

TEST(ClipGraph, RangeCutsTheSoundAtTheEnd) {
    ClipGraphInput in = input({piece(0, 60)});
    // The range is in output seconds. With one piece from 0 at normal speed these equal source
    // seconds, and 52 − 12 leaves 40 s.
    in.range = ClipRange{12, 52};
    const ClipGraph g = ClipGraph::build(in, "/out/x.m4r");
    EXPECT_FALSE(g.video);
    EXPECT_DOUBLE_EQ(g.duration, 40);
    // atrim keeps the original timestamps, so asetpts must follow it to make the cut sound start
    // at 0.
    EXPECT_TRUE(has(filter(g), "atrim=start=12:end=52,asetpts=PTS-STARTPTS[acut]")) << filter(g);
    EXPECT_NE(std::find(g.arguments.begin(), g.arguments.end(), "-vn"), g.arguments.end());
    EXPECT_FALSE(has(filter(g), "[0:v:0]"));
}
