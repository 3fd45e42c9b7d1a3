#pragma once
// The tray application started as a user starts it, on the virtual display of x11-session.sh:
// a window manager of its own, a temporary home, and the workspace window found by its title.
// A test file that includes it names KEST_PROGRAM itself, so that its program waits for the build.
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace KestTest::AppDesktop {

namespace fs = std::filesystem;

inline const std::string title = "Kestrand · 파일 작업실";

inline std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// The first visible window of that title (a pattern of xdotool's), or empty.
inline std::string visibleWindow(const std::string& name) {
    std::string ids = shell("xdotool search --onlyvisible --name " + KestTest::quoted(name) + " 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
}

inline std::string visibleWorkspace() { return visibleWindow(title); }

// What the display holds, for a failure's message.
inline std::string windows() { return shell("xwininfo -root -tree 2>&1 | grep -v 'has no name' | head -40"); }

struct Desktop {
    using Background = KestTest::Background;
    KestTest::IsolatedHome home;
    KestTest::WindowManager windowManager{home.path() / "openbox.err"};

    // The trace file goes to the runtime folder: the home stands in for it.
    std::vector<std::string> environment() const {
        return {"LANGUAGE=ko", "TMPDIR=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string(), "QT_QPA_PLATFORM=xcb"};
    }
    bool managerReady() { return windowManager.ready(); }
    std::unique_ptr<Background> start(std::vector<std::string> words = {}, std::vector<std::string> extra = {},
                                      const fs::path& errors = {}) {
        EXPECT_TRUE(managerReady()) << "openbox did not start: " << KestTest::readText(home.path() / "openbox.err")
                                    << windows();
        words.insert(words.begin(), KEST_PROGRAM);
        std::vector<std::string> variables = extra;
        for (const std::string& variable : environment())
            if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) {
                    return e.rfind(variable.substr(0, variable.find('=') + 1), 0) == 0;
                }))
                variables.push_back(variable);
        return std::make_unique<Background>(words, variables, errors);
    }
    KestTest::CommandResult run(const std::string& words) {
        std::string command = "env";
        for (const auto& variable : environment()) command += " " + KestTest::quoted(variable);
        return KestTest::runShell(command + " " + KestTest::quoted(KEST_PROGRAM) + " " + words + " 2>&1");
    }
    void traceOn() {
        fs::create_directories(home.path() / ".local/share/Kestrand");
        std::ofstream(home.path() / ".local/share/Kestrand/defaults.json") << "{\"TraceDrag\": true}";
    }
    std::vector<std::string> trace(pid_t pid) const {
        std::vector<std::string> lines;
        for (const std::string& line : KestTest::lines(
                 KestTest::readText(home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log"))))
            if (line.find(" shell ") != std::string::npos) lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
};

} // namespace KestTest::AppDesktop
