// test-label: clippreview-x11
// The clip preview and transport in a real tool window under openbox (tool-window-demo
// --stage clip, KEST_TOOL_WINDOW_DEMO) over a real editor and mpv: the test pattern shows in
// colour, Space plays, Z zooms and M flips the magnet; a sound file shows the waveform and a
// moving time. Screenshots go to build/test-artefacts/clippreview/.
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

struct ClipLine {
    std::string state, kind, readout, pieces, magnet, zoom, tooltip;
    int x = 0, y = 0, w = 0, h = 0;
};

// The last "preview …" and "clip …" lines of the log.
std::optional<ClipLine> last(const Demo& demo) {
    std::optional<ClipLine> found;
    ClipLine c;
    for (const auto& line : demo.lines()) {
        if (line.rfind("preview ", 0) == 0) std::istringstream(line.substr(8)) >> c.x >> c.y >> c.w >> c.h;
        if (line.rfind("clip ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        for (std::string* field : {&c.state, &c.kind, &c.readout, &c.pieces, &c.magnet, &c.zoom, &c.tooltip})
            std::getline(fields, *field, '|');
        found = c;
    }
    return found;
}

// The window's picture area saved under `name`; its mean saturation and brightness, 0…1.
std::pair<double, double> shoot(const std::string& window, const ClipLine& at, const std::string& name) {
    const fs::path file = KestTest::artefact("clippreview", name);
    shell("import -window " + window + " " + KestTest::quoted(file) + " 2>/dev/null");
    const std::string crop =
        std::to_string(at.w) + "x" + std::to_string(at.h) + "+" + std::to_string(at.x) + "+" + std::to_string(at.y);
    const std::string out = shell("convert " + KestTest::quoted(file) + " -crop " + crop +
                                  " +repage -colorspace HSL -format '%[fx:mean.g] %[fx:mean.b]' info: 2>/dev/null");
    std::pair<double, double> found{0, 0};
    std::istringstream(out) >> found.first >> found.second;
    return found;
}

class ClipPreviewX11 : public ::testing::Test {
protected:
    void SetUp() override {
        KEST_REQUIRE_TOOL_DISPLAY();
        KEST_REQUIRE_PROGRAM("xdotool");
        KEST_REQUIRE_PROGRAM("convert");
        KEST_REQUIRE_PROGRAM("import");
        if (!KestTest::ClipMedia::available()) GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    KestTest::TempFolder folder;
};

TEST_F(ClipPreviewX11, VideoShowsTheClipAndTheTransportFollowsTheEditor) {
    const fs::path file =
        KestTest::ClipMedia::make(folder, "t.mp4", KestTest::ClipMedia::patternWithTone(6, "320x240"));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", file.string(), "--stage", "clip"}, "clip");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(
        eventually([&] { return last(demo) && last(demo)->state == "ready" && last(demo)->pieces == "조각 1개"; }, 30s))
        << demo.transcript();
    // Before the file: nothing to play; while it loads the editor says so.
    EXPECT_NE(demo.transcript().find("clip ready|video|0:00.0 / 0:00.0|조각 0개|빈틈 메움 on|×1.0|재생 (Space)"),
              std::string::npos)
        << demo.transcript();
    EXPECT_NE(demo.transcript().find("clip loading|"), std::string::npos) << demo.transcript();
    ClipLine c = *last(demo);
    EXPECT_EQ(c.kind, "video");
    EXPECT_EQ(c.readout, "0:00.0 / 0:06.0");
    // testsrc2's colour bars, not black.
    ASSERT_TRUE(eventually([&] { return shoot(window, *last(demo), "x11-video.png").first > 0.3; }, 15s))
        << demo.transcript();

    shell("xdotool key space");
    ASSERT_TRUE(eventually([&] { return last(demo)->tooltip == "일시정지 (Space)"; }, 10s)) << demo.transcript();
    ASSERT_TRUE(eventually([&] { return last(demo)->readout.rfind("0:01", 0) == 0; }, 10s)) << demo.transcript();
    EXPECT_GT(shoot(window, *last(demo), "x11-playing.png").second, 0.1);
    shell("xdotool key space");
    ASSERT_TRUE(eventually([&] { return last(demo)->tooltip == "재생 (Space)"; }, 10s)) << demo.transcript();

    shell("xdotool key z");
    ASSERT_TRUE(eventually([&] { return last(demo)->zoom == "×1.5"; }, 10s)) << demo.transcript();
    shell("xdotool key m");
    ASSERT_TRUE(eventually([&] { return last(demo)->magnet == "빈틈 유지 off"; }, 10s)) << demo.transcript();
    shoot(window, *last(demo), "x11-magnet-off.png");
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0", 10s)) << demo.transcript();
}

TEST_F(ClipPreviewX11, SoundShowsTheWaveformAndAMovingTime) {
    const fs::path file = KestTest::ClipMedia::make(folder, "t.m4a", KestTest::ClipMedia::tone(6));
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"clip", file.string(), "--stage", "clip"}, "sound");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(eventually(
        [&] {
            return last(demo) && last(demo)->state == "ready" && last(demo)->kind == "sound" &&
                   last(demo)->pieces == "조각 1개";
        },
        30s))
        << demo.transcript();
    const auto still = shoot(window, *last(demo), "x11-sound.png");
    // The accent symbol and white digits, small on black: not black, and nearly all dark.
    EXPECT_GT(still.first, 0.0005);
    EXPECT_GT(still.second, 0.0005);
    EXPECT_LT(still.second, 0.05);
    shell("xdotool key space");
    ASSERT_TRUE(eventually([&] { return last(demo)->readout.rfind("0:01", 0) == 0; }, 10s)) << demo.transcript();
    const fs::path before = KestTest::artefact("clippreview", "x11-sound.png");
    shoot(window, *last(demo), "x11-sound-playing.png");
    const fs::path after = KestTest::artefact("clippreview", "x11-sound-playing.png");
    // The time under the symbol moved.
    EXPECT_NE(KestTest::readText(before), KestTest::readText(after));
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0", 10s)) << demo.transcript();
}

} // namespace
