// test-label: mends
#include "KestCore/Platform/Processes/ProcessGuard.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include "Support/NetworkProbe.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;
using namespace std::chrono_literals;

namespace {

// Checks which processes outlive their parent and what they can reach, using real scripts, signals
// and forks. A test starts a driver, a forked copy of itself, which calls runProcess and can be
// killed without ending the tests. Scripts report their process ids through files, and the test
// then watches those ids. A normal run must die with the driver, a detached one must finish its
// work, and a run without network must not reach a local listener.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (!KestTest::processRunning(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return !KestTest::processRunning(pid);
}

std::string waitForLine(const fs::path& file) {
    for (int i = 0; i < 1000; ++i) {
        std::string text = KestTest::readText(file);
        // A line break means that the line is complete. After about 10 seconds without one the
        // answer is empty, which the callers' checks then catch.
        if (text.find('\n') != std::string::npos) return text;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

// Runs `body` in a forked copy of this process and answers its exit status.
template <typename Body> int inDriver(Body body, pid_t* driver = nullptr) {
    pid_t pid = ::fork();
    // _exit leaves at once, without exit handlers or flushing copied buffers; returning instead
    // would let the copy carry on with the test run.
    if (pid == 0) ::_exit(body());
    // With a place for the id given, the driver is left running, and the caller has to kill it and
    // wait for it.
    if (driver) {
        *driver = pid;
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A driver ended by a signal gives 128 plus the signal number, so a crash is not mistaken for
    // a status of 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(ProcessLifetime, AKilledParentTakesTheWholeGroupAlong) {
    struct Case {
        const char* what;
        bool onWorkerThread;
        bool replacesItself; // the program execs another, as launcher scripts do
        bool guardKilledBefore;
    } cases[] = {
        {"run on the main thread", false, false, false},
        {"run on a worker thread", true, false, false},
        {"program that execs another", false, true, false},
        {"guard killed before the run", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path ids = folder / "ids";
        // $$ is the shell and $! its background sleep, a grandchild of the driver. Both ids go
        // into a side file that is then renamed, so the reader does not see a half-written line.
        std::string body = "sleep 30 &\necho $$ $! > '" + ids.string() + ".part'\nmv '" + ids.string() + ".part' '" +
                           ids.string() + "'\n";
        // exec keeps the process id, so the id written down still names the child after the
        // program has changed. wait keeps the shell alive in the other cases.
        body += c.replacesItself ? "exec sleep 40\n" : "wait\n";
        ProcessRequest request;
        request.program = KestTest::writeScript(folder, "tree.sh", body);
        // Longer than either sleep, so the timeout is not what ends the processes.
        request.timeout = Milliseconds{60'000};

        pid_t driver = 0;
        inDriver(
            [&] {
                if (c.guardKilledBefore) {
                    ProcessRequest quick;
                    quick.program = "/bin/true";
                    // A first run so that a guard exists to be killed; the run below must then be
                    // watched all the same.
                    runProcess(quick);
                    pid_t guard = ProcessGuard::guardProcess();
                    if (guard <= 0 || ::kill(guard, SIGKILL) != 0) return 2;
                    ::waitpid(guard, nullptr, 0);
                }
                if (!c.onWorkerThread) return runProcess(request).succeeded() ? 0 : 1;
                int status = 1;
                std::thread([&] { status = runProcess(request).succeeded() ? 0 : 1; }).join();
                return status;
            },
            &driver);
        std::istringstream words(waitForLine(ids));
        pid_t child = 0, grandchild = 0;
        words >> child >> grandchild;
        ASSERT_GT(child, 0);
        ASSERT_GT(grandchild, 0);
        // Seen running before the driver is killed, so that its end afterwards means something.
        ASSERT_TRUE(KestTest::processRunning(grandchild));

        ::kill(driver, SIGKILL);
        ::waitpid(driver, nullptr, 0);
        // Two seconds are far less than the 30 and 40 of the sleeps, so an end within them is not
        // the script finishing by itself.
        EXPECT_TRUE(endsWithin(child, 2000ms));
        EXPECT_TRUE(endsWithin(grandchild, 2000ms));
        // Clears up whatever survived a failed check, so it does not linger into the next case.
        for (pid_t pid : {child, grandchild})
            if (KestTest::processRunning(pid)) ::kill(pid, SIGKILL);
    }
}

// A guard may die between the check at a run's start and the child naming
// its group: the run goes on, and a new guard watches the next one.
TEST(ProcessLifetime, AGuardDyingAsARunStartsEndsNoRun) {
    const int status = inDriver([] {
        ProcessRequest quick;
        quick.program = "/bin/true";
        // Status 3 tells that even an undisturbed run fails, apart from status 1 for failures
        // under the killing below.
        if (!runProcess(quick).succeeded()) return 3;
        std::atomic<bool> done = false;
        std::thread killer([&] {
            while (!done)
                if (const pid_t guard = ProcessGuard::guardProcess(); guard > 0) ::kill(guard, SIGKILL);
        });
        int failed = 0;
        // The moment in question is very short, so many runs are made while the other thread keeps
        // killing whichever guard is current.
        for (int run = 0; run < 300; ++run)
            if (!runProcess(quick).succeeded()) ++failed;
        // Set before the join, as the killer loops until it sees this.
        done = true;
        killer.join();
        return failed == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "a run ended with its guard";
}

TEST(ProcessLifetime, ChildrenWithoutNetworkCannotReachOurListener) {
    if (!KestTest::findProgram("bash")) GTEST_SKIP() << "needs the program bash";
    KestTest::LoopbackListener listener;
    TempFolder folder;
    // Open to everyone, because some cases run as user 65534 and still have to write their files
    // here.
    fs::permissions(folder.path(), fs::perms::all);
    // Writes two files named after the case, and leaves with 3 if that fails, before it tries to
    // connect. A broken setup is therefore not mistaken for a blocked network.
    const fs::path probe = KestTest::writeScript(
        folder, "probe.sh", "id -u > \"$1/uid-$2\" && : > \"$1/made-$2\" || exit 3\n" + listener.connectCommand(4));
    struct Case {
        const char* what;
        uid_t uid;
        bool network;
        int status; // 0 connected, 4 could not
    } cases[] = {
        {"with the network", ::getuid(), true, 0},
        {"without it", ::getuid(), false, 4},
        {"without it, unprivileged", 65534, false, 4},
        {"with it, unprivileged", 65534, true, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before the skips, so each case keeps its own number and file names.
        ++index;
        if (c.uid != ::getuid() && ::getuid() != 0) continue; // only root can become another user
        if (!c.network && !KestTest::networkNamespaceAllowed(c.uid)) {
            std::cout << "[ SKIPPED  ] " << c.what << ": this kernel gives no network namespace here\n";
            continue;
        }
        ProcessRequest request;
        request.program = "/bin/bash";
        request.arguments = {probe.string(), folder.path().string(), std::to_string(index)};
        request.network = c.network;
        // The user is changed in a forked copy, since the test process itself must keep its rights
        // for the next cases. 98 and 99 lie apart from the script's own 0, 3 and 4.
        int status = inDriver([&] {
            if (c.uid != ::getuid() && !KestTest::becomeUser(c.uid)) return 99;
            try {
                return runProcess(request).status;
            } catch (const std::exception& error) {
                std::cerr << error.what() << "\n";
                return 98;
            }
        });
        EXPECT_EQ(status, c.status);
        // Inside, the program is who it was: its files are its own.
        EXPECT_EQ(KestTest::readText(folder / ("uid-" + std::to_string(index))), std::to_string(c.uid) + "\n");
        EXPECT_TRUE(fs::exists(folder / ("made-" + std::to_string(index))));
        // The listener is asked as well as the script, so both ends have to agree on whether a
        // connection was made.
        EXPECT_EQ(listener.acceptOne(), c.network);
    }
}

// A detached run (a package installation) is not cut off when we are: it
// lives on in a session of its own and ends its work.
TEST(ProcessLifetime, ADetachedRunOutlivesAKilledParentAndFinishes) {
    struct Case {
        const char* what;
        bool sameTerminal;
    } cases[] = {{"detached", false}, {"detached, asked for the terminal too", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path ids = folder / "ids", gate = folder / "gate", marker = folder / "marker";
        // The script blocks on this pipe until someone writes to it, which holds it at a known
        // point while its parent is killed.
        ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
        ProcessRequest request;
        request.program = KestTest::writeScript(
            folder, "install.sh",
            "echo $$ > '" + ids.string() + ".part'\nmv '" + ids.string() + ".part' '" + ids.string() +
                "'\nread go < '" + gate.string() + "'\necho still talking\necho finished > '" + marker.string() + "'\n");
        request.detached = true;
        // Asking for the terminal too must not undo the detaching, so both cases expect the same
        // below.
        request.sameTerminal = c.sameTerminal;

        pid_t driver = 0;
        inDriver(
            [&] {
                int status = 1;
                std::thread([&] { status = runProcess(request).succeeded() ? 0 : 1; }).join();
                return status;
            },
            &driver);
        pid_t child = 0;
        std::istringstream(waitForLine(ids)) >> child;
        ASSERT_GT(child, 0);
        // A process whose session id equals its own process id leads that session, so it does not
        // share the driver's.
        EXPECT_EQ(::getsid(child), child);

        ::kill(driver, SIGKILL);
        ::waitpid(driver, nullptr, 0);
        // The script is still held at the gate, so it cannot have finished; if it is gone, it went
        // with its parent.
        ASSERT_TRUE(KestTest::processRunning(child)) << "ended with its parent";
        {
            // Opening the pipe for writing waits until the script has it open for reading, and
            // leaving the block closes it.
            std::ofstream open(gate); // lets the script go on
            open << "go\n";
        }
        // The script prints "still talking" before it writes the marker, with its parent already
        // dead, so the marker also shows that this output did not end it.
        EXPECT_EQ(waitForLine(marker), "finished\n");
        if (KestTest::processRunning(child)) ::kill(child, SIGKILL);
    }
}
