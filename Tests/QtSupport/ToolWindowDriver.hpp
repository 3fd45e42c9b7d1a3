#pragma once
// Drives tool-window-demo (KEST_TOOL_WINDOW_DEMO) on a virtual display: a window
// manager of the test's own, the demo started under it, and its log read back.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define KEST_REQUIRE_TOOL_DISPLAY()                                                                                    \
    do {                                                                                                               \
        KEST_REQUIRE_X11_DESKTOP();                                                                                    \
        KEST_REQUIRE_PROGRAM("xprop");                                                                                 \
    } while (0)

namespace KestTest::ToolWindows {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KestTest::eventually;

inline std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// One window manager for the test, and demos started under it in a home of the test's own.
class Desk {
public:
    Desk() : manager_(home_.path() / "openbox.err") { managerReady_ = manager_.ready(); }
    bool managerReady() const { return managerReady_; }
    const fs::path& home() const { return home_.path(); }

private:
    KestTest::IsolatedHome home_;
    KestTest::WindowManager manager_;
    bool managerReady_ = false;
};

class Demo {
public:
    Demo(const Desk& desk, std::vector<std::string> arguments, const std::string& name)
        : log_(desk.home() / (name + ".log")) {
        arguments.insert(arguments.begin(), {KEST_TOOL_WINDOW_DEMO, log_.string()});
        program_ = std::make_unique<KestTest::Background>(arguments, std::vector<std::string>{},
                                                          desk.home() / (name + ".err"));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> found;
        std::istringstream text(fs::exists(log_) ? KestTest::readText(log_) : std::string());
        for (std::string line; std::getline(text, line);) found.push_back(line);
        return found;
    }
    bool saw(const std::string& line, std::chrono::milliseconds limit = 10s) const {
        return eventually([&] { return has(line); }, limit);
    }
    bool has(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    // Every "window <id>" line, waiting for `count` of them.
    std::vector<std::string> windows(size_t count) const {
        std::vector<std::string> ids;
        eventually(
            [&] {
                ids.clear();
                for (const auto& line : lines())
                    if (line.rfind("window ", 0) == 0) ids.push_back(line.substr(7));
                return ids.size() >= count;
            },
            30s);
        return ids;
    }
    std::string transcript() const {
        std::string all;
        for (const auto& line : lines()) all += "  " + line + "\n";
        return all;
    }
    bool ended(std::chrono::milliseconds limit = 10s) {
        return eventually([&] { return !program_->running(); }, limit);
    }

private:
    fs::path log_;
    std::unique_ptr<KestTest::Background> program_;
};

inline void activate(const std::string& window) {
    shell("xdotool windowactivate --sync " + window + " 2>/dev/null");
    std::this_thread::sleep_for(300ms);
}

} // namespace KestTest::ToolWindows
