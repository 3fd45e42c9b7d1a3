// test-label: clippreview
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/ClipMedia.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <memory>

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
