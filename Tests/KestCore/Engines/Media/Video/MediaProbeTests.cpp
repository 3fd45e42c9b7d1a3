// test-label: media
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "MediaTestSupport.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace KestCore;
namespace fs = std::filesystem;
using Kind = MediaStream::Kind;

namespace {

// Checks MediaProbe at two levels: parse() is fed handwritten JSON reports, and probe() is run on
// fixture files, broken files and a missing one. The locator passed to probe() decides which path
// is taken: the default one finds the installed ffprobe, an empty Places hides it, and a Places
// with a script under root/usr/bin makes that script act as ffprobe. Results are compared with
// separate ffprobe runs or fixed values. Failures are compared by their exact text, so rewording a
// message in the probe means changing it here too.
constexpr const char* unreadable = "미디어 정보를 읽지 못했어요. 손상되었거나 지원하지 않는 파일이에요.";

// Keeps stream order, so comparing two results also catches streams that were reordered, not just
// missing ones.
std::vector<Kind> kinds(const MediaInfo& info) {
    std::vector<Kind> out;
    for (const MediaStream& s : info.streams) out.push_back(s.kind);
    return out;
}

// csv=p=0 drops the section name, which leaves a bare number; std::stod stops at the newline after
// it and throws if ffprobe printed no number.
double ffprobeDuration(const fs::path& file) {
    auto r = KestTest::runShell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'");
    return std::stod(r.out);
}

// nw=1 and nk=1 strip the section wrapper and the key, leaving one codec_type per line in stream
// order. A type that Kind doesn't know becomes other, as parse() does, so the two lists stay
// comparable.
std::vector<Kind> ffprobeKinds(const fs::path& file) {
    auto r = KestTest::runShell("ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 '" +
                                file.string() + "'");
    std::vector<Kind> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(fromRawValue<Kind>(line).value_or(Kind::other));
    return out;
}

// No ffprobe anywhere: the probe describes files in process.
ProgramLocator hidden(const MediaTest::Places& places) { return places.locator(); }

} // namespace

TEST(MediaProbe, ParseReports) {
    struct Case {
        const char* name;
        const char* report;
        std::function<void(const MediaInfo&)> check;
    };
    // Each row pairs a report with its own check. In the first rows, "0/0" yields no rate, so
    // "25/1" is used and gives 25; 90000 is cut to 240; 30000/1001 gives about 29.97003.
    const std::vector<Case> cases = {
        {"rate falls back to r_frame_rate",
         R"({"streams":[{"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"25/1"}]})",
         [](const MediaInfo& i) { EXPECT_EQ(i.frameRate(), 25.0); }},
        {"rate capped", R"({"streams":[{"codec_type":"video","avg_frame_rate":"90000/1"}]})",
         [](const MediaInfo& i) { EXPECT_EQ(i.frameRate(), 240.0); }},
        {"NTSC rate", R"({"streams":[{"codec_type":"video","avg_frame_rate":"30000/1001"}]})",
         [](const MediaInfo& i) { EXPECT_NEAR(*i.frameRate(), 29.97003, 1e-5); }},
        {"rates that give none",
         R"({"streams":[{"codec_type":"video","avg_frame_rate":"1/0","r_frame_rate":"0"},
                        {"codec_type":"video","avg_frame_rate":"abc","r_frame_rate":25},
                        {"codec_type":"video","avg_frame_rate":"-30/1","r_frame_rate":"inf"}]})",
         [](const MediaInfo& i) {
             // Both fields fail in each stream: a zero denominator and a zero rate, then text and
             // a JSON number where a string is expected, then a negative and an infinite rate.
             for (const auto& s : i.streams) EXPECT_FALSE(s.frameRate) << s.index;
         }},
        {"side data wins over the tag",
         R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"tags":{"rotate":"90"},
                         "side_data_list":[{"rotation":"x"},{"rotation":-90},{"other":1}]}]})",
         [](const MediaInfo& i) {
             // The unusable "x" entry is passed over and -90 is taken from the next one, beating
             // the tag's 90. A quarter turn swaps the sides, so 1920x1080 is reported as
             // 1080x1920.
             EXPECT_EQ(i.streams[0].rotation, -90);
             EXPECT_EQ(i.width(), 1080);
             EXPECT_EQ(i.height(), 1920);
         }},
        {"half and three-quarter turns",
         R"({"streams":[{"codec_type":"video","width":40,"height":30,"tags":{"rotate":"180"}},
                        {"codec_type":"video","width":40,"height":30,"tags":{"rotate":"-270"}}]})",
         [](const MediaInfo& i) {
             // A half turn leaves the sides alone, so the width stays 40.
             EXPECT_EQ(i.width(), 40);
             // width() answers for the first video stream, so the first one is erased from a copy
             // to bring the second under test.
             MediaInfo second = i;
             second.streams.erase(second.streams.begin());
             EXPECT_EQ(second.width(), 30);
             // The angle is kept as written, not normalised to 90, yet it still counts as a
             // quarter turn for the swap above.
             EXPECT_EQ(second.streams[0].rotation, -270);
         }},
        {"duration from the longest stream",
         R"({"format":{"duration":"N/A"},"streams":[{"duration":"10.0"},{"duration":"12.5"},{}]})",
         [](const MediaInfo& i) { EXPECT_EQ(i.duration, 12.5); }},
        {"no duration anywhere", R"({"format":{},"streams":[{"codec_type":"audio"}]})",
         [](const MediaInfo& i) { EXPECT_EQ(i.duration, 0); }},
        {"sample rates",
         R"({"streams":[{"codec_type":"audio","sample_rate":"44100","channels":2,"channel_layout":"stereo"},
                        {"codec_type":"audio","sample_rate":" 44100"},
                        {"codec_type":"audio","sample_rate":"44100 Hz"},
                        {"codec_type":"audio","sample_rate":"0x10"}]})",
         [](const MediaInfo& i) {
             EXPECT_EQ(i.streams[0].sampleRate, 44100);
             EXPECT_EQ(i.streams[0].channels, 2);
             EXPECT_EQ(i.streams[0].channelLayout, "stereo");
             // The whole string must be a plain decimal number: a leading space, a trailing unit
             // and a hex prefix each leave the rate unset.
             for (size_t n = 1; n < 4; ++n) EXPECT_FALSE(i.streams[n].sampleRate) << n;
         }},
        {"numbers no integer holds",
         R"({"format":{"duration":"1e400","bit_rate":1e400,"format_name":"kept"},
             "streams":[{"codec_type":"video","tags":{"rotate":"9.3e18"},"side_data_list":[{"rotation":1e300}],
                         "sample_rate":"-1e19","index":1e300,"width":1e300}]})",
         [](const MediaInfo& i) {
             // 1e400 is beyond a double, and 1e300, 9.3e18 and -1e19 are beyond a 64-bit integer.
             // Each such number is dropped alone and its field falls back to zero or none.
             EXPECT_EQ(i.duration, 0);
             EXPECT_FALSE(i.bitRate);
             // One bad number must not cost the rest of the report.
             EXPECT_EQ(i.formatName, "kept");
             EXPECT_EQ(i.streams[0].rotation, 0);
             EXPECT_FALSE(i.streams[0].sampleRate);
             EXPECT_EQ(i.streams[0].index, 0);
             EXPECT_FALSE(i.streams[0].width);
         }},
        {"kinds and indexes",
         R"({"streams":[{"codec_type":"subtitle","index":3,"tags":{"language":"kor","title":"한국어"}},
                        {"codec_type":"weird"},{"codec_type":7},{},{"codec_type":"attachment"},{"codec_type":"data"}]})",
         [](const MediaInfo& i) {
             // An unknown name, a number in place of a name and a missing codec_type all end as
             // other; none of them drops the stream.
             EXPECT_EQ(kinds(i), (std::vector<Kind>{Kind::subtitle, Kind::other, Kind::other, Kind::other,
                                                    Kind::attachment, Kind::data}));
             // A given index is kept even when it differs from the position; a stream without one
             // gets its position, here 1.
             EXPECT_EQ(i.streams[0].index, 3);
             EXPECT_EQ(i.streams[1].index, 1);
             EXPECT_EQ(i.streams[0].language, "kor");
             EXPECT_EQ(i.streams[0].title, "한국어");
             EXPECT_EQ(i.subtitleStreams().size(), 1u);
         }},
        {"cover art is no video",
         R"({"format":{"format_name":"mp3","bit_rate":"320000.9","duration":"3.5"},
             "streams":[{"codec_type":"audio","codec_name":"mp3"},
                        {"codec_type":"video","codec_name":"mjpeg","disposition":{"attached_pic":1},
                         "sample_aspect_ratio":"1:1"}]})",
         [](const MediaInfo& i) {
             // attached_pic turns the video stream into a cover, so it counts neither for
             // hasVideo() nor for the picture size.
             EXPECT_FALSE(i.hasVideo());
             EXPECT_FALSE(i.width());
             ASSERT_TRUE(i.coverStream());
             EXPECT_EQ(i.coverStream()->codec, "mjpeg");
             EXPECT_EQ(i.coverStream()->sampleAspect, "1:1");
             EXPECT_TRUE(i.hasAudio());
             EXPECT_EQ(i.formatName, "mp3");
             // The fraction of "320000.9" is cut off, not rounded up.
             EXPECT_EQ(i.bitRate, 320000);
             EXPECT_EQ(i.duration, 3.5);
         }},
        {"lists of the wrong kind", R"({"format":[1],"streams":[{"codec_type":"audio"},3]})",
         [](const MediaInfo& i) {
             // The stray 3 voids the whole list, including the valid audio entry before it.
             EXPECT_TRUE(i.streams.empty());
             EXPECT_EQ(i.formatName, "");
         }},
        {"empty report", "{}",
         [](const MediaInfo& i) {
             // Comparing the whole struct shows that an empty object sets nothing but the size,
             // which comes from the caller's 77.
             EXPECT_EQ(i, (MediaInfo{0, "", std::nullopt, 77, {}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = MediaProbe::parse(c.report, 77);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size, 77);
        c.check(*info);
    }
    // Only a JSON object at the top level is a report; an array is refused even when it holds a
    // valid one.
    for (const char* bad : {"[]", "[{\"streams\":[]}]", "not json", "", "\"text\"", "{\"a\":"})
        EXPECT_FALSE(MediaProbe::parse(bad, 1)) << bad;
}

// The probe through ffprobe agrees with ffprobe itself; the in-process
// description, with ffprobe hidden, keeps durations, sizes and shapes.
TEST(MediaProbe, FixturesThroughBothPaths) {
    KEST_REQUIRE_MEDIA_FIXTURES();
    KEST_REQUIRE_PROGRAM("ffprobe");
    const auto& f = MediaTest::fixtures();
    // No script is planted in it, so its locator finds no ffprobe.
    MediaTest::Places nowhere;
    struct Case {
        fs::path file;
        std::vector<Kind> inProcess; // none: not read in process
        // None for the audio file, whose cover must not lend it a size.
        std::optional<std::int64_t> width, height;
    };
    const std::vector<Case> cases = {
        {f.clip, {Kind::video, Kind::audio}, 320, 180},
        {f.phone, {Kind::video, Kind::audio}, 180, 320},
        {f.silent, {Kind::video}, 160, 90},
        {f.cover, {Kind::audio}, std::nullopt, std::nullopt},
        {f.subs, {}, 160, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        CancelToken cancel;
        const MediaInfo info = MediaProbe::probe(c.file, cancel);
        EXPECT_NEAR(info.duration, ffprobeDuration(c.file), 0.001);
        // Cover art still has the kind video in this list, as in ffprobe's; only hasVideo() and
        // coverStream() tell it apart.
        EXPECT_EQ(kinds(info), ffprobeKinds(c.file));
        EXPECT_EQ(info.size, static_cast<std::int64_t>(fs::file_size(c.file)));
        EXPECT_EQ(info.width(), c.width);
        EXPECT_EQ(info.height(), c.height);
        EXPECT_FALSE(info.formatName.empty());
        if (c.file == f.cover) {
            EXPECT_FALSE(info.hasVideo());
            EXPECT_TRUE(info.coverStream());
        }
        if (c.file == f.clip) {
            EXPECT_NEAR(*info.frameRate(), 30000.0 / 1001, 1e-6);
            EXPECT_EQ(info.audioStream()->sampleRate, 48000);
            EXPECT_EQ(info.audioStream()->channels, 2);
        }
        if (c.file == f.subs) {
            // Must be fatal, because the next line indexes the list.
            ASSERT_EQ(info.subtitleStreams().size(), 1u);
            EXPECT_EQ(info.subtitleStreams()[0].codec, "subrip");
        }
        // The subtitle fixture has no in-process expectation, so it ends here after its ffprobe
        // checks.
        if (c.inProcess.empty()) continue;

        const MediaInfo own = MediaProbe::probe(c.file, cancel, hidden(nowhere));
        // The in-process reader names the format after the file extension without its dot, not
        // after a list of demuxer names.
        EXPECT_EQ(own.formatName, c.file.extension().string().substr(1));
        EXPECT_NEAR(own.duration, info.duration, 0.001);
        EXPECT_EQ(own.size, info.size);
        // Differs from ffprobe's list for the cover fixture, where only the audio is described.
        EXPECT_EQ(kinds(own), c.inProcess);
        EXPECT_FALSE(own.bitRate);
        EXPECT_FALSE(own.coverStream());
        EXPECT_EQ(own.width(), c.width);
        EXPECT_EQ(own.height(), c.height);
        for (const MediaStream& s : own.streams) EXPECT_EQ(s.codec, "");
        // Guards the dereferences below: the silent fixture has no audio stream, and the cover
        // fixture has no frame rate to compare.
        if (info.hasAudio()) {
            EXPECT_EQ(own.audioStream()->sampleRate, info.audioStream()->sampleRate);
            EXPECT_EQ(own.audioStream()->channels, info.audioStream()->channels);
        }
        if (info.hasVideo()) {
            EXPECT_NEAR(*own.frameRate(), *info.frameRate(), 1e-6);
        }
    }
}

// Files that are no media fail with the probe's message, soon, and a
// playlist posing as a film reaches no network.
TEST(MediaProbe, BadInputs) {
    KEST_REQUIRE_MEDIA_FIXTURES();
    KestTest::TempFolder folder;
    const std::string clip = KestTest::readText(MediaTest::fixtures().clip);

    // Non-blocking, so that the accept() at the end returns at once when nobody has connected
    // instead of hanging the test.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, which lets the kernel choose a free one; getsockname() then reads it
    // back for the URL. Listening starts before any probe runs, so a connection would wait in the
    // backlog until it is looked for.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    // Plain text, a film cut after 4096 bytes, an empty file, and a playlist whose only segment
    // points at the listener.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"clip.mp4", "just some text, no film\n"},
        {"head.mov", clip.substr(0, 4096)},
        {"empty.mov", ""},
        {"video.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + url + "a.ts\n#EXT-X-ENDLIST\n"},
    };
    MediaTest::Places nowhere;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path file = folder.write(name, bytes);
        for (bool withFFprobe : {true, false}) {
            if (withFFprobe && !KestTest::findProgram("ffprobe")) continue;
            CancelToken cancel;
            const auto start = std::chrono::steady_clock::now();
            try {
                if (withFFprobe) MediaProbe::probe(file, cancel);
                else MediaProbe::probe(file, cancel, hidden(nowhere));
                // Not fatal, so the remaining files and the other path are still tried.
                ADD_FAILURE() << "described " << name;
            } catch (const MediaFailure& e) {
                // Without ffprobe the message is the shorter one, which doesn't say that the file
                // is damaged or unsupported.
                if (withFFprobe) EXPECT_STREQ(e.what(), unreadable);
                else EXPECT_STREQ(e.what(), "미디어 정보를 읽지 못했어요.");
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
    }
    // A negative result means the backlog is empty. This has to come before close(), which would
    // discard a waiting connection.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the probe connected to " << url;
    ::close(listener);

    // A missing file: nothing is started.
    MediaTest::Places places;
    // The script's only act is to create this file, so its absence later proves that ffprobe was
    // never started.
    const fs::path marker = places.folder / "ran";
    places.script("root/usr/bin/ffprobe", "touch '" + marker.string() + "'");
    CancelToken cancel;
    try {
        MediaProbe::probe(folder / "gone.mp4", cancel, places.locator());
        FAIL() << "described a missing file";
    } catch (const MediaFailure& e) {
        EXPECT_STREQ(e.what(), "파일을 찾을 수 없어요.");
        // No program ran, so there is no error output to attach.
        EXPECT_FALSE(e.detail);
    }
    EXPECT_FALSE(fs::exists(marker));
}

// An ffprobe that fails on a file the in-process reader takes is forgotten;
// one that fails on a file neither reads leaves its error tail as detail.
TEST(MediaProbe, FailingFFprobe) {
    KEST_REQUIRE_MEDIA_FIXTURES();
    MediaTest::Places places;
    std::string lines;
    // Fourteen lines are more than the detail keeps, which makes the trimming visible below.
    for (int i = 1; i <= 14; ++i) lines += "echo 'problem " + std::to_string(i) + "' >&2\n";
    places.script("root/usr/bin/ffprobe", lines + "exit 1");
    CancelToken cancel;
    const MediaInfo info = MediaProbe::probe(MediaTest::fixtures().clip, cancel, places.locator());
    // The bare extension as format name shows that the answer came from the in-process reader.
    EXPECT_EQ(info.formatName, "mov");
    EXPECT_TRUE(info.hasVideo());

    // The extension suggests a film but the content isn't one, so both readers fail.
    const fs::path text = places.folder.write("notes.mov", "nothing here");
    try {
        MediaProbe::probe(text, cancel, places.locator());
        FAIL() << "described text";
    } catch (const MediaFailure& e) {
        EXPECT_STREQ(e.what(), unreadable);
        ASSERT_TRUE(e.detail);
        // The last 12 of 14 lines remain, 3 to 14, and the final newline is gone.
        EXPECT_TRUE(e.detail->starts_with("problem 3\n"));
        EXPECT_TRUE(e.detail->ends_with("problem 14"));
    }

    // Printing an array with status 0 also falls back.
    MediaTest::Places array;
    // parse() refuses an array, so a zero exit status alone doesn't make the output count as an
    // answer.
    array.script("root/usr/bin/ffprobe", "echo '[1,2]'");
    EXPECT_EQ(MediaProbe::probe(MediaTest::fixtures().clip, cancel, array.locator()).formatName, "mov");

    // Cancelled before the call, so both paths must raise CancelledError: neither the failing
    // script nor the lack of ffprobe may turn it into a MediaFailure or a result from the
    // in-process reader.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(MediaProbe::probe(MediaTest::fixtures().clip, cancelled, places.locator()), CancelledError);
    MediaTest::Places none;
    EXPECT_THROW(MediaProbe::probe(MediaTest::fixtures().clip, cancelled, none.locator()), CancelledError);
}
