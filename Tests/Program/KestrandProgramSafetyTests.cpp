// test-label: road
// The built program under rough use: runs at once into one folder, kills and
// hang-ups, leftovers of killed runs, long names, an output folder that is
// the input's under another name.
#include "Support/ProgramRun.hpp"
#include "Support/TestSupport.hpp"

#include "KestCore/Platform/Files/FolderLock.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using KestTest::Child;

// Puts the built program through parallel runs, signals and awkward paths, and checks that no file
// is lost, replaced or left over. Each run keeps its work in a folder named "cli-" plus its
// process id under the cache root given here, so a test can work out from a child's pid which
// folder to look for. Tests that need a run in progress start it as a child, wait for a line of
// output or for its encoder to appear, and only then act. Each test has its own home, so the cache
// and trash it inspects are its own.
fs::path cacheRoot(const KestTest::IsolatedHome& home) { return home.path() / ".cache/Kestrand"; }

// A small picture made by ImageMagick.
fs::path makePicture(const fs::path& path, const std::string& size = "8x8", const std::string& fill = "xc:red") {
    fs::create_directories(path.parent_path());
    // The fill goes in without quotes, so that a value such as "xc: +noise Random -depth 8"
    // reaches ImageMagick as several arguments. The path sits in single quotes and so must not
    // contain one.
    auto made = KestTest::runShell("convert -size " + size + " " + fill + " '" + path.string() + "' 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;
    return path;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe; the rest is
// left for readAll. Blocks until a line arrives, and returns what it has if the pipe closes first.
std::string readLine(int fd) {
    std::string text;
    char c;
    while (text.find('\n') == std::string::npos && ::read(fd, &c, 1) == 1) text += c;
    return text;
}

std::vector<std::string> names(const fs::path& folder) { return KestTest::fileNames(folder); }

// The first child of `parent` running `command`, or 0 once `parent` has ended.
pid_t childRunning(pid_t parent, const std::string& command) {
    // Scans /proc again and again, with a short sleep between, because the child may not exist
    // yet. It ends either with a match or when the parent is found to have ended, so a parent that
    // stays alive without ever starting the command would keep it here.
    for (;;) {
        // The error_code forms are used because processes come and go during the scan; an error
        // ends this pass and the next one starts afresh.
        std::error_code error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string id = it->path().filename().string();
            if (id.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string stat;
            try {
                std::ifstream in(it->path() / "stat");
                stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } catch (const std::ios_base::failure&) {
                continue; // the process ended while it was read
            }
            // The line looks like "4321 (kestrand-webp) S 4300 ...". The name may itself hold
            // brackets, so its end is the last one. From there the space, the state letter and
            // another space put the parent's id at close + 4.
            auto open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
            if (stat.substr(open + 1, close - open - 1) != command) continue;
            if (std::stol(stat.substr(close + 4)) == parent) return std::stoi(stat.substr(0, open));
        }
        int status;
        // This reaps the parent if it has ended, so after a 0 the caller must not wait for it
        // again. Both callers stop the test at that point.
        if (::waitpid(parent, &status, WNOHANG) == parent) return 0;
        ::usleep(2000);
    }
}

} // namespace

TEST(KestrandProgramSafety, RunsIntoOneFolderAllTakeFreeNames) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path seed = makePicture(temp / "seed.png");
    fs::create_directories(temp / "in");
    constexpr int runs = 3;
    std::vector<std::string> arguments{"convert"};
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        std::string stem = "p";
        stem += std::to_string(100 + i);
        fs::copy_file(seed, temp / "in" / (stem + ".png"));
        arguments.push_back((temp / "in" / (stem + ".png")).string());
        expected.push_back(stem + ".jpg");
        // With three runs, p100.png must give p100.jpg, "p100 (2).jpg" and "p100 (3).jpg", 120
        // files in all.
        for (int n = 2; n <= runs; ++n) expected.push_back(stem + " (" + std::to_string(n) + ").jpg");
    }
    // set_difference needs sorted input, and the names were not added in order: a space sorts
    // before a dot, so "p100 (2).jpg" comes before "p100.jpg".
    std::sort(expected.begin(), expected.end());
    for (auto more : {"--to", "jpg", "-o"}) arguments.push_back(more);
    arguments.push_back((temp / "out").string());

    std::vector<Child> children;
    // All runs are started before any is waited for; otherwise they would follow one another and
    // never compete for a name.
    for (int i = 0; i < runs; ++i) children.push_back(KestTest::startProgram(arguments));
    for (const Child& child : children) {
        // Both pipes are read to their end before the wait, since a child blocked on a full pipe
        // would never finish.
        std::string err = KestTest::readAll(child.err);
        KestTest::readAll(child.out);
        int status = KestTest::waitFor(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    }
    std::vector<std::string> found = names(temp / "out"), missing, extra;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(missing));
    std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(extra, std::vector<std::string>{});
    // A file in the trash would mean that one run had replaced another's result.
    EXPECT_EQ(names(home.path() / ".local/share/Trash/files"), std::vector<std::string>{});
}

TEST(KestrandProgramSafety, LongNamesConvert) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    std::string korean;
    // Each of these letters takes 3 bytes in UTF-8, so 83 make 249. With "ab" and ".png" that
    // comes to 255, the longest name common Linux file systems allow.
    for (int i = 0; i < 83; ++i) korean += "가";
    struct Case {
        const char* what;
        std::string stem;
    };
    const Case cases[] = {
        {"66 Korean letters", korean.substr(0, 66 * 3)},
        {"a Korean input name of 255 bytes", korean + "ab"},
        {"a Latin input name of 255 bytes", std::string(251, 'a')},
    };
    for (const Case& c : cases) {
        for (const char* target : {"jpg", "webp", "gif"}) {
            SCOPED_TRACE(std::string(c.what) + " to " + target);
            KestTest::TempFolder temp;
            const fs::path input = makePicture(temp / (c.stem + ".png"));
            auto result = KestTest::runProgram({"convert", input.string(), "--to", target});
            EXPECT_EQ(result.exit, 0) << result.err;
            int made = 0;
            // Counted by extension because the stem may have to be shortened: 251 letters plus
            // ".webp" would be 256 bytes, one too many.
            for (const auto& name : names(temp.path())) made += fs::path(name).extension() == std::string(".") + target;
            EXPECT_EQ(made, 1) << testing::PrintToString(names(temp.path()));
        }
    }
}

TEST(KestrandProgramSafety, HangUpAndQuitEndTheRunLikeAnInterrupt) {
    // SIGQUIT's default action would leave a core file.
    struct rlimit none {
        0, 0
    };
    // Limits are inherited, so this has to be set before the program is started.
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
    for (int signo : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signo));
        KestTest::IsolatedHome home;
        KestTest::TempFolder watched;
        Child child = KestTest::startProgram({"watch", watched.path().string(), "--to", "png", "--interval", "0.5"});
        // The signal watcher is installed once the watching line is out.
        const std::string line = readLine(child.err);
        ASSERT_NE(line.find("Watching "), std::string::npos) << line;
        // The test makes this folder itself, under the name the run would use, so there is surely
        // something to clear away when the signal comes.
        const fs::path work = cacheRoot(home) / ("cli-" + std::to_string(child.pid));
        fs::create_directories(work / "job");
        ::kill(child.pid, signo);
        int status = KestTest::waitFor(child);
        KestTest::readAll(child.out);
        KestTest::readAll(child.err);
        // The program has to clean up and still die of the signal itself. An ordinary exit,
        // whatever its code, would hide from the caller why it ended.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signo);
        EXPECT_FALSE(fs::exists(work));
    }
}

TEST(KestrandProgramSafety, StartUpRemovesWhatKilledRunsLeft) {
    KestTest::IsolatedHome home;
    KestTest::TempFolder outside;
    const fs::path root = cacheRoot(home);
    auto write = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "part";
    };
    write(root / "cli-101/job/s0-0/photo.jpg"); // a run killed with kill -9
    write(root / "cli-202/job/photo.jpg");      // a run still going
    write(root / "cli-x/kept");                 // not a run's folder
    write(root / "cli-/kept");
    write(root / "settings/kept");
    write(outside / "precious");
    // Named like a leftover, but a link to a folder elsewhere. The link must go, and the sweep
    // must not follow it and delete the file behind it.
    fs::create_directory_symlink(outside.path(), root / "cli-303");
    // Held by the test while the program starts, this lock is what sets cli-202 apart from
    // cli-101, which looks just as abandoned.
    auto live = KestCore::FolderLock::tryLock(root / "cli-202");
    ASSERT_TRUE(live);

    auto result = KestTest::runProgram({"formats"});
    EXPECT_EQ(result.exit, 0) << result.err;
    auto left = names(root);
    // The listing of ffmpeg's encoders is kept here too when ffmpeg is installed.
    std::erase(left, "ffmpeg-encoders.txt");
    // Gone are cli-101 and the link cli-303. A bare "cli-" and "cli-x" stay because no process
    // number follows the dash.
    EXPECT_EQ(left, (std::vector<std::string>{"cli-", "cli-202", "cli-x", "settings"}));
    EXPECT_TRUE(fs::exists(root / "cli-202/job/photo.jpg"));
    EXPECT_EQ(KestTest::readText(outside / "precious"), "part");
}

TEST(KestrandProgramSafety, StartUpLeavesTheFolderOfALiveRunAlone) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path input = makePicture(temp / "noise.png", "2000x2000", "xc: +noise Random -depth 8");
    Child run = KestTest::startProgram({"convert", input.string(), "--to", "webp"});
    // While the encoder runs, the run's folder holds its work.
    const pid_t encoder = childRunning(run.pid, "kestrand-webp");
    ASSERT_NE(encoder, 0) << "the run ended before its encoder was seen";
    const fs::path work = cacheRoot(home) / ("cli-" + std::to_string(run.pid));
    ASSERT_TRUE(fs::is_directory(work));

    // The second program starts, and does its sweep, while the first is still at work; waiting for
    // the first any earlier would leave nothing to test.
    auto other = KestTest::runProgram({"formats"});
    EXPECT_EQ(other.exit, 0) << other.err;
    EXPECT_TRUE(fs::is_directory(work)) << "a live run's folder was swept";
    std::string err = KestTest::readAll(run.err);
    KestTest::readAll(run.out);
    int status = KestTest::waitFor(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_TRUE(fs::exists(temp / "noise.webp"));
    // The folder survived the other program's start, but its own run must still remove it at the
    // end.
    EXPECT_FALSE(fs::exists(work));
}

TEST(KestrandProgramSafety, AKilledRunTakesItsEncoderWithIt) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    // Noise takes the encoder a second or more: long enough to be caught running.
    const fs::path input = makePicture(temp / "noise.png", "2000x2000", "xc: +noise Random -depth 8");
    // Orphans come to us, so the encoder's end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Child run = KestTest::startProgram({"convert", input.string(), "--to", "webp"});
    const pid_t encoder = childRunning(run.pid, "kestrand-webp");
    ASSERT_NE(encoder, 0) << "the run ended before its encoder was seen";
    ::kill(run.pid, SIGKILL);
    // Once the killed run has been reaped, its encoder has been handed over to this process.
    // Before that, waitpid on the encoder would fail, because it was not yet our child.
    KestTest::waitFor(run);
    int status = 0;
    ASSERT_EQ(::waitpid(encoder, &status, 0), encoder);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    KestTest::readAll(run.out);
    KestTest::readAll(run.err);
    // Killed with its parent, or ended at its start when the parent was gone already.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << "the encoder ran on to its end";
}

TEST(KestrandProgramSafety, OverwriteSparesTheInputThroughALinkedFolder) {
    KEST_REQUIRE_PROGRAM("convert");
    KestTest::IsolatedHome home;
    KestTest::TempFolder temp;
    const fs::path input = makePicture(temp / "in/a.jpg", "64x64", "plasma:");
    const std::string original = KestTest::readText(input);
    // Both names lead to one folder, so out/a.jpg is the input itself, though the paths differ as
    // text.
    fs::create_directory_symlink(temp / "in", temp / "out");
    auto result = KestTest::runProgram({"convert", input.string(), "--to", "jpg", "-q", "20", "-o",
                                        (temp / "out").string(), "--on-conflict", "overwrite"});
    EXPECT_EQ(result.exit, 0) << result.err;
    // Saving at quality 20 would change the bytes, so an overwritten input can't go unnoticed.
    EXPECT_EQ(KestTest::readText(input), original);
    // The result takes a free name even though overwriting was asked for, because the file in its
    // way is the one being converted.
    EXPECT_EQ(names(temp / "in"), (std::vector<std::string>{"a (2).jpg", "a.jpg"}));
    EXPECT_EQ(names(home.path() / ".local/share/Trash/files"), std::vector<std::string>{});
}
