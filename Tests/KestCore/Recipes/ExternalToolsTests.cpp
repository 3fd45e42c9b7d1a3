// test-label: process
#include "KestCore/Recipes/ExternalTools.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace KestCore;
using KestTest::TempFolder;
using namespace std::chrono_literals;

namespace {

struct Entry {
    const char* path; // below the test folder
    char kind;        // x: program, r: not executable, w: group-writable program, d: folder, l: link to `target`
    const char* target = "";
};

void make(const TempFolder& folder, const Entry& entry) {
    fs::path path = folder / entry.path;
    fs::create_directories(path.parent_path());
    switch (entry.kind) {
    case 'd': fs::create_directories(path); return;
    case 'l': fs::create_symlink(folder / entry.target, path); return;
    }
    folder.write(entry.path, "#!/bin/sh\n");
    // Setting the mode outright makes it independent of the umask: 0644 cannot be run, 0775 can be
    // rewritten by the group, and 0755 is a plain program.
    fs::perms mode = entry.kind == 'r' ? fs::perms(0644) : entry.kind == 'w' ? fs::perms(0775) : fs::perms(0755);
    fs::permissions(path, mode);
}

// The places the locator searches are moved below the test folder, so programs installed on the
// machine do not decide a result. `root` takes the part of the file system root, as in
// `root/usr/bin`.
ProgramLocator locatorIn(const TempFolder& folder) {
    return ProgramLocator(
        ProgramLocator::Places{folder / "engines", folder / "app/bin", folder / "root", folder / "home"});
}

// The file is named `tool` each time, so a second script in the same folder replaces the first.
fs::path script(const TempFolder& folder, const std::string& body) {
    fs::path path = folder.write("tool", "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

ExternalTools::ToolLaunch launchOf(
    fs::path program, fs::path work, std::string tool, std::function<bool()> cancelled = [] { return false; }) {
    ExternalTools::ToolLaunch launch;
    launch.program = std::move(program);
    launch.workFolder = std::move(work);
    launch.tool = std::move(tool);
    launch.cancelled = std::move(cancelled);
    return launch;
}

// Gives the message of a WorkError, or an empty string when the launch succeeds, so one table can
// hold both. An exception of an unrelated type passes through to the test.
std::string failure(const ExternalTools::ToolLaunch& launch, const std::vector<std::string>& arguments,
                    const std::optional<fs::path>& output = std::nullopt) {
    try {
        launch.run(arguments, output);
    } catch (const WorkError& error) {
        EXPECT_EQ(error.errorDescription(), error.message());
        return error.message();
    }
    return "";
}

} // namespace

TEST(ExternalTools, LookupOrder) {
    // Lookup takes the first usable candidate. An entry that is a folder, lacks execute permission
    // or, in Engines, is group-writable is passed over and the search goes on. For `cwebp` and
    // `assimp` another program name is tried first, and `soffice` comes from Engines or the office
    // suite's own folder. An Engines link yields its target, a link in the fixed folders its own
    // path.
    struct Case {
        const char* what;
        const char* name;
        std::vector<Entry> entries;
        const char* expected; // "" when nothing is found
    } cases[] = {
        {"Engines beats /usr/bin", "qpdf", {{"engines/qpdf", 'x'}, {"root/usr/bin/qpdf", 'x'}}, "engines/qpdf"},
        {"a file without execute permission is skipped",
         "qpdf",
         {{"engines/qpdf", 'r'}, {"root/usr/bin/qpdf", 'x'}},
         "root/usr/bin/qpdf"},
        {"a folder named like the tool is skipped",
         "qpdf",
         {{"engines/qpdf", 'd'}, {"root/usr/bin/qpdf", 'd'}, {"root/usr/local/bin/qpdf", 'x'}},
         "root/usr/local/bin/qpdf"},
        {"an Engines entry others may rewrite is skipped",
         "qpdf",
         {{"engines/qpdf", 'w'}, {"root/usr/bin/qpdf", 'x'}},
         "root/usr/bin/qpdf"},
        {"our encoder beats every cwebp",
         "cwebp",
         {{"app/bin/kestrand-webp", 'x'}, {"engines/cwebp", 'x'}, {"root/usr/bin/cwebp", 'x'}},
         "app/bin/kestrand-webp"},
        {"our encoder from libexec",
         "cwebp",
         {{"app/libexec/kestrand/kestrand-webp", 'x'}, {"root/usr/bin/cwebp", 'x'}},
         "app/libexec/kestrand/kestrand-webp"},
        {"without our encoder the outside cwebp",
         "cwebp",
         {{"app/bin/kestrand-webp", 'r'}, {"root/usr/local/bin/cwebp", 'x'}},
         "root/usr/local/bin/cwebp"},
        {"the mesh program replaces assimp",
         "assimp",
         {{"engines/kestrand-mesh", 'x'}, {"engines/assimp", 'x'}},
         "engines/kestrand-mesh"},
        {"the system folder before the local one",
         "gs",
         {{"root/usr/local/bin/gs", 'x'}, {"root/usr/bin/gs", 'x'}},
         "root/usr/bin/gs"},
        {"~/.local/bin is searched", "pandoc", {{"home/.local/bin/pandoc", 'x'}}, "home/.local/bin/pandoc"},
        {"soffice never from the fixed folders", "soffice", {{"root/usr/local/bin/soffice", 'x'}}, ""},
        {"soffice from the office suite's folder",
         "soffice",
         {{"root/usr/bin/soffice", 'x'}, {"root/usr/lib/libreoffice/program/soffice", 'x'}},
         "root/usr/lib/libreoffice/program/soffice"},
        {"soffice from Engines first",
         "soffice",
         {{"engines/soffice", 'x'}, {"root/usr/lib/libreoffice/program/soffice", 'x'}},
         "engines/soffice"},
        {"an Engines link is resolved",
         "gs",
         {{"store/gs-10", 'x'}, {"engines/gs", 'l', "store/gs-10"}},
         "store/gs-10"},
        {"a fixed-folder link is not",
         "gs",
         {{"store/gs-10", 'x'}, {"root/usr/bin/gs", 'l', "store/gs-10"}},
         "root/usr/bin/gs"},
        {"PATH is never read", "zstd", {{"path/zstd", 'x'}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        for (const Entry& entry : c.entries) make(folder, entry);
        std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (folder / "path").c_str(), 1);
        std::optional<fs::path> found = ExternalTools::executable(c.name, locatorIn(folder));
        // PATH is put back before the checks, since a failing ASSERT_TRUE leaves the test at once.
        setenv("PATH", savedPath.c_str(), 1);
        if (*c.expected == '\0') {
            EXPECT_FALSE(found) << *found;
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, folder / c.expected);
        }
    }
}

// A long-lived process sees a program placed after a failed lookup; a
// command-line run that keeps its answers does not look again, but still
// answers each distinct lookup on its own. The second half runs in a child,
// since keeping answers lasts for the rest of the process.
TEST(ExternalTools, KeptAnswersLastOneRunOnly) {
    TempFolder folder;
    const ProgramLocator locator = locatorIn(folder);
    EXPECT_FALSE(locator.tool("qpdf"));
    make(folder, {"engines/qpdf", 'x'});
    EXPECT_EQ(locator.tool("qpdf"), folder / "engines/qpdf");

    // gtest runs the block in a child process, where a failed EXPECT would not reach the parent,
    // so the results gather in `ok` and travel as the exit code. `gs` is asked for, then created,
    // and must still be missing; the fixed path to the same file was not asked for before and is
    // found. `_Exit` ends the child without running destructors.
    EXPECT_EXIT(
        {
            ProgramLocator::keepAnswersForThisRun();
            bool ok = !locator.tool("gs");
            make(folder, {"root/usr/bin/gs", 'x'});
            ok = ok && !locator.tool("gs");
            ok = ok && locator.tool("qpdf") == folder / "engines/qpdf";
            // Another place is another question.
            ok = ok && locator.first({locator.fixed("/usr/bin/gs")}) == folder / "root/usr/bin/gs";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ExternalTools, LaunchOutcomes) {
    // `kill -9 $$` makes the shell kill itself, so death by a signal and a non-zero exit must lead
    // to the same message. The message uses `tool`, not the name of the script that runs.
    struct Case {
        const char* body;
        const char* tool;
        const char* expected; // "" for success
    } cases[] = {
        {"exit 1", "qpdf", "qpdf이 이 파일을 변환하지 못했어요."},
        {"kill -9 $$", "ffmpeg", "ffmpeg이 이 파일을 변환하지 못했어요."},
        {"exit 0", "pandoc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        TempFolder folder;
        ExternalTools::ToolLaunch launch = launchOf(script(folder, c.body), folder.path(), c.tool);
        EXPECT_EQ(failure(launch, {}), c.expected);
    }
}

TEST(ExternalTools, DeadlineStopsTheToolWithTheTimeOutMessage) {
    TempFolder folder;
    // The script ignores TERM, so once the grace time is over it takes a signal that cannot be
    // ignored to end it. It first writes its process id into the work folder for the check below.
    ExternalTools::ToolLaunch launch =
        launchOf(script(folder, "trap '' TERM\necho $$ > pid\nwhile :; do sleep 1; done"), folder.path(), "gs");
    launch.limits.deadline = 200ms;
    launch.limits.grace = 100ms;
    EXPECT_EQ(failure(launch, {}), "엔진 응답 시간이 초과됐어요.");
    std::string pid = KestTest::readText(folder / "pid");
    // Without an id the path below would be `/proc//stat`, which is a different file.
    ASSERT_FALSE(pid.empty());
    // The id ends in the line feed from `echo`, which is cut off. An empty result means the
    // process is gone, and state Z means it has ended and waits to be reaped.
    std::string stat = KestTest::readText("/proc/" + pid.substr(0, pid.size() - 1) + "/stat");
    EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos);
}

TEST(ExternalTools, CancellationBeatsTheDeadline) {
    TempFolder folder;
    fs::path marker = folder / "pid";
    // `cancelled` turns true once the script has created the marker, so the tool is running by
    // then. The script sleeps far past the 100 ms deadline, so without the cancellation the launch
    // would end as a time-out.
    ExternalTools::ToolLaunch launch = launchOf(script(folder, "echo $$ > pid\nsleep 30"), folder.path(), "gs",
                                                [marker] { return fs::exists(marker); });
    launch.limits.deadline = 100ms;
    EXPECT_THROW(launch.run({}), CancelledError);
}

TEST(ExternalTools, StandardOutputFile) {
    TempFolder folder;
    fs::create_directory(folder / "work");
    // The old text is longer than the new, so leftovers would show if the file were not emptied
    // first.
    fs::path out = folder.write("out.txt", "stale and longer than the new text");
    ExternalTools::ToolLaunch launch =
        launchOf(script(folder, "printf 'in %s' \"$(pwd)\""), folder / "work", "bsdtar", [] { return false; });
    launch.run({}, out);
    EXPECT_EQ(KestTest::readText(out), "in " + (folder / "work").string());

    // The output's folder does not exist, so the file cannot be created. The script would leave
    // `started` in its work folder, and its absence shows that the tool was not launched.
    ExternalTools::ToolLaunch marking = launchOf(script(folder, "touch started"), folder.path(), "gzip");
    EXPECT_EQ(failure(marking, {}, folder / "missing" / "out"), "파일 생성 실패");
    EXPECT_FALSE(fs::exists(folder / "started"));
}
