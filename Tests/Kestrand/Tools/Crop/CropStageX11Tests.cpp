// test-label: cropstage-x11
// The crop canvas in a real tool window under openbox (tool-window-demo
// --stage crop, KEST_TOOL_WINDOW_DEMO), driven with xdotool: a corner dragged,
// the aspect dial opened with A and chosen by pointing, by Return and by a
// press-drag-release, Escape closing only the dial. Screenshots go to
// build/test-artefacts/cropstage/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using namespace KestTest::ToolWindows;

void screenshot(const std::string& name) {
    shell("import -window root " + KestTest::quoted(KestTest::artefact("cropstage", name)) + " 2>/dev/null");
}

struct CropLine {
    std::string readout, aspect, dial;
    int x = 0, y = 0;
};

// The last "crop …" line of the log.
std::optional<CropLine> last(const Demo& demo) {
    std::optional<CropLine> found;
    for (const auto& line : demo.lines()) {
        if (line.rfind("crop ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        CropLine c;
        std::string corner;
        std::getline(fields, c.readout, '|');
        std::getline(fields, c.aspect, '|');
        std::getline(fields, c.dial, '|');
        std::getline(fields, corner);
        std::istringstream(corner) >> c.x >> c.y;
        found = c;
    }
    return found;
}

} // namespace

TEST(CropStageX11, DragsAndTheDial) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("xdotool");
    KestTest::TempFolder folder;
    const fs::path photo = folder / "a.jpg";
    ASSERT_EQ(KestTest::runShell("vips gaussnoise " + KestTest::quoted(folder / "n.v") + " 1600 1200 && vips cast " +
                                 KestTest::quoted(folder / "n.v") + " " + KestTest::quoted(photo) + " uchar")
                  .status,
              0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"crop", photo.string(), "--stage", "crop"}, "crop");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(eventually([&] { return last(demo) && last(demo)->readout == "1408 × 1056 px"; }, 30s))
        << demo.transcript();
    screenshot("x11-loaded.png");

    // The bottom-right handle pulled up and left.
    const CropLine start = *last(demo);
    const auto move = [&](int x, int y) {
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    };
    move(start.x - 2, start.y - 2);
    shell("xdotool mousedown 1");
    for (int step = 1; step <= 5; ++step) move(start.x - 2 - 20 * step, start.y - 2 - 15 * step);
    shell("xdotool mouseup 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->readout != start.readout; }, 10s)) << demo.transcript();
    const CropLine dragged = *last(demo);
    EXPECT_LT(dragged.x, start.x - 80) << demo.transcript();
    EXPECT_EQ(dragged.aspect, "자유");

    // A opens the dial at the pointer; pointing right without a click and Return pick 4:3.
    const int cx = dragged.x - 250, cy = dragged.y - 200;
    move(cx, cy);
    shell("xdotool key a");
    ASSERT_TRUE(eventually([&] { return last(demo)->dial == "open"; }, 10s)) << demo.transcript();
    move(cx + 30, cy);
    move(cx + 60, cy);
    screenshot("x11-dial.png");
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return last(demo)->dial == "closed"; }, 10s)) << demo.transcript();
    EXPECT_EQ(last(demo)->aspect, "4:3") << demo.transcript();

    // A press-drag-release onto the left sector picks 4:5.
    move(cx, cy);
    shell("xdotool key a");
    ASSERT_TRUE(eventually([&] { return last(demo)->dial == "open"; }, 10s)) << demo.transcript();
    shell("xdotool mousedown 1");
    move(cx - 30, cy);
    move(cx - 60, cy);
    shell("xdotool mouseup 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->aspect == "4:5"; }, 10s)) << demo.transcript();
    EXPECT_EQ(last(demo)->dial, "closed");

    // Escape with the dial open closes the dial only: the window stays.
    shell("xdotool key a");
    ASSERT_TRUE(eventually([&] { return last(demo)->dial == "open"; }, 10s)) << demo.transcript();
    shell("xdotool key Escape");
    ASSERT_TRUE(eventually([&] { return last(demo)->dial == "closed"; }, 10s)) << demo.transcript();
    EXPECT_EQ(last(demo)->aspect, "4:5");
    EXPECT_FALSE(demo.has("live 0"));
    screenshot("x11-after.png");
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0", 10s)) << demo.transcript();
}
