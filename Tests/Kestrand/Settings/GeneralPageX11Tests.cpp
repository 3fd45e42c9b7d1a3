// test-label: settings-general-x11
// The general page for real: on a virtual display xdotool clicks the login switch of
// settings-demo (KEST_SETTINGS_DEMO) and the autostart entry appears, then goes with the next
// click; and Open Data Folder asks the session bus's file manager (a stub) to show the folder.
// Screenshots go to build/test-artefacts/settings-general/.
#include "Kestrand/Settings/GeneralPage.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

namespace fs = std::filesystem;

// Gives back only the command's output; the exit status is dropped. A step whose success matters
// calls KestTest::runShell itself, as the gdbus probe below does.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

} // namespace

// The demo prints where its window and login switch are, so the test clicks at reported
// coordinates and then watches the file system and the demo's later output for the effects.
TEST(GeneralPageX11, ClickingTheLoginSwitchWritesAndRemovesTheAutostartEntry) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xprop");
    KestTest::IsolatedHome home;
    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    // HOME is the isolated home, the same root that `entry` is built from below.
    KestTest::Background demo({KEST_SETTINGS_DEMO, "--page", "general", "--lang", "en"},
                              {"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
                              home.path() / "demo.err", true);
    KestTest::OutputLines lines(demo.out);
    // Waiting for "login " also covers "window ", which is read next without a check, so the demo
    // has to print the window's line first.
    ASSERT_TRUE(KestTest::eventually([&] { return lines.starting("login ").has_value(); }))
        << lines.text << KestTest::readText(home.path() / "demo.err");
    const std::string window = *lines.starting("window ");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(lines.starting("login ")->c_str(), "%d %d", &x, &y), 2);
    const fs::path entry = home.path() / ".config/autostart" / (std::string(KEST_APP_ID) + ".desktop");
    // Without this, an entry that was there beforehand would make the wait after the click pass.
    ASSERT_FALSE(fs::exists(entry));
    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    // The coordinates are relative to the demo's window, not the screen. The same command serves
    // both clicks: the first switches on, the second off.
    const std::string click =
        "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    shell(click);
    ASSERT_TRUE(KestTest::eventually([&] { return fs::exists(entry); })) << "no autostart entry after the click";
    // The closing quote followed by a newline shows that the program's path is quoted and ends its
    // line.
    EXPECT_NE(KestTest::readText(entry).find("settings-demo\"\n"), std::string::npos) << KestTest::readText(entry);
    EXPECT_TRUE(KestTest::eventually([&] { return lines.starting("changed").has_value(); }))
        << "the field was not stored";
    shell("import -window " + window + " " +
          KestTest::quoted(KestTest::artefact("settings-general", "general-login-x11.png")) + " 2>/dev/null");
    shell(click);
    EXPECT_TRUE(KestTest::eventually([&] { return !fs::exists(entry); })) << "the second click left the entry";
    EXPECT_TRUE(demo.running());
}

TEST(GeneralPageX11, OpenDataFolderAsksTheFileManagerToShowIt) {
    KEST_REQUIRE_X11_DESKTOP();
    const std::string python = KestTest::findProgram("python3").value_or(fs::path()).string();
    if (python.empty()) GTEST_SKIP() << "needs python3 for the stub file manager";
    KestTest::IsolatedHome home;
    const fs::path record = home.path() / "shown.txt";
    const fs::path stub = fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py";
    KestTest::Background manager({python, stub.string(), record.string()}, {}, home.path() / "stub.err");
    // The click below asks for this bus name once, so the stub must already answer to it.
    // Introspection exits with 0 once it does.
    ASSERT_TRUE(KestTest::eventually([] {
        return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                  "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                   .status == 0;
    })) << KestTest::readText(home.path() / "stub.err");
    // Hangul and a space, so that the address handed to the file manager needs escaping.
    const fs::path folder = home.path() / "데이터 폴더";
    KestCore::SettingsStore store(folder / "settings.json", [] { return KestCore::Json::object(); }, false);
    Kestrand::GeneralPage page(store, Kestrand::SettingsActions(), Kestrand::GeneralPage::Parts::standard());
    // Building the store and the page must not create the folder; the click does, and before
    // click() returns, since the next check does not wait.
    ASSERT_FALSE(fs::exists(folder));
    page.controls().revealButton->click();
    EXPECT_TRUE(fs::is_directory(folder));
    // The stub is another process, so its record is polled for.
    ASSERT_TRUE(KestTest::eventually([&] { return !KestTest::readText(record).empty(); }))
        << "the file manager was not asked";
    const std::string shown = KestTest::readText(record);
    EXPECT_EQ(shown.rfind("file://", 0), 0u) << shown;
    // The folder's name as percent-encoded UTF-8: "데" is EB 8D B0 and the space is %20.
    EXPECT_NE(shown.find("%EB%8D%B0%EC%9D%B4%ED%84%B0%20%ED%8F%B4%EB%8D%94"), std::string::npos) << shown;
}
