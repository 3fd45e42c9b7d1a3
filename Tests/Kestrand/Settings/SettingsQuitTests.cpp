// test-label: settings-kit
// A change made just before the application ends is on disk: the way out writes the save
// that still waits, whether the application quits or is told to end by a signal.
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Ended {
    int status = -1;
    std::string out;
};

// Runs the demo with HOME at `home`; with `signal`, sends it once the change is made.
Ended runDemo(const fs::path& home, const std::vector<std::string>& arguments, int signal) {
    std::vector<std::string> argv{KEST_SETTINGS_DEMO};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    KestTest::Background demo(
        argv, {"HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + home.string(), "LANGUAGE=en"},
        home / "demo.err", true);
    Ended ended;
    char buffer[256];
    bool signalled = false;
    for (ssize_t n; (n = ::read(demo.out, buffer, sizeof buffer)) > 0;) {
        ended.out.append(buffer, static_cast<std::size_t>(n));
        if (signal != 0 && !signalled && ended.out.find('\n') != std::string::npos) {
            ::kill(demo.pid, signal);
            signalled = true;
        }
    }
    ::waitpid(demo.pid, &ended.status, 0);
    demo.pid = -1;
    return ended;
}

} // namespace

TEST(SettingsQuit, AChangeJustBeforeTheEndIsOnDisk) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int signal;
    } cases[] = {
        // The manual clock never writes by itself: only the way out can.
        {"quit 0.1 s later", {"--history", "77", "--clock", "manual", "--quit-after", "0.1"}, 0},
        {"quit 0.1 s later, real clock", {"--history", "78", "--clock", "system", "--quit-after", "0.1"}, 0},
        {"SIGTERM", {"--history", "79", "--clock", "manual"}, SIGTERM},
        {"SIGINT", {"--history", "80", "--clock", "manual"}, SIGINT},
        {"SIGHUP", {"--history", "81", "--clock", "manual"}, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KestTest::TempFolder home;
        const Ended ended = runDemo(home.path(), c.arguments, c.signal);
        ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
        EXPECT_EQ(WEXITSTATUS(ended.status), 0);
        EXPECT_EQ(ended.out, "changed\n") << "the change waited for its deferred save";
        const fs::path file = home.path() / ".local/share/Kestrand/settings.json";
        const auto loaded = KestCore::AppSettingsFile::load(file, [] { return KestCore::Json::object(); });
        EXPECT_EQ(loaded.source, KestCore::AppSettingsFile::LoadSource::file);
        EXPECT_EQ(loaded.settings.historyLimit, std::stoi(c.arguments[1]));
    }
}
