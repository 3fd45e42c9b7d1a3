// test-label: upscale
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleRunner.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

using namespace KestCore;
using State = UpscaleRunner::State;

namespace {

using namespace std::chrono_literals;

// Multiplying by 0 and adding 90 gives a constant third band of the full size, which bandjoin can
// attach to the other two.
void picture(const fs::path& file, int width, int height) {
    const vips::VImage xy = vips::VImage::xyz(width, height);
    (xy[0] * 255 / width)
        .bandjoin(xy[1] * 255 / height)
        .bandjoin(xy[0] * 0 + 90)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(file.c_str());
}

// The outside upscaler as the kernel hands it over: it writes its result in
// a run folder of the scratch folder. "bad" files fail; "slow" files report
// half and wait until released or cancelled; every call is recorded.
struct FakeUpscaler {
    fs::path scratch;
    // Guards the fields below it, because the call runs on a worker thread while the test releases
    // it from its own.
    std::mutex lock;
    std::condition_variable wake;
    // Stays true once set, so every later "slow" file passes without waiting.
    bool released = false;
    std::vector<std::string> calls;
    std::vector<int> scales;
    // Kept beyond the call so that a test can report progress after the run has ended.
    ToolEnvironment::Progress lastProgress;
    int runs = 0;

    fs::path operator()(const fs::path& file, const UpscaleOptions& options, const ToolEnvironment::Progress& progress,
                        CancelToken& token) {
        int run;
        {
            std::lock_guard hold(lock);
            calls.push_back(file.stem().string());
            scales.push_back(options.scale);
            lastProgress = progress;
            // Copied to a local under the lock, so each call gets a run folder number of its own.
            run = ++runs;
        }
        // Throws before a folder is made, so a failed file leaves nothing in scratch.
        if (file.stem() == "bad") throw ToolError("boom");
        if (file.stem().string().rfind("slow", 0) == 0) {
            // Reported before the lock is taken, so the callback never runs while the lock is
            // held.
            progress(0.5);
            // Cancelling the token does not signal this condition, so the wait wakes every 10 ms
            // to look at the token; a release wakes it at once.
            std::unique_lock hold(lock);
            while (!released && !token.isCancelled()) wake.wait_for(hold, 10ms);
            // The wait ends the same way for a release and a cancel. This check tells them apart,
            // so that a cancelled call does not go on to write a result.
            token.check();
        }
        const fs::path folder = scratch / ("run-" + std::to_string(run));
        fs::create_directories(folder);
        // The size ignores the source on purpose. At scale 2 it is 8 × 6, while enlarging a 6 × 4
        // test file would give 12 × 8, so the width shows which path made a result.
        picture(folder / "out.png", 4 * options.scale, 3 * options.scale);
        return folder / "out.png";
    }
    void release() {
        std::lock_guard hold(lock);
        released = true;
        wake.notify_all();
    }
};

// Runs the runner with its surroundings replaced: upscaling work gets a real thread, main-queue
// work waits until the test pumps it, and preview loads wait in a gate until the test calls them.
// Tests can therefore stop a run midway and look at its states.
class UpscaleRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10n::setLanguage("ko");
        upscaler->scratch = folder / "scratch";
        // The fake holds a mutex and cannot be copied, which std::function requires. The lambda
        // holds a shared pointer instead, which also keeps the fake alive as long as any copy of
        // the environment.
        environment.upscaler = [up = upscaler](const fs::path& file, const UpscaleOptions& options,
                                               const ToolEnvironment::Progress& progress, CancelToken& token) {
            return (*up)(file, options, progress, token);
        };
    }
    void TearDown() override {
        // Must come before the joins. A test that stopped early at a failed assertion may leave a
        // slow file waiting, and joining its thread would then hang.
        upscaler->release();
        for (auto& thread : threads) thread.join();
    }

    std::shared_ptr<UpscaleRunner> make() {
        auto runner = UpscaleRunner::make(
            queue, [this](std::function<void()> work) { threads.emplace_back(std::move(work)); },
            [this](std::function<void()> work) { previewGate.push_back(std::move(work)); },
            [this](const fs::path& file) -> ToolImage {
                ++previewLoads;
                if (file.stem() == "unreadable") return nullptr;
                auto image = std::make_shared<VisualKit::PixelBuffer>();
                image->width = image->height = 1;
                image->data.assign(4, 255);
                return image;
            });
        // Has to be the folder the fake writes to, since only run folders inside the runner's
        // scratch are removed.
        runner->scratch = upscaler->scratch;
        // With this model files go to the environment's upscaler; tests of the built-in path
        // choose UpscaleNative::modelID instead.
        runner->setModel("visual.upscale.esrgan");
        return runner;
    }

    fs::path file(const std::string& name) {
        const fs::path path = folder / name;
        picture(path, 6, 4);
        return path;
    }

    // Pumps the main queue until `ready` holds.
    bool until(const std::function<bool()>& ready) {
        // An upper limit for a run that never gets there; a passing test returns as soon as the
        // condition holds.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // A timeout is not a failure: the loop goes back to test the condition and the
            // deadline again.
            if (!queue->waitForPending(1, 50ms)) continue;
            queue->runPending();
        }
        return true;
    }

    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeUpscaler> upscaler = std::make_shared<FakeUpscaler>();
    ToolEnvironment environment;
    std::vector<std::thread> threads;
    // Work is taken from the front while finished loads may add more at the back.
    std::deque<std::function<void()>> previewGate;
    std::atomic<int> previewLoads = 0;
};

} // namespace

TEST_F(UpscaleRunnerTest, OverallCountsFinishedFilesWholeAndRunningOnesByTheirFraction) {
    auto runner = make();
    // Before a start there are no files, and the share must be 0 rather than a division by zero.
    EXPECT_EQ(runner->overall(), 0);
    const std::vector<fs::path> files{file("a.png"), file("bad.png"), file("slow.png"), file("d.png")};
    // Empty until the end callback runs, so a finished run without results can be told from one
    // still going.
    std::optional<std::vector<fs::path>> written;
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { written = out; });
    EXPECT_TRUE(runner->running());
    ASSERT_TRUE(until([&] { return runner->states().at(files[2]) == State::running(0.5); }));
    EXPECT_EQ(runner->states().at(files[0]).kind, State::Kind::done);
    EXPECT_EQ(runner->states().at(files[1]), State::failed("boom"));
    EXPECT_EQ(runner->states().at(files[3]), State::waiting());
    // The done and the failed file count 1 each, the running one 0.5 and the waiting one 0: 2.5 /
    // 4 = 0.625.
    EXPECT_DOUBLE_EQ(runner->overall(), 0.625);

    upscaler->release();
    ASSERT_TRUE(until([&] { return written.has_value(); }));
    EXPECT_FALSE(runner->running());
    // The failed file is left out and the others keep the order of the input.
    ASSERT_EQ(written->size(), 3u);
    EXPECT_EQ((*written)[0], folder / "a (2).png");
    EXPECT_EQ((*written)[1], folder / "slow (2).png");
    EXPECT_EQ((*written)[2], folder / "d (2).png");
    EXPECT_DOUBLE_EQ(runner->overall(), 1.0);
    // The outside results were written at the chosen scale, their run folders removed.
    EXPECT_EQ(ToolImageIO::pixelSize(folder / "a (2).png")->width, 8);
    // Empty because each adopted result took its run folder with it and the failed file never made
    // one.
    EXPECT_TRUE(fs::is_empty(upscaler->scratch));
}

TEST_F(UpscaleRunnerTest, CancellingDuringTheSecondFileStopsTheRest) {
    auto runner = make();
    const std::vector<fs::path> files{file("a.png"), file("slow.png"), file("c.png")};
    std::optional<std::vector<fs::path>> written;
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { written = out; });
    ASSERT_TRUE(until([&] { return runner->states().at(files[1]) == State::running(0.5); }));
    // By now the first file is done and the second is held at half, so the cancel reaches one file
    // of each kind: finished, running and waiting.
    runner->token()->cancel();
    // A cancelled run still calls the end callback, with the files finished so far.
    ASSERT_TRUE(until([&] { return written.has_value(); }));
    EXPECT_EQ(runner->states().at(files[0]).kind, State::Kind::done);
    EXPECT_EQ(runner->states().at(files[1]), State::cancelled());
    EXPECT_EQ(runner->states().at(files[2]), State::cancelled());
    EXPECT_EQ(*written, std::vector<fs::path>{folder / "a (2).png"});
    // The third file is marked cancelled without the upscaler ever being called for it.
    EXPECT_EQ(upscaler->calls, (std::vector<std::string>{"a", "slow"}));
    EXPECT_FALSE(fs::exists(folder / "c (2).png"));
}

TEST_F(UpscaleRunnerTest, LateProgressDoesNotReopenAFinishedFile) {
    auto runner = make();
    const std::vector<fs::path> files{file("a.png")};
    bool finished = false;
    runner->start(files, environment, [&](const std::vector<fs::path>&) { finished = true; });
    ASSERT_TRUE(until([&] { return finished; }));
    const State done = runner->states().at(files[0]);
    ASSERT_EQ(done.kind, State::Kind::done);
    // Plays a worker's report that arrives after the end. The queue is pumped next so that an
    // update posted by it would take effect before the state is compared.
    upscaler->lastProgress(0.3);
    queue->runPending();
    EXPECT_EQ(runner->states().at(files[0]), done);
}

TEST_F(UpscaleRunnerTest, TheChoicesAreFixedAtStartAndAMissingUpscalerFallsBackToTheBuiltInPath) {
    auto runner = make();
    runner->setScale(3);
    const std::vector<fs::path> files{file("slow.png"), file("b.png")};
    std::optional<std::vector<fs::path>> written;
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { written = out; });
    // The slow file holds the run open while the choices change, so the second file is processed
    // after the change and must still use scale 3 and keep its PNG name.
    runner->setScale(2);
    runner->setFormat("jpg");
    upscaler->release();
    ASSERT_TRUE(until([&] { return written.has_value(); }));
    EXPECT_EQ(upscaler->scales, (std::vector<int>{3, 3}));
    EXPECT_EQ((*written)[1], folder / "b (2).png");

    // No upscaler in the environment: the built-in path, at 2 and as JPEG.
    written.reset();
    // The same runner now uses the later choices. The 6-pixel source becomes 12 wide at scale 2,
    // where the fake would have written 8, and "b.jpg" needs no number because that name is free.
    runner->start({files[1]}, ToolEnvironment{}, [&](const std::vector<fs::path>& out) { written = out; });
    ASSERT_TRUE(until([&] { return written.has_value(); }));
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ((*written)[0], folder / "b.jpg");
    EXPECT_EQ(ToolImageIO::pixelSize((*written)[0])->width, 12);
    EXPECT_EQ(upscaler->calls.size(), 2u);
}

TEST_F(UpscaleRunnerTest, ASecondRunStartsOverAndReportsOnlyItsOwnFiles) {
    auto runner = make();
    runner->setModel(UpscaleNative::modelID);
    const std::vector<fs::path> files{file("a.png"), file("b.png")};
    std::vector<std::vector<fs::path>> runs;
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { runs.push_back(out); });
    ASSERT_TRUE(until([&] { return runs.size() == 1; }));
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { runs.push_back(out); });
    // Read before the queue is pumped: start itself must replace the old done states, with the
    // first file running at 0 and the rest waiting.
    EXPECT_EQ(runner->states().at(files[0]), State::running(0));
    EXPECT_EQ(runner->states().at(files[1]), State::waiting());
    ASSERT_TRUE(until([&] { return runs.size() == 2; }));
    EXPECT_EQ(runs[0], (std::vector<fs::path>{folder / "a (2).png", folder / "b (2).png"}));
    // The names move on to (3) because the first run's files are still there, and the list must
    // not repeat those earlier results.
    EXPECT_EQ(runs[1], (std::vector<fs::path>{folder / "a (3).png", folder / "b (3).png"}));
    EXPECT_TRUE(upscaler->calls.empty());
}

TEST_F(UpscaleRunnerTest, AnEmptyListRunsAndEndsAtOnce) {
    auto runner = make();
    std::vector<bool> seen;
    runner->subscribe([&] { seen.push_back(runner->running()); });
    std::optional<std::vector<fs::path>> written;
    runner->start({}, environment, [&](const std::vector<fs::path>& out) { written = out; });
    // Nothing pumps the queue here, so the end callback has to run inside start itself.
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->empty());
    EXPECT_FALSE(runner->running());
    // Subscribers hear of both changes even though the run is over before start returns.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(UpscaleRunnerTest, ANonImageFailsOnTheBuiltInPathAndTheRunGoesOn) {
    auto runner = make();
    runner->setModel(UpscaleNative::modelID);
    const fs::path text = folder / "notes.png";
    // The name ends in .png but the content is text, so only reading the file can reveal the
    // problem.
    std::ofstream(text) << "plain words";
    const std::vector<fs::path> files{text, file("b.png")};
    std::optional<std::vector<fs::path>> written;
    runner->start(files, environment, [&](const std::vector<fs::path>& out) { written = out; });
    ASSERT_TRUE(until([&] { return written.has_value(); }));
    // The text says that the image cannot be read; the next file must still be done.
    EXPECT_EQ(runner->states().at(text), State::failed("이미지를 읽을 수 없어요."));
    EXPECT_EQ(runner->states().at(files[1]), State::done(folder / "b (2).png"));
    EXPECT_EQ(*written, std::vector<fs::path>{folder / "b (2).png"});
}

TEST_F(UpscaleRunnerTest, PreviewsLoadTwoAtATimeAndNeverTwice) {
    auto runner = make();
    const std::vector<fs::path> files{folder / "p.png", folder / "unreadable.png", folder / "q.png"};
    runner->loadPreviews(files);
    // The third file has to wait, as two loads are already under way. None of these files exists,
    // since the test's loader looks only at the name.
    EXPECT_EQ(previewGate.size(), 2u);
    runner->loadPreviews(files);
    // Asking again while loads are under way or waiting must not start any of them a second time.
    EXPECT_EQ(previewGate.size(), 2u);
    // Both sides have to be drained in turn: a finished load posts to the main queue, and handling
    // that may put the next load into the gate.
    while (!previewGate.empty() || queue->pending()) {
        while (!previewGate.empty()) {
            // Moved out and removed before it runs, so the gate is free to change during the call.
            auto work = std::move(previewGate.front());
            previewGate.pop_front();
            work();
        }
        queue->runPending();
    }
    EXPECT_EQ(previewLoads, 3);
    EXPECT_EQ(runner->previews().size(), 2u);
    // A failed load leaves no entry, not an empty one, yet the file counts as tried: the last
    // request below does not load it again.
    EXPECT_FALSE(runner->previews().count(files[1]));
    runner->loadPreviews(files);
    EXPECT_TRUE(previewGate.empty());
    EXPECT_EQ(previewLoads, 3);
}
