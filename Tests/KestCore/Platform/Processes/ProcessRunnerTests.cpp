// test-label: process
#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace KestCore;
using KestTest::TempFolder;
using namespace std::chrono_literals;

namespace {

// Runs real scripts and system programs through runProcess and checks how a child ends, what is
// kept of its output, what it inherits and how a failed start is reported. Scripts that are to be
// stopped write their process ids to a `pids` file in a temporary folder. For a cancellation, a
// second thread waits for that file and then cancels the token that runProcess was given.
// Afterwards /proc is searched for survivors, which ties these tests to Linux.
fs::path script(const TempFolder& folder, const std::string& name, const std::string& body) {
    return KestTest::writeScript(folder, name, body);
}

bool running(pid_t pid) { return KestTest::processRunning(pid); }

// Looks through /proc for a member of the process group `group` that is still alive. A zombie has
// ended and merely waits to be reaped, so it does not count.
bool groupRunning(pid_t group) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        // Processes are the entries whose names are digits throughout; /proc also holds names such
        // as `self` and `meminfo`.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = KestTest::readText(entry.path() / "stat");
        // The command name stands in parentheses and may itself contain blanks and parentheses, so
        // the search is for the last one. In `42 (a) b) S 1 42` the rest then starts at `S 1 42`.
        size_t close = stat.rfind(')');
        // A process can end between the listing and the read. Text without a complete name field
        // is passed over, which also keeps substr from starting past the end.
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        long parent, memberGroup;
        rest >> state >> parent >> memberGroup;
        if (memberGroup == group && state != 'Z') return true;
    }
    return false;
}

// Splits at white space of any length, so line ends separate words just as blanks do.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Cancels `token` once the script has written its process ids to `file`.
std::thread cancelWhenWritten(CancelToken& token, fs::path file) {
    // The token is held by reference and the path by copy, so the caller has to join the thread
    // before the token goes out of scope.
    return std::thread([&token, file] {
        // Waits for the line end and not just for the file, which may exist while still empty.
        // 1000 tries of 10 ms make about ten seconds at most.
        for (int i = 0; i < 1000 && KestTest::readText(file).find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        // Also reached when the tries run out, so a script that writes nothing is cancelled as
        // well and does not keep the test waiting.
        token.cancel();
    });
}

} // namespace

// A shell and its background `sleep 30` have to be gone after a cancellation, whichever of them
// ignores SIGTERM.
TEST(ProcessRunner, StopEndsTheWholeGroup) {
    struct Case {
        const char* what;
        // `$$` is the shell and `$!` its background child, so `pids` names the leader first. An
        // ignored signal stays ignored in children and across exec: in the second case the sleep
        // ignores SIGTERM too. In the third, `exec` turns the subshell into the sleep, so `$!` is
        // the id of the sleep itself.
        const char* body;
    } cases[] = {
        {"both end on SIGTERM", "sleep 30 & echo $$ $! > pids\nwait"},
        {"leader ignores SIGTERM", "trap '' TERM\nsleep 30 & echo $$ $! > pids\nwait"},
        {"grandchild ignores SIGTERM", "(trap '' TERM; exec sleep 30) & echo $$ $! > pids\nwait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ProcessRequest request;
        request.program = script(folder, "tool", c.body);
        request.workingFolder = folder.path();
        // Far shorter than the 30 seconds of sleep, so a process that ignores SIGTERM has to be
        // ended by force and cannot just run out.
        request.cancelGrace = 300ms;
        CancelToken token;
        std::thread canceller = cancelWhenWritten(token, folder / "pids");
        // EXPECT and not ASSERT: a return from here would destroy a thread that is still joinable,
        // which calls std::terminate.
        EXPECT_THROW(runProcess(request, &token), CancelledError);
        canceller.join();
        auto pids = words(KestTest::readText(folder / "pids"));
        // Both words are indexed below, so the test cannot go on without them.
        ASSERT_EQ(pids.size(), 2u);
        pid_t leader = std::stoi(pids[0]), grandchild = std::stoi(pids[1]);
        EXPECT_FALSE(running(leader));
        EXPECT_FALSE(running(grandchild));
        // The leader's process id doubles as the group id, so this also finds a member whose id
        // was not written to the file.
        EXPECT_FALSE(groupRunning(leader));
    }
}

// The script ignores SIGTERM and loops for ever, which leaves SIGKILL as the way to end it once
// the timeout and the grace have passed.
TEST(ProcessRunner, DeadlineKillsAChildThatIgnoresSIGTERM) {
    TempFolder folder;
    ProcessRequest request;
    request.program = script(folder, "stubborn", "trap '' TERM\necho $$ > pids\nwhile :; do sleep 1; done");
    request.timeout = 200ms;
    request.timeoutGrace = 200ms;
    request.workingFolder = folder.path();
    // A run past its deadline comes back as a result with `timedOut` set, while a cancelled one
    // throws.
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.signaled);
    // For a child ended by a signal, `status` holds the signal's number and not an exit code.
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_FALSE(groupRunning(result.processID));
}

TEST(ProcessRunner, CancellationWinsOverACleanExitAndComesBeforeTheStart) {
    TempFolder folder;
    ProcessRequest request;
    // The trap turns SIGTERM into exit code 0, which would pass for success if the token were not
    // considered. A shell puts off a trap until its foreground command ends, but `wait` is
    // interrupted at once, hence the sleep in the background.
    request.program = script(folder, "polite", "touch started\ntrap 'exit 0' TERM\necho $$ > pids\nsleep 30 & wait");
    request.workingFolder = folder.path();
    {
        CancelToken token;
        std::thread canceller = cancelWhenWritten(token, folder / "pids");
        EXPECT_THROW(runProcess(request, &token), CancelledError);
        canceller.join();
    }
    // The first run left this file behind. With it removed, its absence at the end proves that
    // neither of the next two calls ran the script.
    fs::remove(folder / "started");
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(runProcess(request, &cancelled), CancelledError);
    // Here there is no token, just a function that answers that the run is cancelled; it has to
    // stop the start in the same way.
    EXPECT_THROW(runProcess(request, {nullptr, [] { return true; }}), CancelledError);
    EXPECT_FALSE(fs::exists(folder / "started"));
}

TEST(ProcessRunner, CaptureKeepsTheConfiguredPart) {
    TempFolder folder;
    // Writes 5 + 300,000 + 3 = 300,008 bytes to standard error, with a marker at either end to
    // show which part was kept.
    fs::path noisy =
        script(folder, "noisy", "{ printf START; head -c 300000 /dev/zero | tr '\\0' x; printf END; } >&2");
    using Keep = ProcessStream::Keep;
    struct Case {
        const char* what;
        ProcessStream stream;
        // Equal bounds demand an exact size. Whole chunks may overshoot 64,000 by up to one chunk
        // of 65,536, and a tail that is cut back to 128,000 whenever it outgrows 256,000 may end
        // anywhere between the two.
        size_t least, most;
        bool start, end;
    } cases[] = {
        {"first bytes, cut exactly", ProcessStream::captured(64'000, Keep::head), 64'000, 64'000, true, false},
        {"first chunks", ProcessStream::captured(64'000, Keep::headWholeChunks), 64'000, 64'000 + 65'536, true, false},
        {"last bytes", ProcessStream::captured(65'536, Keep::tail), 65'536, 65'536, false, true},
        {"cut back to a shorter tail", ProcessStream::captured(256'000, Keep::tail, 128'000), 128'000, 256'000, false,
         true},
        {"everything", ProcessStream::captured(), 300'008, 300'008, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRequest request;
        request.program = noisy;
        request.standardError = c.stream;
        ProcessResult result = runProcess(request);
        const std::string& kept = result.standardError;
        EXPECT_GE(kept.size(), c.least);
        EXPECT_LE(kept.size(), c.most);
        // Searching backwards from position 0 can match at the very start and nowhere else.
        EXPECT_EQ(kept.rfind("START", 0) == 0, c.start);
        // The size is tested first because `size() - 3` would wrap round for a shorter text and
        // make compare throw.
        EXPECT_EQ(kept.size() >= 3 && kept.compare(kept.size() - 3, 3, "END") == 0, c.end);
    }
}

TEST(ProcessRunner, LinesEndAtCROrLFAndTheLastComesAfterTheExit) {
    TempFolder folder;
    ProcessRequest request;
    // CR LF counts as one line end and empty lines are not passed on, so the first printf yields
    // a, b and c. `par` and `t` are written 0.1 seconds apart and must be joined to `part`. `last`
    // has no line end, so it is complete only when the output closes.
    request.program = script(folder, "talker",
                             "printf 'a\\r\\nb\\rc\\n\\n\\r'\nprintf 'e1\\ne2' >&2\nsleep 0.1\nprintf 'par'\n"
                             "sleep 0.1\nprintf 't\\nlast'");
    std::vector<std::string> out, err;
    request.standardOutput = ProcessStream::lines([&](std::string_view line) { out.emplace_back(line); });
    request.standardError = ProcessStream::lines([&](std::string_view line) { err.emplace_back(line); });
    // With a limit, a line stream keeps its raw text as well: standard error comes back as
    // `e1\ne2`, while standard output, given no limit here, comes back empty.
    request.standardError.limit = 100;
    ProcessResult result = runProcess(request);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c", "part", "last"}));
    EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(result.standardError, "e1\ne2");
    EXPECT_EQ(result.standardOutput, "");
}

// Binary output, line ends and NUL bytes included, arrives whole and in order, and is kept
// only as far as the pipe's limit says.
TEST(ProcessRunner, ChunksArriveWholeForBinaryOutput) {
    TempFolder folder;
    ProcessRequest request;
    request.program = "/bin/sh";
    // The random bytes go to a file first, so that there is a copy to compare the chunks with.
    request.arguments = {"-c", "head -c 300000 /dev/urandom > '" + (folder / "bytes").string() +
                                   "' && cat '" + (folder / "bytes").string() + "'"};
    std::string chunks;
    std::size_t calls = 0;
    request.standardOutput = ProcessStream::captured(0);
    request.standardOutput.onBytes = [&](std::string_view bytes) {
        chunks.append(bytes);
        ++calls;
    };
    const ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(chunks, KestTest::readText(folder / "bytes"));
    // A Linux pipe holds 65,536 bytes by default, so 300,000 need several reads. A single call
    // would mean that they had been collected first.
    EXPECT_GT(calls, 1u);
    EXPECT_EQ(result.standardOutput, "");
}

// The input of 1,000,003 bytes is far more than a pipe holds. `cat` writes while it reads, so
// sending all the input before reading any output would block both sides. `true` exits without
// reading, which breaks the pipe under the writer and must still count as success.
TEST(ProcessRunner, InputBytesReachTheChildAndAnEarlyExitIsNoFailure) {
    std::string bytes(1'000'000, 'k');
    bytes += "end";
    struct Case {
        const char* program;
        std::string expected;
    } cases[] = {{"/bin/cat", bytes}, {"/bin/true", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ProcessRequest request;
        request.program = c.program;
        request.input = bytes;
        request.standardOutput = ProcessStream::captured();
        ProcessResult result = runProcess(request);
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.standardOutput, c.expected);
    }
}

TEST(ProcessRunner, ArgumentsFolderAndEnvironmentArriveAsGiven) {
    TempFolder folder;
    fs::create_directory(folder / "work");
    ProcessRequest request;
    // After `set --`, `$1` is the process id from the stat line and `$5` the process group. Both
    // must equal `processID`, which shows that the child leads a group of its own.
    request.program = script(folder, "echoer",
                             "printf '%s\\n' \"$@\"\npwd\necho \"$KEST_PROBE\"\nset -- $(cat /proc/$$/stat)\n"
                             "echo $1 $5");
    // A shell in between would split, expand or drop some of these; the empty one must come back
    // as an empty line.
    request.arguments = {"two words", "$HOME", "'quoted'", "", "-o.mp4"};
    request.workingFolder = folder / "work";
    // Of two entries with the same name the later one wins.
    request.environment = {{"KEST_PROBE", "first"}, {"KEST_PROBE", "ünï"}};
    request.standardOutput = ProcessStream::captured();
    ProcessResult result = runProcess(request);
    std::string self = std::to_string(result.processID);
    EXPECT_EQ(result.standardOutput, "two words\n$HOME\n'quoted'\n\n-o.mp4\n" + (folder / "work").string() + "\nünï\n" +
                                         self + " " + self + "\n");
}

TEST(ProcessRunner, ChildGetsNoDescriptorOfOursAndDefaultSIGPIPE) {
    int leaked = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(leaked, 0);
    // The copy made by dup2 has no close-on-exec either. Its high number shows that descriptors
    // beyond a gap are kept from the child too.
    ASSERT_EQ(::dup2(leaked, 100), 100);
    ProcessRequest request;
    request.program = "/bin/ls";
    request.arguments = {"/proc/self/fd"};
    request.standardOutput = ProcessStream::captured();
    request.standardError = ProcessStream::captured();
    request.input = "x";
    ProcessResult result = runProcess(request);
    // 3 is the folder that ls itself opened to list.
    auto fds = words(result.standardOutput);
    EXPECT_EQ(std::set<std::string>(fds.begin(), fds.end()), (std::set<std::string>{"0", "1", "2", "3"}));

    request.program = "/bin/grep";
    request.arguments = {"^SigIgn", "/proc/self/status"};
    std::string line = runProcess(request).standardOutput;
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u);
    // The mask is hexadecimal, and bit n - 1 stands for signal n: SIGPIPE is 13, so the bit is
    // 0x1000. An ignored signal would stay ignored across exec.
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
    ::close(leaked);
    ::close(100);
}

TEST(ProcessRunner, StartFailuresNameTheCause) {
    TempFolder folder;
    // Written as plain text without execute permission, hence EACCES although it has a valid first
    // line.
    fs::path plain = folder.write("plain", "#!/bin/sh\n");
    struct Case {
        const char* what;
        fs::path program;
        std::optional<fs::path> work;
        std::optional<fs::path> outputFile;
        int code;
        // Three of the four rows expect ENOENT, so the code alone does not tell what was missing.
        // The error's type sets the output file apart from the program and the working folder.
        bool outputError;
    } cases[] = {
        {"missing program", folder / "nothing", {}, {}, ENOENT, false},
        {"not executable", plain, {}, {}, EACCES, false},
        {"missing working folder", "/bin/true", folder / "gone", {}, ENOENT, false},
        {"output file in a missing folder", "/bin/true", {}, folder / "gone" / "out", ENOENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessRequest request;
        request.program = c.program;
        request.workingFolder = c.work;
        if (c.outputFile) request.standardOutput = ProcessStream::toFile(*c.outputFile);
        try {
            runProcess(request);
            ADD_FAILURE() << "started";
        } catch (const ProcessOutputFileError& error) {
            EXPECT_TRUE(c.outputError);
            EXPECT_EQ(error.code, c.code);
        } catch (const ProcessStartError& error) {
            EXPECT_FALSE(c.outputError);
            EXPECT_EQ(error.code, c.code);
        }
    }
}

// The shell kills itself. A status of 9 could equally come from `exit 9`, so `signaled` has to
// tell the two apart.
TEST(ProcessRunner, EndBySignalIsReportedAsSuch) {
    ProcessRequest request;
    request.program = "/bin/sh";
    request.arguments = {"-c", "kill -9 $$"};
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_FALSE(result.succeeded());
}
