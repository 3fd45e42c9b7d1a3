// test-label: annotatestage-x11
// The annotate canvas in a real tool window under openbox (tool-window-demo --stage annotate,
// KEST_TOOL_WINDOW_DEMO), driven with xdotool over a JPEG made by ImageMagick: an arrow
// dragged, a text typed at a click through `xdotool type`, the arrow picked with V and a
// click, and Ctrl+Z twice. Screenshots go to build/test-artefacts/annotatestage/.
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
using KestTest::quoted;
using namespace KestTest::ToolWindows;

struct Shown {
    int x = 0, y = 0, w = 0, h = 0; // the picture, window coordinates
    std::string mode, shapes, texts, selected, typing;
};

// The last "frame" and "annotate" lines of the log.
std::optional<Shown> last(const Demo& demo) {
    std::optional<Shown> found;
    Shown s;
    bool framed = false;
    for (const auto& line : demo.lines()) {
        if (line.rfind("frame ", 0) == 0) {
            std::istringstream(line.substr(6)) >> s.x >> s.y >> s.w >> s.h;
            framed = true;
        } else if (line.rfind("annotate ", 0) == 0 && framed) {
            std::istringstream fields(line.substr(9));
            std::getline(fields, s.mode, '|');
            std::getline(fields, s.shapes, '|');
            std::getline(fields, s.texts, '|');
            std::getline(fields, s.selected, '|');
            std::getline(fields, s.typing);
            found = s;
        }
    }
    return found;
}

// The window's own pixels, in window coordinates.
fs::path shoot(const std::string& window, const std::string& name) {
    const fs::path to = KestTest::artefact("annotatestage", name);
    shell("import -window " + window + " " + quoted(to) + " 2>/dev/null");
    return to;
}

// How many pixels of the w × h area at (x, y) are near `colour` (0…1 each).
int countNear(const fs::path& shot, int x, int y, int w, int h, double r, double g, double b, double slack) {
    const std::string test = "abs(r-" + std::to_string(r) + ")<" + std::to_string(slack) + "&&abs(g-" +
                             std::to_string(g) + ")<" + std::to_string(slack) + "&&abs(b-" + std::to_string(b) + ")<" +
                             std::to_string(slack);
    const std::string out =
        shell("convert " + quoted(shot) + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
              std::to_string(x) + "+" + std::to_string(y) + " +repage -colorspace sRGB -fx '" + test +
              "' -format '%[fx:int(mean*w*h+0.5)]' info:");
    return out.empty() ? -1 : std::stoi(out);
}
int redIn(const fs::path& shot, int x, int y, int w, int h) {
    return countNear(shot, x, y, w, h, 0.92, 0.26, 0.22, 0.2);
}

} // namespace

TEST(AnnotateStageX11, ArrowTextPickAndUndo) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("import");
    KestTest::TempFolder folder;
    const fs::path photo = folder / "a.jpg";
    ASSERT_EQ(KestTest::runShell("convert -size 1200x800 xc:'#969696' " + quoted(photo)).status, 0);
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"annotate", photo.string(), "--stage", "annotate"}, "annotate");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(eventually([&] { return last(demo) && last(demo)->w > 200; }, 30s)) << demo.transcript();
    const Shown start = *last(demo);
    EXPECT_EQ(start.mode, "arrow");
    const auto at = [&](double fx, double fy) {
        return std::to_string(int(start.x + start.w * fx)) + " " + std::to_string(int(start.y + start.h * fy));
    };
    const auto move = [&](double fx, double fy) { shell("xdotool mousemove --window " + window + " " + at(fx, fy)); };

    // An arrow from (0.2, 0.3) to (0.6, 0.7) of the picture.
    move(0.2, 0.3);
    shell("xdotool mousedown 1");
    for (int step = 1; step <= 8; ++step) move(0.2 + 0.05 * step, 0.3 + 0.05 * step);
    shell("xdotool mouseup 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->shapes == "arrow"; }, 10s)) << demo.transcript();
    fs::path shot = shoot(window, "x11-arrow.png");
    // The head is wider than the shaft: three rows crossing it just behind the tip hold more
    // red than three crossing the middle of the shaft.
    const int tipX = int(start.x + start.w * 0.6), tipY = int(start.y + start.h * 0.7);
    const int midX = int(start.x + start.w * 0.4), midY = int(start.y + start.h * 0.5);
    const double run = double(start.w) / start.h; // x per y along the arrow
    const int headX = int(tipX - 7 * run);
    const int head = redIn(shot, headX - 40, tipY - 8, 80, 3), shaft = redIn(shot, midX - 40, midY - 1, 80, 3);
    EXPECT_GT(shaft, 6);
    EXPECT_GT(head, shaft * 3 / 2) << "head " << head << ", shaft " << shaft;

    // T, a click and "안녕" typed into the field; Return draws it.
    shell("xdotool key t");
    ASSERT_TRUE(eventually([&] { return last(demo)->mode == "text"; }, 10s)) << demo.transcript();
    move(0.3, 0.85);
    shell("xdotool click 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->typing == "typing"; }, 10s)) << demo.transcript();
    shell("xdotool type --delay 80 '안녕'");
    shoot(window, "x11-typing.png");
    shell("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return last(demo)->texts == "안녕" && last(demo)->typing == "-"; }, 10s))
        << demo.transcript();
    const int textX = int(start.x + start.w * 0.3), textY = int(start.y + start.h * 0.85);
    EXPECT_TRUE(eventually([&] { return redIn(shoot(window, "x11-text.png"), textX, textY, 60, 40) > 20; }, 5s));

    // V and a click on the shaft: the arrow picked, its dashed frame in the accent colour.
    const auto accent = [&](const fs::path& s) {
        return countNear(s, tipX - int(start.w * 0.4) - 30, tipY - int(start.h * 0.4) - 30, int(start.w * 0.4) + 60,
                         int(start.h * 0.4) + 60, 119 / 255.0, 100 / 255.0, 232 / 255.0, 0.12);
    };
    // Until now the frame was around the text, the last item made.
    EXPECT_EQ(accent(shoot(window, "x11-text.png")), 0);
    shell("xdotool key v");
    ASSERT_TRUE(eventually([&] { return last(demo)->mode == "select"; }, 10s)) << demo.transcript();
    move(0.4, 0.5);
    shell("xdotool click 1");
    ASSERT_TRUE(eventually([&] { return last(demo)->selected == "arrow"; }, 10s)) << demo.transcript();
    EXPECT_TRUE(eventually([&] { return accent(shoot(window, "x11-picked.png")) > 40; }, 5s));

    // Ctrl+Z twice: the pick's step, then the typed text; the arrow stays.
    shell("xdotool key ctrl+z");
    shell("xdotool key ctrl+z");
    ASSERT_TRUE(eventually([&] { return last(demo)->texts.empty(); }, 10s)) << demo.transcript();
    EXPECT_EQ(last(demo)->shapes, "arrow,text");
    shot = shoot(window, "x11-undone.png");
    EXPECT_EQ(redIn(shot, textX, textY, 60, 40), 0);
    EXPECT_GT(redIn(shot, midX - 12, midY - 12, 24, 24), 20);
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0", 10s)) << demo.transcript();
}
