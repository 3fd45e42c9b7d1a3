// test-label: clippreview
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/ClipMedia.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using namespace KestTest;

namespace {

// Frame n of the fixture (10 per second) has luma 16 + 1.5 n, so the picture tells which
// frame it is.
constexpr double rate = 10;
int frameNumber(const QImage& image) {
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    const double luma = c.green() * 219.0 / 255.0 + 16;
    return int(std::lround((luma - 16) / 1.5));
}
bool isBlack(const QImage& image) {
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.red() < 8 && c.green() < 8 && c.blue() < 8;
}

ClipPiece piece(double start, double end, double speed = 1, double gapBefore = 0) {
    return ClipPiece{"", start, end, speed, 1, false, gapBefore};
}

// What mpv plays, as a sound card would take it: ALSA's default device, for this process only,
// writes 16-bit mono samples at 48 kHz into a pipe that is drained at the pace of real time, so
// mpv plays in real time and the samples are what was heard.
class HeardSound {
public:
    static constexpr int rate = 48000;

    explicit HeardSound(const fs::path& folder) : pipe_(folder / "heard"), config_(folder / "asound.conf") {
        if (::mkfifo(pipe_.c_str(), 0600) != 0) return;
        std::ofstream(config_) << "pcm.!default { type plug\n"
                                  "  slave { pcm \"tap\"; format S16_LE; rate 48000; channels 1 } }\n"
                                  "pcm.tap { type file; slave.pcm \"sink\"; format \"raw\"; file \""
                               << pipe_.string()
                               << "\" }\n"
                                  "pcm.sink { type null }\n";
        ::setenv("ALSA_CONFIG_PATH", config_.c_str(), 1);
        fd_ = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0) return;
        // A small pipe, so what is written is heard soon after.
        ::fcntl(fd_, F_SETPIPE_SZ, 4096);
        reader_ = std::thread([this] { drain(); });
    }
    ~HeardSound() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        ::unsetenv("ALSA_CONFIG_PATH");
    }
    bool ready() const { return fd_ >= 0; }

    // The root mean square of 0.1 s windows from the first sample heard, 1 being full scale.
    std::vector<double> levels() const {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        const std::size_t window = rate / 10;
        const std::size_t samples = bytes_.size() / 2;
        for (std::size_t at = 0; at + window <= samples; at += window) {
            double sum = 0;
            for (std::size_t i = at; i < at + window; ++i) {
                const auto low = std::uint8_t(bytes_[2 * i]), high = std::uint8_t(bytes_[2 * i + 1]);
                const double sample = std::int16_t(std::uint16_t(low | high << 8));
                sum += sample * sample;
            }
            out.push_back(std::sqrt(sum / double(window)) / 32768);
        }
        return out;
    }

private:
    void drain() {
        std::optional<std::chrono::steady_clock::time_point> first;
        std::size_t taken = 0; // bytes
        std::vector<char> buffer(rate / 50 * 2);
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now();
            // No faster than a card plays: what 20 ms more of real time allows.
            std::size_t allowed = buffer.size();
            if (first) {
                const double played = std::chrono::duration<double>(now - *first).count() + 0.02;
                const auto due = std::size_t(played * rate) * 2;
                allowed = due > taken ? std::min(due - taken, buffer.size()) : 0;
            }
            const ssize_t n = allowed ? ::read(fd_, buffer.data(), allowed) : 0;
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (!first) first = now;
            taken += std::size_t(n);
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), buffer.begin(), buffer.begin() + n);
        }
    }

    fs::path pipe_, config_;
    int fd_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<char> bytes_; // little-endian samples
};

class MpvPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
        // mpv refuses to start under any other numeric locale.
        std::setlocale(LC_NUMERIC, "C");
        try {
            preview = std::make_shared<Kestrand::MpvPreview>("null");
        } catch (const std::exception& e) {
            GTEST_SKIP() << "mpv cannot play here: " << e.what();
        }
        preview->setFrameSize(QSize(64, 36));
        source = ClipMedia::make(folder, "numbered.mkv",
                                 "-f lavfi -i 'nullsrc=s=64x36:r=10:d=12,geq=lum=16+1.5*N:cb=128:cr=128' "
                                 "-f lavfi -i 'sine=d=12' -c:v libx264 -qp 0 -g 50 -pix_fmt yuv420p -c:a flac");
    }

    ClipComposed composed(std::vector<ClipPiece> pieces, bool magnet, const fs::path& file) {
        ClipComposed out;
        out.source = file;
        out.edit.sourceDuration = 12;
        out.edit.pieces = std::move(pieces);
        out.edit.magnet = magnet;
        out.hasVideo = true;
        return out;
    }

    // The editor's order after every rebuild: load, seek, and play again when it was playing.
    void show(const ClipComposed& c, double at) {
        preview->load(c);
        preview->seek(at);
    }

    bool showsFrame(int expected) {
        return pumpUntil(
            [&] { return !preview->frame().isNull() && std::abs(frameNumber(preview->frame()) - expected) <= 1; },
            std::chrono::seconds(10));
    }

    // One piece of all of a big source made from the lavfi graph, its proxies kept under `root`.
    ClipComposed heavy(const std::string& graph, double seconds) {
        const auto file = ClipMedia::make(folder, "big.mkv",
                                          "-f lavfi -i '" + graph + "' -c:v libx264 -preset ultrafast -qp 0 -g 50 "
                                          "-pix_fmt yuv420p");
        preview->setProxyRoot(root);
        ClipComposed c = composed({piece(0, seconds)}, true, file);
        c.edit.sourceDuration = seconds;
        CancelToken cancel;
        c.sourceInfo = MediaProbe::probe(file, cancel);
        return c;
    }

    TempFolder folder;
    fs::path source;
    std::shared_ptr<Kestrand::MpvPreview> preview;
    fs::path root = folder / "cache" / "clip-proxy";
};

TEST_F(MpvPreviewTest, ExactSeekShowsTheSourceFrameOfTheOutputTime) {
    // Pieces 2–5 s and 8–10 s: output 3.5 is source 8.5, between key frames.
    show(composed({piece(2, 5), piece(8, 10)}, true, source), 3.5);
    ASSERT_TRUE(showsFrame(85)) << frameNumber(preview->frame());
    EXPECT_DOUBLE_EQ(preview->position(), 3.5);
    preview->seek(1);
    ASSERT_TRUE(showsFrame(30)) << frameNumber(preview->frame());
}

TEST_F(MpvPreviewTest, SpeedTwoRunsTheSourceTwiceAsFast) {
    ClipComposed c = composed({piece(0, 10, 2)}, true, source);
    c.edit.pieces[0].volume = 1.5;
    show(c, 0);
    ASSERT_TRUE(showsFrame(0));
    preview->play();
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    const double output = preview->position();
    const auto list = preview->listTime();
    ASSERT_TRUE(list);
    EXPECT_NEAR(output, 1.0, 0.2);
    EXPECT_NEAR(*list, 2 * output, 0.3);
    // The piece's linear gain on mpv's cubic volume scale.
    EXPECT_NEAR(preview->property("volume").toDouble(), 100 * std::cbrt(1.5), 0.01);
}

TEST_F(MpvPreviewTest, ARebuildWhilePlayingResumesAtTheSameOutputTime) {
    const ClipComposed c = composed({piece(1, 11)}, true, source);
    show(c, 0);
    ASSERT_TRUE(showsFrame(10));
    preview->play();
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    const double at = preview->position();
    preview->load(c);
    preview->seek(at);
    preview->play();
    // The first picture of the new list is the one at the playhead then.
    bool changed = false;
    QObject::connect(preview.get(), &Kestrand::MpvPreview::frameChanged, [&] { changed = true; });
    ASSERT_TRUE(pumpUntil([&] { return changed; }));
    const double shownSource = 1 + at;
    EXPECT_LE(std::abs(frameNumber(preview->frame()) - shownSource * rate), 1.5) << at;
}

TEST_F(MpvPreviewTest, AGapIsBlackWhileTheClockRuns) {
    // Magnet off: a 1.5 s gap before the second piece.
    show(composed({piece(0, 2), piece(5, 8, 1, 1.5)}, false, source), 2.5);
    ASSERT_TRUE(pumpUntil([&] { return !preview->frame().isNull() && isBlack(preview->frame()); }));
    preview->play();
    ASSERT_TRUE(pumpUntil([&] { return preview->position() > 3.0; }));
    EXPECT_TRUE(isBlack(preview->frame()));
    // Once the gap ends, the second piece plays from its start.
    ASSERT_TRUE(pumpUntil([&] { return preview->position() > 3.8; }));
    ASSERT_TRUE(pumpUntil([&] { return !isBlack(preview->frame()) && frameNumber(preview->frame()) >= 50; }));
    EXPECT_LE(frameNumber(preview->frame()), 60);
}

TEST_F(MpvPreviewTest, AnOddFileNamePlaysThatFileAndNothingElse) {
    // Separators and a line break inside the name, a name the list would otherwise read as
    // a second entry, and a subtitle beside it.
    const fs::path odd = folder / "a,0,1;b\nnumbered.mkv";
    fs::copy_file(source, odd);
    ClipMedia::make(folder, "b", "-f lavfi -i 'color=c=red:s=64x36:r=10:d=12' -c:v libx264 -f matroska");
    std::ofstream(folder / "a,0,1;b\nnumbered.srt") << "1\n00:00:00,000 --> 00:00:12,000\nNO\n";
    show(composed({piece(4, 9)}, true, odd), 1);
    ASSERT_TRUE(showsFrame(50)) << frameNumber(preview->frame());
    const QColor c = preview->frame().pixelColor(32, 18);
    EXPECT_LT(std::abs(c.red() - c.green()), 8) << "grey, not the red decoy";
    EXPECT_TRUE(preview->property("path").startsWith("edl://"));
    // The picture and the sound of the one file; the subtitle beside it is not read.
    EXPECT_EQ(preview->property("track-list/count"), "2");
    EXPECT_EQ(preview->property("playlist-count"), "1");
}

TEST_F(MpvPreviewTest, TheFadeInDarkensTheVideoView) {
    ClipComposed c = composed({piece(2, 12)}, true, source);
    c.edit.fadeIn = 2;
    Kestrand::ClipVideoView view(preview);
    view.resize(64, 36);
    show(c, 1);
    ASSERT_TRUE(showsFrame(30));
    EXPECT_DOUBLE_EQ(preview->black(), 0.5);
    const QImage grabbed = view.grab().toImage();
    const int full = preview->frame().pixelColor(32, 18).green();
    EXPECT_NEAR(grabbed.pixelColor(32, 18).green(), full / 2.0, 3) << full;
}

TEST_F(MpvPreviewTest, MusicFollowsTheOutputClockAndLoops) {
    ClipComposed c = composed({piece(0, 10)}, true, source);
    c.music = ClipMedia::make(folder, "m.m4a", ClipMedia::tone(3));
    c.musicDuration = 3;
    c.edit.loopMusic = true;
    show(c, 7);
    ASSERT_TRUE(showsFrame(70));
    ASSERT_TRUE(pumpUntil([&] { return preview->musicTime().has_value(); }));
    EXPECT_FALSE(preview->musicPlaying());
    preview->play();
    // Output 7 is the third time round: music second 1.
    ASSERT_TRUE(pumpUntil([&] { return preview->musicPlaying() && preview->position() > 7.5; }));
    const double output = preview->position();
    ASSERT_TRUE(preview->musicTime());
    EXPECT_NEAR(*preview->musicTime(), output - 6, 0.3);
    preview->pause();
    EXPECT_FALSE(preview->musicPlaying());
    // Without the loop the music has ended by then and stays silent.
    c.edit.loopMusic = false;
    show(c, 5);
    ASSERT_TRUE(showsFrame(50));
    preview->play();
    pumpUntil([&] { return preview->position() > 5.5; });
    EXPECT_FALSE(preview->musicPlaying());
}

} // namespace

TEST(MpvPreviewSound, AFadeInIsHeardQuietAndRising) {
    if (!ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    std::setlocale(LC_NUMERIC, "C");
    TempFolder folder;
    // A steady tone at half of full scale: 0.354 as a root mean square.
    const fs::path tone =
        ClipMedia::make(folder, "tone.flac", "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t):s=48000:d=8' -c:a flac");
    const double full = 0.5 / std::sqrt(2.0);
    struct Row {
        const char* name;
        double fadeIn;
    };
    for (const Row row : {Row{"no fade", 0}, Row{"a fade-in of 2 s", 2}}) {
        SCOPED_TRACE(row.name);
        TempFolder card;
        HeardSound heard(card.path());
        ASSERT_TRUE(heard.ready()) << "no pipe for the sound";
        std::unique_ptr<Kestrand::MpvPreview> preview;
        try {
            preview = std::make_unique<Kestrand::MpvPreview>("alsa");
        } catch (const std::exception& e) {
            GTEST_SKIP() << "mpv cannot play here: " << e.what();
        }
        ClipComposed c;
        c.source = tone;
        c.edit.sourceDuration = 8;
        c.edit.pieces = {ClipPiece{"", 0, 8, 1, 1, false, 0}};
        c.edit.fadeIn = row.fadeIn;
        preview->load(c);
        preview->seek(0);
        ASSERT_TRUE(pumpUntil([&] { return preview->listTime().has_value(); }));
        preview->play();
        ASSERT_TRUE(pumpUntil([&] { return heard.levels().size() >= 40; }, std::chrono::seconds(20)))
            << "mpv's sound did not reach the device (" << heard.levels().size() << " windows)";
        preview->pause();
        const std::vector<double> levels = heard.levels();
        std::string shown;
        for (const double level : levels) shown += std::to_string(int(std::lround(100 * level / full))) + " ";
        SCOPED_TRACE("percent of the tone by 0.1 s: " + shown);
        // The tone is there by the end either way.
        EXPECT_GT(levels[38], 0.9 * full);
        EXPECT_LT(levels[38], 1.1 * full);
        if (row.fadeIn == 0) {
            EXPECT_GT(levels[1], 0.9 * full) << "loud from the start";
            continue;
        }
        EXPECT_LT(levels[1], 0.2 * full) << "quiet at first";
        // Rising over about the fade's length, not at once: a quarter to three quarters of a
        // linear 2 s ramp is a second (mpv takes a new volume in blocks of about 0.3 s).
        const auto reach = [&](double fraction) {
            return std::find_if(levels.begin(), levels.end(), [&](double l) { return l >= fraction * full; }) -
                   levels.begin();
        };
        const auto quarter = reach(0.25), threeQuarters = reach(0.75);
        EXPECT_GE(threeQuarters - quarter, 6) << "the level rose in one step";
        EXPECT_LE(threeQuarters - quarter, 14);
        for (std::size_t i = 1; i < std::size_t(threeQuarters); ++i) {
            // A loaded machine can starve the sound device for a window: silence, then the ramp
            // goes on where it was. A fade that starts again would rise from nothing instead.
            const bool underrun = levels[i] < 0.01 * full && i + 1 < levels.size() &&
                                  levels[i + 1] >= levels[i - 1] - 0.03 * full;
            if (underrun) continue;
            EXPECT_GE(levels[i], levels[i - 1] - 0.03 * full) << "falling at " << i;
        }
    }
}

TEST_F(MpvPreviewTest, AHeavySourcePlaysFromItsProxyUntilTheWindowCloses) {
    const ClipComposed c = heavy("nullsrc=s=2048x1152:r=10:d=3,geq=lum=16+1.5*N:cb=128:cr=128", 3);
    const fs::path big = c.source;
    show(c, 1.5);
    EXPECT_EQ(preview->playingFile(), big) << "the source plays until its proxy is whole";
    ASSERT_TRUE(pumpUntil([&] { return preview->playingFile() != big; }, std::chrono::seconds(60)));
    const auto proxy = preview->playingFile();
    EXPECT_EQ(proxy.parent_path().parent_path(), root);
    EXPECT_EQ(fileNames(proxy.parent_path()), std::vector<std::string>{proxy.filename().string()});
    EXPECT_TRUE(pumpUntil(
        [&] { return preview->property("path").toStdString().find(proxy.filename().string()) != std::string::npos; },
        std::chrono::seconds(10)))
        << preview->property("path").toStdString();
    EXPECT_DOUBLE_EQ(preview->position(), 1.5) << "the switch keeps the playhead";
    ASSERT_TRUE(showsFrame(15)) << frameNumber(preview->frame());

    // A rebuild of the same source reads the proxy at once.
    show(c, 0.5);
    EXPECT_EQ(preview->playingFile(), proxy);
    ASSERT_TRUE(showsFrame(5)) << frameNumber(preview->frame());

    preview->closeProxies();
    EXPECT_TRUE(fileNames(root).empty());
    EXPECT_EQ(preview->playingFile(), big);
}

TEST_F(MpvPreviewTest, ClosingWhileTheProxyIsMadeLeavesNothing) {
    const ClipComposed c = heavy("testsrc2=s=3840x2160:r=10:d=10", 10);
    const fs::path big = c.source;
    show(c, 0);
    // Closed while ffmpeg writes the part.
    const auto writing = [&] {
        std::error_code e;
        for (const auto& window : fs::directory_iterator(root, e))
            if (!fileNames(window.path()).empty()) return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil(writing, std::chrono::seconds(30)));
    preview->closeProxies();
    EXPECT_TRUE(fileNames(root).empty());
    EXPECT_EQ(preview->playingFile(), big);
}
