// test-label: shell-actions-x11
// Files opened with the running application, or with the start that launches
// it, reach the desk once each and bring the workspace window up.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;
using namespace KestTest::AppDesktop;

// The desk's lines of the application's trace.
std::vector<std::string> deskTrace(const Desktop& desktop, pid_t pid) {
    std::vector<std::string> lines;
    for (const std::string& line : KestTest::lines(
             KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"))))
        if (line.find(" desk collect ") != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
    return lines;
}

} // namespace

TEST(OpenedFiles, ReachTheDeskOnceAndShowTheClosedWorkspace) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("trayer");
    Desktop desktop;
    desktop.traceOn();
    // Beside a tray closing the window only puts it away.
    ASSERT_TRUE(desktop.managerReady());
    KestTest::Background tray({"trayer", "--edge", "top", "--SetDockType", "true"}, {},
                              desktop.home.path() / "trayer.err");
    ASSERT_TRUE(eventually([] { return shell("xdotool search --classname '^panel$' 2>/dev/null") != ""; }))
        << KestTest::readText(desktop.home.path() / "trayer.err");
    const fs::path folder = desktop.home.path() / "작업 파일";
    fs::create_directories(folder);
    const fs::path a = folder / "a.json", b = folder / "-b.json", c = folder / "c d.json";
    for (const fs::path& file : {a, b, c}) std::ofstream(file) << "{}";

    // Opened with the start itself: held until the launch, then handed over once.
    auto app = desktop.start({a.string(), b.string()});
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = visibleWorkspace()).empty(); })) << windows();
    ASSERT_TRUE(eventually([&] { return !deskTrace(desktop, app->pid).empty(); }, 10s));
    EXPECT_EQ(deskTrace(desktop, app->pid), std::vector<std::string>{"desk collect files=2 collected=2"});

    shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    ASSERT_TRUE(eventually([&] { return visibleWorkspace().empty(); }, 5s)) << "the window did not close";

    // Opened later: a file already on the desk is not added twice, and the window comes back.
    KestTest::CommandResult later = desktop.run(KestTest::quoted(b) + " " + KestTest::quoted(c));
    EXPECT_EQ(later.status, 0) << later.out;
    EXPECT_TRUE(eventually([&] { return deskTrace(desktop, app->pid).size() == 2; }, 10s));
    EXPECT_EQ(deskTrace(desktop, app->pid), (std::vector<std::string>{"desk collect files=2 collected=2",
                                                                        "desk collect files=2 collected=3"}));
    EXPECT_TRUE(eventually([&] { return visibleWorkspace() == window; }, 10s)) << "the window did not come back";
    shell("import -window root " + KestTest::quoted(KestTest::artefact("shell-actions-x11", "opened-files.png")));
    EXPECT_EQ(app->stop(), 0);
}
