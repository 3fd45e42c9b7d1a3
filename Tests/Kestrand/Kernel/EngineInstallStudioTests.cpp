// test-label: studio-folder
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "Kestrand/Kernel/EngineInstaller.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Kestrand;
using namespace KestCore;
using KestTest::TempFolder;
namespace fs = std::filesystem;

namespace {

// Runs one installation and answers what `done` heard (none: never answered).
std::optional<bool> installed(const std::string& tool, const fs::path& script) {
    // The queue is pumped by hand, so the answer reaches `done` inside runPending() on this
    // thread. If nothing is queued within 60 seconds, `heard` stays empty, which equals neither
    // true nor false, and the callers' comparisons fail.
    auto main = std::make_shared<ManualMainQueue>();
    std::optional<bool> heard;
    EngineInstaller::installInBackground(tool, script, main, [&](bool worked) { heard = worked; });
    if (main->waitForPending(1, Seconds(60))) main->runPending();
    return heard;
}

std::string waitForText(const fs::path& file) {
    // 3000 rounds with a 10 ms sleep give the writer about 30 seconds. The shell creates the file
    // empty before `echo` fills it, so the closing newline is what marks the text as complete.
    for (int i = 0; i < 3000; ++i) {
        std::string text = KestTest::readText(file);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace

TEST(EngineInstallStudio, TheScriptGetsExactlyItsPathAndTheInstallerName) {
    TempFolder temp;
    const fs::path said = temp / "said";
    // The script records its argument count, its own path, its first argument and whether standard
    // input is a terminal. The noise on both output streams comes last and must not change the
    // answer.
    const fs::path script = temp.write(
        "install.sh", "{ echo \"$#\"; echo \"$0\"; echo \"$1\"; [ -t 0 ] && echo terminal || echo none; } > '" +
                          said.string() + "'\necho noise; echo more noise >&2\n");
    struct Case {
        const char* tool;
        const char* installer;
    } cases[] = {{"pandoc", "pandoc"}, {"soffice", "soffice"}, {"ebook-convert", "ebook-convert"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        // Without this, the text left by the previous tool could stand in for a script that did
        // not run.
        fs::remove(said);
        EXPECT_EQ(installed(c.tool, script), true);
        EXPECT_EQ(KestTest::readText(said), "1\n" + script.string() + "\n" + c.installer + "\nnone\n");
    }
}

TEST(EngineInstallStudio, FailuresAnswerFalse) {
    TempFolder temp;
    const fs::path marker = temp / "ran";
    // This script leaves a marker, so a refused name that still started it would be noticed.
    const fs::path script = temp.write("install.sh", "echo ran > '" + marker.string() + "'\n");
    struct Case {
        const char* what;
        std::string tool;
        fs::path script;
        bool runs;
    } cases[] = {
        {"failing script", "pandoc", temp.write("fail.sh", "exit 1\n"), false},
        {"script gone after the check", "pandoc", temp / "gone.sh", false},
        {"no Debian package", "rhwp", script, false},
        {"a name the installer does not know", "pandoc; rm -rf /", script, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(installed(c.tool, c.script), false);
        // The first two cases never write the marker. The check matters for the last two, where
        // the name has to be turned down before `script` is started.
        EXPECT_FALSE(fs::exists(marker));
    }
    EXPECT_FALSE(EngineInstaller::scriptFile(temp / "missing.sh"));
    EXPECT_EQ(EngineInstaller::scriptFile(script), script);
}

// Quitting (here: the whole process killed) during an installation leaves
// the script running to its end.
TEST(EngineInstallStudio, AnInstallationOutlivesTheApplication) {
    TempFolder temp;
    const fs::path started = temp / "started", gate = temp / "gate", marker = temp / "finished";
    // Opening a FIFO for reading blocks until a writer opens it. That holds the script at `read
    // go` until the test decides to let it finish.
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    const fs::path script = temp.write("install.sh", "echo $$ > '" + started.string() + "'\nread go < '" +
                                                         gate.string() + "'\necho \"$1\" > '" + marker.string() +
                                                         "'\n");
    // The forked child plays the application. The script cannot end before the gate opens, so the
    // child is still waiting when it is killed.
    pid_t app = ::fork();
    if (app == 0) {
        auto main = std::make_shared<ManualMainQueue>();
        EngineInstaller::installInBackground("pandoc", script, main, [](bool) {});
        main->waitForPending(1, Seconds(120));
        ::_exit(0);
    }
    // Waiting for the script's process id proves that it runs before the application is killed. On
    // a timeout the text is empty, `child` stays 0 and the next check stops the test.
    pid_t child = 0;
    std::istringstream(waitForText(started)) >> child;
    ASSERT_GT(child, 0);
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    // This has to stop the test on failure: with no script left to read, opening the gate for
    // writing below would block.
    ASSERT_TRUE(KestTest::processRunning(child)) << "the installation ended with the application";
    std::ofstream(gate) << "go\n";
    EXPECT_EQ(waitForText(marker), "pandoc\n");
}
