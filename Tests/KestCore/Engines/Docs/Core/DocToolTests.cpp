// test-label: docs
#include "KestCore/Engines/Docs/Core/DocTool.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace KestCore;
using KestTest::TempFolder;
using namespace std::chrono_literals;

namespace {

// Writes a shell script that stands in for an external program, making its parent folders first.
// An existing script at the path is overwritten, which lets the table tests reuse one name for
// case after case.
fs::path script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(("#!/bin/sh\n" + body + "\n").c_str(), file);
        // Closing flushes the buffered text. It has to happen before the script is run, since the
        // system can refuse to execute a file that is still open for writing.
        std::fclose(file);
    }
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Reduces a run to one string for comparison. Cancellation is an exception type of its own and
// gets a fixed word, so a test can tell it from a failure of the program; "no failure" differs
// from every expected message.
std::string failure(const fs::path& program, DocProcess::Options options, CancelToken& cancel) {
    try {
        DocProcess::run(program, {}, options, cancel);
    } catch (const DocError& error) {
        return error.message();
    } catch (const CancelledError&) {
        return "cancelled";
    }
    return "no failure";
}

// Signal 0 delivers nothing and just asks whether the process exists. An ended child that nobody
// has waited for still counts as existing, so false for a real pid also means that it was reaped.
// The test for a positive pid matters because kill with 0 addresses the caller's own process
// group.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Gives 0 while the file is empty, which can happen between the shell opening it and writing the
// number. Callers use 0 as "not written yet".
pid_t readPid(const fs::path& file) {
    std::string text = KestTest::readText(file);
    return text.empty() ? 0 : static_cast<pid_t>(std::atoi(text.c_str()));
}

} // namespace

TEST(DocProcess, FailsWithTheRightMessage) {
    TempFolder folder;
    const std::string longLine(300, 'x');
    std::string syllables;
    // Each syllable is three bytes in UTF-8, so the line has 250 characters in 750 bytes. Its
    // first 200 characters are 600 bytes, the length used in the expected message.
    for (int i = 0; i < 250; ++i) syllables += "가";
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> label;
        std::string expected;
    };
    // The detail in brackets is the last line of standard error that is not empty, and the
    // brackets are left out when there is none. The program is named by its file name unless a
    // label is given. An end by signal is reported like a failing exit status.
    const std::vector<Case> cases = {
        {"the last non-empty error line", "printf 'first\\nsecond\\n\\n' >&2; exit 3", std::nullopt,
         "fake이(가) 이 파일을 변환하지 못했어요. (second)"},
        {"no error text", "exit 3", std::nullopt, "fake이(가) 이 파일을 변환하지 못했어요."},
        {"the label names the program", "echo oops >&2; exit 1", "Pandoc",
         "Pandoc이(가) 이 파일을 변환하지 못했어요. (oops)"},
        {"a long line is cut to 200 characters", "echo " + longLine + " >&2; exit 2", std::nullopt,
         "fake이(가) 이 파일을 변환하지 못했어요. (" + longLine.substr(0, 200) + ")"},
        {"characters, not bytes", "echo " + syllables + " >&2; exit 2", std::nullopt,
         "fake이(가) 이 파일을 변환하지 못했어요. (" + syllables.substr(0, 600) + ")"},
        {"a program ended by a signal", "kill -9 $$", std::nullopt, "fake이(가) 이 파일을 변환하지 못했어요."},
    };
    for (const Case& c : cases) {
        fs::path program = script(folder / "fake", c.body);
        // A token stays cancelled once it has been used, so each case gets a fresh one.
        CancelToken cancel;
        DocProcess::Options options;
        options.label = c.label;
        EXPECT_EQ(failure(program, options, cancel), c.expected) << c.name;
    }
}

TEST(DocProcess, StopsAtTheDeadline) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string body;
        bool ignoresTerm;
    };
    // Each script writes its process id beside itself, as "$0" is its own path. The exec in the
    // first one keeps that id, so the number belongs to the sleeping program and not to a shell
    // that waits for it.
    const std::vector<Case> cases = {
        {"a sleeper", "echo $$ > \"$0.pid\"; exec sleep 30", false},
        {"a program that ignores SIGTERM", "trap '' TERM; echo $$ > \"$0.pid\"; while :; do sleep 0.05; done", true},
    };
    for (const Case& c : cases) {
        fs::path program = script(folder / "slow", c.body);
        CancelToken cancel;
        DocProcess::Options options;
        options.timeout = Seconds(0.3);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failure(program, options, cancel), "엔진 응답 시간이 초과됐어요.") << c.name;
        const auto took = std::chrono::steady_clock::now() - started;
        // The timeout is 0.3 s, so this bound asks for at least 0.95 s between the deadline and
        // the return. A program that ignores SIGTERM has to be given that time before it is killed
        // by force.
        if (c.ignoresTerm) {
            EXPECT_GE(took, 1250ms) << c.name << ": killed before the grace ended";
        }
        // The run must not return while its program still exists, even when that program had to be
        // killed.
        EXPECT_FALSE(alive(readPid(folder / "slow.pid"))) << c.name;
    }
}

TEST(DocProcess, CancellationWins) {
    TempFolder folder;
    // The trap is set before the id is written. Once the file has a number in it, SIGTERM is
    // certain to be ignored.
    fs::path program = script(folder / "stubborn", "trap '' TERM; echo $$ > \"$0.pid\"; while :; do sleep 0.05; done");
    CancelToken cancel;
    std::thread canceller([&] {
        // Waits up to 4 s (400 steps of 10 ms) for the script to report itself, so the
        // cancellation meets a running program and not one that is still starting.
        for (int i = 0; i < 400 && readPid(folder / "stubborn.pid") == 0; ++i) std::this_thread::sleep_for(10ms);
        cancel.cancel();
    });
    DocProcess::Options options;
    options.timeout = Seconds(0.5); // passes during the 2 s grace; the cancellation still wins
    EXPECT_EQ(failure(program, options, cancel), "cancelled");
    canceller.join();
    EXPECT_FALSE(alive(readPid(folder / "stubborn.pid")));

    // Cancelled before the start: nothing runs.
    fs::path marker = folder / "started";
    fs::path toucher = script(folder / "toucher", "touch '" + marker.string() + "'");
    // Reuses the token that was cancelled above. The missing marker file proves that the script
    // was not started at all, rather than started and stopped.
    EXPECT_EQ(failure(toucher, {}, cancel), "cancelled");
    EXPECT_FALSE(fs::exists(marker));
}

TEST(DocProcess, CapsStandardOutput) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string body;
        bool fails;
    };
    // The cap is inclusive: 1000 bytes pass and 1001 fail. In the last case the ignored PIPE
    // signal is inherited by yes, whose write then fails with an error instead of ending it by
    // signal. The shell goes on to sleep for 30 s with TERM ignored, so it has to be killed.
    const std::vector<Case> cases = {
        {"exactly the cap", "head -c 1000 /dev/zero", false},
        {"one byte more", "head -c 1001 /dev/zero", true},
        {"a program that never stops writing", "exec yes", true},
        {"one that keeps going after the pipe closes", "trap '' PIPE TERM; yes 2>/dev/null; sleep 30", true},
    };
    for (const Case& c : cases) {
        fs::path program = script(folder / "writer", c.body);
        CancelToken cancel;
        DocProcess::Options options;
        options.outputCap = 1000;
        // Shorter than the 30 s sleep and reported with another message, so an expected message
        // about the output size shows that the cap ended the run, not the deadline.
        options.timeout = Seconds(20);
        if (c.fails) {
            EXPECT_EQ(failure(program, options, cancel), "엔진 출력이 너무 커요.") << c.name;
        } else {
            EXPECT_EQ(DocProcess::run(program, {}, options, cancel).standardOutput, std::string(1000, '\0')) << c.name;
        }
    }
}

TEST(DocProcess, PassesArgumentsInputAndEnvironment) {
    TempFolder folder;
    // Prints two standard variables, one extra variable and the first argument, then copies its
    // input and names its working folder. cat reads to the end of its input, so the run has to
    // close the pipe after writing or the script would hang.
    fs::path program = script(folder / "show",
                              "printf '%s|%s|%s|%s|' \"$PATH\" \"$LC_ALL\" \"$EXTRA\" \"$1\"; cat; pwd; echo err >&2");
    struct Case {
        const char* name;
        std::optional<std::string> inherited;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    // PATH is a fixed list and not the one of the calling process, so the expected text holds on a
    // machine with any PATH.
    const std::string path = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    // LC_ALL is treated differently from PATH: an inherited value is kept, and the default fills
    // in just when it is unset. Values given by the caller replace both.
    const std::vector<Case> cases = {
        {"defaults", std::nullopt, {}, path + "|C.UTF-8||a b|in"},
        {"an inherited locale stays", "ko_KR.UTF-8", {}, path + "|ko_KR.UTF-8||a b|in"},
        {"the caller replaces both",
         "ko_KR.UTF-8",
         {{"PATH", "/bin"}, {"LC_ALL", "C"}, {"EXTRA", "x"}},
         "/bin|C|x|a b|in"},
    };
    const char* saved = std::getenv("LC_ALL");
    // The text is copied because the pointer from getenv may become invalid once setenv or
    // unsetenv changes the variable.
    const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const Case& c : cases) {
        if (c.inherited) ::setenv("LC_ALL", c.inherited->c_str(), 1);
        else ::unsetenv("LC_ALL");
        CancelToken cancel;
        DocProcess::Options options;
        options.environment = c.environment;
        options.input = "in";
        options.cwd = folder.path();
        // The argument contains a space and must arrive as one argument, which shows that no shell
        // splits it on the way.
        DocProcess::Result result = DocProcess::run(program, {"a b"}, options, cancel);
        // The temporary folder may be reached through a link, so the folder printed by pwd is
        // compared with the resolved path.
        EXPECT_EQ(result.standardOutput, c.expected + fs::canonical(folder.path()).string() + "\n") << c.name;
        EXPECT_EQ(result.standardError, "err\n") << c.name;
    }
    // The environment belongs to the whole process, so a changed locale would leak into tests that
    // run later.
    if (restore) ::setenv("LC_ALL", restore->c_str(), 1);
    else ::unsetenv("LC_ALL");

    // Without check a failed status is a result.
    fs::path failing = script(folder / "failing", "printf out; printf '\\377' >&2; exit 4");
    CancelToken cancel;
    DocProcess::Options options;
    // With this off, exit status 4 comes back in the result instead of raising a DocError.
    options.check = false;
    DocProcess::Result result = DocProcess::run(failing, {}, options, cancel);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.standardOutput, "out");
    // The script writes the single byte FF, which is not valid UTF-8, and the text of standard
    // error carries U+FFFD in its place.
    EXPECT_EQ(result.standardError, "\xEF\xBF\xBD");
}

TEST(DocProcess, WritesStandardOutputToAFile) {
    TempFolder folder;
    fs::path program = script(folder / "writer", "printf new");
    // The old text is longer than the new one, so a file that was overwritten without being
    // emptied would still end in old bytes.
    fs::path target = folder.write("out.txt", "old and longer");
    CancelToken cancel;
    DocProcess::Options options;
    options.stdoutFile = target;
    // Output sent to a file is not captured as well, so the result's own text stays empty.
    EXPECT_EQ(DocProcess::run(program, {}, options, cancel).standardOutput, "");
    EXPECT_EQ(KestTest::readText(target), "new");

    // An existing file is emptied before the program starts.
    fs::path silent = script(folder / "silent", "exit 0");
    DocProcess::run(silent, {}, options, cancel);
    EXPECT_EQ(KestTest::readText(target), "");

    // The parent folder does not exist and is not created for the caller; the failure has its own
    // message, apart from the one for a failing program.
    options.stdoutFile = folder / "missing" / "out.txt";
    EXPECT_EQ(failure(program, options, cancel), "결과 파일을 만들 수 없어요.");
}

TEST(DocTool, FindsProgramsInOrder) {
    TempFolder folder;
    // Each search place is moved under the temporary folder. Root is put in front of the system
    // folders, so programs installed on the machine cannot affect the result.
    ProgramLocator::Places places;
    places.engines = folder / "Engines";
    places.executableFolder = folder / "app";
    places.root = folder / "root";
    places.home = folder / "home";
    // Built before any program is installed, so a find that succeeds below has to look at the disk
    // when it is called.
    const ProgramLocator locator(places);
    const fs::path root = places.root;
    auto make = [](const fs::path& path) { return script(path, "exit 0"); };

    struct Case {
        const char* name;
        std::string program;
        std::vector<fs::path> installed; // first to last
        std::optional<fs::path> expected;
    };
    // The order in which programs are installed differs from the search order, so it cannot decide
    // the result. Office versions compare as numbers: 24.2 beats 7.6, although "7.6" sorts later
    // as text, and a numbered folder beats the plain one. The last name would lead from the app
    // folder to the p5 installed in an earlier case, so it has to be refused for its form, not
    // because the file is missing.
    const std::vector<Case> cases = {
        {"system folders in order, /usr/sbin last",
         "p1",
         {root / "usr/sbin/p1", root / "bin/p1", root / "usr/bin/p1"},
         root / "usr/bin/p1"},
        {"/usr/sbin is searched", "p2", {root / "usr/sbin/p2"}, root / "usr/sbin/p2"},
        {"/sbin is not", "p3", {root / "sbin/p3"}, std::nullopt},
        {"our own programs come before the system",
         "p4",
         {root / "usr/local/bin/p4", places.executableFolder / "p4"},
         places.executableFolder / "p4"},
        {"the Engines folder wins over everything",
         "p5",
         {places.executableFolder / "p5", root / "usr/bin/p5", places.engines / "p5"},
         places.engines / "p5"},
        {"the newest office suite before the system's",
         "soffice",
         {root / "usr/bin/soffice", root / "opt/libreoffice7.6/program/soffice",
          root / "opt/libreoffice24.2/program/soffice", root / "opt/libreoffice/program/soffice"},
         root / "opt/libreoffice24.2/program/soffice"},
        {"the e-book tools' own folder",
         "ebook-convert",
         {root / "usr/bin/ebook-convert", root / "opt/calibre/ebook-convert"},
         root / "opt/calibre/ebook-convert"},
        {"a name is never a path", "../Engines/p5", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const fs::path& path : c.installed) make(path);
        std::optional<fs::path> expected = c.expected;
        // A hit in the Engines folder comes back with its links resolved, while the other places
        // give the path as it was searched.
        if (expected && expected->parent_path() == places.engines) expected = fs::canonical(*expected);
        EXPECT_EQ(DocTool::find(c.program, locator), expected) << c.name;
    }

    // A folder or a file without execute permission is passed over.
    fs::create_directories(places.engines / "p6");
    // This file exists in a folder searched before the expected one but cannot be executed, so its
    // existence alone must not end the search.
    folder.write("root/usr/local/bin/p6", "#!/bin/sh\n");
    make(root / "usr/bin/p6");
    EXPECT_EQ(DocTool::find("p6", locator), root / "usr/bin/p6");

    // A link in the Engines folder is returned resolved.
    fs::create_symlink(root / "usr/bin/p6", places.engines / "p7");
    EXPECT_EQ(DocTool::find("p7", locator), fs::canonical(root / "usr/bin/p6"));
}

TEST(DocTool, ReportsStatus) {
    KestTest::IsolatedHome home;
    const EngineStatus missing = DocTool::status("kest-absent-tool", "pandoc", "Pandoc");
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.package, "pandoc");
    ASSERT_TRUE(missing.reason);
    // rfind limited to position 0 tests whether the text begins this way; what follows may vary.
    EXPECT_EQ(missing.reason->rfind("설치 필요: Pandoc 엔진이 설치되어 있지 않아요.", 0), 0u) << *missing.reason;

    // With the standard places, a program in the Engines folder wins over /usr/bin.
    KEST_REQUIRE_PROGRAM("env");
    // Gives the name "env" two candidates, this script and the system's own program, so the order
    // of the standard places decides.
    fs::path placed = script(Paths::enginesFolder() / "env", "exit 0");
    EXPECT_EQ(DocTool::find("env"), fs::canonical(placed));
    EXPECT_EQ(DocTool::status("env", "coreutils", "env"), EngineStatus::ready());
    // Pandoc may or may not be installed here, so the two answers are compared with each other and
    // not with a fixed value.
    EXPECT_EQ(DocTool::status(DocTool::pandoc).available, DocTool::find("pandoc").has_value());
}
