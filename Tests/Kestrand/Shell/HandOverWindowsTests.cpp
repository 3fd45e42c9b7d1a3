// test-label: foundation-guard-x11
// Starts of the application that a hostile desktop makes hard: a display
// that stops answering, no session bus at all, requests of the wrong shape
// or size, and no tray to come back through.
#include "QtSupport/SessionBus.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using KestTest::Background;
using KestTest::eventually;
using KestTest::firstLine;

const std::string title = "Kestrand · 파일 작업실";
const std::string refused = "실행 중인 Kestrand가 요청을 받지 않았어요.";

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

std::vector<std::string> visibleWorkspaces(const std::string& display) {
    return KestTest::lines(shell("DISPLAY=" + display + " xdotool search --onlyvisible --name " +
                                 KestTest::quoted(title) + " 2>/dev/null"));
}

std::string visibleWorkspace(const std::string& display) {
    const std::vector<std::string> ids = visibleWorkspaces(display);
    return ids.empty() ? "" : ids.front();
}

std::string ourDisplay() { return std::getenv("DISPLAY"); }

// Processes of these names started under this test's home folder: other work on the machine has its own.
std::vector<pid_t> processesOf(const fs::path& home, const std::vector<std::string>& names) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!comm || !std::getline(comm, name) || std::find(names.begin(), names.end(), name) == names.end()) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string variables((std::istreambuf_iterator<char>(environ)), {});
        if (variables.find("HOME=" + home.string() + '\0') != std::string::npos)
            found.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return found;
}

// The application under a home folder of its own, its shell actions traced.
struct Start {
    KestTest::IsolatedHome home;

    Start() {
        fs::create_directories(home.path() / ".local/share/Kestrand");
        std::ofstream(home.path() / ".local/share/Kestrand/defaults.json") << "{\"TraceDrag\": true}";
    }
    std::vector<std::string> environment(const std::string& display) const {
        return {"LANGUAGE=ko", "TMPDIR=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(), "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display};
    }
    std::unique_ptr<Background> launch(const std::string& display, std::vector<std::string> extra = {},
                                       const fs::path& errors = {}) const {
        for (const std::string& variable : environment(display)) extra.push_back(variable);
        // In a group of its own: a test may stop it.
        return std::make_unique<Background>(std::vector<std::string>{KEST_PROGRAM}, extra, errors, false, true);
    }
    // One more start with these words, its standard error and output together; ended after `limit`.
    KestTest::CommandResult run(const std::string& display, const std::string& words, int limit = 30,
                                std::vector<std::string> extra = {}) const {
        std::string command = "env";
        for (const std::string& variable : environment(display)) extra.push_back(variable);
        for (const auto& variable : extra) command += " " + KestTest::quoted(variable);
        return KestTest::runShell("timeout " + std::to_string(limit) + " " + command + " " +
                                  KestTest::quoted(KEST_PROGRAM) + " " + words + " 2>&1");
    }
    std::vector<std::string> trace(pid_t pid) const {
        std::vector<std::string> lines;
        for (const std::string& line : KestTest::lines(
                 KestTest::readText(home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"))))
            if (line.find(" shell ") != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
};

// An X server of the test's own, which it may stop; it always runs again before it is ended.
// It never resets: it would each time the test's last look (xdotool) left before the
// application came, and a connection made during a reset fails. It leads a process group of
// its own: when the test's group is orphaned (the shell that started the test leaves), the
// kernel resumes every stopped member of that group, and the start would find a display.
struct StoppableServer {
    std::unique_ptr<Background> server;
    std::string display;

    explicit StoppableServer(const fs::path& errors) {
        server = std::make_unique<Background>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                                     "1024x768x24"},
            std::vector<std::string>{}, errors, true, true);
        const std::string number = firstLine(server->out);
        if (!number.empty()) display = ":" + number;
    }
    ~StoppableServer() { resume(); }
    void stop() const { ::kill(server->pid, SIGSTOP); }
    void resume() const { ::kill(server->pid, SIGCONT); }
};

std::string paths(int count) {
    std::string words;
    for (int i = 0; i < count; ++i) words += " /" + std::to_string(i);
    return words;
}

} // namespace

TEST(StoppedDisplay, ASecondStartHandsOverAndAFirstOneSaysWhy) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("Xvfb");
    Start start;
    const StoppableServer x(start.home.path() / "xvfb.err");
    ASSERT_FALSE(x.display.empty()) << KestTest::readText(start.home.path() / "xvfb.err");
    auto app = start.launch(x.display);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace(x.display).empty(); }));
    const fs::path file = start.home.path() / "a.png";
    std::ofstream(file) << "x";

    // Accepting and never answering, like a stopped server: the hand-over needs the bus only.
    x.stop();
    const KestTest::CommandResult second = start.run(x.display, KestTest::quoted(file));
    x.resume();
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_TRUE(
        eventually([&] { return start.trace(app->pid) == std::vector<std::string>{"shell collect files=1"}; }, 10s));
    EXPECT_EQ(app->stop(), 0);

    // With nothing to hand over to, the start gives up after its deadline and says why.
    x.stop();
    const auto began = std::chrono::steady_clock::now();
    const KestTest::CommandResult first = start.run(x.display, "", 60);
    const auto took = std::chrono::steady_clock::now() - began;
    x.resume();
    EXPECT_EQ(first.status, 1) << first.out;
    EXPECT_NE(
        first.out.find("화면에 연결하지 못해 앱을 시작할 수 없어요 (DISPLAY=" + x.display + ", 5초 동안 응답 없음)"),
        std::string::npos)
        << first.out;
    EXPECT_LT(took, 30s);
}

// A first instance that hangs, or a bus that does: the second start ends, or runs alone,
// in a bounded time and says why, instead of waiting for an answer for ever.
TEST(HungSession, ASecondStartGivesUpOrRunsAloneInTimeAndSaysWhy) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("dbus-daemon");
    Start start;
    const KestTest::SessionBus bus(start.home.path());
    ASSERT_FALSE(bus.address.empty()) << KestTest::readText(start.home.path() / "bus.err");
    const std::string onBus = "DBUS_SESSION_BUS_ADDRESS=" + bus.address;
    auto first = start.launch(ourDisplay(), {onBus});
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace(ourDisplay()).empty(); }));
    const fs::path file = start.home.path() / "a.png";
    std::ofstream(file) << "x";

    // The first instance stopped: the bus answers for it when the hand-over's wait runs out.
    ::kill(first->pid, SIGSTOP);
    const auto began = std::chrono::steady_clock::now();
    const KestTest::CommandResult handed = start.run(ourDisplay(), KestTest::quoted(file), 60, {onBus});
    const auto took = std::chrono::steady_clock::now() - began;
    ::kill(first->pid, SIGCONT);
    EXPECT_EQ(handed.status, 1) << handed.out;
    EXPECT_EQ(handed.out.rfind(refused, 0), 0u) << handed.out;
    EXPECT_LT(took, 30s);

    // The bus stopped: nothing can be handed over, so the start runs alone.
    bus.stop();
    const fs::path errors = start.home.path() / "alone.err";
    auto alone = start.launch(ourDisplay(), {onBus}, errors);
    const std::string warning = "세션 버스에 연결하지 못했어요.";
    EXPECT_TRUE(eventually([&] { return KestTest::readText(errors).find(warning) != std::string::npos; }, 20s))
        << KestTest::readText(errors);
    // Its own workspace beside the first one's.
    EXPECT_TRUE(eventually([&] { return visibleWorkspaces(ourDisplay()).size() == 2; }));
    bus.resume();
    EXPECT_TRUE(alone->running());
    EXPECT_EQ(alone->stop(), 0);
    EXPECT_EQ(first->stop(), 0);
}

TEST(NoSessionBus, NothingIsLaunchedAndTheApplicationRunsAlone) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("dbus-launch");
    Start start;
    const fs::path errors = start.home.path() / "errors.txt";
    // No bus named and none at the runtime folder: libdbus would launch one through the display.
    auto app = start.launch(ourDisplay(),
                            {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + start.home.path().string()}, errors);
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace(ourDisplay()).empty(); }));
    EXPECT_EQ(app->stop(), 0);
    const std::vector<pid_t> launched = processesOf(start.home.path(), {"dbus-launch", "dbus-daemon"});
    for (const pid_t pid : launched) ::kill(pid, SIGTERM);
    EXPECT_TRUE(launched.empty()) << launched.size() << " bus processes outlived the application";
    const std::string said = KestTest::readText(errors);
    const std::string warning = "세션 버스에 연결하지 못했어요.";
    ASSERT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
}

TEST(SessionBusRequests, WrongShapesAndTooManyFilesAreRefusedWhole) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("dbus-send");
    KEST_REQUIRE_PROGRAM("gdbus");
    Start start;
    auto app = start.launch(ourDisplay());
    ASSERT_TRUE(eventually([&] { return !visibleWorkspace(ourDisplay()).empty(); }));
    std::string object = "/" KEST_APP_ID;
    std::replace(object.begin(), object.end(), '.', '/');
    const std::string method = " org.freedesktop.Application.";
    const std::string send = "dbus-send --session --print-reply --dest=" KEST_APP_ID " " + object + method;
    const std::string call =
        "gdbus call --session --dest " KEST_APP_ID " --object-path " + object + " --method" + method;
    const auto list = [](int from, int count) {
        std::string items;
        for (int i = from; i < from + count; ++i) items += (items.empty() ? "'/" : ", '/") + std::to_string(i) + "'";
        return "[" + items + "]";
    };
    const std::string cases[] = {
        send + "Open int32:42",
        send + "Open array:string:/tmp/a.png",
        send + "ActivateAction string:collect string:/tmp/a.png",
        send + "ActivateAction string:collect array:string:/tmp/a.png",
        send + "Activate",
        // Files in something other than lists, or more than one request may carry.
        call + "ActivateAction collect \"[<'/tmp/a.png'>]\" {}",
        call + "ActivateAction collect \"[<" + list(0, 5000) + ">, <" + list(5000, 5001) + ">]\" {}",
        call + "Open \"" + list(0, 10001) + "\" {}",
    };
    for (const std::string& c : cases) {
        const KestTest::CommandResult result = KestTest::runShell(c + " 2>&1");
        EXPECT_NE(result.status, 0) << c.substr(0, 200);
        EXPECT_NE(result.out.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
            << c.substr(0, 200) << ": " << result.out;
    }

    // A start with too many files says so in the user's words, the bus's own on a line of their own.
    const KestTest::CommandResult tooMany = start.run(ourDisplay(), paths(10001));
    EXPECT_EQ(tooMany.status, 1);
    const std::vector<std::string> said = KestTest::lines(tooMany.out);
    ASSERT_EQ(said.size(), 2u) << tooMany.out;
    EXPECT_EQ(said[0], refused);
    EXPECT_EQ(said[1], "org.freedesktop.DBus.Error.InvalidArgs: more than 10000 files in one request");

    // As many as one request may carry are taken, and only they reached the desk.
    const KestTest::CommandResult most = start.run(ourDisplay(), paths(10000));
    EXPECT_EQ(most.status, 0) << most.out;
    EXPECT_TRUE(eventually([&] { return !start.trace(app->pid).empty(); }, 10s));
    EXPECT_EQ(start.trace(app->pid), std::vector<std::string>{"shell collect files=10000"});
    EXPECT_EQ(app->stop(), 0);
}

TEST(NoTray, ClosingTheWorkspaceQuits) {
    KEST_REQUIRE_X11_DESKTOP();
    Start start;
    KestTest::WindowManager manager(start.home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << manager.said();
    auto app = start.launch(ourDisplay());
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = visibleWorkspace(ourDisplay())).empty(); }));
    // Closed the way a user closes it: the window manager's close key.
    shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    EXPECT_TRUE(eventually([&] { return !app->running(); }, 10s)) << "the application kept running without a window";
    EXPECT_EQ(WIFEXITED(app->status) ? WEXITSTATUS(app->status) : -1, 0);
}
