// test-label: settings-kit-x11
// The folder field's real chooser on a virtual display: the button opens the system's folder
// dialog over settings-demo (KEST_SETTINGS_DEMO), and Escape closes it leaving the path as it
// was. Screenshots go to build/test-artefacts/settings-kit/.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This test drives the demo program from outside, as a user would, with xdotool for the mouse and
// keys. The demo prints its window id and the place of the choose button; the test clicks there,
// finds the dialog as the process's second visible window, and closes it with Escape. Each step
// waits for a state it can see, a line of output or a number of windows, before the next one acts.
// The shell commands drop their error output, so a failed command shows only through the check
// after it.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// One window id per line, limited to the given process, so the window manager and other clients
// are not counted.
std::vector<std::string> visibleWindows(pid_t pid) {
    return KestTest::lines(shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
}

} // namespace

TEST(FolderChooserX11, TheSystemsFolderDialogOpensAndEscapeKeepsThePath) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KestTest::IsolatedHome home;
    // The activate commands below ask the window manager to move the focus, so one must be running
    // before the demo starts.
    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    fs::create_directories(home.path() / "Downloads/Kestrand");
    // HOME and the runtime folder both point into the test's own home, so the demo does not touch
    // the user's files.
    KestTest::Background demo({KEST_SETTINGS_DEMO, "--page", "kit", "--lang", "en"},
                              {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
                              home.path() / "demo.err", true);
    KestTest::OutputLines lines(demo.out);
    ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("choose ").has_value(); }))
        << lines.text << KestTest::readText(home.path() / "demo.err");
    const std::string window = *lines.starting("window ");
    int x = 0, y = 0;
    // starting() gives the rest of the line after the prefix. Both numbers must be read, or the
    // click would go to 0, 0.
    ASSERT_EQ(std::sscanf(lines.starting("choose ")->c_str(), "%d %d", &x, &y), 2);
    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    // Exactly one window is the starting point; the dialog is later recognised by the count going
    // to two.
    ASSERT_TRUE(KestTest::eventually([&] { return visibleWindows(demo.pid).size() == 1; }));
    // With --window the coordinates count from the window's corner, so it does not matter where
    // the window was placed.
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");

    ASSERT_TRUE(KestTest::eventually([&] { return visibleWindows(demo.pid).size() == 2; }))
        << "no folder dialog opened";
    std::string dialog;
    for (const std::string& id : visibleWindows(demo.pid))
        if (id != window) dialog = id;
    const std::string title = shell("xdotool getwindowname " + dialog + " 2>/dev/null");
    // The picture is taken once the dialog has drawn itself (many colours, not a blank square).
    EXPECT_TRUE(KestTest::eventually([&] {
        // %k prints the number of different colours. If the capture fails the output is empty,
        // atoi gives 0 and the wait goes on.
        const std::string colours =
            shell("import -window " + dialog + " png:- 2>/dev/null | identify -format %k - 2>/dev/null");
        return std::atoi(colours.c_str()) > 16;
    })) << "the dialog never drew";
    shell("import -window root " + KestTest::quoted(KestTest::artefact("settings-kit", "folder-dialog-x11.png")) +
          " 2>/dev/null");
    shell("xdotool windowactivate --sync " + dialog + " 2>/dev/null; xdotool key --window " + dialog + " Escape");
    EXPECT_TRUE(KestTest::eventually([&] { return visibleWindows(demo.pid).size() == 1; }))
        << "Escape left the dialog open: " << title;
    // The output is read after the dialog has gone, so a path reported on closing would be found
    // here.
    EXPECT_FALSE(lines.starting("folder ").has_value()) << "a cancelled chooser changed the path: " << lines.text;
    EXPECT_TRUE(demo.running()) << "the page ended with its dialog";
}
