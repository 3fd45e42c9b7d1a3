// test-label: media
#include "KestCore/Engines/Media/MediaEngines.hpp"
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaFormats.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "MediaTestSupport.hpp"

#include <algorithm>
#include <functional>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Joins the words with single spaces so a table row can be compared with one literal. An empty
// list gives an empty string, which is how the rows without extra options are written below.
std::string words(MediaFormats::Words list) {
    std::string out;
    for (std::string_view w : list) out += (out.empty() ? "" : " ") + std::string(w);
    return out;
}

bool any(const std::vector<ConversionEdge>& edges, const std::function<bool(const ConversionEdge&)>& test) {
    return std::any_of(edges.begin(), edges.end(), test);
}

// Returns the first match or null. The mode is part of the match because one pair of formats can
// be offered in several modes. The pointer leads into the caller's vector, so keep that vector in
// a variable for as long as the result is used, and don't pass a temporary.
const ConversionEdge* find(const std::vector<ConversionEdge>& edges, const char* from, const char* to,
                           EdgeMode mode = EdgeMode::convert) {
    for (const ConversionEdge& e : edges)
        if (e.from == FormatID(from) && e.to == FormatID(to) && e.mode == mode) return &e;
    return nullptr;
}

// Builds the edge by hand instead of looking it up in the engine's table, so a test can also ask
// for pairs and modes the table does not offer, such as upscale. The paths are plain values;
// nothing is created on disk here.
ConvertRequest request(const char* from, const char* to, EdgeMode mode, const fs::path& input = "/in/file") {
    ConvertRequest r;
    r.input = input;
    r.output = "/out/file";
    r.edge = ConversionEdge{from, to, 10, mode, false, std::nullopt, std::nullopt};
    return r;
}

} // namespace

// Pins the format tables to literal values: the size and both ends of each list, then the encoder
// each target needs, then the rows for containers and audio targets. Since first and last are
// compared, reordering a list can fail this test even when its content is unchanged.
TEST(MediaFormats, TablesAndRequirements) {
    using namespace MediaFormats;
    struct ListCase {
        // Held by reference, so the accessors named in the table must return lists that outlive
        // it, not temporaries.
        const std::vector<FormatID>& list;
        size_t count;
        const char* first;
        const char* last;
    };
    const std::vector<ListCase> lists = {
        {videoInputs(), 30, "mp4", "y4m"},        {audioInputs(), 35, "mp3", "mpc"},
        {videoOutputs(), 17, "mp4", "f4v"},       {audioOutputs(), 23, "mp3", "dts"},
        {animatedOutputs(), 3, "gif", "webp"},    {animatedInputs(), 2, "gif", "apng"},
        {sequenceOutputs(), 3, "mp4", "mov"},     {heicSources(), 20, "png", "hdr"},
        {subtitleContainers(), 10, "mkv", "avi"}, {subtitleTracks(), 3, "srt", "vtt"},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.first);
        // This has to stop the test on a mismatch, because front() and back() on an empty list are
        // undefined.
        ASSERT_EQ(c.list.size(), c.count);
        EXPECT_EQ(c.list.front().raw, c.first);
        EXPECT_EQ(c.list.back().raw, c.last);
    }
    EXPECT_EQ(imageInputs().size(), 17u);
    EXPECT_EQ(videoSet().size(), 30u);
    EXPECT_EQ(audioSet().size(), 35u);
    // Ties the lists to the row tables: an id added to an output list without a row that says how
    // to write it fails here, with its name in the message.
    for (const FormatID& id : videoOutputs()) EXPECT_TRUE(container(id)) << id.raw;
    for (const FormatID& id : audioOutputs()) EXPECT_TRUE(audioTarget(id)) << id.raw;
    for (const FormatID& id : videoSet()) EXPECT_FALSE(isAudio(id)) << id.raw;

    // target: what ffmpeg must offer to write it
    const std::vector<std::pair<const char*, const char*>> required = {
        {"mp3", "libmp3lame"},
        {"wav", "pcm_s16le"},
        {"w64", "pcm_s16le"},
        {"flac", "flac"},
        {"aac", "aac"},
        {"m4a", "aac"},
        {"m4r", "aac"},
        {"ogg", "libvorbis"},
        {"oga", "libvorbis"},
        {"opus", "libopus"},
        {"mka", "libopus"},
        {"wma", "wmav2"},
        {"aiff", "pcm_s16be"},
        {"au", "pcm_s16be"},
        {"ac3", "ac3"},
        {"eac3", "eac3"},
        {"amr", "libopencore_amrnb"},
        {"caf", "alac"},
        {"mp2", "mp2"},
        {"spx", "libspeex"},
        {"tta", "tta"},
        {"wv", "wavpack"},
        {"dts", "dca"},
        {"mp4", "libx264"},
        {"m4v", "libx264"},
        {"mov", "libx264"},
        {"mkv", "libx264"},
        {"ts", "libx264"},
        {"mts", "libx264"},
        {"flv", "libx264"},
        {"f4v", "libx264"},
        {"3gp", "libx264"},
        {"webm", "libvpx-vp9"},
        {"avi", "libxvid"},
        {"mpg", "mpeg2video"},
        {"vob", "mpeg2video"},
        {"mxf", "mpeg2video"},
        {"wmv", "wmv2"},
        {"asf", "wmv2"},
        {"ogv", "libtheora"},
        {"gif", "gif"},
        {"apng", "apng"},
        {"webp", "libwebp_anim"},
        {"png", "png"},
        {"heic", nullptr},
        {"srt", nullptr},
        {"ass", nullptr},
        {"vtt", nullptr},
        {"jpg", nullptr},
        {"folder", nullptr},
    };
    // A null encoder stands for an empty result, meaning the target asks for no particular
    // encoder. The choice must be made before the string is built, as constructing a std::string
    // from null is undefined. So mp3 expects one entry, libmp3lame, and heic expects none.
    for (const auto& [target, encoder] : required) {
        SCOPED_TRACE(target);
        EXPECT_EQ(requiredEncoders(target), encoder ? std::vector<std::string>{encoder} : std::vector<std::string>{});
    }

    struct ContainerCase {
        const char* format;
        const char* same; // a format sharing the row, or none
        const char* muxer;
        const char* codecs;
        const char* audio;
        const char* extra;
        // Empty where the row sets no audio rate. The three mpeg2 rows, mpg, vob and mxf, expect
        // 48000 together with a standard frame rate, while flv expects 44100 without one.
        std::optional<int> rate;
        bool standardRate;
        // An empty optional means the row has no subtitle codec at all, which differs from an
        // empty string.
        std::optional<std::string_view> subtitles;
    };
    const std::vector<ContainerCase> containers = {
        {"mp4", "m4v", "mp4", "h264 hevc av1 vp9", "aac", "-movflags +faststart", {}, false, "mov_text"},
        {"mov", nullptr, "mov", "h264 hevc", "aac", "-movflags +faststart", {}, false, "mov_text"},
        {"mkv", nullptr, "matroska", "h264 hevc av1 vp9", "aac", "", {}, false, "srt"},
        {"webm", nullptr, "webm", "vp9 av1", "opus", "", {}, false, "webvtt"},
        {"avi", nullptr, "avi", "mpeg4", "mp3", "-vtag XVID", {}, false, {}},
        {"mpg", nullptr, "mpeg", "mpeg2", "mp2", "", 48000, true, {}},
        {"vob", nullptr, "vob", "mpeg2", "ac3", "", 48000, true, {}},
        {"ts", "mts", "mpegts", "h264 hevc", "aac", "", {}, false, {}},
        {"flv", nullptr, "flv", "h264", "aac", "", 44100, false, {}},
        {"f4v", nullptr, "f4v", "h264", "aac", "", {}, false, {}},
        {"wmv", "asf", "asf", "wmv", "wma", "", {}, false, {}},
        {"3gp", nullptr, "3gp", "h264", "aac", "", {}, false, {}},
        {"ogv", nullptr, "ogg", "theora", "vorbis", "", {}, false, {}},
        {"mxf", nullptr, "mxf", "mpeg2", "pcm16le", "", 48000, true, {}},
    };
    for (const ContainerCase& c : containers) {
        SCOPED_TRACE(c.format);
        auto row = container(c.format);
        // The row is dereferenced from here on, so a missing one has to end the test.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->muxer, c.muxer);
        EXPECT_EQ(words(row->videoCodecs), c.codecs);
        EXPECT_EQ(row->audioCodec, c.audio);
        EXPECT_EQ(words(row->extra), c.extra);
        EXPECT_EQ(row->audioRate, c.rate);
        EXPECT_EQ(row->standardFrameRate, c.standardRate);
        EXPECT_EQ(row->subtitleCodec, c.subtitles);
        // Formats written the same way must agree on muxer and video codecs: m4v with mp4, mts
        // with ts, and asf with wmv.
        if (c.same) {
            auto other = container(c.same);
            ASSERT_TRUE(other);
            EXPECT_EQ(other->muxer, row->muxer);
            EXPECT_EQ(words(other->videoCodecs), words(row->videoCodecs));
        }
    }
    // Lookup goes by exact id, so near spellings find nothing: mpg has a row and mpeg has none,
    // 3gp has one and 3g2 has none. An empty id must also come back empty instead of falling on
    // some default row.
    for (const char* id : {"m2ts", "mpeg", "3g2", "webp", ""}) EXPECT_FALSE(container(id)) << id;

    // A sample of the audio targets, chosen to cover both cover-art answers and the rows with
    // fixed options. Here only mp3, m4a and flac take a cover, while amr, spx and dts carry their
    // own sample rate in the extra options.
    struct AudioCase {
        const char* format;
        const char* codec;
        const char* muxer;
        const char* extra;
        bool cover;
    };
    const std::vector<AudioCase> audio = {
        {"mp3", "mp3", "mp3", "-id3v2_version 3", true},
        {"m4a", "aac", "ipod", "-movflags +faststart", true},
        {"flac", "flac", "flac", "", true},
        {"oga", "vorbis", "ogg", "", false},
        {"amr", "amr", "amr", "-ar 8000 -ac 1", false},
        {"spx", "speex", "ogg", "-ar 32000", false},
        {"dts", "dts", "dts", "-strict -2 -ar 48000", false},
        {"mka", "opus", "matroska", "", false},
    };
    for (const AudioCase& c : audio) {
        SCOPED_TRACE(c.format);
        auto row = audioTarget(c.format);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->codec, c.codec);
        EXPECT_EQ(row->muxer, c.muxer);
        EXPECT_EQ(words(row->extra), c.extra);
        EXPECT_EQ(row->supportsCover, c.cover);
    }
    // Being readable does not make a format writable: m4b counts as audio below and weba has an
    // edge to mp3 in a later test, yet neither is a target.
    for (const char* id : {"aif", "m4b", "weba"}) EXPECT_FALSE(audioTarget(id)) << id;

    // The short codec names used in the rows are turned into ffmpeg's encoder names: pcm16be
    // becomes pcm_s16be, aac stays as it is, and an empty codec stays empty.
    EXPECT_EQ(audioEncoder("aac"), "aac");
    EXPECT_EQ(audioEncoder("alac"), "alac");
    EXPECT_EQ(audioEncoder("pcm16be"), "pcm_s16be");
    EXPECT_EQ(audioEncoder(""), "");
    // Candidates are compared in order. With the flag on, the VideoToolbox encoder comes first and
    // libx264 stays behind it; with the flag off only libx264 is left. A codec the table does not
    // know gives an empty list even with the flag on.
    EXPECT_EQ(videoEncoderCandidates("h264", true), (std::vector<std::string>{"h264_videotoolbox", "libx264"}));
    EXPECT_EQ(videoEncoderCandidates("h264", false), std::vector<std::string>{"libx264"});
    EXPECT_EQ(videoEncoderCandidates("mpeg4", false), (std::vector<std::string>{"libxvid", "mpeg4"}));
    EXPECT_TRUE(videoEncoderCandidates("prores", true).empty());
    EXPECT_TRUE(isVideo("mpeg"));
    EXPECT_FALSE(isVideo("gif"));
    EXPECT_TRUE(isAudio("m4b"));
}

// The table in rule order: each rule's edges in one run, with its own shape.
TEST(FFmpegEngine, EdgeTableRules) {
    // The full table is read without an engine, before any filtering, so it still holds aliases
    // such as mpeg and qt that the engine's own edges() leaves out.
    const auto& all = FFmpegEngine::allEdges();
    using Test = std::function<bool(const ConversionEdge&)>;
    // Makes a predicate for one cost and directOnly value. The capture is by value because the
    // returned lambda outlives this call and its parameters.
    auto convert = [](int cost, bool direct) {
        return [=](const ConversionEdge& e) {
            return e.mode == EdgeMode::convert && e.cost == cost && e.directOnly == direct;
        };
    };
    auto in = [](const std::vector<FormatID>& list, const FormatID& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    using namespace MediaFormats;
    struct Rule {
        size_t count;
        Test test;
    };
    // The counts are products of the list sizes checked above. Video to video is 30 inputs times
    // 17 outputs, 510, less the 17 same-format pairs, which gives 493; those 17 form the next
    // rule. Audio to audio is 35 times 23, 805, less 23, which gives 782. Video to audio keeps all
    // 30 times 23, 690. Adding a format to a list therefore changes several counts at once, as
    // well as the total.
    const std::vector<Rule> rules = {
        {493,
         [&](const auto& e) {
             return convert(10, false)(e) && in(videoOutputs(), e.to) && e.from != e.to && !e.originals;
         }},
        {17, [&](const auto& e) { return convert(10, true)(e) && e.from == e.to && in(videoOutputs(), e.to); }},
        {690,
         [&](const auto& e) {
             // The originals set, as large as the video input list, is what tells these edges from
             // the audio to audio ones in the next rule, which share the cost and the targets but
             // carry no set.
             return convert(10, false)(e) && in(audioOutputs(), e.to) && e.originals && e.originals->size() == 30;
         }},
        {782, [&](const auto& e) { return convert(10, false)(e) && in(audioInputs(), e.from) && !e.originals; }},
        {23, [&](const auto& e) { return convert(10, true)(e) && e.from == e.to && in(audioOutputs(), e.to); }},
        {90, [&](const auto& e) { return convert(15, false)(e) && in(animatedOutputs(), e.to); }},
        {30, [&](const auto& e) { return convert(12, true)(e) && e.to == FormatID("png"); }},
        {30, [&](const auto& e) { return e.mode == EdgeMode::frames && e.cost == 15 && e.to == FormatID::folder; }},
        {6, [&](const auto& e) { return convert(12, false)(e) && in(animatedInputs(), e.from); }},
        {3, [&](const auto& e) { return convert(15, true)(e) && e.from == FormatID::folder; }},
        {20, [&](const auto& e) { return convert(14, false)(e) && e.to == FormatID("heic"); }},
        {30, [&](const auto& e) { return convert(12, true)(e) && in(subtitleTracks(), e.to); }},
        {3, [&](const auto& e) { return e.mode == EdgeMode::motionPhoto && e.cost == 10 && e.to == FormatID("mp4"); }},
        {30, [&](const auto& e) { return e.mode == EdgeMode::motionPhoto && e.cost == 15 && e.to == FormatID("jpg"); }},
        {30, [&](const auto& e) { return e.mode == EdgeMode::livePhoto && e.cost == 15 && e.to == FormatID::folder; }},
    };
    // Start of the current rule's run. Each rule is tested only on its own slice, so the runs must
    // follow one another without gaps: one missing or extra edge shifts everything after it and
    // fails at the first edge that does not fit.
    size_t at = 0;
    for (size_t r = 0; r < rules.size(); ++r) {
        SCOPED_TRACE("rule " + std::to_string(r + 1));
        // Checked before the loop so that a table that is too short fails here instead of being
        // read past its end.
        ASSERT_LE(at + rules[r].count, all.size());
        for (size_t i = at; i < at + rules[r].count; ++i)
            ASSERT_TRUE(rules[r].test(all[i])) << all[i].from.raw << " -> " << all[i].to.raw;
        at += rules[r].count;
    }
    // Shows that no edge is left over after the last rule, which the slices alone would not
    // notice.
    EXPECT_EQ(at, all.size());
    EXPECT_EQ(all.size(), 2277u);
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& e) { return e.imageSources.has_value(); }));
}

// Offered edges speak the registry's names, so every endpoint is a format the
// planner and the listings know.
TEST(FFmpegEngine, OfferedEdgesUseRegistryNames) {
    MediaTest::Places places;
    FFmpegEngine engine(places.locator());
    const auto edges = engine.edges();
    // With no ffmpeg in this Places there is no encoder filter, so the 214 edges missing from the
    // full 2277 are those using the aliases listed below. For example, mpeg, qt and dat as sources
    // take 3 times 17, or 51, out of the first rule.
    EXPECT_EQ(edges.size(), 2063u);
    const FormatRegistry& registry = FormatRegistry::shared();
    for (const ConversionEdge& e : edges) {
        ASSERT_TRUE(registry.isKnown(e.from)) << e.from.raw;
        ASSERT_TRUE(registry.isKnown(e.to)) << e.to.raw;
        if (e.originals) {
            for (const FormatID& id : *e.originals) ASSERT_TRUE(registry.isKnown(id)) << id.raw;
        }
    }
    for (const char* alias : {"mpeg", "qt", "aif", "aifc", "snd", "jpeg", "tif", "dat", "xwd"})
        EXPECT_FALSE(any(edges, [&](const auto& e) { return e.from == FormatID(alias) || e.to == FormatID(alias); }))
            << alias;
    EXPECT_FALSE(find(edges, "mpg", "mpg", EdgeMode::convert) == nullptr);
    // An edge from a format to itself is allowed only as directOnly. Renaming aliases instead of
    // dropping their edges would break this: the ordinary mpeg to mpg edge would turn into mpg to
    // mpg without the mark.
    EXPECT_FALSE(any(edges, [](const auto& e) { return e.from == e.to && !e.directOnly; }));
    // The mode belongs in the key because a pair may appear once per mode; folder, for instance,
    // is a target of both frames and livePhoto. insert reports false in second for a repeated key.
    std::set<std::tuple<std::string, std::string, int>> seen;
    for (const ConversionEdge& e : edges)
        EXPECT_TRUE(seen.insert({e.from.raw, e.to.raw, static_cast<int>(e.mode)}).second) << e.from.raw << e.to.raw;

    const ConversionEdge* same = find(edges, "mp4", "mp4");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->directOnly);
    // A format that can be read but has no container row gets no edge to itself.
    EXPECT_FALSE(find(edges, "m2ts", "m2ts"));
    const ConversionEdge* toAudio = find(edges, "mp4", "mp3");
    ASSERT_TRUE(toAudio && toAudio->originals);
    EXPECT_EQ(toAudio->originals->size(), 27u); // 30 ids, less mpeg, qt and dat
    EXPECT_TRUE(toAudio->originals->count("mpg") && toAudio->originals->count("mov"));
    const ConversionEdge* plain = find(edges, "wav", "mp3");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->originals);
    EXPECT_TRUE(find(edges, "weba", "mp3"));
    EXPECT_TRUE(find(edges, "tiff", "heic"));
    EXPECT_TRUE(find(edges, "jpg", "mp4", EdgeMode::motionPhoto));
}

// Status depends on both programs, while the offered edges do not shrink when either is missing.
// Each case gets its own Places and engine, so scripts from one case cannot affect the next.
TEST(FFmpegEngine, StatusAndEdgesFollowTheInstalledPrograms) {
    struct Case {
        const char* name;
        const char* ffmpegBody; // none: no ffmpeg
        bool ffprobe;
        const char* reasonPart; // none: ready
        size_t edges;
    };
    const std::string ffmpegReason = "FFmpeg가 필요해요";
    // The count stays at 2063 in all four cases. An encoder listing that is empty or ends in an
    // error is taken as unknown and filters nothing; reading it as "no encoders" would remove
    // nearly every conversion.
    const std::vector<Case> cases = {
        {"nothing installed", nullptr, false, "영상·오디오 변환에는 FFmpeg가 필요해요.", 2063},
        {"no ffprobe", "exit 0", false, "FFprobe가 없어요. FFmpeg를 다시 설치해 주세요.", 2063},
        {"silent encoder list", "exit 0", true, nullptr, 2063},
        {"failing encoder list", "exit 3", true, nullptr, 2063},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaTest::Places places;
        if (c.ffmpegBody) places.script("root/usr/bin/ffmpeg", c.ffmpegBody);
        if (c.ffprobe) places.script("root/usr/bin/ffprobe", "exit 0");
        FFmpegEngine engine(places.locator());
        const EngineStatus status = engine.status();
        EXPECT_EQ(status.available, c.reasonPart == nullptr);
        if (c.reasonPart) {
            ASSERT_TRUE(status.reason);
            // Looks for parts of the text because the same reason also holds the install command
            // checked next.
            EXPECT_NE(status.reason->find(c.reasonPart), std::string::npos) << *status.reason;
            EXPECT_NE(status.reason->find("sudo apt install ffmpeg"), std::string::npos) << *status.reason;
            EXPECT_EQ(status.package, "ffmpeg");
        }
        EXPECT_EQ(engine.edges().size(), c.edges);
    }
    MediaTest::Places none;
    EXPECT_EQ(FFmpegEngine(none.locator()).status(), MediaTools::ffmpegMissing());
}

// An ffmpeg without the MP3 encoder: no conversion ends in mp3, the other
// modes stay, and the listing is read once for that ffmpeg.
TEST(FFmpegEngine, EncoderListFiltersConvertEdges) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    MediaTest::Places places;
    // A real listing is used so the fake program below prints ffmpeg's true layout. Error output
    // is dropped to keep stray messages out of the saved text.
    const auto real = KestTest::runShell("ffmpeg -hide_banner -encoders 2>/dev/null");
    ASSERT_EQ(real.status, 0);
    const fs::path listing = places.folder.write("listing.txt", real.out);
    const fs::path without = places.folder.write("without-mp3.txt", "");
    // grep returns 0 only when it printed at least one line, so this also proves the filtered
    // listing is not empty. An empty one would switch the filter off, as in the silent case above.
    ASSERT_EQ(KestTest::runShell("grep -v libmp3lame '" + listing.string() + "' > '" + without.string() + "'").status,
              0);
    const fs::path count = places.folder / "runs.txt";
    places.script("Engines/ffmpeg/bin/ffmpeg",
                  "echo run >> '" + count.string() + "'\n[ \"$2\" = -encoders ] && cat '" + without.string() + "'");
    FFmpegEngine engine(places.locator());
    const auto edges = engine.edges();
    EXPECT_FALSE(any(edges, [](const auto& e) { return e.mode == EdgeMode::convert && e.to == FormatID("mp3"); }));
    EXPECT_TRUE(find(edges, "mp4", "mkv"));
    // These modes are not filtered by encoder. Frames and livePhoto have 30 edges each in the full
    // table, less the three video aliases, which gives 27. MotionPhoto has the same 27 towards jpg
    // plus 2 of its 3 towards mp4, which gives 29.
    for (EdgeMode mode : {EdgeMode::frames, EdgeMode::motionPhoto, EdgeMode::livePhoto})
        EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [&](const auto& e) { return e.mode == mode; }),
                  mode == EdgeMode::motionPhoto ? 29 : 27)
            << EdgeModes::raw(mode);
    EXPECT_EQ(engine.edges(), edges);
    // The spaces around the name keep longer names such as libx264rgb from matching. The expected
    // value comes from the same listing, so it follows the ffmpeg at hand.
    EXPECT_EQ(MediaTools::encoders(*MediaTools::ffmpeg(places.locator())).count("libx264"),
              real.out.find(" libx264 ") != std::string::npos ? 1u : 0u);
    // Must come after the calls above: two edges() calls and one direct encoders() call together
    // may start the program once. The direct call does not go through the engine object, so the
    // listing has to be remembered outside it.
    EXPECT_EQ(KestTest::readText(count), "run\n");

    // The real list: only amr has no writer in Debian's build.
    const auto names = [&] {
        // A second fake in a new place prints the unfiltered listing, so its edges do not come
        // from the listing without mp3.
        MediaTest::Places again;
        again.script("root/usr/bin/ffmpeg", "cat '" + listing.string() + "'");
        return FFmpegEngine(again.locator()).edges();
    }();
    // The count below holds only for a build without the amr encoder and with speex, so any other
    // build skips the rest.
    if (real.out.find("libopencore_amrnb") != std::string::npos || real.out.find("libspeex") == std::string::npos)
        GTEST_SKIP() << "this ffmpeg is not Debian's build";
    // Losing amr removes one edge per offered source: 27 video and 32 audio formats, 59 in all,
    // and 2063 less 59 is 2004.
    EXPECT_EQ(names.size(), 2004u);
    EXPECT_FALSE(any(names, [](const auto& e) { return e.mode == EdgeMode::convert && e.to == FormatID("amr"); }));
}

// Walks one engine through three failures in order: no program, cancelled before the start, and a
// program that produces nothing. The work folder shows how far each attempt got, so the order of
// the steps matters.
TEST(FFmpegEngine, ConvertWithoutFFmpegMakesNothing) {
    MediaTest::Places places;
    FFmpegEngine engine(places.locator());
    ConvertRequest r = request("mp4", "mkv", EdgeMode::convert, places.folder / "in.mp4");
    // Two levels deep, so the checks on the parent below also notice a folder that was only partly
    // created.
    r.work = places.folder / "work" / "hop";
    CancelToken cancel;
    // Caught by hand because the message and the empty detail are inspected, not just the type.
    try {
        engine.convert(
            r, [](double) {}, cancel);
        FAIL() << "converted without ffmpeg";
    } catch (const MediaFailure& e) {
        EXPECT_NE(std::string(e.what()).find("설치 필요: FFmpeg가 설치되어 있지 않아요."), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("sudo apt install ffmpeg"), std::string::npos);
        EXPECT_FALSE(e.detail);
    }
    EXPECT_FALSE(fs::exists(places.folder / "work"));

    // The same engine is kept on purpose: it has to find a program installed after a failed
    // attempt, so the earlier absence must not be remembered.
    places.script("root/usr/bin/ffmpeg", "exit 0");
    cancel.cancel();
    EXPECT_THROW(engine.convert(
                     r, [](double) {}, cancel),
                 CancelledError);
    EXPECT_FALSE(fs::exists(places.folder / "work"));
    // The first token stays cancelled, so getting past that check takes a new one. This attempt
    // creates the work folder and then fails, and the folder is still there afterwards.
    CancelToken fresh;
    EXPECT_THROW(engine.convert(
                     r, [](double) {}, fresh),
                 MediaFailure);
    EXPECT_TRUE(fs::is_directory(r.work));
}

// The choice is made from the request alone, without an engine or an installed program. Mode
// matters as much as the formats: jpg to mp4 as motionPhoto pulls the clip out, mov to jpg in the
// same mode builds a photo, and modes this engine does not handle give unsupported.
TEST(FFmpegEngine, ConvertChoosesTheOperation) {
    using Op = FFmpegEngine::Operation;
    struct Case {
        const char* from;
        const char* to;
        EdgeMode mode;
        const char* input;
        Op expected;
    };
    // Close pairs show where the choice turns. A png source with the path /in/shots/ is a sequence
    // just as folder is, while a single png to png is a transcode. Going to png, gif and mp4 give
    // a single frame; going to heic, jpg has its own operation but mp4 is transcoded.
    const std::vector<Case> cases = {
        {"png", "mp4", EdgeMode::convert, "/in/shots/", Op::sequenceToVideo},
        {"folder", "mp4", EdgeMode::convert, "/in/shots", Op::sequenceToVideo},
        {"gif", "png", EdgeMode::convert, "/in/a.gif", Op::singleFrame},
        {"mp4", "png", EdgeMode::convert, "/in/a.mp4", Op::singleFrame},
        {"png", "png", EdgeMode::convert, "/in/a.png", Op::transcode},
        {"jpg", "heic", EdgeMode::convert, "/in/a.jpg", Op::imageToHEIC},
        {"mp4", "heic", EdgeMode::convert, "/in/a.mp4", Op::transcode},
        {"mkv", "srt", EdgeMode::convert, "/in/a.mkv", Op::extractSubtitle},
        {"mkv", "vtt", EdgeMode::convert, "/in/a.mkv", Op::extractSubtitle},
        {"mp4", "mp3", EdgeMode::convert, "/in/a.mp4", Op::transcode},
        {"jpg", "mp4", EdgeMode::motionPhoto, "/in/a.jpg", Op::extractMotionPhoto},
        {"mov", "jpg", EdgeMode::motionPhoto, "/in/a.mov", Op::createMotionPhoto},
        {"mov", "folder", EdgeMode::livePhoto, "/in/a.mov", Op::createLivePhoto},
        {"mp4", "folder", EdgeMode::frames, "/in/a.mp4", Op::extractFrames},
        {"mp4", "mp4", EdgeMode::upscale, "/in/a.mp4", Op::unsupported},
        {"mp4", "srt", EdgeMode::caption, "/in/a.mp4", Op::unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(FFmpegEngine::operation(request(c.from, c.to, c.mode, c.input)), c.expected);
    }
}

// Pins the engine's place at the front of the list as well as its id and its limit of two parallel
// jobs.
TEST(FFmpegEngine, FirstOfTheMediaEngines) {
    const auto engines = MediaEngines::all();
    ASSERT_FALSE(engines.empty());
    EXPECT_EQ(engines.front()->id(), "ffmpeg");
    EXPECT_EQ(engines.front()->name(), "FFmpeg");
    EXPECT_EQ(engines.front()->maxParallel(), 2);
    // Both calls must hand out the same engine object. The first list is still held here, so equal
    // addresses cannot come from reused memory.
    EXPECT_EQ(MediaEngines::all().front().get(), engines.front().get());
}
