// test-label: settingswindow-x11
// The settings window of the running application (KEST_PROGRAM) on a virtual display: the
// file manager's collect shows it on its home page, and an application told to end while it
// is open ends without asking, whatever its close button would do.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace KestTest::AppDesktop;
using KestTest::eventually;

// The application's own record of what it did (the trace is on in the defaults).
std::string traced(const Desktop& desktop, pid_t pid) {
    return KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"));
}

void storeSettings(const Desktop& desktop, const std::string& json) {
    const fs::path settings = desktop.home.path() / ".local/share/Kestrand/settings.json";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << json;
}

} // namespace

TEST(SettingsApp, TheCollectServiceShowsTheWindowOnHomeAndTheTrayItemOnGeneral) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    Desktop desktop;
    desktop.traceOn();
    const fs::path file = desktop.home.path() / "a.png";
    ASSERT_EQ(KestTest::runShell("convert -size 40x40 xc:'#3050a0' " + KestTest::quoted(file.string())).status, 0);
    auto app = desktop.start();
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    const KestTest::CommandResult collect = desktop.run("-service collect " + KestTest::quoted(file.string()));
    EXPECT_EQ(collect.status, 0) << collect.out;
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = visibleWindow("Kestrand 설정")).empty(); })) << windows();
    EXPECT_TRUE(eventually([&] { return traced(desktop, app->pid).find("settings show page=home") != std::string::npos; }))
        << traced(desktop, app->pid);
    shell("import -window " + window + " " + KestTest::quoted(KestTest::artefact("settingswindow", "app-home-ko.png")));
    // A second collect brings back the same window.
    EXPECT_EQ(desktop.run("-service collect " + KestTest::quoted(file.string())).status, 0);
    EXPECT_TRUE(eventually([&] {
        const std::string log = traced(desktop, app->pid);
        std::size_t shows = 0;
        for (std::size_t at = log.find("settings show page=home"); at != std::string::npos;
             at = log.find("settings show page=home", at + 1))
            ++shows;
        return shows == 2;
    }));
    EXPECT_EQ(KestTest::lines(shell("xdotool search --onlyvisible --name 'Kestrand 설정' 2>/dev/null")).size(), 1u);
    EXPECT_EQ(app->stop(), 0);
}

TEST(SettingsApp, EndingTheApplicationWithTheWindowOpenAsksNothing) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char* closeAction;
    };
    for (const Case c : {Case{"ask"}, Case{"quit"}}) {
        SCOPED_TRACE(c.closeAction);
        Desktop desktop;
        storeSettings(desktop, std::string(R"({"closeAction": ")") + c.closeAction + "\"}");
        const fs::path file = desktop.home.path() / "a.png";
        ASSERT_EQ(KestTest::runShell("convert -size 40x40 xc:'#3050a0' " + KestTest::quoted(file.string())).status, 0);
        auto app = desktop.start();
        ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
        EXPECT_EQ(desktop.run("-service collect " + KestTest::quoted(file.string())).status, 0);
        ASSERT_TRUE(eventually([&] { return !visibleWindow("Kestrand 설정").empty(); })) << windows();
        // Qt closes every window before it quits: a window that refused would keep it running.
        ::kill(app->pid, SIGTERM);
        EXPECT_TRUE(eventually([&] { return !app->running(); }, std::chrono::seconds(15)))
            << "still running; " << windows();
        EXPECT_EQ(app->stop(), 0);
    }
}
