// test-label: toolkit-x11
// A tool window whose tool does not exist yet, opened by tool-window-demo (KEST_TOOL_WINDOW_DEMO)
// on a virtual display: the file label, the batch footer's skip, its last-file title and Escape,
// driven with xdotool. Screenshots go to build/test-artefacts/toolkit/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace {

using namespace KestTest::ToolWindows;

fs::path artefact(const std::string& name) {
    return KestTest::artefact("toolkit", name);
}

void screenshot(const std::string& name) {
    shell("import -window root " + KestTest::quoted(artefact(name)) + " 2>/dev/null");
}

// The window-relative centre of each footer button, from the latest lines.
std::map<std::string, std::pair<int, int>> footerButtons(const Demo& demo) {
    std::map<std::string, std::pair<int, int>> found;
    for (const auto& line : demo.lines()) {
        char title[64] = {};
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "footer %63s %d %d", title, &x, &y) == 3) found[title] = {x, y};
    }
    return found;
}

void press(const std::string& window, std::pair<int, int> at) {
    shell("xdotool mousemove --window " + window + " " + std::to_string(at.first) + " " + std::to_string(at.second) +
          " click 1");
}

TEST(ToolFooterX11, PlaceholderWindowWorksThroughThreeFiles) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"background", "/tmp/a.png", "/tmp/b 사진.png", "/tmp/-c.png", "--placeholder"}, "placeholder");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(demo.saw("state a.png|1 / 3|저장하고 다음|yes")) << demo.transcript();
    EXPECT_TRUE(demo.has("tip 닫기 닫기 (Esc)")) << demo.transcript();
    EXPECT_TRUE(demo.has("tip 건너뛰기 이 파일은 저장하지 않고 다음으로")) << demo.transcript();
    EXPECT_TRUE(demo.has("tip 저장하고 다음 저장하고 다음 (⏎)")) << demo.transcript();
    screenshot("placeholder-first.png");

    const auto buttons = footerButtons(demo);
    ASSERT_TRUE(buttons.count("건너뛰기")) << demo.transcript();
    press(window, buttons.at("건너뛰기"));
    EXPECT_TRUE(demo.saw("state b 사진.png|2 / 3|저장하고 다음|yes")) << demo.transcript();
    press(window, buttons.at("건너뛰기"));
    ASSERT_TRUE(demo.saw("state -c.png|3 / 3|저장|yes")) << demo.transcript();
    EXPECT_TRUE(demo.has("tip 저장 저장 (⏎)")) << demo.transcript();
    screenshot("placeholder-last.png");
    // Nothing to save: Return does not end the window.
    shell("xdotool key Return");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(demo.has("live 0")) << demo.transcript();

    // Skipping the last file ends the window; nothing was saved.
    press(window, footerButtons(demo).at("건너뛰기"));
    EXPECT_TRUE(demo.saw("result cancelled")) << demo.transcript();
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
    EXPECT_TRUE(demo.ended());
}

TEST(ToolFooterX11, EscapeClosesAndOneFileHasNoSkip) {
    KEST_REQUIRE_TOOL_DISPLAY();
    KEST_REQUIRE_PROGRAM("xdotool");
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"hide", "/tmp/only.png", "--placeholder"}, "escape");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    ASSERT_TRUE(demo.saw("state only.png||저장|no")) << demo.transcript();
    shell("xdotool key Escape");
    EXPECT_TRUE(demo.saw("result cancelled")) << demo.transcript();
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
    EXPECT_TRUE(demo.ended());
}

} // namespace
