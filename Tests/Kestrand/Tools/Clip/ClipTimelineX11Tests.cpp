// test-label: cliptimeline-x11
// The clip timeline in a real tool window under openbox (tool-window-demo --stage clip,
// KEST_TOOL_WINDOW_DEMO): a click seeks and selects, a drag scrubs and keeps the selection, a click
// in a gap left by a deleted piece clears it, Z zooms the canvas and brings the scroll bar, Ctrl+W
// closes the window while its thumbnails may still be taken. Screenshots go to build/test-artefacts/cliptimeline/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/ClipMedia.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using namespace KestTest::ToolWindows;

struct StripLine {
    int x = 0, y = 0, w = 0, h = 0, canvas = 0;
    std::string scroll, selection;
    double playhead = -1;
    bool ready = false;
};

// The last "timeline …" line, after a "clip ready|…|조각 1개" one.
std::optional<StripLine> last(const Demo& demo) {
    std::optional<StripLine> found;
    bool ready = false;
    for (const auto& line : demo.lines()) {
        if (line.rfind("clip ready|", 0) == 0 && line.find("조각 1개") != std::string::npos) ready = true;
        if (line.rfind("timeline ", 0) != 0) continue;
        StripLine s;
        std::istringstream fields(line.substr(9));
        std::string field;
        std::getline(fields, field, '|');
        std::istringstream(field) >> s.x >> s.y >> s.w >> s.h;
        std::getline(fields, field, '|');
        s.canvas = std::stoi(field);
        std::getline(fields, s.scroll, '|');
        std::getline(fields, field, '|');
        s.playhead = std::stod(field);
        std::getline(fields, s.selection, '|');
        s.ready = ready;
        found = s;
    }
    return found;
}

void press(const std::string& window, int x, int y) {
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          " mousedown 1");
}
void moveTo(const std::string& window, int x, int y) {
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
}

} // namespace

TEST(ClipTimelineX11, ClickSeeksAndSelectsDragScrubsGapClearsZoomScrolls) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    KestTest::TempFolder folder;
    const fs::path file =
        KestTest::ClipMedia::make(folder, "t.mp4", KestTest::ClipMedia::patternWithTone(6, "320x240"));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", file.string(), "--stage", "clip"}, "timeline");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(eventually([&] { return last(demo) && last(demo)->ready; }, 30s)) << demo.transcript();
    StripLine s = *last(demo);
    EXPECT_EQ(s.h, 118);
    EXPECT_EQ(s.canvas, s.w);
    EXPECT_EQ(s.scroll, "fixed");
    EXPECT_EQ(s.selection, "none");
    const double pps = (s.w - 28) / 6.0;
    const auto xAt = [&](double t) { return s.x + int(std::lround(14 + pps * t)); };
    const int y = s.y + 70;

    // A click: the playhead goes there and the piece is selected.
    press(window, xAt(3), y);
    moveTo(window, xAt(3) + 1, y);
    shell("xdotool mouseup 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->selection == "selected"; }, 10s)) << demo.transcript();
    EXPECT_NEAR(last(demo)->playhead, 3, 2 / pps);
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("cliptimeline", "x11-click.png")) +
          " 2>/dev/null");

    // A drag scrubs and keeps the selection.
    press(window, xAt(1), y);
    for (int step = 1; step <= 4; ++step) moveTo(window, xAt(1) + int(pps * step / 4), y);
    shell("xdotool mouseup 1");
    ASSERT_TRUE(eventually([&] { return std::abs(last(demo)->playhead - 2) < 2 / pps; }, 10s)) << demo.transcript();
    EXPECT_EQ(last(demo)->selection, "selected");

    // C splits at 2, Backspace deletes the first piece, M turns the magnet off: a gap 0 … 2. A
    // click on the piece selects it, one in the gap moves the playhead there and clears it.
    const auto shown = [&](const std::string& part) {
        for (const auto& line : demo.lines())
            if (line.rfind("clip ", 0) == 0 && line.find(part) != std::string::npos) return true;
        return false;
    };
    shell("xdotool key c");
    ASSERT_TRUE(eventually([&] { return shown("|조각 2개|"); }, 10s)) << demo.transcript();
    const auto click = [&](double t) {
        press(window, xAt(t), y);
        shell("xdotool mouseup 1");
    };
    click(1);
    ASSERT_TRUE(eventually([&] { return last(demo)->selection == "selected" && last(demo)->playhead < 1.5; }, 10s))
        << demo.transcript();
    shell("xdotool key BackSpace");
    shell("xdotool key m");
    ASSERT_TRUE(eventually([&] { return shown("|조각 1개|빈틈 유지 off|"); }, 10s)) << demo.transcript();
    click(4);
    ASSERT_TRUE(eventually([&] { return last(demo)->selection == "selected"; }, 10s)) << demo.transcript();
    click(1);
    ASSERT_TRUE(eventually([&] { return last(demo)->selection == "none"; }, 10s)) << demo.transcript();
    EXPECT_NEAR(last(demo)->playhead, 1, 2 / pps);
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("cliptimeline", "x11-gap.png")) +
          " 2>/dev/null");

    // Z zooms by 1.5: a wider canvas and a scroll bar.
    shell("xdotool key z");
    ASSERT_TRUE(eventually([&] { return last(demo)->scroll == "scroll"; }, 10s)) << demo.transcript();
    EXPECT_NEAR(last(demo)->canvas, (s.w - 28) * 1.5 + 28, 1);
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("cliptimeline", "x11-zoom.png")) +
          " 2>/dev/null");
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0", 10s)) << demo.transcript();
}
