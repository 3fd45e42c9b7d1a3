// test-label: toolwindow-x11
// Tool windows on a virtual display under openbox, opened by tool-window-demo
// (KEST_TOOL_WINDOW_DEMO) and driven with xdotool: titles, the minimum size the
// window manager is told, frames kept between windows, keys reaching the tool.
// Screenshots go to build/test-artefacts/toolwindow/.
#include "QtSupport/ToolWindowDriver.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using namespace KestTest::ToolWindows;

// Each test starts a Desk, launches the demo program on it with a tool's name and files, and plays
// the user through shell commands. What the tool received is read from the lines the demo prints,
// such as "key", "magnify", "result" and "live", while titles, size hints and positions are asked
// of the X server. Keys go to whichever window has the focus, so windows are activated before keys
// are sent. The demo's transcript goes into many of the failure messages.
fs::path artefact(const std::string& name) {
    return KestTest::artefact("toolwindow", name);
}

// Returns xprop's whole line, in which the title stands in double quotes; that is why tests search
// for a quoted title. With errors discarded, a window that has gone gives no title at all.
std::string title(const std::string& window) { return shell("xprop -id " + window + " _NET_WM_NAME 2>/dev/null"); }

// "X,Y WxH" as xdotool reports it.
std::string geometry(const std::string& window) {
    // xdotool prints lines like "Position: 90,70 (screen: 0)" and "Geometry: 900x640". Both labels
    // are 10 characters long, and the position is cut at the next space, so this example becomes
    // "90,70 900x640".
    const std::string text = shell("xdotool getwindowgeometry " + window + " 2>/dev/null");
    std::string position, size;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (auto at = line.find("Position: "); at != std::string::npos)
            position = line.substr(at + 10, line.find(' ', at + 10) - at - 10);
        if (auto at = line.find("Geometry: "); at != std::string::npos) size = line.substr(at + 10);
    }
    return position + " " + size;
}

// The command's outcome is not checked, so a failed capture does not fail a test.
void screenshot(const std::string& name) {
    shell("import -window root " + KestTest::quoted(artefact(name)) + " 2>/dev/null");
}

TEST(ToolWindowX11, PageEditorIsTitledSizedAndTakesItsKeys) {
    KEST_REQUIRE_TOOL_DISPLAY();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"pdfPages", "/tmp/a.pdf"}, "pages");
    std::string window;
    ASSERT_TRUE(opened(demo, window, Focus::leave));
    EXPECT_NE(title(window).find("\"PDF 페이지 편집 — a.pdf\""), std::string::npos) << title(window);
    // Read from the window's X property, so this is the limit the window manager works with and
    // not just the one Qt holds.
    const std::string hints = shell("xprop -id " + window + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 760 by 520"), std::string::npos) << hints;
    activate(window);
    screenshot("pages-window.png");

    struct Case {
        const char* keys;
        const char* line;
    };
    // Shift turns z into Z in the reported line, Backspace is reported as DEL, and Escape, having
    // no character, as a dash.
    const Case cases[] = {
        {"ctrl+z", "key 6 z 2"},
        {"ctrl+shift+z", "key 6 Z 3"},
        {"ctrl+BackSpace", "key 51 DEL 2"},
        {"Escape", "key 53 - 0"},
    };
    for (const Case& c : cases) {
        shell(std::string("xdotool key ") + c.keys);
        EXPECT_TRUE(demo.saw(c.line, 5s)) << c.keys << "\n" << demo.transcript();
    }

    // Ctrl with the wheel over the window zooms, a notch a tenth.
    shell("xdotool mousemove --window " + window + " 300 200 && xdotool keydown ctrl click 4 keyup ctrl");
    EXPECT_TRUE(demo.saw("magnify 0.10", 5s)) << demo.transcript();

    // Typing in the text field stays there; Escape still reaches the tool.
    int x = 0, y = 0;
    // The demo reports where its text field lies. Lines of other kinds leave x and y as they are,
    // so the last "field" line wins, and an x still at 0 means that none was found.
    for (const auto& line : demo.lines()) std::sscanf(line.c_str(), "field %d %d", &x, &y);
    ASSERT_GT(x, 0) << demo.transcript();
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
    // Counted after the click has settled, so that lines caused by the click itself are not taken
    // for typing.
    const size_t before = demo.lines().size();
    shell("xdotool type --delay 60 'ab' && xdotool key BackSpace");
    // A fixed wait, because the test expects nothing to happen and so has no line to wait for.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(demo.lines().size(), before) << "typing reached the tool:\n" << demo.transcript();
    screenshot("pages-typing.png");
    shell("xdotool key Escape");
    // Exactly one more line: Escape arrives, and nothing typed earlier turns up late.
    EXPECT_TRUE(eventually([&] { return demo.lines().size() == before + 1; }, 5s)) << demo.transcript();

    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("result cancelled")) << demo.transcript();
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
    EXPECT_TRUE(demo.ended());
}

TEST(ToolWindowX11, TwoOpensGiveTwoWindowsThatCloseOnTheirOwn) {
    KEST_REQUIRE_TOOL_DISPLAY();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"crop", "/tmp/a.png", "/tmp/b.png", "--twice"}, "twice");
    const auto ids = demo.windows(2);
    ASSERT_EQ(ids.size(), 2u) << demo.transcript();
    for (const auto& id : ids) EXPECT_NE(title(id).find("\"자르기 — a.png 외 1개\""), std::string::npos) << title(id);
    // Same files and same kind, so the position or size is what must tell the two windows apart.
    EXPECT_NE(geometry(ids[0]), geometry(ids[1])) << "the second window hides the first";
    screenshot("two-crop-windows.png");
    activate(ids[1]);
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("result cancelled")) << demo.transcript();
    // One window is still open, so the count of live windows must not have reached zero yet.
    // Closing the other one below brings it there and lets the demo end.
    EXPECT_FALSE(demo.has("live 0"));
    activate(ids[0]);
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
    EXPECT_TRUE(demo.ended());
}

TEST(ToolWindowX11, UnsavedEditsAskBeforeTheWindowCloses) {
    KEST_REQUIRE_TOOL_DISPLAY();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    Demo demo(desk, {"imageEdit", "/tmp/a.png", "--unsaved"}, "unsaved");
    std::string window;
    ASSERT_TRUE(opened(demo, window));
    // The button lines of the question's latest showing.
    const auto buttons = [&](size_t showing) {
        // The demo's lines pile up over the whole run, two buttons for each showing. The wait is
        // therefore for 2 lines at the first question and 4 at the second. After ten seconds it
        // returns whatever it has, and the caller checks the number.
        std::vector<std::string> found;
        eventually(
            [&] {
                found.clear();
                for (const auto& line : demo.lines())
                    if (line.rfind("button ", 0) == 0) found.push_back(line);
                return found.size() >= 2 * showing;
            },
            10s);
        return found;
    };
    shell("xdotool key ctrl+w");
    ASSERT_EQ(buttons(1).size(), 2u) << demo.transcript();
    screenshot("unsaved-question.png");
    shell("xdotool key Escape");
    // Time for a wrong close to show itself, since a right one leaves nothing to wait for.
    std::this_thread::sleep_for(800ms);
    EXPECT_FALSE(demo.has("result cancelled")) << "Escape threw the edits away:\n" << demo.transcript();
    EXPECT_NE(title(window).find("사진 편집"), std::string::npos) << "the window went away";

    // The question had the focus, so the tool window needs it back before Ctrl+W can reach it.
    activate(window);
    shell("xdotool key ctrl+w");
    const auto second = buttons(2);
    ASSERT_EQ(second.size(), 4u) << demo.transcript();
    int x = 0, y = 0;
    // Entries 0 and 1 belong to the first showing, whose box is gone, so the search starts at 2.
    // The line of the keep button does not match the literal text and leaves x and y alone.
    for (size_t i = 2; i < second.size(); ++i) std::sscanf(second[i].c_str(), "button 버리기 %d %d", &x, &y);
    ASSERT_GT(x, 0) << demo.transcript();
    // These are screen coordinates, so unlike the text field's they are used without --window.
    shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    EXPECT_TRUE(demo.saw("result cancelled")) << demo.transcript();
    EXPECT_TRUE(demo.saw("live 0")) << demo.transcript();
    EXPECT_TRUE(demo.ended());
}

TEST(ToolWindowX11, CropWithoutFilesOpensNothing) {
    KEST_REQUIRE_TOOL_DISPLAY();
    Desk desk;
    Demo demo(desk, {"crop"}, "nofiles");
    // With no window to close, the demo has to end by itself. Once it has, its output is complete
    // and can be checked without further waiting.
    EXPECT_TRUE(demo.ended(20s));
    EXPECT_TRUE(demo.has("result cancelled")) << demo.transcript();
    EXPECT_TRUE(demo.has("none")) << demo.transcript();
}

TEST(ToolWindowX11, FrameComesBackWhereItWasLeft) {
    KEST_REQUIRE_TOOL_DISPLAY();
    Desk desk;
    ASSERT_TRUE(desk.ready());
    // Lives outside the block, because the first demo must have ended before the second starts;
    // the frame then has to come from storage and not from a running process.
    std::string left;
    {
        Demo demo(desk, {"crop", "/tmp/a.png"}, "first");
        std::string window;
        ASSERT_TRUE(opened(demo, window, Focus::leave));
        shell("xdotool windowsize --sync " + window + " 900 640 && xdotool windowmove --sync " + window + " 90 70");
        std::this_thread::sleep_for(800ms);
        // Read back instead of assuming 90,70, since the window manager's decorations can shift
        // the reported position.
        left = geometry(window);
        activate(window);
        shell("xdotool key ctrl+w");
        ASSERT_TRUE(demo.saw("live 0")) << demo.transcript();
        ASSERT_TRUE(demo.ended());
    }
    Demo again(desk, {"crop", "/tmp/b.png"}, "again");
    std::string window;
    ASSERT_TRUE(opened(again, window, Focus::leave));
    std::this_thread::sleep_for(300ms);
    // Another file but the same kind of tool, so the stored frame must apply to it too.
    EXPECT_EQ(geometry(window), left);
    screenshot("crop-restored.png");
    activate(window);
    shell("xdotool key ctrl+w");
    EXPECT_TRUE(again.saw("live 0"));
}

} // namespace
