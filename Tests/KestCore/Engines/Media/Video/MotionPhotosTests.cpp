// test-label: motion
#include "KestCore/Engines/Media/Video/FFmpegEngine.hpp"
#include "KestCore/Engines/Media/Video/MediaProbe.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "KestCore/Engines/Media/Video/MotionPhotos.hpp"
#include "KestCore/Engines/Media/Video/QuickTimeBoxes.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "RenderTestSupport.hpp"
#include "Support/ErrorMessage.hpp"
#include "Support/TestSupport.hpp"

#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

// Clips shared by the tests here. The folder object is a member, so the files exist as long as
// this struct does.
struct MotionFixtures {
    KestTest::TempFolder place;
    fs::path shortClip, noAudio, song;
    bool made = false;
};

// Fills a static struct on the first call and returns the same one afterwards. The second static
// exists only to run the building step once; its value is the outcome, which is copied into made.
const MotionFixtures& fixtures() {
    static MotionFixtures f;
    static const bool once = [] {
        f.shortClip = f.place / "short.mov";
        f.noAudio = f.place / "noaudio.mov";
        f.song = f.place / "song.mp3";
        if (!KestTest::findProgram("ffmpeg")) return false;
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        const std::string x264 = "-c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
        // The two videos last 4 s, longer than the 3 s used for live photos, so those tests really
        // trim, while the Android test gets the whole video as its clip. The song has no video
        // stream and serves the refusal test.
        const std::string script =
            "cd " + KestTest::quoted(f.place.path()) + " && " + ff +
            "-f lavfi -i testsrc2=size=320x180:rate=25:duration=4 -f lavfi -i sine=duration=4 " + x264 +
            "-c:a aac -shortest short.mov && " + ff + "-f lavfi -i testsrc2=size=320x180:rate=25:duration=4 " + x264 +
            "noaudio.mov && " + ff + "-f lavfi -i sine=duration=3 song.mp3";
        // Joined by &&, the commands give status 0 only if all three files were written.
        return KestTest::runShell(script).status == 0;
    }();
    f.made = once;
    return f;
}

// Must stand before the first use of ffmpeg() or a clip path in a test. ASSERT_TRUE returns from
// the enclosing function, so it fits only functions returning void.
#define KEST_REQUIRE_MOTION_FIXTURES()                                                                                 \
    do {                                                                                                               \
        KEST_REQUIRE_PROGRAM("ffmpeg");                                                                                \
        KEST_REQUIRE_PROGRAM("ffprobe");                                                                               \
        ASSERT_TRUE(fixtures().made) << "ffmpeg could not make the fixtures";                                         \
    } while (0)

// Dereferences the lookup result without a check, so an installed ffmpeg is a precondition; the
// macro above is called first for that reason.
fs::path ffmpeg() { return *MediaTools::ffmpeg(); }

// Builds a request for one conversion. The work folder receives intermediate files; the Android
// test looks for the clip there.
ConvertRequest request(const fs::path& input, const fs::path& output, const char* from, const char* to,
                       EdgeMode mode, const fs::path& work) {
    ConvertRequest r;
    r.input = input;
    r.output = output;
    r.edge = ConversionEdge{from, to, 15, mode, false, std::nullopt, std::nullopt};
    r.original = from;
    r.work = work;
    return r;
}

std::string bytesOf(const fs::path& file) { return FileIO::read(file).bytes; }

// Writes a number as four bytes, highest first, the order used for box sizes: 600 becomes 00 00 02
// 58.
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// An ftyp box of `size` bytes (padded), as the start of an MP4.
std::string ftyp(std::uint32_t size = 24) {
    // Size, type, brand and four zero bytes make 16 bytes, and "x" fills the rest: ftyp(24) gets
    // eight of them. A size under 16 would be written into the header while the box stayed 16
    // bytes long.
    std::string box = be32(size) + "ftypisom" + std::string(4, '\0');
    box.resize(std::max<std::size_t>(size, 16), 'x');
    return box;
}

// An ffmpeg that stands in for the real one: `script` runs first with "$*"
// in hand; a failing case exits, anything else passes on to ffmpeg.
fs::path wrapper(const KestTest::TempFolder& place, const std::string& script) {
    // With exec, ffmpeg takes the place of the shell, so signals and the exit status pass directly
    // between it and the caller.
    return RenderTest::wrapper(place, script + "\nexec " + ffmpeg().string() + " \"$@\"");
}

// "pts size" lines of one stream kind.
std::string packets(const fs::path& file, const char* kind) {
    // A file without such a stream gives an empty text, so comparing two results proves something
    // only if one is known not to be empty.
    return KestTest::runShell("ffprobe -v error -select_streams " + std::string(kind) +
                              " -show_entries packet=pts,size -of csv=p=0 " + KestTest::quoted(file))
        .out;
}

std::string exif(const fs::path& file, const std::string& tag) {
    // The option -ee also reads data embedded in the media, such as timed metadata, and -s3 prints
    // the bare value. The line end is cut off so that callers can compare exactly.
    std::string out = KestTest::runShell("exiftool -ee -s3 -" + tag + " " + KestTest::quoted(file)).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

TEST(MotionPhotosXMP, PacketIsTwentyLinesWithBothLengths) {
    // The arguments are the length of the video in bytes and the moment of the still in
    // microseconds, here 2 s.
    const std::string xmp = MotionPhotos::motionXMP(123456, 2'000'000);
    std::vector<std::string> lines;
    std::stringstream in(xmp);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 20u);
    // Checked separately because getline would count twenty lines with or without a final line
    // end.
    EXPECT_NE(xmp.back(), '\n');
    EXPECT_EQ(lines[0], R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Kestrand">)");
    EXPECT_EQ(lines[9], R"(    GCamera:MicroVideoOffset="123456")");
    EXPECT_EQ(lines[10], R"(    GCamera:MicroVideoPresentationTimestampUs="2000000">)");
    // The video length appears a second time here and has to agree with MicroVideoOffset.
    EXPECT_NE(lines[14].find(R"(Item:Semantic="MotionPhoto" Item:Length="123456" Item:Padding="0")"), std::string::npos);
    EXPECT_EQ(lines[19], "</x:xmpmeta>");
}

TEST(MotionPhotosXMP, InsertionPoint) {
    const std::string soi("\xFF\xD8", 2);
    // A JPEG segment length counts its own two bytes but not the marker: 2 + 4 for "JFIF" + 10
    // zeros = 16, or 0x0010.
    const std::string app0 = std::string("\xFF\xE0\x00\x10", 4) + "JFIF" + std::string(10, '\0');
    const std::string rest("\xFF\xDB\x00\x04\x01\x02\xFF\xD9", 8);
    const std::string xmp = "<x/>";
    // The expected APP1 segment. Its length is 2 for the length field, 29 for the namespace string
    // with its closing zero, and 4 for the packet "<x/>", 35 in all, which fits the low byte.
    const std::string segment = std::string("\xFF\xE1", 2) + std::string(1, '\0') + char(2 + 29 + 4) +
                                "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + xmp;
    struct Case {
        const char* name;
        std::string in, out;
    };
    // Input that cannot be taken apart comes back unchanged. In the last case the APP0 declares
    // 0x0100 = 256 bytes, but only "JFIF" follows, so there is no valid place after it.
    const std::vector<Case> cases = {
        {"no APP0: after SOI", soi + rest, soi + segment + rest},
        {"after the APP0", soi + app0 + rest, soi + app0 + segment + rest},
        {"not a JPEG", "GIF89a....", "GIF89a...."},
        {"four bytes", soi + "\xFF\xD9", soi + "\xFF\xD9"},
        {"APP0 running past the data", soi + std::string("\xFF\xE0\x01\x00", 4) + "JFIF", soi + std::string("\xFF\xE0\x01\x00", 4) + "JFIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionPhotos::insertXMP(c.in, xmp), c.out);
    }
    // A packet that cannot fit one segment leaves the JPEG as it was.
    EXPECT_EQ(MotionPhotos::insertXMP(soi + rest, std::string(65'535, 'x')), soi + rest);
}

TEST(MotionPhotosOffset, FindsTheVideoByXMPThenMarkerThenBox) {
    // Start marker, an APP0 of length 4 and 100 filler bytes: enough structure for insertXMP to
    // put its segment after the APP0.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00", 8) + std::string(100, 'j');
    // A 24-byte ftyp box and a 16-byte mdat box, 40 bytes together.
    const std::string video = ftyp() + be32(16) + "mdat" + std::string(8, 'v');
    const auto with = [&](const std::string& xmp) { return MotionPhotos::insertXMP(jpeg, xmp) + video; };
    // Holds for samples that end with the video: its offset is the total length minus 40.
    const auto videoAt = [&](const std::string& bytes) { return std::int64_t(bytes.size() - video.size()); };
    // The XMP gives the video's length, which is its distance from the end of the file, so the
    // packet can be inserted without knowing its own effect on the offset.
    const auto good = with(MotionPhotos::motionXMP(std::int64_t(video.size()), 1));

    const std::string lengthOnly = R"(<Container:Item Item:Length=")" + std::to_string(video.size()) +
                                   R"(" Item:Semantic="MotionPhoto"/>)";
    // Seven bytes before the end lies inside the mdat box, where no ftyp box begins, so this
    // candidate must be refused and the search must go on.
    const std::string badLength = R"(<x GCamera:MicroVideoOffset="7"/>)";
    const std::string tooLong = R"(<x GCamera:MicroVideoOffset="99999999999999999999999"/>)";
    const std::string plainMP4 = ftyp() + be32(16) + "mdat" + std::string(8, 'v');
    // An "ftyp" whose preceding size is 600, then a real box.
    const std::string oversized = jpeg + be32(600) + "ftyp" + std::string(8, 'a') + video;
    const std::string marker = "MotionPhoto_Data";
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::int64_t> offset;
    };
    // The cases go down the chain of methods: the XMP length, then the marker, then a search for
    // an ftyp box. In "marker not before a box" four bytes of junk follow the marker, so the
    // result lies 4 bytes beyond its end. The plain MP4 has its ftyp box at offset 0, with nothing
    // before it that could be a photo.
    const std::vector<Case> cases = {
        {"our own photo", good, videoAt(good)},
        {"length before semantic", with(lengthOnly), videoAt(with(lengthOnly))},
        {"bad XMP length, then the marker", MotionPhotos::insertXMP(jpeg, badLength) + marker + video,
         std::int64_t(MotionPhotos::insertXMP(jpeg, badLength).size() + marker.size())},
        {"bad XMP length, then the ftyp search", with(badLength), videoAt(with(badLength))},
        {"a number past 64 bits is no candidate", with(tooLong), videoAt(with(tooLong))},
        {"marker not before a box, ftyp search", jpeg + marker + "junk" + video,
         std::int64_t(jpeg.size() + marker.size() + 4)},
        {"size-600 box skipped", oversized, std::int64_t(oversized.size() - video.size())},
        {"plain JPEG", jpeg + std::string("\xFF\xD9", 2), std::nullopt},
        {"a plain MP4's own ftyp at 4 is never taken", plainMP4, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionPhotos::videoOffset(c.bytes), c.offset);
    }
}

TEST(MotionPhotosOffset, CraftedXMPCountsAsNoMatchWithinTheTimeLimit) {
    // Many lazy starts without a ">" would take the backtracking engine minutes.
    std::string xmp;
    while (xmp.size() < 250'000) xmp += R"(Item:Semantic="MotionPhoto" )";
    // About 9,000 openings of 28 characters each, with no ">" to complete any of them.
    const std::string jpeg = std::string("\xFF\xD8", 2) + xmp;
    const std::string video = ftyp() + "rest";
    // With no usable XMP the ftyp search must still run and find the box straight after the text.
    EXPECT_EQ(MotionPhotos::videoOffset(jpeg + video), std::int64_t(jpeg.size()));
}

TEST(MotionPhotosClip, Trimming) {
    struct Case {
        const char* name;
        // Both in seconds; the limit is the longest clip allowed.
        double duration, limit;
        std::vector<ClipPart> parts;
        // No value means that the video is used whole, without a cut.
        std::optional<std::pair<double, double>> range;
    };
    // The end is held to start + limit, so 12–40 becomes 12–22. In the last case only 0.05 s of
    // video remains after 29.95, but a part is at least 0.1 s long, which puts its end at 30.05,
    // slightly past the video.
    const std::vector<Case> cases = {
        {"4 s whole", 4, 10, {}, std::nullopt},
        {"30 s to its first 10", 30, 10, {}, std::pair{0.0, 10.0}},
        {"30 s live photo to 3", 30, 3, {}, std::pair{0.0, 3.0}},
        {"part 12-15", 30, 10, {{12, 15, 1, 1}}, std::pair{12.0, 15.0}},
        {"part 12-40", 30, 10, {{12, 40, 1, 1}}, std::pair{12.0, 22.0}},
        {"later parts ignored", 30, 10, {{12, 15, 1, 1}, {20, 25, 1, 1}}, std::pair{12.0, 15.0}},
        {"start 0.05 s before the end", 30, 10, {{29.95, 40, 1, 1}}, std::pair{29.95, 30.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list in the table stands for no parts at all and is passed on as nullopt.
        const auto part = MotionPhotos::trimmedPart(
            c.parts.empty() ? std::nullopt : std::optional<std::vector<ClipPart>>(c.parts), c.duration, c.limit);
        ASSERT_EQ(part.has_value(), c.range.has_value());
        if (!part) continue;
        // Compared with a small tolerance because sums such as 29.95 + 0.1 are not exact in
        // binary.
        EXPECT_NEAR(part->start, c.range->first, 1e-9);
        EXPECT_NEAR(part->end, c.range->second, 1e-9);
        EXPECT_EQ(part->speed, 1);
        EXPECT_EQ(part->volume, 1);
    }
}

TEST(QuickTimeBoxes, ReaderChecksEverySizeAgainstItsParent) {
    struct Case {
        const char* name;
        std::string bytes;
        // The number of boxes read, or no value when the whole range must be refused.
        std::optional<std::size_t> count;
    };
    const std::string free8 = be32(8) + "free";
    // A box needs at least its 8-byte header. Size 1 announces a 64-bit size after the type, which
    // makes the header 16 bytes: 8 is then too small, and 16 is an empty box. Three bytes left
    // over cannot hold a header, so even the good box before them is not returned.
    const std::vector<Case> cases = {
        {"two boxes", free8 + be32(12) + "skip" + "abcd", 2},
        {"size past the end", be32(40) + "free", std::nullopt},
        {"size below its header", be32(4) + "free", std::nullopt},
        {"64-bit size too small", be32(1) + "free" + be32(0) + be32(8), std::nullopt},
        {"64-bit size", be32(1) + "free" + be32(0) + be32(16), 1},
        {"size 0 runs to the end", free8 + be32(0) + "mdat" + "data", 2},
        {"trailing bytes", free8 + "abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto boxes = QuickTimeBoxes::children(c.bytes, 0, c.bytes.size());
        ASSERT_EQ(boxes.has_value(), c.count.has_value());
        if (boxes) EXPECT_EQ(boxes->size(), *c.count);
    }
}

TEST(QuickTimeBoxes, MutatedMovieBoxesNeverCrashTheWriter) {
    // A moov as ffmpeg writes it: mvhd version 0 and one empty track.
    std::string mvhd(100, '\0');
    // Offsets count from the body of the box, after its 8-byte header. In version 0 the time scale
    // is at 12, the duration at 16 and the next track ID at 96, so this movie lasts 3000 / 1000 =
    // 3 s.
    mvhd.replace(12, 4, be32(1000));
    mvhd.replace(16, 4, be32(3000));
    mvhd.replace(96, 4, be32(3));
    // The 100-byte body and its header give 108; the track is a header with nothing in it.
    const std::string moovBody = be32(108) + "mvhd" + mvhd + be32(8) + "trak";
    const std::string moov = be32(std::uint32_t(8 + moovBody.size())) + "moov" + moovBody;
    const auto header = QuickTimeBoxes::movieHeader(moov);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->timescale, 1000u);
    EXPECT_EQ(header->nextTrackID, 3u);
    const auto rewritten = QuickTimeBoxes::withStillTimeTrack(moov, 900, 4096);
    ASSERT_TRUE(rewritten);
    const auto after = QuickTimeBoxes::movieHeader(*rewritten);
    ASSERT_TRUE(after);
    // The new track uses ID 3, so the header has to move on to 4; otherwise the next track added
    // would get an ID already in use.
    EXPECT_EQ(after->nextTrackID, 4u);
    // Starts at 8 to step over the moov header. The three children are mvhd, the old track and the
    // new one, which comes last.
    const auto top = QuickTimeBoxes::children(*rewritten, 8, rewritten->size());
    ASSERT_TRUE(top);
    ASSERT_EQ(top->size(), 3u);
    EXPECT_EQ(top->back().type, "trak");

    // The fixed seed gives the same sequence on each run, so a crash can be repeated.
    std::mt19937 random(41);
    for (int round = 0; round < 20'000; ++round) {
        // Odd rounds damage the original box, even ones the rewritten box with its fuller track.
        std::string bent = round % 2 ? moov : *rewritten;
        const int flips = 1 + int(random() % 4);
        for (int k = 0; k < flips; ++k) bent[random() % bent.size()] = char(random() % 256);
        // Every fifth round also cuts the data short, possibly to nothing. The results of the
        // calls are ignored, since damaged input may be accepted or refused; the test asks only
        // that the calls return.
        if (round % 5 == 0) bent.resize(random() % bent.size());
        (void)QuickTimeBoxes::movieHeader(bent);
        (void)QuickTimeBoxes::withStillTimeTrack(bent, 900, 4096);
        (void)QuickTimeBoxes::children(bent, 0, bent.size());
    }
}

TEST(MotionPhotosAndroid, PhotoCarriesTheClipAndGivesItBack) {
    KEST_REQUIRE_MOTION_FIXTURES();
    KestTest::TempFolder out;
    const fs::path work = out / "work";
    const fs::path photo = out / "short.jpg";
    MediaOptions options;
    // An empty callback: the conversion needs a progress object, but the test does not look at the
    // reports.
    auto progress = MediaProgress::make({});
    CancelToken token;
    const auto produced = MotionPhotos::createAndroid(
        ffmpeg(), request(fixtures().shortClip, photo, "mov", "jpg", EdgeMode::motionPhoto, work), options,
        *progress, token);
    ASSERT_EQ(produced, std::vector<fs::path>{photo});
    const std::string bytes = bytesOf(photo);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");

    // The clip of a 4 s video is the whole video; the one clip file in the work folder ends the photo.
    fs::path clip;
    for (const auto& entry : fs::directory_iterator(work))
        if (entry.path().filename().string().rfind("clip-", 0) == 0) clip = entry.path();
    ASSERT_FALSE(clip.empty());
    const std::string video = bytesOf(clip);
    EXPECT_NEAR(MediaProbe::probe(clip, token).duration, 4, 0.1);
    // The offset read back from the finished photo must point at the first byte of the clip.
    ASSERT_EQ(MotionPhotos::videoOffset(bytes), std::int64_t(bytes.size() - video.size()));
    EXPECT_EQ(bytes.substr(bytes.size() - video.size()), video);
    const std::string xmpAt = "GCamera:MotionPhotoPresentationTimestampUs=\"";
    const auto at = bytes.find(xmpAt);
    ASSERT_NE(at, std::string::npos);
    // The still comes from the middle of the 4 s clip, so about 2,000,000 µs. Eight characters
    // hold the seven digits and the closing quote, where stod stops. The tolerance of 0.06 s is
    // one and a half frames at 25 frames a second.
    EXPECT_NEAR(std::stod(bytes.substr(at + xmpAt.size(), 8)), 2'000'000, 60'000);

    const fs::path extracted = out / "back.mp4";
    MotionPhotos::extract(request(photo, extracted, "jpg", "mp4", EdgeMode::motionPhoto, work), *progress, token);
    // Equal bytes show that the clip is copied out and not encoded again.
    EXPECT_EQ(bytesOf(extracted), video);
}

TEST(MotionPhotosAndroid, PlainPictureHasNoVideo) {
    KestTest::TempFolder out;
    // Only the start and end markers. This path needs no ffmpeg, so the test runs without the
    // fixtures.
    const fs::path photo = out.write("plain.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
    auto progress = MediaProgress::make({});
    CancelToken token;
    EXPECT_EQ(KestTest::errorMessage([&] {
                  MotionPhotos::extract(request(photo, out / "x.mp4", "jpg", "mp4", EdgeMode::motionPhoto, out / "w"),
                                        *progress, token);
              }),
              "이 사진에는 움직이는 영상이 들어 있지 않아요.");
    EXPECT_FALSE(fs::exists(out / "x.mp4"));
}

TEST(MotionPhotosLive, MovieKeepsTheClipsPacketsAndAddsTheStillTime) {
    KEST_REQUIRE_MOTION_FIXTURES();
    KEST_REQUIRE_PROGRAM("exiftool");
    struct Case {
        fs::path input;
        bool audio;
    };
    // Built after the macro above has passed, so both paths lead to existing files.
    for (const Case& c : {Case{fixtures().shortClip, true}, Case{fixtures().noAudio, false}}) {
        SCOPED_TRACE(c.input.filename().string());
        KestTest::TempFolder out;
        auto progress = MediaProgress::make({});
        CancelToken token;
        const auto req = request(c.input, out / "pair", "mov", "folder", EdgeMode::livePhoto, out / "work");
        // Trims the 4 s source to the 3 s limit, which the duration check below confirms.
        const auto clip = MotionPhotos::prepareClip(ffmpeg(), req, MediaOptions(), 3, "mov", 0.6, *progress, token);
        EXPECT_NEAR(clip.duration, 3, 0.1);
        const fs::path movie = out / "live.mov";
        const std::string id = "0C8E4A52-7B0D-4A39-9D2E-1F2A3B4C5D6E";
        MotionPhotos::writeLiveMovie(ffmpeg(), clip.url, movie, id, 1.5, token);

        // Equal times and sizes for each packet show that the streams were copied into the movie,
        // neither encoded again nor shifted.
        EXPECT_EQ(packets(movie, "v"), packets(clip.url, "v"));
        EXPECT_EQ(packets(movie, "a"), packets(clip.url, "a"));
        // Makes the comparison above meaningful: without sound both sides are empty, with sound
        // they must not be.
        EXPECT_EQ(!packets(movie, "a").empty(), c.audio);
        // The metadata track is added after the copied streams, so it is listed last, with or
        // without sound.
        EXPECT_EQ(KestTest::runShell("ffprobe -v error -show_entries stream=codec_type,codec_tag_string -of csv=p=0 " +
                                     KestTest::quoted(movie))
                      .out,
                  c.audio ? "video,avc1\naudio,mp4a\ndata,mebx\n" : "video,avc1\ndata,mebx\n");
        // Exactly one packet, at the 1.5 s passed to writeLiveMovie: the track marks a single
        // moment.
        EXPECT_EQ(KestTest::runShell("ffprobe -v error -select_streams d -show_entries packet=pts_time,size -of csv=p=0 " +
                                     KestTest::quoted(movie))
                      .out,
                  "1.500000,9\n");
        EXPECT_EQ(exif(movie, "ContentIdentifier"), id);
        EXPECT_EQ(exif(movie, "StillImageTime"), "-1");
        // Intermediate files may stay in the work folder, but none may be left beside the movie.
        EXPECT_EQ(KestTest::fileNames(out.path()), (std::vector<std::string>{"live.mov", "work"}));
    }
}

TEST(MotionPhotosLive, StillFallsBackToJPEGWithTheSameIdentifier) {
    KEST_REQUIRE_MOTION_FIXTURES();
    KEST_REQUIRE_PROGRAM("exiftool");
    KestTest::TempFolder out;
    auto progress = MediaProgress::make({});
    CancelToken token;
    const auto req = request(fixtures().shortClip, out / "pair", "mov", "folder", EdgeMode::livePhoto, out / "work");
    const auto clip = MotionPhotos::prepareClip(ffmpeg(), req, MediaOptions(), 3, "mov", 0.6, *progress, token);
    const auto picture = MotionPhotos::frame(ffmpeg(), clip, 1.5, out / "work", token);
    const std::string id = "5F0B7C1D-2E3A-4B5C-8D9E-0A1B2C3D4E5F";

    // The target is passed without an extension; writeStill adds the one that fits the format it
    // managed to write and returns the full path.
    const fs::path heic = MotionPhotos::writeStill(*picture, id, out / "a");
    EXPECT_EQ(heic.filename(), "a.heic");
    EXPECT_EQ(exif(heic, "MediaGroupUUID"), id);
    // A folder under the HEIC name makes the HEIC write fail.
    fs::create_directories(out / "b.heic" / "taken");
    // The fallback has to keep the identifier, since the still and the movie are matched by it.
    const fs::path jpg = MotionPhotos::writeStill(*picture, id, out / "b");
    EXPECT_EQ(jpg.filename(), "b.jpg");
    EXPECT_EQ(exif(jpg, "MediaGroupUUID"), id);
    EXPECT_EQ(exif(jpg, "ImageSize"), "320x180");
}

TEST(MotionPhotosLive, FailuresLeaveNothingHalfWritten) {
    KEST_REQUIRE_MOTION_FIXTURES();
    KestTest::TempFolder tools;
    KestTest::TempFolder brokenTools;
    // The ":" command does nothing, so each call goes on to the real ffmpeg; the wrapper is there
    // to count the starts.
    const fs::path recording = wrapper(tools, ":");
    // Only the call that carries use_metadata_tags fails, the one that writes the final movie. The
    // clip and the still before it succeed, so the failure arrives with files already in place.
    const fs::path brokenRemux = wrapper(brokenTools, "case \"$*\" in *use_metadata_tags*) exit 1;; esac");
    auto progress = MediaProgress::make({});

    {
        SCOPED_TRACE("no video stream, before any ffmpeg run");
        KestTest::TempFolder out;
        CancelToken token;
        const auto req = request(fixtures().song, out / "song", "mp3", "folder", EdgeMode::livePhoto, out / "w");
        EXPECT_EQ(KestTest::errorMessage([&] { MotionPhotos::createLivePhoto(recording, req, MediaOptions(), *progress, token); }),
                  "영상 트랙이 없어요.");
        // The missing video stream must be noticed before any ffmpeg start, and so before the
        // output folder is made.
        EXPECT_EQ(RenderTest::runs(tools), 0);
        EXPECT_FALSE(fs::exists(out / "song"));
    }
    {
        SCOPED_TRACE("failed movie in a new folder");
        KestTest::TempFolder out;
        CancelToken token;
        const auto req = request(fixtures().shortClip, out / "pair", "mov", "folder", EdgeMode::livePhoto, out / "w");
        EXPECT_EQ(KestTest::errorMessage([&] { MotionPhotos::createLivePhoto(brokenRemux, req, MediaOptions(), *progress, token); }),
                  "라이브 포토 영상을 만들지 못했어요.");
        // The run created this folder itself, so it removes it again with the still inside.
        EXPECT_FALSE(fs::exists(out / "pair"));
    }
    {
        SCOPED_TRACE("failed movie in an existing folder");
        KestTest::TempFolder out;
        fs::create_directories(out / "pair");
        CancelToken token;
        const auto req = request(fixtures().shortClip, out / "pair", "mov", "folder", EdgeMode::livePhoto, out / "w");
        EXPECT_EQ(KestTest::errorMessage([&] { MotionPhotos::createLivePhoto(brokenRemux, req, MediaOptions(), *progress, token); }),
                  "라이브 포토 영상을 만들지 못했어요.");
        // A folder that was there before the run is kept. The finished still remains in it, and
        // only the failed movie is gone.
        EXPECT_EQ(KestTest::fileNames(out / "pair"), std::vector<std::string>{"short.heic"});
    }
}

TEST(MotionPhotosLive, CancelInTheRemuxRemovesTheMovie) {
    KEST_REQUIRE_MOTION_FIXTURES();
    KestTest::TempFolder tools;
    const fs::path started = tools / "started";
    // The "started" file tells the test that the remux is under way. With exec the sleep replaces
    // the shell, so it receives the stop signal itself.
    const fs::path slow = wrapper(tools, "case \"$*\" in *use_metadata_tags*) touch " + KestTest::quoted(started) +
                                             "; exec sleep 30;; esac");
    KestTest::TempFolder out;
    auto progress = MediaProgress::make({});
    CancelToken token;
    const auto req = request(fixtures().shortClip, out / "pair", "mov", "folder", EdgeMode::livePhoto, out / "w");
    // Prepared with the real ffmpeg, so that the cancel falls into the remux and not into the
    // clip.
    const auto clip = MotionPhotos::prepareClip(ffmpeg(), req, MediaOptions(), 3, "mov", 0.6, *progress, token);
    // writeLiveMovie is called directly here, so the test makes the folder the movie goes into.
    fs::create_directories(out / "pair");
    std::thread canceller([&] {
        // Waits at most 200 × 25 ms = 5 s. If the file never appears the token is cancelled all
        // the same, so the test cannot hang.
        for (int i = 0; i < 200 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        token.cancel();
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_THROW(MotionPhotos::writeLiveMovie(slow, clip.url, out / "pair" / "short.mov", "ID", 1.5, token),
                 CancelledError);
    canceller.join();
    // Well below the 30 s sleep, so passing means that the cancel ended the program early.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
    EXPECT_TRUE(KestTest::fileNames(out / "pair").empty());
}
