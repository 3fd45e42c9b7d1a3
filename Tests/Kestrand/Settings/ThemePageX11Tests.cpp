// test-label: settings-look-x11
// The theme page's colour well for real: on a virtual display xdotool clicks it in
// settings-demo (KEST_SETTINGS_DEMO), the system's colour dialog opens, Escape cancels it and
// nothing is stored. Screenshots in build/test-artefacts/settings-look/.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;

// Drives the running demo from outside with shell commands and follows it through the lines it
// prints. The demo reports its window id and the well's position; those numbers feed the xdotool
// calls. The count of "changed" lines, taken before the click, is compared again once the dialog
// is gone.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

} // namespace

TEST(ThemePageX11, TheColourWellOpensTheColourDialogAndEscapeCancelsIt) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    KestTest::Background demo({KEST_SETTINGS_DEMO, "--page", "theme", "--lang", "en", "--scheme", "light"},
                              {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
                              home.path() / "demo.err", true);
    KestTest::OutputLines lines(demo.out);
    ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("well ").has_value(); }))
        << lines.text << KestTest::readText(home.path() / "demo.err");
    // Read without a wait of its own, so the demo must have printed this line by the time "well "
    // is seen.
    const std::string window = *lines.starting("window ");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(lines.starting("well ")->c_str(), "%d %d", &x, &y), 2);
    // A baseline: what counts at the end is that no line was added, not that there are none.
    const int changes = lines.count("changed");
    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("settings-look", "theme-x11.png")) +
          " 2>/dev/null");
    // With --window the coordinates count from the window's top left corner, so the well's
    // position needs no screen offset.
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::string dialog;
    ASSERT_TRUE(KestTest::eventually([&] {
        // The search prints one window id per line and nothing without a match, so an empty list
        // means try again.
        dialog = shell("xdotool search --onlyvisible --name 'Select Color' 2>/dev/null");
        return !KestTest::lines(dialog).empty();
    })) << "no colour dialog";
    dialog = KestTest::lines(dialog).front();
    shell("import -window " + dialog + " " +
          KestTest::quoted(KestTest::artefact("settings-look", "theme-colour-dialog-x11.png")) + " 2>/dev/null");
    // --sync waits until the dialog is active, so Escape is not sent too early.
    shell("xdotool windowactivate --sync " + dialog + " 2>/dev/null");
    shell("xdotool key --window " + dialog + " Escape");
    EXPECT_TRUE(KestTest::eventually([&] {
        return KestTest::lines(shell("xdotool search --onlyvisible --name 'Select Color' 2>/dev/null")).empty();
    })) << "the dialog stayed";
    EXPECT_EQ(lines.count("changed"), changes) << "a cancelled dialog changed the settings";
    // Escape must close the dialog only, not end the demo with it.
    EXPECT_TRUE(demo.running());
}
