// test-label: imageedit
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditor.hpp"

#include "Support/TestSupport.hpp"
#include "Support/WorkGate.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <deque>

using namespace KestCore;

namespace {

// Drives ImageEditor step by step on one thread, with a fake loader and renderer in place of real
// image work. Background work lands in the gate and its results wait in a manual main queue, so a
// test decides which job runs and when its result is delivered. The fixture also records each
// stored settings value and counts renders. The last test leaves the editor aside and checks
// ImageEditSettingsStore with a clock and timers that it moves by hand.
ToolImage blank(int width, int height) {
    auto out = std::make_shared<VisualKit::PixelBuffer>();
    out->width = width;
    out->height = height;
    // Four bytes per pixel, all 255. Widening the width first makes the whole product std::size_t,
    // so it cannot overflow int.
    out->data.assign(std::size_t(width) * height * 4, 255);
    return out;
}

using KestTest::Gate;

class ImageEditorTest : public ::testing::Test {
protected:
    // The error text checked below is Korean, so the language is fixed before each test.
    void SetUp() override { L10n::setLanguage("ko"); }

    // "NxM.png" loads as N × M (proxy at most 1400); "bad.png" is unreadable;
    // "nosize.png" reads without a size. A render answers with a picture
    // whose width is the settings' rotate + 1, so a test sees which settings made it.
    std::shared_ptr<ImageEditor> make(ImageEditSettings settings = {}) {
        // A stem that does not scan as two numbers, such as "bad", returns an empty Loaded, which
        // the editor must report as unreadable.
        auto loader = [](const fs::path& file) -> ImageEditor::Loaded {
            if (file.stem() == "nosize") return {blank(10, 10), {}};
            int w = 0, h = 0;
            if (std::sscanf(file.stem().c_str(), "%dx%d", &w, &h) != 2) return {};
            // Shrinks and never enlarges: 4000×3000 gets 1400/4000 = 0.35 and a proxy 1400 wide,
            // while 300×200 keeps factor 1. The reported size stays that of the full picture.
            const double s = std::min(1.0, 1400.0 / std::max(w, h));
            return {blank(int(w * s), int(h * s)), {double(w), double(h)}};
        };
        // The callbacks capture this, so an editor must not outlive the fixture; the tests hold
        // theirs in local variables.
        auto renderer = [this](const ToolImage&, const ImageEditSettings& s) {
            ++renders;
            return blank(s.rotate + 1, 1);
        };
        return ImageEditor::make(
            settings, [this](const ImageEditSettings& s) { stored.push_back(s); }, queue, loader, renderer,
            [this](std::function<void()> work) { gate.waiting.push_back(std::move(work)); });
    }

    // Runs jobs and deliveries until neither is left. One round is not enough: a delivered proxy
    // starts a render, which puts new work in the gate.
    void settle() {
        while (!gate.waiting.empty() || queue->pending()) {
            while (!gate.waiting.empty()) gate.run(0);
            queue->runPending();
        }
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    Gate gate;
    int renders = 0;
    std::vector<ImageEditSettings> stored;
};

} // namespace

// Storing and rendering follow different rules: each assignment is stored, equal or not, while
// renders asked for during a running one are folded together.
TEST_F(ImageEditorTest, EveryAssignmentIsStoredAndPreviewed) {
    auto editor = make();
    editor->load(fs::path("800x600.png"));
    settle();
    // Loading has already rendered once, so the count is taken as a difference from here.
    const int before = renders;
    ImageEditSettings s = editor->settings();
    editor->setSettings(s);
    editor->setSettings(s);
    s.flipH = true;
    editor->setSettings(s);
    settle();
    ASSERT_EQ(stored.size(), 3u) << "an equal record is stored again";
    EXPECT_TRUE(stored.back().flipH);
    EXPECT_GE(renders - before, 2) << "one in flight, the rest folded into one";
    // Rotate is still 0, and the fake renderer answers with width 0 + 1.
    EXPECT_EQ(editor->preview()->width, 1);
}

TEST_F(ImageEditorTest, TheNewestSettingsWinAndTheNewestFile) {
    auto editor = make();
    editor->load(fs::path("800x600.png"));
    settle();
    // A then B quickly: A's render is under way when B arrives; only B shows.
    ImageEditSettings a = editor->settings(), b = a;
    a.rotate = 90;
    b.rotate = 180;
    editor->setSettings(a);
    editor->setSettings(b);
    // B queues no second render while A's is under way; it waits until A's result has come back.
    ASSERT_EQ(gate.waiting.size(), 1u);
    gate.run(0);
    queue->runPending();
    ASSERT_TRUE(editor->preview());
    EXPECT_EQ(editor->preview()->width, 1) << "A's result is stale: the last one stays";
    settle();
    ASSERT_TRUE(editor->preview());
    // B's rotate of 180 gives width 181; a width of 91 would mean that A's picture had been shown.
    EXPECT_EQ(editor->preview()->width, 181);

    // File A then file B before A's read returns: only B's size and proxy appear.
    editor->load(fs::path("4000x3000.png"));
    editor->load(fs::path("300x200.png"));
    ASSERT_EQ(gate.waiting.size(), 2u);
    // Runs the second read first, so B's result is delivered while A's is still outstanding.
    gate.run(1);
    queue->runPending();
    // A's read is still at the front, since new work joins at the back. Its late result must not
    // replace B's size or proxy.
    gate.run(0);
    queue->runPending();
    settle();
    EXPECT_EQ(editor->size(), (Size{300, 200}));
    EXPECT_EQ(editor->proxy()->width, 300);

    // The same file again starts nothing.
    const int before = renders;
    editor->load(fs::path("300x200.png"));
    EXPECT_TRUE(gate.waiting.empty());
    EXPECT_EQ(renders, before);
    EXPECT_TRUE(editor->preview());
}

// Settings assigned while the read is still out are not lost: the proxy's arrival starts a render
// with the current ones, here rotate 270 and so width 271.
TEST_F(ImageEditorTest, SettingsChangedBeforeTheProxyArrivesAreRenderedWhenItDoes) {
    auto editor = make();
    editor->load(fs::path("4000x3000.png"));
    ImageEditSettings s = editor->settings();
    s.rotate = 270;
    editor->setSettings(s);
    EXPECT_EQ(gate.waiting.size(), 1u) << "only the read: no proxy to render yet";
    settle();
    ASSERT_TRUE(editor->preview());
    EXPECT_EQ(editor->preview()->width, 271);
    EXPECT_EQ(editor->proxy()->width, 1400);
    EXPECT_EQ(editor->size(), (Size{4000, 3000}));
}

TEST_F(ImageEditorTest, AnUnreadableFileOrOneWithoutASize) {
    auto editor = make();
    editor->load(fs::path("bad.png"));
    settle();
    EXPECT_EQ(editor->error(), "이미지를 읽을 수 없어요.");
    EXPECT_FALSE(editor->proxy());
    EXPECT_FALSE(editor->preview());
    editor->load(fs::path("nosize.png"));
    // Checked before settle, so the error goes as soon as a load begins and not when its result
    // arrives.
    EXPECT_FALSE(editor->error()) << "cleared by the next load";
    settle();
    // A picture without a known size is no error: the size reads 0×0 and the preview is still
    // made.
    EXPECT_EQ(editor->size(), (Size{0, 0}));
    EXPECT_TRUE(editor->preview());
}

// The stored angle stays from 0 up to, but not including, 360. Plain % in C++ keeps the sign, so
// -90 has to be brought to 270.
TEST_F(ImageEditorTest, RotatesWithinAWholeTurn) {
    auto editor = make();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        editor->rotate(-90);
        seen.push_back(editor->settings().rotate);
    }
    EXPECT_EQ(seen, (std::vector<int>{270, 180, 90, 0}));
    editor->rotate(90);
    // From 90, a turn by -450 gives -360, which is the same as 0.
    editor->rotate(-450);
    EXPECT_EQ(editor->settings().rotate, 0);
    // Four turns in the loop and two after it: each call stores once.
    EXPECT_EQ(stored.size(), 6u);
}

TEST_F(ImageEditorTest, LossyByTheTypeASaveWouldWrite) {
    KestTest::TempFolder folder;
    // Real files: "same" asks the file's own type.
    const fs::path jpeg = folder.write("a.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
    // Just the opening bytes of each type, with no picture behind them.
    const fs::path png = folder.write("b.png", "\x89PNG\r\n\x1a\n");
    struct Case {
        const char* format;
        std::optional<fs::path> loaded;
        // An explicit format outranks the loaded file, so "png" on a JPEG is lossless. "same" with
        // no file, and an unknown format, both count as lossless.
        bool lossy;
    } cases[] = {
        {"same", png, false}, {"same", jpeg, true}, {"same", std::nullopt, false}, {"heic", std::nullopt, true},
        {"png", jpeg, false}, {"tiff", std::nullopt, false}, {"jpg", png, true},   {"nonsense", jpeg, false},
    };
    for (const Case& c : cases) {
        ImageEditSettings s;
        s.format = c.format;
        auto editor = make(s);
        // Nothing is settled here, so isLossy has to answer before the read has run.
        editor->load(c.loaded);
        EXPECT_EQ(editor->isLossy(), c.lossy) << c.format << " " << (c.loaded ? c.loaded->string() : "nothing");
    }
}

TEST(ImageEditSettingsStore, WritesAtMostEveryIntervalAndFlushesTheLast) {
    KestTest::TempFolder folder;
    const fs::path defaults = folder / "defaults.json";
    using Clock = std::chrono::steady_clock;
    // Clock and timers are declared before the store, whose callbacks refer to them, so they are
    // still there when it is destroyed.
    Clock::time_point now{};
    std::vector<std::pair<Clock::time_point, std::function<void()>>> timers;
    const auto fireDue = [&] {
        for (std::size_t i = 0; i < timers.size();) {
            if (timers[i].first > now) {
                ++i;
                continue;
            }
            // The work is moved out and its entry erased before the call, because it may add
            // timers and so reallocate the vector. The index stays put, since the next entry has
            // moved into this place.
            auto work = std::move(timers[i].second);
            timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
            work();
        }
    };
    {
        // Lives in a block of its own, so that its destruction, which has to flush, happens in the
        // middle of the test.
        ImageEditSettingsStore store(
            defaults,
            [&](Seconds delay, std::function<void()> work) {
                timers.emplace_back(now + std::chrono::duration_cast<Clock::duration>(delay), std::move(work));
            },
            [&] { return now; });
        // A two-second drag at 60 steps a second.
        for (int step = 0; step < 120; ++step) {
            now = Clock::time_point{} + std::chrono::microseconds(16'667) * step;
            fireDue();
            ImageEditSettings s;
            // Each step has its own quality, 10 up to 129, so the file shows which step was
            // written last.
            s.quality = 10 + step;
            store.put(s);
            if (step == 0) EXPECT_EQ(ImageEditSettings::load(defaults).quality, 10) << "the first is written at once";
        }
        // 120 puts within about two seconds may lead to 8 writes at most, the immediate first one
        // included.
        EXPECT_LE(store.writes(), 8);
        now += std::chrono::seconds(1);
        fireDue();
        EXPECT_EQ(ImageEditSettings::load(defaults).quality, 129) << "the last step is written once it is due";

        // One still waiting when the window goes.
        ImageEditSettings last;
        last.quality = 42;
        // The clock has not moved since the timers last fired, so both puts have to wait and the
        // file still holds 129.
        store.put(last);
        store.put(last);
        ASSERT_FALSE(timers.empty());
        EXPECT_EQ(ImageEditSettings::load(defaults).quality, 129);
    }
    EXPECT_EQ(ImageEditSettings::load(defaults).quality, 42) << "flushed when the store goes";
    fireDue(); // a timer left behind does nothing
}
