// test-label: x11
// The tray application as a user meets it, on a virtual display with a window
// manager, a tray host and a session bus of its own (Tests/QtSupport/x11-session.sh),
// through the built program (KEST_PROGRAM).
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Drives the built tray application from outside, with xdotool, ImageMagick, gdbus and a second
// start of the program, and judges it by its windows, exit status, processes and log. Each test
// makes its own Desktop, starts the application there and polls visibleWorkspace() through
// eventually before going on, because a window appears some time after the process starts. The
// window id found by that poll is what later steps resize, close or compare. Log files are found
// by process id and processes are counted by home folder, so both belong to one test's Desktop.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using KestTest::Background;
using KestTest::eventually;
using namespace KestTest::AppDesktop;

// Cuts the rest of the line after the ten characters of "Geometry: ", so "  Geometry: 1080x700"
// becomes "1080x700". Without that label the result is empty, which lets a polling caller compare,
// fail and try again.
std::string geometry(const std::string& window) {
    const std::string text = shell("xdotool getwindowgeometry " + window);
    const auto at = text.find("Geometry: ");
    return at == std::string::npos ? "" : text.substr(at + 10, text.find('\n', at) - at - 10);
}

fs::path artefact(const std::string& name) {
    return KestTest::artefact("x11", name);
}

// Kestrand processes of this test's home folder only: other work on the machine runs its own.
int applicationsOf(const fs::path& home) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // Entries of /proc that are no process have no comm file, and a process can end between
        // the listing and the read; both are passed over instead of failing the count.
        if (!comm || !std::getline(comm, name) || name != "Kestrand") continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        // The kernel separates the variables with NUL bytes, so the file is read whole rather than
        // by lines.
        std::string variables((std::istreambuf_iterator<char>(environ)), {});
        // The closing NUL makes the whole value count: a home of /tmp/a does not match a process
        // whose home is /tmp/ab. The second search takes the same folder written with a trailing
        // slash.
        if (variables.find(std::string("HOME=") + home.string() + '\0') != std::string::npos ||
            variables.find(std::string("HOME=") + home.string() + "/" + '\0') != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace

TEST(AppWindows, WorkspaceMapsCentredAndKeepsItsMinimum) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    auto app = desktop.start();
    std::string window;
    // The lambda assigns as it tests, so window holds the id from the poll that succeeded.
    ASSERT_TRUE(eventually([&] { return !(window = visibleWorkspace()).empty(); }))
        << "no window titled " << title << "\n"
        << windows();
    EXPECT_EQ(shell("xdotool getwindowname " + window), title + "\n");
    EXPECT_EQ(geometry(window), "1080x700");
    // Centred on the 1440 × 900 screen (the manager's title bar takes its share above).
    const std::string where = shell("xdotool getwindowgeometry " + window);
    int x = -1, y = -1;
    std::sscanf(where.c_str() + where.find("Position: "), "Position: %d,%d", &x, &y);
    // Centred means x = (1440 - 1080) / 2 = 180, and 176 to 184 pass.
    EXPECT_NEAR(x, (1440 - 1080) / 2, 4) << where;
    // xdotool counts the manager's title bar into the client's position twice.
    EXPECT_NEAR(y, (900 - 700) / 2, 45) << where;
    shell("import -window root " + KestTest::quoted(artefact("workspace.png")));

    // Asks for less than the minimum in both directions, so width and height must each be held, at
    // 880 and 560. The manager applies a resize later than the command returns, hence the poll.
    shell("xdotool windowsize " + window + " 500 400");
    EXPECT_TRUE(eventually([&] { return geometry(window) == "880x560"; }, 5s)) << geometry(window);
    shell("import -window root " + KestTest::quoted(artefact("workspace-minimum.png")));
    EXPECT_EQ(app->stop(), 0);
}

TEST(AppWindows, SecondStartShowsTheClosedWindowAndEnds) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("trayer");
    Desktop desktop;
    // Beside a tray closing only puts the window away (without one it quits).
    ASSERT_TRUE(desktop.managerReady());
    Background tray({"trayer", "--edge", "top", "--SetDockType", "true"}, {}, desktop.home.path() / "trayer.err");
    // The dock window has to exist before the application starts. If the application found no
    // tray, closing its window would end the process the rest of the test relies on.
    ASSERT_TRUE(eventually([] { return shell("xdotool search --classname '^panel$' 2>/dev/null") != ""; }))
        << KestTest::readText(desktop.home.path() / "trayer.err");
    auto app = desktop.start();
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = visibleWorkspace()).empty(); })) << windows();
    // Closed the way a user closes it: the window manager's close key. On a busy machine the key
    // can reach the manager before it counts the window as active; it is pressed again then.
    bool closed = false;
    for (int attempt = 0; attempt < 4 && !closed; ++attempt) {
        // The key goes to whichever window is active, so --sync waits for the activation first.
        // The loop stops as soon as the window is gone; otherwise it waits up to 4 s after each of
        // at most four presses.
        shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
        closed = eventually([&] { return visibleWorkspace().empty(); }, 4s);
    }
    ASSERT_TRUE(closed) << "the window did not close";
    EXPECT_TRUE(app->running());

    // Runs a second start to its end while the first process still lives. Status 0 and a count of
    // one show that it left the work to the first.
    KestTest::CommandResult second = desktop.run("");
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(applicationsOf(desktop.home.path()), 1);
    // Comparing ids tells the old window shown again from a new one with the same title.
    EXPECT_TRUE(eventually([&] { return visibleWorkspace() == window; }, 10s)) << "the same window did not come back";
    shell("import -window root " + KestTest::quoted(artefact("workspace-reopened.png")));
    EXPECT_EQ(app->stop(), 0);
    EXPECT_EQ(applicationsOf(desktop.home.path()), 0);
}

TEST(AppWindows, OpenedFilesReachTheDeskOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    // Tracing is on before the start because the first expected entry comes from the file passed
    // at that start.
    desktop.traceOn();
    // The names hold a space, Hangul and a leading dash, which quoting, decoding or option parsing
    // could trip over. The dash opens the file name but not the argument, which begins with the
    // folder.
    const fs::path first = desktop.home.path() / "사진 1.png", second = desktop.home.path() / "-later.png";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    auto app = desktop.start({first.string()});
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // Waiting for the first entry here means that the second one, awaited below, can be put down
    // to the later start.
    ASSERT_TRUE(eventually([&] { return desktop.trace(app->pid).size() == 1; }, 5s));

    KestTest::CommandResult later = desktop.run(KestTest::quoted(second));
    EXPECT_EQ(later.status, 0) << later.out;
    EXPECT_TRUE(eventually([&] { return desktop.trace(app->pid).size() == 2; }, 10s));
    // The file manager's "collect" goes to the collect queue, not to the desk.
    KestTest::CommandResult service =
        desktop.run("-service collect " + KestTest::quoted(first) + " " + KestTest::quoted(second));
    EXPECT_EQ(service.status, 0) << service.out;
    const fs::path log = desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log");
    EXPECT_TRUE(eventually(
        [&] { return KestTest::readText(log).find(" hub collect files=2 queued=2\n") != std::string::npos; }, 10s));
    // Read after the log has confirmed the collect, so a collect wrongly sent to the desk as well
    // would show up as a third entry.
    EXPECT_EQ(desktop.trace(app->pid), (std::vector<std::string>{"shell collect files=1", "shell collect files=1"}));
    EXPECT_EQ(app->stop(), 0);
}

TEST(AppWindows, ForeignRequestsAreCheckedAsData) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("gdbus");
    Desktop desktop;
    desktop.traceOn();
    auto app = desktop.start();
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // The application id serves as bus name and, with its dots turned into slashes, as object
    // path: org.example.App gives /org/example/App. The string ends in a dot, and each case
    // supplies the method name and arguments.
    const std::string call = "gdbus call --session --dest " KEST_APP_ID " --object-path /" + [] {
        std::string path = KEST_APP_ID;
        std::replace(path.begin(), path.end(), '.', '/');
        return path;
    }() + " --method org.freedesktop.Application.";
    struct Case {
        std::string arguments;
        bool accepted;
    };
    // Refused are a relative path, a web address and the action format; accepted are an absolute
    // path, a file URI with an escaped space, and a plain Activate. The shell characters in the
    // second case sit inside quotes and arrive as part of one file name. 2>&1 brings gdbus's error
    // text into result.out.
    const Case cases[] = {
        {"Open \"['relative.png']\" {} 2>&1", false},
        {"Open \"['/tmp/a.png; rm -rf ~']\" {} 2>&1", true},
        {"ActivateAction collect \"[<['https://example.com/a.png']>]\" {} 2>&1", false},
        {"ActivateAction format \"[<['/tmp/a.png']>]\" {} 2>&1", false},
        {"ActivateAction collect \"[<['file:///tmp/b%20c.png']>]\" {} 2>&1", true},
        {"Activate {} 2>&1", true},
    };
    for (const Case& c : cases) {
        KestTest::CommandResult result = KestTest::runShell(call + c.arguments);
        EXPECT_EQ(result.status == 0, c.accepted) << c.arguments << ": " << result.out;
        // A failed status alone could also mean that the call never arrived; InvalidArgs shows
        // that the arguments were what was turned down.
        if (!c.accepted) {
            EXPECT_NE(result.out.find("InvalidArgs"), std::string::npos) << result.out;
        }
    }
    // The accepted Open reached the desk, the accepted collect the collect queue.
    EXPECT_TRUE(eventually([&] { return desktop.trace(app->pid).size() == 1; }, 10s));
    const fs::path log = desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log");
    EXPECT_TRUE(eventually(
        [&] { return KestTest::readText(log).find(" hub collect files=1 queued=1\n") != std::string::npos; }, 10s));
    EXPECT_TRUE(app->running());
}

TEST(AppWindows, TrayHostShowsTheIcon) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("trayer");
    Desktop desktop;
    ASSERT_TRUE(desktop.managerReady());
    Background tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                     "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true"},
                    {}, desktop.home.path() / "trayer.err");
    std::string panel;
    ASSERT_TRUE(eventually([&] {
        // The search prints one id per line and may find several; the first is taken. No output
        // leaves panel empty and the poll goes on.
        std::string ids = shell("xdotool search --classname '^panel$' 2>/dev/null");
        panel = ids.substr(0, ids.find('\n'));
        return !panel.empty();
    })) << KestTest::readText(desktop.home.path() / "trayer.err")
        << windows();
    // Photographs the panel and lets ImageMagick's %k count the distinct colours in the picture.
    const auto colours = [&](const fs::path& shot) {
        shell("import -window " + panel + " " + KestTest::quoted(shot));
        return std::atoi(shell("convert " + KestTest::quoted(shot) + " -format %k info:").c_str());
    };
    // The empty tray is a flat tint (and its edge).
    EXPECT_LE(colours(artefact("tray-empty.png")), 2);
    auto app = desktop.start();
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // Once the host embedded the icon, its tinted, smoothed glyph brings many shades.
    EXPECT_TRUE(eventually([&] { return colours(artefact("tray.png")) > 4; }, 10s));
    // No "no tray" notice when there is one.
    EXPECT_EQ(shell("xdotool search --onlyvisible --name '^Kestrand$' 2>/dev/null"), "");
}

TEST(AppWindows, WithoutASessionBusRunsAloneAndSaysSoOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    const fs::path errors = desktop.home.path() / "errors.txt";
    // The address names a socket that does not exist, so connecting fails at once, and the
    // process's error output goes to a file of its own.
    auto app = desktop.start({}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}, errors);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // Stopped before the file is read, so that a repeat of the warning during shutdown is counted
    // too.
    EXPECT_EQ(app->stop(), 0);
    const std::string said = KestTest::readText(errors);
    const std::string warning = "세션 버스에 연결하지 못했어요.";
    // Asserted first because a missing text would give npos from both searches below, which would
    // compare equal. Once it is present, equal first and last positions mean a single occurrence.
    ASSERT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
}
