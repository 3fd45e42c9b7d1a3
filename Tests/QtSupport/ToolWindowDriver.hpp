#pragma once
// Drives tool-window-demo (KEST_TOOL_WINDOW_DEMO) on a virtual display: a window
// manager of the test's own, the demo started under it, and its log read back.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
    ::testing::AssertionResult ready() const {
        if (managerReady_) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "openbox did not start";
    }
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
    // The last "<prefix> a|b|c" line's fields; empty when there is none yet.
    std::vector<std::string> fields(const std::string& prefix) const {
        const auto all = allFields(prefix);
        return all.empty() ? std::vector<std::string>{} : all.back();
    }
    // Every such line's fields, oldest first.
    std::vector<std::vector<std::string>> allFields(const std::string& prefix) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& line : lines()) {
            if (line.rfind(prefix + " ", 0) != 0) continue;
            std::istringstream text(line.substr(prefix.size() + 1));
            std::vector<std::string> fields;
            for (std::string field; std::getline(text, field, '|');) fields.push_back(field);
            found.push_back(std::move(fields));
        }
        return found;
    }
    // The numbers of the last "<prefix> n n …" line that has at least `least` of them.
    std::optional<std::vector<int>> numbers(const std::string& prefix, std::size_t least = 1) const {
        std::optional<std::vector<int>> found;
        for (const auto& line : lines()) {
            if (line.rfind(prefix + " ", 0) != 0) continue;
            std::istringstream text(line.substr(prefix.size() + 1));
            std::vector<int> values;
            for (int v = 0; text >> v;) values.push_back(v);
            if (values.size() >= least) found = values;
        }
        return found;
    }
    // Where the demo last said `name` is: its "at <name> x y" line.
    std::optional<std::pair<int, int>> at(const std::string& name) const {
        const auto place = numbers("at " + name, 2);
        if (!place) return std::nullopt;
        return std::pair{(*place)[0], (*place)[1]};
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

enum class Focus { take, leave };

// The demo's one window once it shows, into `id`, activated unless told to leave the focus
// where it is; a failure carrying the demo's log when no window shows.
inline ::testing::AssertionResult opened(const Demo& demo, std::string& id, Focus focus = Focus::take) {
    const auto ids = demo.windows(1);
    if (ids.size() != 1) return ::testing::AssertionFailure() << ids.size() << " windows\n" << demo.transcript();
    id = ids[0];
    if (focus == Focus::take) activate(id);
    return ::testing::AssertionSuccess();
}

inline void clickAt(const std::string& window, std::pair<int, int> place) {
    shell("xdotool mousemove --window " + window + " " + std::to_string(place.first) + " " +
          std::to_string(place.second) + " click 1");
}

} // namespace KestTest::ToolWindows
