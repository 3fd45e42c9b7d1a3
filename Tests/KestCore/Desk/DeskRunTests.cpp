// test-label: desk
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Plays the main thread until the desk has nothing pending.
void settle(Desk& desk, ManualMainQueue& main) {
    // Runs what is already queued before asking pending(). Each turn then waits up to 120 seconds
    // for one more item. When waitForPending gives false the loop ends with work still pending, so
    // a stuck run shows up in the caller's assertions.
    main.runPending();
    while (desk.pending() && main.waitForPending(1, Seconds(120))) main.runPending();
}

// Children of this process whose program is `name`.
std::vector<int> children(const std::string& name) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process can exit between the listing and this read. Its stat file then yields no line
        // and the entry is skipped.
        if (!std::getline(stat, line)) continue;
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // last ')' ends it: "12 (a) b) S 1" gives "a) b".
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string comm = line.substr(open + 1, close - open - 1);
        // Steps over the ')' and the space after it, which leaves the state letter and then the
        // parent's pid as the next two fields.
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // State Z is a child that has ended but is not yet reaped. It runs nothing, so it does not
        // count as left over.
        if (parent == ::getpid() && comm == name && state != "Z") out.push_back(std::stoi(pid));
    }
    return out;
}

std::vector<std::string> stagingLeft(const fs::path& folder) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start of the name, so this is a prefix test.
    // Subfolders are not searched.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".kestrand-", 0) == 0) out.push_back(entry.path().string());
    return out;
}

} // namespace

TEST(DeskRun, AQuickRunOfABuiltInRecipeLeavesItsResultInTheRecentOutputs) {
    RecipeSetup::install();
    TempFolder folder;
    fs::path input = folder.write("목록 1.json", R"({"b": [1, 2], "a": "x"})");
    auto main = std::make_shared<ManualMainQueue>();
    Desk desk({main, folder / "defaults.json", {}, {}});
    desk.setRecipe(*Recipe::find("json-format"));
    desk.quick({input});
    settle(desk, *main);

    ASSERT_EQ(desk.jobs().size(), 1u);
    const Job& job = desk.jobs()[0];
    ASSERT_EQ(job.label, "완료") << desk.status();
    ASSERT_TRUE(job.output);
    EXPECT_EQ(job.output->parent_path(), folder.path());
    EXPECT_TRUE(fs::is_regular_file(*job.output));
    // Both sides are parsed before comparing, so a changed layout passes while a changed value
    // fails.
    EXPECT_EQ(JsonText::parse(KestTest::readText(*job.output)), JsonText::parse(KestTest::readText(input)));
    EXPECT_EQ(desk.history().front(), *job.output);
    EXPECT_EQ(desk.status(), "저장됨 · " + job.output->filename().string());
    Json stored = UserDefaults::load(folder / "defaults.json");
    ASSERT_TRUE(stored["outputs"].is_array());
    EXPECT_EQ(stored["outputs"][0], job.output->string());
    EXPECT_TRUE(stagingLeft(folder.path()).empty());
}

TEST(DeskRun, StopAllLeavesNoOutsideProgramAndNoStaging) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    RecipeSetup::install();
    TempFolder folder;
    fs::path input = folder / "clip.mp4";
    // Twenty seconds of video give the encoder enough work to still be busy when the stop arrives.
    auto made = KestTest::runShell("ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25 -t 20 -c:v libx264 "
                                   "-preset ultrafast " + KestTest::quoted(input));
    ASSERT_EQ(made.status, 0) << made.out;

    // The desk's ffmpeg is a script in the Engines folder that says so through a pipe, then
    // becomes the real program: the test waits on the pipe, not on a clock.
    fs::path engines = Paths::enginesFolder();
    fs::create_directories(engines);
    fs::path pipe = folder / "started";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::path script = engines / "ffmpeg";
    {
        std::ofstream out(script);
        // exec keeps the process and swaps its program, so the desk's child turns from sh into
        // ffmpeg under the same pid. "$@" hands the desk's arguments on unchanged.
        out << "#!/bin/sh\necho started > " << KestTest::quoted(pipe) << "\nexec "
            << KestTest::quoted(*KestTest::findProgram("ffmpeg")) << " \"$@\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);

    auto main = std::make_shared<ManualMainQueue>();
    Desk desk({main, folder / "defaults.json", {}, {}});
    const Recipe* slow = Recipe::find("video-av1");
    ASSERT_NE(slow, nullptr);
    desk.submit({input, input}, *slow, desk.options());
    main->runPending();
    int fd = ::open(pipe.c_str(), O_RDONLY); // returns once the script has opened it
    ASSERT_GE(fd, 0);
    char buffer[16];
    (void)::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // exec has happened once the script's echo ended; the program may still be loading.
    EXPECT_TRUE(desk.stopAll(Seconds(10)));
    settle(desk, *main);
    // The script lies in the Engines folder and not in the test's own folder, so it is removed by
    // hand. Left there, it would stand in for ffmpeg in later runs.
    fs::remove(script);

    for (const Job& job : desk.jobs()) EXPECT_EQ(job.label, "취소됨");
    // The stop may catch a child before its exec, when it still counts as sh, so both names are
    // looked for.
    EXPECT_TRUE(children("ffmpeg").empty());
    EXPECT_TRUE(children("sh").empty());
    EXPECT_TRUE(stagingLeft(folder.path()).empty());
    EXPECT_FALSE(fs::exists(folder / "clip.webm"));
}
