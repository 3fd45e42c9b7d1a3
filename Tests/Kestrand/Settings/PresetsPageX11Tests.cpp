// test-label: settings-presets-x11
// The presets page for real: on a virtual display under openbox, xdotool double-clicks the first
// row of settings-demo's presets page (KEST_SETTINGS_DEMO) and the preset editor opens as a window
// of its own; Escape closes it. Light and dark; screenshots of both windows go to
// build/test-artefacts/settings-presets/.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

void snapshot(const std::string& window, const std::string& name) {
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("settings-presets", name)) +
          " 2>/dev/null");
}

} // namespace

TEST(PresetsPageX11, DoubleClickingARowOpensTheEditor) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KEST_REQUIRE_PROGRAM("import");
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        KestTest::Background demo({KEST_SETTINGS_DEMO, "--page", "presets", "--lang", "en", "--scheme", scheme},
                                  {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
                                  home.path() / "demo.err", true);
        KestTest::OutputLines lines(demo.out);
        ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("row ").has_value(); }))
            << lines.text << KestTest::readText(home.path() / "demo.err");
        const std::string window = *lines.starting("window ");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(lines.starting("row ")->c_str(), "%d %d", &x, &y), 2);
        shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
        snapshot(window, std::string("page-x11-") + scheme + ".png");
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
              " click --repeat 2 --delay 60 1");
        ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("editor ").has_value(); }))
            << "no editor after the double click: " << lines.text;
        const std::string editor = *lines.starting("editor ");
        // The editor is a window of its own, on screen, named as an edit.
        EXPECT_TRUE(KestTest::eventually(
            [&] { return shell("xprop -id " + editor + " WM_NAME 2>/dev/null").find("Edit preset") != std::string::npos; }))
            << shell("xprop -id " + editor + " 2>/dev/null");
        EXPECT_NE(shell("xwininfo -id " + editor + " 2>/dev/null").find("IsViewable"), std::string::npos);
        snapshot(editor, std::string("editor-x11-") + scheme + ".png");
        // A busy window manager may not have made the editor active yet when the key comes:
        // press it again while the editor stays.
        bool closed = false;
        for (int attempt = 0; attempt < 4 && !closed; ++attempt) {
            shell("xdotool windowactivate --sync " + editor + " 2>/dev/null; xdotool key --window " + editor +
                  " Escape");
            closed = KestTest::eventually([&] { return lines.starting("closed").has_value(); }, 5s);
        }
        EXPECT_TRUE(closed) << "Escape left the editor open: " << lines.text;
        EXPECT_TRUE(demo.running());
        // Nothing was stored: the library file was never written.
        EXPECT_FALSE(fs::exists(home.path() / ".local/share/Kestrand/library.json"));
    }
}
