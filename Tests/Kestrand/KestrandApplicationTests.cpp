// test-label: cli
// Runs the built program: mode choice, exit statuses, pipes and signals.
#include "Support/TestSupport.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test spawns the program as a child with its standard output and error on pipes, then
// compares the text and the wait status. A child's pipes are drained to their end before it is
// waited for, except in the interrupt test, which reads just the first line before it sends the
// signal. The tests run in an isolated home, so caches and settings of the user stay out of the
// results.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Whoever starts a child has to close both descriptors, which readAll does, and to call wait once
// so that no zombie stays behind.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;  // read ends, or -1
};

// Starts the program with LANGUAGE=en and no DISPLAY. `closedOut` gives it a
// standard output whose reader is already gone.
Child start(const std::vector<std::string>& arguments, bool closedOut = false) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the child from inheriting the original pipe ends; the copies made as
    // descriptors 1 and 2 lose the flag and stay open. A read end left open in the child would
    // keep the closed-output case from ever breaking the pipe.
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    if (closedOut) {
        // Closed before the child starts, so its first write already finds no reader. The -1 makes
        // readAll skip this end later.
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        // An inherited LANGUAGE is dropped before the English one is added, so the child does not
        // get two entries for it.
        if (item.rfind("DISPLAY=", 0) != 0 && item.rfind("WAYLAND_DISPLAY=", 0) != 0 && item.rfind("LANGUAGE=", 0) != 0)
            env.push_back(item);
    }
    env.push_back("LANGUAGE=en");
    std::vector<char*> envp, argv{const_cast<char*>(KEST_PROGRAM)};
    // The pointers are taken once the list is complete, because adding a string could move the
    // others and leave earlier pointers dangling.
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, KEST_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while one is open, readAll never sees the end of
    // the stream and hangs.
    close(outPipe[1]);
    close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

// Reads until the stream ends and then closes the descriptor, so each descriptor may be passed
// just once. A negative one gives an empty text.
std::string readAll(int fd) {
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// Returns the raw wait status, so the caller can tell a normal exit from an end by signal.
int wait(const Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    return status;
}

// The exit value stays -1 when the program was ended by a signal.
struct Result {
    int exit = -1;
    std::string out, err;
};

// Both pipes are read before the wait, since a child blocked on a full pipe would never exit.
Result runProgram(const std::vector<std::string>& arguments) {
    Child child = start(arguments);
    Result result;
    // stderr is small in these cases; read stdout first, then stderr.
    result.out = readAll(child.out);
    result.err = readAll(child.err);
    int status = wait(child);
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

TEST(KestrandProgram, ChoosesTheModeAndExitStatus) {
    KestTest::IsolatedHome home;
    Result version = runProgram({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "Kestrand " KEST_VERSION "\n");

    Result help = runProgram({"-h"});
    EXPECT_EQ(help.exit, 0);
    // Just the first line is fixed here; the full text serves below as the expected tail of the
    // error for an unknown command.
    EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: Kestrand <command> [options]");
    EXPECT_TRUE(help.err.empty());

    // Command names are case-sensitive, so "Convert" is unknown. The usage text then goes to
    // standard error and standard output stays empty.
    Result unknown = runProgram({"Convert", "x"});
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_TRUE(unknown.out.empty());
    EXPECT_EQ(unknown.err, "Kestrand: Unknown command: Convert\n" + help.out);

    // A file that fails gives status 1, while a wrong command line gives 2. The JSON events of the
    // failure go to standard error as well.
    Result missing = runProgram({"convert", "/nonexistent", "--to", "png", "--json"});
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
    Child child = start({"formats"}, true);
    std::string err = readAll(child.err);
    int status = wait(child);
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default; the
    // program has to turn it into an ordinary exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // The listing never reached anyone: no success.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, "Couldn't write the results to standard output.\n");
}

TEST(KestrandProgram, InterruptedWatchLeavesNoWorkFolder) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder watched;
    Child child = start({"watch", watched.path().string(), "--to", "png", "--interval", "0.5"});
    // Wait for the watching line: the signal watcher is installed by then.
    std::string err;
    char buffer[512];
    while (err.find('\n') == std::string::npos) {
        ssize_t n = read(child.err, buffer, sizeof buffer);
        // A child that ends early closes the pipe, so the loop stops and the check below fails
        // with what was read instead of hanging.
        if (n <= 0) break;
        err.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(err.find("Watching "), std::string::npos) << err;
    // The work folder's name holds the child's process id. The test makes the folder itself, so
    // there is something to clean up without a conversion under way.
    const fs::path work = home.path() / ".cache/Kestrand" / ("cli-" + std::to_string(child.pid));
    fs::create_directories(work / "job");
    kill(child.pid, SIGINT);
    int status = wait(child);
    readAll(child.out);
    readAll(child.err);
    // The program has to clean up and then still die by SIGINT; an ordinary exit, even with status
    // 130, would fail here.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_FALSE(fs::exists(work));
}
