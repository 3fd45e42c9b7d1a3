#pragma once
// The window tests' way to run menu-demo (KEST_MENU_DEMO) on the virtual display of
// x11-session.sh under a window manager, drive it with xdotool and read the lines it prints.
// Screenshots stay under build/test-artefacts/<label>/ to be looked at.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define KEST_REQUIRE_DEMO_DISPLAY()                                                                                    \
    do {                                                                                                               \
        KEST_REQUIRE_X11_DESKTOP();                                                                                    \
        KEST_REQUIRE_PROGRAM("xprop");                                                                                 \
    } while (0)

namespace MenuDemoRun {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;

inline std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

inline fs::path artefact(const std::string& label, const std::string& name) {
    return KestTest::artefact(label, name);
}

// A started program whose printed lines are read as they come; ended with SIGTERM unless it
// ended by itself.
class Child {
public:
    // Standard output is read through a pipe, standard error goes to `errors`.
    Child(const std::vector<std::string>& argv, const fs::path& errors) : program_(argv, {}, errors, true) {
        if (program_.out >= 0) ::fcntl(program_.out, F_SETFL, O_NONBLOCK);
    }

    pid_t pid() const { return program_.pid; }
    bool running() { return program_.running(); }
    // Whether it ended by itself within `limit`, and then its status in `exit`.
    bool endsWithin(std::chrono::milliseconds limit, int& exit) {
        if (!eventually([&] { return !program_.running(); }, limit)) return false;
        exit = WIFEXITED(program_.status) ? WEXITSTATUS(program_.status) : -1;
        return true;
    }

    // Every complete line printed so far.
    const std::vector<std::string>& lines() {
        drain(0ms);
        return lines_;
    }
    // Waits up to `limit` for `line` at or after the cursor; found, the cursor moves past it.
    bool expect(const std::string& line, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        bool open = true;
        while (true) {
            const auto from = lines_.begin() + static_cast<std::ptrdiff_t>(cursor_);
            if (auto at = std::find(from, lines_.end(), line); at != lines_.end()) {
                cursor_ = size_t(at - lines_.begin()) + 1;
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!open || now > end) return false;
            open = drain(std::min<std::chrono::milliseconds>(
                100ms, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)));
        }
    }
    // Lines after the cursor that start with `prefix`, after `settle` more of reading.
    std::vector<std::string> upcoming(const std::string& prefix, std::chrono::milliseconds settle) {
        const auto end = std::chrono::steady_clock::now() + settle;
        while (std::chrono::steady_clock::now() < end) drain(20ms);
        std::vector<std::string> found;
        for (size_t i = cursor_; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) found.push_back(lines_[i]);
        return found;
    }
    // Everything read, for a failure's message.
    std::string transcript() {
        drain(0ms);
        std::string text;
        for (const auto& line : lines_) text += "  " + line + "\n";
        return text;
    }

private:
    // Reads what is there, waiting at most `wait` for more; false at the end of the output.
    bool drain(std::chrono::milliseconds wait) {
        int& out_ = program_.out;
        if (out_ < 0) return false;
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, int(wait.count())) <= 0) return true;
        char chunk[4096];
        while (true) {
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n > 0) {
                partial_.append(chunk, size_t(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
            ::close(out_);
            out_ = -1;
            break;
        }
        for (size_t at; (at = partial_.find('\n')) != std::string::npos; partial_.erase(0, at + 1))
            lines_.push_back(partial_.substr(0, at));
        return out_ >= 0;
    }

    KestTest::Background program_;
    std::string partial_;
    std::vector<std::string> lines_;
    size_t cursor_ = 0;
};

// One menu-demo in a window manager's care, in a home folder of its own.
class Demo {
public:
    explicit Demo(std::vector<std::string> arguments) {
        const fs::path errors = home_.path() / "menu-demo.err";
        managerReady_ = windowManager_.ready();
        arguments.insert(arguments.begin(), KEST_MENU_DEMO);
        demo_ = std::make_unique<Child>(arguments, errors);
        // Startup on a fresh display (fonts, the session bus) can take seconds on a loaded machine.
        for (const auto& line : waitLines("window ", 30s)) window_ = line.substr(7);
        if (!window_.empty()) {
            // Keys go to the active window; the pointer waits in a corner, away from the menu. A window
            // the manager has not taken in yet cannot be activated: asked again until it is.
            shell("xdotool mousemove 1430 890");
            focused_ = eventually([&] {
                shell("xdotool windowactivate --sync " + window_ + " 2>/dev/null");
                std::string active = shell("xdotool getactivewindow 2>/dev/null");
                while (!active.empty() && (active.back() == '\n' || active.back() == ' ')) active.pop_back();
                return active == window_;
            });
        }
    }

    // Set up: a manager, a mapped window with the keyboard focus.
    ::testing::AssertionResult ready() {
        if (!managerReady_) return ::testing::AssertionFailure() << "openbox did not start:\n" << windowManager_.said();
        if (window_.empty())
            return ::testing::AssertionFailure()
                   << "menu-demo showed no window:\n"
                   << demo_->transcript() << KestTest::readText(home_.path() / "menu-demo.err");
        if (!focused_) return ::testing::AssertionFailure() << "the window manager never activated window " << window_;
        return ::testing::AssertionSuccess();
    }

    Child& out() { return *demo_; }
    pid_t pid() const { return demo_->pid(); }
    const std::string& window() const { return window_; }

    // The window point that --print-points gave for `id`.
    std::optional<std::pair<int, int>> point(const std::string& id) {
        for (const auto& line : demo_->lines()) {
            std::istringstream words(line);
            std::string tag, name;
            int x, y;
            if (words >> tag >> name >> x >> y && tag == "point" && name == id) return std::pair{x, y};
        }
        return std::nullopt;
    }
    // Moves the pointer onto `id`'s point; false without one.
    bool moveTo(const std::string& id) {
        const auto at = point(id);
        if (!at) return false;
        moveToPoint(at->first, at->second);
        return true;
    }
    void moveToPoint(int x, int y) {
        shell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void keys(const std::string& names) { shell("xdotool key --delay 60 " + names); }
    void screenshot(const fs::path& file) { shell("import -window root " + KestTest::quoted(file)); }

private:
    std::vector<std::string> waitLines(const std::string& prefix, std::chrono::seconds limit) {
        std::vector<std::string> found;
        eventually(
            [&] {
                for (const auto& line : demo_->lines())
                    if (line.rfind(prefix, 0) == 0) found.push_back(line);
                return !found.empty() || !demo_->running();
            },
            limit);
        return found;
    }

    KestTest::IsolatedHome home_;
    KestTest::WindowManager windowManager_{home_.path() / "openbox.err"};
    bool focused_ = false;
    bool managerReady_ = false;
    std::unique_ptr<Child> demo_;
    std::string window_;
};

// CPU time (user + system) the process used so far, in clock ticks.
inline long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

} // namespace MenuDemoRun
