// test-label: clipengine
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Clip/ClipEngine.hpp"
#include "KestCore/ToolKit/Clip/ClipSilence.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

using namespace KestTest::ClipMedia;

// The sound of a file as 8000 Hz mono levels of `window` seconds.
std::vector<float> levelsOf(const fs::path& file, double window) {
    // ffmpeg writes raw 32-bit floats to stdout, four bytes a sample, so one second gives 8000
    // samples and 32,000 bytes. A file without sound yields no samples here.
    const auto run = KestTest::runShell(ffmpeg() + "-i " + KestTest::quoted(file) + " -map 0:a:0 -ac 1 -ar 8000 -f f32le -");
    // The division drops an incomplete last sample. The bytes are then copied rather than cast,
    // because the output buffer need not be aligned for floats.
    std::vector<float> samples(run.out.size() / 4);
    std::memcpy(samples.data(), run.out.data(), samples.size() * 4);
    return ClipSilence::rms(samples, 8000, window);
}

// Start and end are seconds in the source, so the piece lasts (end - start) / speed in the output.
// Each piece gets its own id and starts with volume 1, unmuted and without a gap; tests change
// those fields afterwards.
ClipPiece piece(double start, double end, double speed = 1) { return ClipPiece{makeUUID(), start, end, speed, 1, false, 0}; }

// Fields not set here keep the defaults of ClipEdit. The gap test relies on one of them: magnet is
// on until it is switched off.
ClipEdit edit(double sourceDuration, std::vector<ClipPiece> pieces) {
    ClipEdit e;
    e.sourceDuration = sourceDuration;
    e.pieces = std::move(pieces);
    return e;
}

// Runs both steps of an export, compose and then export_, and hands back the destination so that a
// call can sit inside duration, streams or levelsOf. Exceptions from either step reach the test.
// export_ refuses an existing destination, so each call within a test needs a new file name.
fs::path exported(const fs::path& source, const ClipEdit& e, const fs::path& to,
                  const std::optional<ClipRange>& range = std::nullopt) {
    CancelToken cancel;
    ClipEngine::export_(ClipEngine::compose(source, e, cancel), to, range, {}, cancel);
    return to;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and file
// names can repeat between tests.
class ClipEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is fixed because some tests compare whole Korean messages.
        L10n::setLanguage("ko");
        if (!available())
            GTEST_SKIP() << "needs the programs ffmpeg and ffprobe";
    }
    TempFolder folder;
};

} // namespace

TEST_F(ClipEngineTest, GapsSpeedsAndMutedPieces) {
    const fs::path source = make(folder, "source.mp4", patternWithTone(8));
    ClipEdit e = edit(8, {piece(0, 2), piece(3, 5)});
    // With magnet on, the gap is ignored and the output lasts 2 + 2 = 4 s. With it off, the 1.5 s
    // count and the output lasts 5.5 s.
    e.pieces[1].gapBefore = 1.5;
    EXPECT_NEAR(duration(exported(source, e, folder / "closed.mp4")), 4, 0.1);
    e.magnet = false;
    const fs::path open = exported(source, e, folder / "open.mp4");
    EXPECT_NEAR(duration(open), 5.5, 0.1);
    // The gap must be rendered as black picture from 2 to 3.5 s, long enough for the one second
    // minimum of d=1. blackdetect reports in ffmpeg's log on stderr, hence the redirect.
    const auto black = KestTest::runShell(KestTest::quoted(*KestTest::findProgram("ffmpeg")) + " -nostdin -i " + KestTest::quoted(open) +
                                          " -vf blackdetect=d=1:pix_th=0.05 -an -f null - 2>&1");
    EXPECT_NE(black.out.find("black_start:2"), std::string::npos) << black.out;

    // Four seconds of source at double speed leave two seconds of output.
    ClipEdit fast = edit(8, {piece(2, 6, 2)});
    EXPECT_NEAR(duration(exported(source, fast, folder / "fast.mp4")), 2, 0.1);

    ClipEdit muted = edit(8, {piece(0, 2), piece(2, 4)});
    muted.pieces[1].muted = true;
    // A volume above 1 on the muted piece shows that muting wins over volume.
    muted.pieces[1].volume = 1.5;
    const auto levels = levelsOf(exported(source, muted, folder / "muted.m4v"), 0.1);
    // Four seconds in windows of 0.1 s make 40 levels; one may be missing at the end. Window 10
    // starts at 1 s in the audible piece, window 30 at 3 s in the muted one.
    ASSERT_GE(levels.size(), 39u);
    EXPECT_GT(levels[10], 0.3f);
    EXPECT_LT(levels[30], 0.001f) << "the muted piece is silent";
}

TEST_F(ClipEngineTest, FadeInRisesSteadilyAcrossCuts) {
    const fs::path source = make(folder, "tone.m4a", "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=8' -c:a aac");
    // The pieces join without a jump in the source, so the tone has constant strength and changes
    // in level come from the fades. A fade applied to each piece separately would start over at 1
    // s and break the steady rise.
    ClipEdit e = edit(8, {piece(0, 1), piece(1, 2), piece(2, 3), piece(3, 6)});
    e.fadeIn = 3;
    e.fadeOut = 10; // half the output: 3 s
    const fs::path out = exported(source, e, folder / "fade.m4a");
    EXPECT_EQ(streams(out, "video"), 0);
    const auto levels = levelsOf(out, 0.25);
    ASSERT_GE(levels.size(), 24u);
    // Over the fade-in each quarter second is louder than the one before, also across the cuts at 1 and 2 s.
    for (int i = 1; i < 12; ++i) EXPECT_GT(levels[i], levels[i - 1]) << "window " << i;
    // Window 11 covers 2.75 to 3 s, where the fade-in is almost complete. A sine of amplitude 0.5
    // has a full level of about 0.354.
    EXPECT_GT(levels[11], 0.3f);
    EXPECT_LT(levels[23], levels[14]) << "and falls over the last 3 s";
}

TEST_F(ClipEngineTest, MusicLoopsOrStopsAndPlaysThroughGaps) {
    // The source is silent, so sound found in the output must come from the music.
    const fs::path source = make(folder, "hush.m4a", "-f lavfi -i 'anullsrc=r=48000:cl=stereo' -t 30 -c:a aac");
    const fs::path music = make(folder, "music.m4a", "-f lavfi -i 'aevalsrc=0.5*sin(660*2*PI*t):s=44100:d=12' -c:a aac");
    for (bool loop : {true, false}) {
        ClipEdit e = edit(30, {piece(0, 30)});
        e.music = music.string();
        e.loopMusic = loop;
        e.musicVolume = 1;
        // Thirty seconds in windows of 0.5 s make 60 levels. Window 10 starts at 5 s, inside the
        // first pass of the 12 s music. Window 58 starts at 29 s, which the loop reaches in its
        // third pass, from 24 s on. Window 30 starts at 15 s, after music played once has ended.
        const auto levels = levelsOf(exported(source, e, folder / (loop ? "loop.m4a" : "once.m4a")), 0.5);
        ASSERT_GE(levels.size(), 59u);
        EXPECT_GT(levels[10], 0.2f);
        if (loop) {
            EXPECT_GT(levels[58], 0.2f) << "sound at 29 s";
        } else {
            EXPECT_LT(levels[30], 0.001f) << "silence after 12 s";
        }
    }
}

TEST_F(ClipEngineTest, ContainersAndRingtone) {
    const fs::path source = make(folder, "long.mp4", patternWithTone(60, "64x48", "10"));
    const ClipEdit whole = edit(60, {piece(0, 60)});
    // The range cuts 52 - 12 = 40 s out of the composed 60 s. The ringtone must also drop the
    // picture, although the source has one.
    const fs::path ring = exported(source, whole, folder / "ring.m4r", ClipRange{12, 52});
    EXPECT_NEAR(duration(ring), 40.0, 0.05);
    EXPECT_EQ(streams(ring, "video"), 0);
    // A major brand is four characters long, so the trailing space belongs to the value.
    EXPECT_EQ(ffprobe(ring)["format"]["tags"]["major_brand"], "M4A ");

    const ClipEdit part = edit(60, {piece(0, 2)});
    // The capital letters check that the container is chosen from the extension regardless of
    // case.
    EXPECT_EQ(ffprobe(exported(source, part, folder / "movie.MOV"))["format"]["tags"]["major_brand"], "qt  ");
    const Json mp4 = ffprobe(exported(source, part, folder / "movie.mp4"));
    EXPECT_NE(mp4["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    // ffprobe reports the same list of format names for MOV, MP4 and M4A, so the brand is what
    // tells them apart.
    EXPECT_EQ(mp4["format"]["tags"]["major_brand"], "isom");
    const fs::path sound = make(folder, "sound.m4a", "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=3' -c:a aac");
    EXPECT_EQ(ffprobe(exported(sound, edit(3, {piece(0, 3)}), folder / "out.m4a"))["format"]["tags"]["major_brand"],
              "M4A ");
}

TEST_F(ClipEngineTest, PortraitSizesAndWholeFrameRates) {
    const fs::path flat = make(folder, "flat.mp4", patternWithTone(2, "96x64"));
    const auto turned = folder / "turned.mp4";
    // Stream copy leaves the coded picture at 96x64 and adds just a rotation of 90 degrees. The
    // export has to apply it to the pixels, giving 64x96.
    ASSERT_EQ(KestTest::runShell(ffmpeg() + "-i " + KestTest::quoted(flat) + " -c copy -metadata:s:v:0 rotate=90 " +
                                 KestTest::quoted(turned)).status, 0);
    ClipEdit e = edit(2, {piece(0, 2)});
    e.fadeIn = e.fadeOut = 0.5;
    const Json portrait = ffprobe(exported(turned, e, folder / "portrait.mp4"));
    for (const auto& s : portrait["streams"])
        if (s["codec_type"] == "video") {
            EXPECT_EQ(s["width"], 64);
            EXPECT_EQ(s["height"], 96);
        }
    // Fractional rates become whole ones: 29.97 turns into 30, and 23.5 goes up to 24.
    for (const auto& [rate, expected] : std::vector<std::pair<std::string, std::string>>{{"30000/1001", "30/1"}, {"47/2", "24/1"}}) {
        const fs::path source = make(folder, "rate.mp4", patternWithTone(2, "64x48", rate));
        // The rate contains a slash and cannot be part of a file name, so its text length tells
        // the outputs apart: rate10.mp4 and rate4.mp4. Another rate with a text of equal length
        // would collide with an existing file.
        const fs::path out = folder / ("rate" + std::to_string(rate.size()) + ".mp4");
        const Json info = ffprobe(exported(source, e, out));
        for (const auto& s : info["streams"])
            if (s["codec_type"] == "video") {
                EXPECT_EQ(s["r_frame_rate"], expected) << rate;
            }
    }
}

TEST_F(ClipEngineTest, ProgressCancelAndNothingHalfWritten) {
    // The comma, semicolon, quote and brackets have meaning in ffmpeg filter descriptions or in
    // the shell, so the name must pass through the export literally.
    const fs::path source = make(folder, "a,b;c'd[e].mp4", patternWithTone(20, "320x240"));
    const ClipEdit e = edit(20, {piece(0, 20)});
    CancelToken cancel;
    const ClipComposed composed = ClipEngine::compose(source, e, cancel);

    // Guards the list in case progress is reported from another thread. The checks below read it
    // without the lock, after export_ has returned.
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, double>> calls;
    const fs::path out = folder / "out, [1].mp4";
    ClipEngine::export_(composed, out, std::nullopt, [&](double f) {
        std::lock_guard hold(lock);
        calls.emplace_back(std::chrono::steady_clock::now(), f);
    }, cancel);
    EXPECT_NEAR(duration(out), 20, 0.1);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().second, 1.0);
    // Progress calls are spaced out, and values before the last stay below 1. The loop leaves out
    // the last call, because the closing 1.0 may follow its predecessor at once.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_GE(calls[i].first - calls[i - 1].first, std::chrono::milliseconds(140));
        EXPECT_LT(calls[i].second, 1.0);
    }

    // An existing destination is left as it was.
    const std::string before = KestTest::readText(out);
    EXPECT_THROW(ClipEngine::export_(composed, out, std::nullopt, {}, cancel), FileError);
    EXPECT_EQ(KestTest::readText(out), before);

    // A cancel midway leaves neither the destination nor a hidden part.
    const fs::path stopped = folder / "stopped.mp4";
    // A separate token keeps the first one usable. The first progress call cancels it, so the
    // export stops while it is running rather than before it starts.
    CancelToken stop;
    EXPECT_THROW(ClipEngine::export_(composed, stopped, std::nullopt, [&](double) { stop.cancel(); }, stop),
                 CancelledError);
    EXPECT_EQ(KestTest::fileNames(folder.path()), (std::vector<std::string>{"a,b;c'd[e].mp4", "out, [1].mp4"}));

    // A source that is no media: a message, nothing written.
    const fs::path junk = folder.write("junk.mp4", std::string(4096, 'x'));
    CancelToken fresh;
    EXPECT_THROW(ClipEngine::compose(junk, e, fresh), UserError);
    // compose rejects the junk file, so a valid composition is pointed at it afterwards. That way
    // the failure happens inside export_, which must report it as a ToolError with a text.
    ClipComposed forged = composed;
    forged.source = junk;
    try {
        ClipEngine::export_(forged, folder / "junk out.mp4", std::nullopt, {}, fresh);
        ADD_FAILURE() << "exported a file that is no media";
    } catch (const ToolError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    EXPECT_FALSE(fs::exists(folder / "junk out.mp4"));
    // The three files are the source, the first export and junk.mp4, so the failed exports left
    // nothing behind.
    EXPECT_EQ(KestTest::fileNames(folder.path()).size(), 3u);
}

TEST_F(ClipEngineTest, Levels) {
    const fs::path sine = make(folder, "sine.wav", "-f lavfi -i 'aevalsrc=sin(440*2*PI*t):s=44100:d=10' -ac 1");
    CancelToken cancel;
    const auto levels = ClipEngine::levels(sine, 0.02, cancel);
    // Ten seconds in windows of 0.02 s make 500 levels.
    EXPECT_NEAR(double(levels.size()), 500, 1);
    // The level of a full-scale sine is 1/√2, about 0.707. A window holds 8.8 cycles of 440 Hz,
    // and the tolerance covers the incomplete one.
    EXPECT_NEAR(levels[250], 0.707, 0.01);
    const fs::path picture = make(folder, "picture.mp4", "-f lavfi -i 'testsrc2=s=64x48:d=1' -c:v libx264 -preset ultrafast");
    // A readable file without sound gives an empty list, whereas an unreadable one throws.
    EXPECT_TRUE(ClipEngine::levels(picture, 0.02, cancel).empty());
    const fs::path junk = folder.write("junk.wav", "RIFF");
    EXPECT_THROW(ClipEngine::levels(junk, 0.02, cancel), UserError);
}

TEST_F(ClipEngineTest, LevelsOfThreeHoursStreamWithoutGathering) {
    const fs::path hours = make(folder, "hours.flac", "-f lavfi -i 'anullsrc=r=8000:cl=mono' -t 10800 -c:a flac");
    rusage before{};
    // ru_maxrss is the peak memory of the process and does not fall again, so memory used briefly
    // during the call still shows in the difference. Linux counts it in kB, which makes the limit
    // 20 MB.
    getrusage(RUSAGE_SELF, &before);
    CancelToken cancel;
    const auto levels = ClipEngine::levels(hours, 0.02, cancel);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // 10,800 s divided by 0.02 s gives 540,000 levels.
    EXPECT_NEAR(double(levels.size()), 540'000, 2);
    // The 86 million samples (345 MB) pass through; only the levels stay.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 20 * 1024) << "kB";
}

TEST_F(ClipEngineTest, ThumbnailsAndExactFrames) {
    const fs::path video = make(folder, "long.mp4",
                                "-f lavfi -i 'testsrc2=s=400x100:r=5:d=96' -c:v libx264 -preset ultrafast -g 50");
    CancelToken cancel;
    // Asks for 48 pictures, up to 90 high, over 96 s. Each slot is 2 s long and its picture is
    // taken from the middle, hence the times 1, 3, 5 and so on. At a height of 90 the 400x100
    // picture would be 360 wide, so the width limit of 270 takes effect.
    const auto shots = ClipEngine::thumbnails(video, 96, 48, 90, cancel);
    ASSERT_EQ(shots.size(), 48u);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_DOUBLE_EQ(shots[i].time, 1.0 + 2.0 * double(i));
        EXPECT_LE(shots[i].image->width, 270);
        EXPECT_LE(shots[i].image->height, 90);
    }
    const fs::path cover = make(folder, "cover.png", "-f lavfi -i 'color=c=red:s=64x64:d=1' -frames:v 1");
    const fs::path song = folder / "song.mp3";
    // The cover is stored as a video stream marked attached_pic, so the presence of a video stream
    // alone does not make the song a video.
    ASSERT_EQ(KestTest::runShell(ffmpeg() + "-f lavfi -i 'aevalsrc=sin(440*2*PI*t):s=44100:d=3' -i " + KestTest::quoted(cover) +
                                 " -map 0:a -map 1:v -c:a libmp3lame -c:v png -disposition:v attached_pic " +
                                 KestTest::quoted(song)).status, 0);
    EXPECT_TRUE(ClipEngine::thumbnails(song, 3, 4, 90, cancel).empty()) << "cover art is no video";
    CancelToken stopped;
    stopped.cancel();
    // Unlike export_, thumbnails answers a cancel with a shorter or empty list instead of throwing
    // CancelledError.
    EXPECT_TRUE(ClipEngine::thumbnails(video, 96, 48, 90, stopped).empty());
    // Cancelled while the grabs run (a window closing as its strip loads): fewer, not a crash.
    for (const auto after : {std::chrono::milliseconds(50), std::chrono::milliseconds(300)}) {
        CancelToken midway;
        std::thread stopper([&] {
            std::this_thread::sleep_for(after);
            midway.cancel();
        });
        // EXPECT lets the test go on to the join when the check fails. Leaving the scope with the
        // thread still joinable would end the program.
        EXPECT_LT(ClipEngine::thumbnails(video, 96, 48, 90, midway).size(), 48u);
        stopper.join();
    }

    // Frame n has luma 8n, ten a second: the frame shown at 1.25 s is frame 12.
    const fs::path frames = make(folder, "frames.mp4",
                                 "-f lavfi -i 'color=c=black:s=64x64:r=10:d=3,format=yuv420p,geq=lum=8*N:cb=128:cr=128' "
                                 "-c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p");
    const fs::path grab = ClipEngine::frame(frames, 1.25, folder / "grab.png", cancel);
    EXPECT_EQ(grab, folder / "grab.png");
    const ToolImage image = ToolImageIO::load(grab);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64);
    // The first channel of the pixel at column 32, row 32, with four bytes a pixel and 64 pixels a
    // row. Neutral chroma makes red, green and blue equal.
    const int grey = image->data[(32 * 64 + 32) * 4];
    // Luma 96 in video range is about 93 in full range; frames 11 and 13 are about 84 and 102.
    EXPECT_NEAR(grey, 93, 3);
    EXPECT_EQ(ToolImageIO::properties(grab).orientation.value_or(1), 1);
    // Past the end, even by less than the decoder's lead, there is no frame.
    for (const double late : {3.5, 10.0}) {
        try {
            ClipEngine::frame(frames, late, folder / "late.png", cancel);
            ADD_FAILURE() << "a frame past the end at " << late;
        } catch (const ToolError& error) {
            // The exact text depends on the language chosen in SetUp.
            EXPECT_STREQ(error.what(), "프레임을 가져오지 못했어요.");
        }
        EXPECT_FALSE(fs::exists(folder / "late.png"));
    }
    // Frames five seconds apart: at 9.9 s the frame of 5 s is the one shown.
    const fs::path sparse = make(folder, "sparse.mp4",
                                 "-f lavfi -i 'color=c=black:s=64x64:r=0.2:d=15,format=yuv420p,geq=lum=40+80*N:cb=128:cr=128' "
                                 "-c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p");
    // The frames start at 0, 5 and 10 s. The one at 10 s is nearer to 9.9 s but not yet on screen,
    // and its luma of 200 would give about 214.
    const fs::path shown = ClipEngine::frame(sparse, 9.9, folder / "sparse.png", cancel);
    const ToolImage sparseImage = ToolImageIO::load(shown);
    ASSERT_TRUE(sparseImage);
    // Frame 1 (luma 120 in video range, about 121 in full range), not frame 0 (40, about 28).
    EXPECT_NEAR(sparseImage->data[(32 * 64 + 32) * 4], 121, 6);
}

TEST_F(ClipEngineTest, AFolderItCannotWriteIsNamedAndNothingIsRendered) {
    const fs::path locked = folder / "읽기 전용 폴더";
    fs::create_directory(locked);
    // The source has to be made before the folder is locked.
    const fs::path source = make(folder, "읽기 전용 폴더/source.mp4", patternWithTone(2));
    const ClipEdit e = edit(2, {piece(0, 1)});
    CancelToken cancel;
    const ClipComposed composed = ClipEngine::compose(source, e, cancel);
    // chmod does not stop root; an immutable folder does.
    const bool root = ::geteuid() == 0;
    ::chmod(locked.c_str(), 0500);
    // The immutable flag is tried just for root. If it cannot be set, the mode is restored before
    // skipping, so that the temporary folder can be removed.
    if (root && KestTest::runShell("chattr +i " + KestTest::quoted(locked) + " 2>/dev/null").status != 0) {
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "running as root and chattr cannot lock the folder";
    }
    // Stays empty if export_ does not throw, which makes the comparison below fail. The checks
    // wait until the folder is unlocked again.
    std::string message;
    try {
        // This name is still free, so the refusal comes from the folder and not from an existing
        // file.
        ClipEngine::export_(composed, locked / "source (2).mp4", std::nullopt, {}, cancel);
    } catch (const ToolError& error) {
        message = error.what();
    }
    // The flag goes first, because the mode of an immutable folder cannot be changed.
    if (root) KestTest::runShell("chattr -i " + KestTest::quoted(locked));
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(message, std::string(ToolImageIO::folderNotWritableText) + "읽기 전용 폴더");
    EXPECT_EQ(KestTest::fileNames(locked), std::vector<std::string>{"source.mp4"});
}
