// test-label: cli
// Runs the built program: mode choice, exit statuses, pipes and signals.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestTest::Child;
using KestTest::readAll;
using KestTest::runProgram;
using Result = KestTest::ProgramResult;

} // namespace

// Starts the built program as a child process and checks what a shell or script would see: exit
// status, the split between standard output and error output, and how the process ends. Simple
// cases run to completion in one call. Pipe and signal cases keep the child's handle, so the test
// can act on it while it runs and then examine the raw wait status.
TEST(KestrandProgram, ChoosesTheModeAndExitStatus) {
    KestTest::IsolatedHome home;
    Result version = runProgram({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "Kestrand " KEST_VERSION "\n");

    Result help = runProgram({"-h"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: Kestrand <command> [options]");
    EXPECT_TRUE(help.err.empty());

    // The capital C matters: command names are case-sensitive, so this is no spelling of
    // "convert".
    Result unknown = runProgram({"Convert", "x"});
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_TRUE(unknown.out.empty());
    EXPECT_EQ(unknown.err, "Kestrand: Unknown command: Convert\n" + help.out);

    Result missing = runProgram({"convert", "/nonexistent", "--to", "png", "--json"});
    // Status 1 means an input failed; status 2, below, means the command could not be started as
    // given.
    EXPECT_EQ(missing.exit, 1);
    EXPECT_TRUE(missing.out.empty());
    EXPECT_EQ(missing.err,
              "{\"event\":\"error\",\"file\":\"/nonexistent\",\"message\":\"File not found: /nonexistent\"}\n"
              "{\"event\":\"summary\",\"failed\":1,\"total\":1}\n");

    Result usage = runProgram({"convert", "a.png", "--to"});
    EXPECT_EQ(usage.exit, 2);
    EXPECT_EQ(usage.err.substr(0, usage.err.find('\n')), "Kestrand: Option --to needs a value.");

    Result watchMissing = runProgram({"watch", "/nope", "--to", "png"});
    EXPECT_EQ(watchMissing.exit, 2);
    EXPECT_EQ(watchMissing.err, "Folder not found: /nope\n");
}

TEST(KestrandProgram, SurvivesAClosedOutputPipe) {
    KestTest::IsolatedHome home;
    Child child = KestTest::startProgram({"formats"}, true);
    std::string err = readAll(child.err);
    int status = KestTest::waitFor(child);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default, so a
    // normal exit has to be established before its status is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // A reader that left has what it wanted: the listing ends quietly.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(err, "");
}

TEST(KestrandProgram, InterruptedWatchLeavesNoWorkFolder) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder watched;
    Child child = KestTest::startProgram({"watch", watched.path().string(), "--to", "png", "--interval", "0.5"});
    // Wait for the watching line: the signal watcher is installed by then.
    std::string err;
    char buffer[512];
    while (err.find('\n') == std::string::npos) {
        ssize_t n = read(child.err, buffer, sizeof buffer);
        // Stops at end of file or on an error, so a program that dies early fails the next check
        // instead of looping.
        if (n <= 0) break;
        err.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(err.find("Watching "), std::string::npos) << err;
    const fs::path work = home.path() / ".cache/Kestrand" / ("cli-" + std::to_string(child.pid));
    // Planted by the test so there is something to remove; without it, the final check could pass
    // with no cleanup done.
    fs::create_directories(work / "job");
    kill(child.pid, SIGINT);
    int status = KestTest::waitFor(child);
    readAll(child.out);
    readAll(child.err);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(fs::exists(work));
}
