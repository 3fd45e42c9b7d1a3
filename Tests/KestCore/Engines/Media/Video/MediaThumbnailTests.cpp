// test-label: mediaops
#include "KestCore/Engines/Media/Video/MediaThumbnail.hpp"
#include "KestCore/Engines/Media/Video/MediaTools.hpp"
#include "MediaBatchTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace KestCore;
using ::testing::ElementsAre;
using ::testing::FloatEq;

namespace {

// The system temporary folder, pointed at a fresh folder for the test, so
// that whatever a preview leaves behind shows.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() {
        const char* old = std::getenv("TMPDIR");
        if (old) saved_ = old;
        setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~OwnTemporaryFolder() {
        if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    std::vector<std::string> left() const { return KestTest::fileNames(folder_.path()); }

private:
    KestTest::TempFolder folder_;
    std::optional<std::string> saved_;
};

} // namespace

TEST(MediaThumbnail, Bucketise) {
    struct Case {
        std::vector<float> samples;
        std::size_t n;
        std::vector<float> buckets;
    };
    const std::vector<Case> cases{
        // Fewer samples than buckets: neighbours repeat samples 0, 0, 1, 1, 2.
        {{1, 2, 4}, 5, {0.25f, 0.25f, 0.5f, 0.5f, 1}},
        // One bucket over 3 and 4 is √12.5 before scaling, exactly 1 after.
        {{3, 4}, 1, {1}},
        {{3, 4, 0, 0}, 2, {1, 0}},
        {{0, 0, 0}, 2, {0, 0}},
        {{}, 3, {0, 0, 0}},
        {{1, 2}, 0, {}},
    };
    for (const Case& c : cases) {
        const auto got = MediaProbe::bucketise(c.samples, c.n);
        ASSERT_EQ(got.size(), c.buckets.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.buckets[i]) << i;
    }
    // Unequal buckets: 5 samples into 2 cover 0–1 and 2–4.
    const auto uneven = MediaProbe::bucketise({1, 1, 2, 2, 2}, 2);
    EXPECT_THAT(uneven, ElementsAre(FloatEq(0.5f), FloatEq(1)));
}

TEST(MediaThumbnail, FramesSpreadOverTheVideo) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    OwnTemporaryFolder temporary;
    const auto frames = MediaProbe::thumbnails(f.ten, 5, 60);
    ASSERT_EQ(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_DOUBLE_EQ(frames[i].time, 1.0 + 2.0 * static_cast<double>(i));
        ASSERT_TRUE(frames[i].image);
        EXPECT_EQ(frames[i].image->height, 60);
        EXPECT_EQ(frames[i].image->width, 106) << "an even width that keeps 16:9";
        EXPECT_EQ(frames[i].image->data.size(), std::size_t(106 * 60 * 4));
    }
    EXPECT_TRUE(MediaProbe::thumbnails(f.ten, 0, 60).empty());
    EXPECT_EQ(MediaBatchTest::failureOf([&] { MediaProbe::thumbnails(f.voice, 3, 60); }), "영상 트랙이 없어요.");
    EXPECT_THROW(MediaProbe::thumbnails(f.folder / "missing.mov", 3, 60), MediaFailure);
    EXPECT_TRUE(temporary.left().empty()) << temporary.left().front();
}

// A cancel while the frames are taken, as when the clip window closes during its load, ends with
// the frames taken so far; it once escaped a worker thread and ended the program.
TEST(MediaThumbnail, ACancelWhileFramesAreTakenKeepsThoseTaken) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    OwnTemporaryFolder temporary;
    const fs::path scratch = fs::path(std::getenv("TMPDIR"));
    CancelToken cancel;
    std::atomic<bool> done = false;
    // Cancels once the first frame is on disk, while the other runs are under way.
    std::thread watcher([&] {
        while (!done) {
            std::error_code e;
            for (const auto& folder : fs::directory_iterator(scratch, e))
                for (const auto& file : fs::directory_iterator(folder.path(), e))
                    if (file.path().extension() == ".png") return cancel.cancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<MediaThumbnail> frames;
    EXPECT_NO_THROW(frames = MediaProbe::ffmpegThumbnails(f.ten, 400, 60, std::nullopt, &cancel));
    done = true;
    watcher.join();
    EXPECT_TRUE(cancel.isCancelled());
    EXPECT_LT(frames.size(), 400u);
    for (const auto& frame : frames) EXPECT_TRUE(frame.image);
    EXPECT_TRUE(temporary.left().empty()) << temporary.left().front();
}

TEST(MediaThumbnail, WaveformLevels) {
    KEST_REQUIRE_BATCH_FIXTURES();
    const auto& f = MediaBatchTest::fixtures();
    OwnTemporaryFolder temporary;
    // One level a 10 ms window; 1.005 s ends in a window of 40 samples.
    EXPECT_EQ(MediaProbe::ffmpegWaveform(f.second).size(), 100u);
    const auto levels = MediaProbe::ffmpegWaveform(f.level);
    ASSERT_EQ(levels.size(), 101u);
    // A full-scale-ish sine: every window's level is about its amplitude / √2.
    EXPECT_NEAR(levels[50], levels[10], 0.02);
    EXPECT_GT(levels[50], 0.05);

    const auto outline = MediaProbe::waveform(f.voice, 20);
    ASSERT_EQ(outline.size(), 20u);
    EXPECT_FLOAT_EQ(*std::max_element(outline.begin(), outline.end()), 1.0f);
    EXPECT_THAT(MediaProbe::waveform(f.hush, 8), ::testing::Each(0.0f)) << "silence: zeros, no division by 0";
    EXPECT_TRUE(MediaProbe::waveform(f.voice, 0).empty());
    EXPECT_EQ(MediaBatchTest::failureOf([&] { MediaProbe::waveform(f.silent, 8); }), "오디오 파형을 만들지 못했어요.");
    EXPECT_TRUE(temporary.left().empty()) << temporary.left().front();
}
