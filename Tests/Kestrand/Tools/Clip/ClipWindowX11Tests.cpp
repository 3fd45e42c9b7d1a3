// test-label: clipwindow-x11
// The clip editor window as the application opens it (tool-window-demo --real,
// KEST_TOOL_WINDOW_DEMO) under openbox over real ffmpeg files, driven with xdotool: a batch of
// two videos and a sound exported one after the other (split with C, a speed drag as one undo
// step, the export's bar and cancel, the files ffprobe reads back, the sound's disabled frame
// button and taller timeline); on a long file the gap left by a delete with the magnet off, the
// ringtone window dragged on the timeline and saved as .m4r, and the discard question.
// Screenshots go to build/test-artefacts/clipwindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using KestTest::quoted;
using namespace KestTest::ToolWindows;

struct State {
    std::string file, detail, pieces, primary, handOff, frame, timeline, steps, speed, bar, error, message, ring,
        music, loading, zoom, playhead;
    int undo() const { return std::stoi(steps); }
};

struct Window {
    Demo& demo;
    std::string id;

    static std::optional<State> parse(const std::string& line) {
        if (line.rfind("clip-window ", 0) != 0) return std::nullopt;
        std::istringstream fields(line.substr(12));
        State s;
        for (std::string* field : {&s.file, &s.detail, &s.pieces, &s.primary, &s.handOff, &s.frame, &s.timeline,
                                   &s.steps, &s.speed, &s.bar, &s.error, &s.message, &s.ring, &s.music, &s.loading,
                                   &s.zoom, &s.playhead})
            std::getline(fields, *field, '|');
        return s;
    }
    std::optional<State> state() const {
        std::optional<State> found;
        for (const auto& line : demo.lines())
            if (auto s = parse(line)) found = s;
        return found;
    }
    bool ever(const std::function<bool(const State&)>& test) const {
        for (const auto& line : demo.lines())
            if (auto s = parse(line); s && test(*s)) return true;
        return false;
    }
    std::vector<int> numbers(const std::string& prefix) const {
        std::vector<int> found;
        for (const auto& line : demo.lines()) {
            if (line.rfind(prefix + " ", 0) != 0) continue;
            std::istringstream text(line.substr(prefix.size() + 1));
            std::vector<int> now;
            for (int n = 0; text >> n;) now.push_back(n);
            found = now;
        }
        return found;
    }
    template <class Test> bool until(Test test, std::chrono::milliseconds limit = 15s) const {
        return eventually([&] { const auto s = state(); return s && test(*s); }, limit);
    }
    void clickAt(int x, int y) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Clicks until the state shows it arrived: a busy window manager may lose a click.
    template <class Done> bool press(const std::string& name, Done done) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto place = numbers("at " + name);
            if (place.size() < 2) return false;
            clickAt(place[0], place[1]);
            if (until(done, 5s)) return true;
        }
        return false;
    }
    // Holds the mouse down at `from` and lets go `dx` further right, in four steps.
    void drag(std::vector<int> from, int dx) const {
        const auto point = [&](int x) { return std::to_string(x) + " " + std::to_string(from[1]); };
        shell("xdotool mousemove --window " + id + " " + point(from[0]) + " mousedown 1");
        for (int step = 1; step <= 4; ++step) shell("xdotool mousemove --window " + id + " " + point(from[0] + dx * step / 4));
        shell("xdotool mouseup 1");
    }
    // A click on the timeline's track at `fraction` of its width.
    void clickTimeline(double fraction) const {
        const auto strip = numbers("at timeline");
        clickAt(strip[0] + 14 + int((strip[2] - 28) * fraction), strip[1] + strip[3] / 2);
    }
    void key(const std::string& keys) const { shell("xdotool key " + keys); }
    void screenshot(const std::string& name) const {
        shell("import -window " + id + " " + quoted(KestTest::artefact("clipwindow", name)) + " 2>/dev/null");
    }
};

// The demo's one window, activated, once its first file has loaded.
void openReady(Window& w) {
    ASSERT_TRUE(opened(w.demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.loading == "ready" && s.pieces == "조각 1개"; }, 30s))
        << w.demo.transcript();
}

class ClipWindowX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_TOOL_DISPLAY();
        KEST_REQUIRE_PROGRAM("xdotool");
        KEST_REQUIRE_PROGRAM("import");
        if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    KestTest::TempFolder folder;
};

TEST_F(ClipWindowX11, ABatchIsCutAndExportedFileByFile) {
    namespace M = KestTest::ClipMedia;
    // Big enough that the export runs for a while.
    const fs::path a = M::make(folder, "a.mp4", M::patternWithTone(20, "1280x720"));
    const fs::path b = M::make(folder, "b.mp4", M::patternWithTone(3, "320x240"));
    const fs::path c = M::make(folder, "c.mp3", M::tone(4, "libmp3lame"));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", a.string(), b.string(), c.string(), "--real"}, "batch");
    Window w{demo, {}};
    ASSERT_NO_FATAL_FAILURE(openReady(w));
    State s = *w.state();
    EXPECT_EQ(s.file, "a.mp4 1 / 3");
    EXPECT_EQ(s.detail, "결과 0:20.0");
    EXPECT_EQ(s.primary, "내보내고 다음");
    EXPECT_EQ(s.handOff, "on");
    EXPECT_EQ(s.frame, "on");
    EXPECT_EQ(s.timeline, "118");
    // While the file loaded, nothing could be exported or handed on.
    EXPECT_TRUE(w.ever([](const State& s) { return s.loading == "loading" && s.primary == "내보내고 다음 (off)"; }))
        << demo.transcript();
    w.screenshot("x11-a.png");

    // A click on the timeline seeks and selects; C splits there.
    w.clickTimeline(0.5);
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "1" && std::stod(s.playhead) > 5; })) << demo.transcript();
    w.key("c");
    ASSERT_TRUE(w.until([](const State& s) { return s.pieces == "조각 2개" && s.undo() == 1; })) << demo.transcript();

    // One drag of the speed slider is one undo step; Ctrl+Z brings 1× back.
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "1"; })) << demo.transcript();
    const auto knob = w.numbers("at handle 속도");
    ASSERT_EQ(knob.size(), 2u) << demo.transcript();
    w.drag(knob, 60);
    ASSERT_TRUE(w.until([](const State& s) { return s.speed != "1" && s.speed != "-" && s.undo() == 2; }))
        << demo.transcript();
    EXPECT_FALSE(w.ever([](const State& s) { return s.undo() > 2; })) << demo.transcript();
    w.screenshot("x11-speed.png");
    w.key("ctrl+z");
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "1" && s.undo() == 1; })) << demo.transcript();

    // The export shows its bar and cancel, writes a (2).mp4 and moves on to b.
    ASSERT_TRUE(w.press("내보내고 다음", [](const State& s) { return s.bar == "bar" || s.file == "b.mp4 2 / 3"; }))
        << demo.transcript();
    ASSERT_TRUE(w.until([](const State& s) { return s.file == "b.mp4 2 / 3" && s.loading == "ready"; }, 60s))
        << demo.transcript();
    EXPECT_TRUE(w.ever([](const State& s) { return s.bar == "bar" && s.handOff == "off"; })) << demo.transcript();
    ASSERT_TRUE(fs::exists(folder / "a (2).mp4"));
    EXPECT_EQ(M::streams(folder / "a (2).mp4", "video"), 1);
    EXPECT_NEAR(M::duration(folder / "a (2).mp4"), 20, 0.1);

    ASSERT_TRUE(w.press("내보내고 다음", [](const State& s) { return s.file == "c.mp3 3 / 3"; })) << demo.transcript();
    ASSERT_TRUE(w.until([](const State& s) { return s.loading == "ready" && s.pieces == "조각 1개"; }, 30s))
        << demo.transcript();
    s = *w.state();
    EXPECT_EQ(s.primary, "내보내기");
    EXPECT_EQ(s.frame, "off");
    EXPECT_EQ(s.timeline, "150");
    w.screenshot("x11-c.png");
    ASSERT_TRUE(w.press("내보내기", [&](const State&) { return demo.has("live 0"); })) << demo.transcript();
    EXPECT_TRUE(demo.has("saved a (2).mp4")) << demo.transcript();
    EXPECT_TRUE(demo.has("saved b (2).mp4")) << demo.transcript();
    EXPECT_TRUE(demo.has("saved c.m4a")) << demo.transcript();
    EXPECT_TRUE(demo.has("result saved 3")) << demo.transcript();
    EXPECT_NEAR(M::duration(folder / "c.m4a"), 4, 0.1);
}

TEST_F(ClipWindowX11, AGapClearsTheSelectionAndTheRingtoneWindowIsDraggedAndSaved) {
    namespace M = KestTest::ClipMedia;
    const fs::path a = M::make(folder, "a.mp4", M::patternWithTone(50));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", a.string(), "--real"}, "ring");
    Window w{demo, {}};
    ASSERT_NO_FATAL_FAILURE(openReady(w));
    EXPECT_EQ(w.state()->primary, "내보내기");

    // Magnet off, split at 20 s and at 30 s, delete the middle piece: a gap stays.
    w.key("m");
    ASSERT_TRUE(w.until([](const State& s) { return s.undo() == 1; })) << demo.transcript();
    w.clickTimeline(0.4);
    ASSERT_TRUE(w.until([](const State& s) { return std::abs(std::stod(s.playhead) - 20) < 1; })) << demo.transcript();
    w.key("c");
    ASSERT_TRUE(w.until([](const State& s) { return s.pieces == "조각 2개"; })) << demo.transcript();
    w.clickTimeline(0.6);
    ASSERT_TRUE(w.until([](const State& s) { return std::abs(std::stod(s.playhead) - 30) < 1; })) << demo.transcript();
    w.key("c");
    ASSERT_TRUE(w.until([](const State& s) { return s.pieces == "조각 3개"; })) << demo.transcript();
    w.clickTimeline(0.5);
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "1"; })) << demo.transcript();
    ASSERT_TRUE(w.press("선택한 조각 지우기 (Backspace)", [](const State& s) { return s.pieces == "조각 2개"; }))
        << demo.transcript();
    // The output keeps its 50 s; a piece selected, then a click in the gap clears it and seeks there.
    w.clickTimeline(0.1);
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "1"; })) << demo.transcript();
    ASSERT_FALSE(w.numbers("at gap").empty()) << demo.transcript();
    const auto gap = w.numbers("at gap");
    w.clickAt(gap[0], gap[1]);
    ASSERT_TRUE(w.until([](const State& s) { return s.speed == "-" && std::abs(std::stod(s.playhead) - 25) < 1.5; }))
        << demo.transcript();
    w.screenshot("x11-gap.png");

    // Ringtone mode at the start: 30 s from 0; the band's drag slides it.
    w.clickTimeline(0);
    ASSERT_TRUE(w.until([](const State& s) { return std::stod(s.playhead) < 1; })) << demo.transcript();
    ASSERT_TRUE(w.press("벨소리 만들기 (40초 이하)", [](const State& s) { return s.ring != "-"; })) << demo.transcript();
    State s = *w.state();
    EXPECT_EQ(s.primary, "벨소리 저장");
    EXPECT_EQ(s.ring.substr(0, s.ring.find(' ')), "5-40") << s.ring;
    const auto band = w.numbers("at ring");
    ASSERT_EQ(band.size(), 2u) << demo.transcript();
    const auto strip = w.numbers("at timeline");
    // About ten seconds' worth of width.
    w.drag(band, (strip[2] - 28) / 5);
    ASSERT_TRUE(w.until([](const State& s) {
        std::istringstream ring(s.ring);
        std::string range;
        double length = 0, start = 0;
        ring >> range >> length >> start;
        return length == 30 && start > 5 && start <= 20;
    })) << demo.transcript();
    w.screenshot("x11-ring.png");
    ASSERT_TRUE(w.press("벨소리 저장", [&](const State& s) { return s.bar == "bar" || demo.has("live 0"); }))
        << demo.transcript();
    ASSERT_TRUE(demo.saw("live 0", 60s)) << demo.transcript();
    ASSERT_TRUE(fs::exists(folder / "a.m4r")) << demo.transcript();
    EXPECT_NEAR(M::duration(folder / "a.m4r"), 30, 0.1);
}

TEST_F(ClipWindowX11, TheSameMusicTwiceIsOneStepAndClosingWithHistoryAsksFirst) {
    namespace M = KestTest::ClipMedia;
    const fs::path a = M::make(folder, "a.mp4", M::patternWithTone(4));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", a.string(), "--real"}, "ask");
    Window w{demo, {}};
    ASSERT_NO_FATAL_FAILURE(openReady(w));
    // Music chosen in the chooser, then the same file again: one undo step.
    const fs::path song = M::make(folder, "song.m4a", M::tone(2));
    for (int round = 0; round < 2; ++round) {
        const auto choose = w.numbers("at 고르기…");
        ASSERT_EQ(choose.size(), 2u) << demo.transcript();
        w.clickAt(choose[0], choose[1]);
        // The chooser opens with its name field focused.
        std::this_thread::sleep_for(2000ms);
        shell("xdotool type --delay 20 " + KestTest::quoted(song));
        w.key("Return");
        ASSERT_TRUE(w.until([](const State& s) { return s.music == "song.m4a"; })) << demo.transcript();
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(w.state()->undo(), 1) << demo.transcript();
    }
    w.screenshot("x11-music.png");
    w.key("ctrl+w");
    ASSERT_TRUE(eventually([&] { return demo.has("ask 저장하지 않은 변경이 있어요"); }, 15s)) << demo.transcript();
    const auto discard = w.numbers("button 버리기");
    ASSERT_EQ(discard.size(), 2u) << demo.transcript();
    shell("xdotool mousemove " + std::to_string(discard[0]) + " " + std::to_string(discard[1]) + " click 1");
    ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
    EXPECT_TRUE(demo.has("result cancelled")) << demo.transcript();
}

} // namespace

namespace {

// A file of no length: nothing to export or hand on, no result length, the editor's error in the
// footer; without history the window closes at once.
TEST_F(ClipWindowX11, AFileOfNoLengthOffersNothingAndClosesAtOnce) {
    namespace M = KestTest::ClipMedia;
    const fs::path empty = M::make(folder, "empty.m4a", "-f lavfi -i anullsrc=r=48000 -t 0 -c:a aac");
    ASSERT_EQ(M::duration(empty), 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", empty.string(), "--real"}, "empty");
    Window w{demo, {}};
    ASSERT_TRUE(opened(demo, w.id));
    ASSERT_TRUE(w.until([](const State& s) { return s.loading == "ready" && !s.error.empty(); }, 30s))
        << demo.transcript();
    const State s = *w.state();
    EXPECT_EQ(s.error, "길이를 읽지 못해 이 파일은 여기서 편집할 수 없어요. 파일이 비어 있거나 손상되었을 수 있어요.");
    EXPECT_EQ(s.primary, "내보내기 (off)");
    EXPECT_EQ(s.handOff, "off");
    EXPECT_EQ(s.detail, "");
    w.screenshot("x11-empty.png");
    w.key("ctrl+w");
    ASSERT_TRUE(demo.saw("live 0", 15s)) << demo.transcript();
    EXPECT_FALSE(demo.has("ask 저장하지 않은 변경이 있어요")) << demo.transcript();
    EXPECT_TRUE(demo.has("result cancelled")) << demo.transcript();
}

} // namespace
