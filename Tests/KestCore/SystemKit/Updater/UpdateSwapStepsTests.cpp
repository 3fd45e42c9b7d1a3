// test-label: no-loss
// The swap stopped at each of its steps, then the install path started: it always holds a whole
// version. The installed program is the stand-in application (Tests/Tools/UpdateDriver).
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace KestCore;
using KestTest::quoted;
using KestTest::TempFolder;

namespace {

std::vector<fs::path> stagesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".Kestrand-update-")) found.push_back(entry.path());
    return found;
}

// A bundle of the stand-in program at `folder`, of `version`.
void makeBundle(TempFolder& root, const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    fs::copy_file(KEST_UPDATE_DRIVER, folder / "Kestrand");
    root.write(fs::relative(folder / "bundle.json", root.path()).string(),
               R"({"id":"org.example.Tested","version":")" + version + R"(","build":1})");
}

// Runs the swap script as the updater starts it, for a stand-in "running" process; `stop` runs
// while the script waits for that process and may kill the script.
void runScript(const fs::path& target, const fs::path& staged, const std::function<void(pid_t script)>& stop) {
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    ProcessRequest request = UpdateInstall::swapRequest(running, target, staged, 600);
    std::vector<std::string> words = {request.program};
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    const pid_t script = ::fork();
    if (script == 0) {
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    stop(script);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    int status = 0;
    ::waitpid(script, &status, 0);
}

} // namespace

TEST(UpdateSwapSteps, EveryStepLeavesAStartableInstall) {
    for (const char* program : {"flock", "setsid"}) KEST_REQUIRE_PROGRAM(program);
    struct Case {
        const char* step;
        // Brings the folders to the state that step leaves, given the install and the staged bundle.
        std::function<void(const fs::path& target, const fs::path& staged)> stopAt;
        const char* started; // the version the next start runs
    };
    const Case cases[] = {
        {"killed while the old version quits",
         [](const fs::path& target, const fs::path& staged) {
             runScript(target, staged, [](pid_t script) { ::kill(script, SIGKILL); });
         },
         "1.0"},
        {"killed right after the exchange, before the new version starts",
         [](const fs::path& target, const fs::path& staged) {
             EXPECT_EQ(UpdateInstall::runSwap(staged, target), 0);
         },
         "2.0"},
        // What a swap that moved one folder at a time left when it died between its moves.
        {"killed between two separate moves",
         [](const fs::path& target, const fs::path& staged) {
             fs::rename(target, staged.parent_path() / "previous");
             // The start that follows sweeps the folder the install lives in.
             UpdateInstall::sweep(target);
         },
         "1.0"},
        {"left to run", [](const fs::path& target, const fs::path& staged) { runScript(target, staged, [](pid_t) {}); },
         "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TempFolder folder;
        const fs::path apps = folder / "apps";
        const fs::path target = apps / "Kest rand";
        makeBundle(folder, target, "1.0");
        const fs::path staged = apps / ".Kestrand-update-0A1B2C3D-0000-4000-8000-000000000000" / "Kest rand 2";
        makeBundle(folder, staged, "2.0");
        const fs::path log = folder / "driver.log";

        c.stopAt(target, staged);
        ASSERT_TRUE(fs::exists(target / "Kestrand")) << "the install path is never empty";
        // The start the user makes next (the script's own start, when it got that far, logs too).
        fs::remove(log);
        EXPECT_EQ(KestTest::runShell("KEST_UPDATE_DRIVER_LOG=" + quoted(log) + " " + quoted(target / "Kestrand")).status,
                  0);
        EXPECT_EQ(KestTest::readText(log), std::string("started ") + c.started + "\n");
        EXPECT_TRUE(stagesIn(apps).empty()) << "the start sweeps what the swap left";
    }
}

TEST(UpdateSwapSteps, TheExchangeIsOneStepAndRefusesAMissingSide) {
    TempFolder folder;
    makeBundle(folder, folder / "a", "1.0");
    makeBundle(folder, folder / "b", "2.0");
    EXPECT_EQ(UpdateInstall::exchange(folder / "b", folder / "a"), 0);
    EXPECT_NE(KestTest::readText(folder / "a/bundle.json").find("2.0"), std::string::npos);
    EXPECT_NE(KestTest::readText(folder / "b/bundle.json").find("1.0"), std::string::npos);
    // Nothing to trade with: nothing moves.
    EXPECT_EQ(UpdateInstall::exchange(folder / "b", folder / "gone"), ENOENT);
    EXPECT_TRUE(fs::exists(folder / "b/Kestrand"));
    EXPECT_NE(UpdateInstall::runSwap(folder / "gone", folder / "a"), 0);
    EXPECT_NE(KestTest::readText(folder / "a/bundle.json").find("2.0"), std::string::npos);
}
