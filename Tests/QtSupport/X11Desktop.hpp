#pragma once
// What the window tests that start programs on the virtual display of x11-session.sh share:
// the skip when the display or its tools are missing, programs left running in the
// background, and waiting for something to show.
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#define KEST_REQUIRE_X11_DESKTOP()                                                                                     \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the virtual display of x11-session.sh";                    \
        KEST_REQUIRE_PROGRAM("xdotool");                                                                               \
        KEST_REQUIRE_PROGRAM("openbox");                                                                               \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
    } while (0)

namespace KestTest {

// The lines a program printed so far on the pipe `out`, read without waiting.
struct OutputLines {
    int fd;
    std::string text;
    explicit OutputLines(int out) : fd(out) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
    std::vector<std::string> now() {
        char buffer[512];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return KestTest::lines(text);
    }
    // The first line so far that starts with `head`, without it.
    std::optional<std::string> starting(const std::string& head) {
        for (const std::string& line : now())
            if (line.rfind(head, 0) == 0) return line.substr(head.size());
        return std::nullopt;
    }
    // The last line so far that starts with `head`, without it.
    std::optional<std::string> last(const std::string& head) {
        std::optional<std::string> found;
        for (const std::string& line : now())
            if (line.rfind(head, 0) == 0) found = line.substr(head.size());
        return found;
    }
    // How many lines so far are exactly `line`.
    int count(const std::string& line) {
        const auto all = now();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
};

// A program left running in the background; ended with SIGTERM when the test is done.
struct Background {
    pid_t pid = -1;
    // With `pipeOutput` its standard output is the pipe whose read end is `out` (else /dev/null).
    // With `ownGroup` it leads a process group of its own, so that one the test stops stays
    // stopped: when the test's group is orphaned (the shell that started it leaves) while a
    // member is stopped, every member gets SIGHUP and SIGCONT.
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
               const std::filesystem::path& errors = {}, bool pipeOutput = false, bool ownGroup = false) {
        // The extra variables replace ours: the first of two equal names would win.
        std::vector<std::string> environment = extraEnvironment;
        for (char** e = environ; *e; ++e) {
            const std::string item = *e;
            const std::string name = item.substr(0, item.find('=') + 1);
            if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(),
                             [&](const std::string& extra) { return extra.rfind(name, 0) == 0; }))
                environment.push_back(item);
        }
        std::vector<char*> envp, args;
        for (auto& item : environment) envp.push_back(item.data());
        envp.push_back(nullptr);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int pipe[2] = {-1, -1};
        if (pipeOutput && ::pipe2(pipe, O_CLOEXEC) != 0) {
            spawnError = errno;
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipeOutput) posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        spawnError = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
        if (spawnError) pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeOutput) {
            ::close(pipe[1]);
            out = pipe[0];
        }
    }
    ~Background() {
        stop();
        if (out >= 0) ::close(out);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    // The exit status, or -1 when it ended by a signal (or was not started).
    int stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reaps a child that ended, so that its number is never signalled after another process got it.
    bool running() {
        if (pid <= 0) return false;
        if (::waitpid(pid, &status, WNOHANG) == 0) return true;
        pid = -1;
        return false;
    }
    int status = -1;
    int spawnError = 0;
    int out = -1;
};

// Waits (at most `limit`) for `ready`; the answer of its last look.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Whether a window manager runs: the check window the root names names itself. A manager that
// ended leaves the root's property behind; its window goes with it.
inline bool windowManagerRunning() {
    const std::string root = runShell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").out;
    const std::size_t at = root.find("# ");
    if (at == std::string::npos) return false;
    const std::string id = root.substr(at + 2, root.find_first_of(" \n", at + 2) - at - 2);
    const CommandResult self = runShell("xprop -id " + id + " _NET_SUPPORTING_WM_CHECK 2>/dev/null");
    return self.status == 0 && self.out.find("# " + id) != std::string::npos;
}

// The display's window manager (openbox), for every window test. A window mapped while it is
// still starting is never managed, so tests wait for it; on a loaded machine it sometimes ends
// at once (or never starts): it gets two more chances. Ended with the test, or by stop().
class WindowManager {
public:
    // Its standard error goes to `errors` when one is named.
    explicit WindowManager(std::filesystem::path errors = {}) : errors_(std::move(errors)) { start(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // Waits until it runs; at once when it already does.
    bool ready() {
        if (!process_) return false;
        const auto ours = [&] { return process_->running() && windowManagerRunning(); };
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) start();
            if (eventually([&] { return ours() || !process_->running(); }) && ours()) return true;
        }
        return false;
    }
    // Ends it, and waits until the display has no manager.
    void stop() {
        if (!process_) return;
        process_.reset();
        eventually([] { return !windowManagerRunning(); });
    }
    const std::filesystem::path& errors() const { return errors_; }
    // What it said, for a failure's message.
    std::string said() const { return errors_.empty() ? std::string() : readText(errors_); }

private:
    void start() {
        process_.reset(); // the one that never came up must not hold the display while the next starts
        process_ = std::make_unique<Background>(std::vector<std::string>{"openbox"}, std::vector<std::string>{}, errors_);
    }
    std::filesystem::path errors_;
    std::unique_ptr<Background> process_;
};

} // namespace KestTest
