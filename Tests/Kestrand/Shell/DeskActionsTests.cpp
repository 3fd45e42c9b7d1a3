// test-label: shell-actions
#include "Kestrand/Shell/DeskActions.hpp"

#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/ShellRigs.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace KestCore;
using Kestrand::DeskActions;
using Kestrand::FileChoice;
using KestTest::TempFolder;

using KestTest::recipe;

namespace {

// A desk whose runs end at once, and a chooser that keeps what it was asked.
struct Bench {
    // Declared ahead of the desk, whose defaults.json lies in it, and so removed after the desk is
    // destroyed.
    TempFolder folder;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::unique_ptr<Desk> desk;
    std::vector<FileChoice> asked;
    // Filled together with asked, so equal indexes belong to the same question. A test calls an
    // entry to answer, later if it likes, or leaves it uncalled to decline.
    std::vector<std::function<void(const DeskActions::Files&)>> answers;
    std::vector<std::vector<Job>> receipts;
    std::unique_ptr<DeskActions> actions;

    Bench() {
        desk = KestTest::quickDesk(main, folder / "defaults.json");
        actions = std::make_unique<DeskActions>(
            *desk,
            [this](const FileChoice& choice, std::function<void(const DeskActions::Files&)> chosen) {
                asked.push_back(choice);
                answers.push_back(std::move(chosen));
            },
            [this](const std::vector<Job>& jobs) { receipts.push_back(jobs); });
    }
    ~Bench() {
        // The actions hold a reference to the desk and go first. The queue is then emptied after
        // the stop, while the desk is still there for whatever runs.
        actions.reset();
        desk->stopAll();
        main->runPending();
    }
    fs::path file(const std::string& name) { return folder / name; }
    // Gives one id per job in the desk's order, so a single comparison checks both the number of
    // jobs and their recipe.
    std::vector<std::string> jobRecipes() const {
        std::vector<std::string> ids;
        for (const Job& job : desk->jobs()) ids.push_back(job.recipe.id);
        return ids;
    }
};

} // namespace

TEST(DeskActionsChoice, FiltersByTheRecipesInputsAndTakesFoldersForPacking) {
    struct Case {
        const char* recipe;
        bool quick;
        std::vector<std::string> patterns;
        bool folders;
        const char* prompt;
    };
    // Empty patterns mean no filter. The same recipe narrows to its inputs when the files are to
    // run at once, but accepts everything when they are merely collected; the prompt changes with
    // the mode as well.
    const Case cases[] = {
        {"json-format", true, {"*.json"}, false, "실행"},
        {"json-format", false, {}, false, "파일 추가"},
        // A set of inputs comes in its own order, every one a pattern.
        {"unpack", true, {"*.7z", "*.bz2", "*.cab", "*.cbz", "*.epub", "*.gz", "*.iso", "*.jar", "*.rar", "*.tar",
                          "*.tgz", "*.xz", "*.zip"}, false, "실행"},
        // Packing takes any file and folders beside them, in either mode.
        {"pack-zip", true, {}, true, "실행"},
        {"pack-tgz", false, {}, true, "파일 추가"},
    };
    L10n::setLanguage("ko");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recipe) + (c.quick ? " quick" : " collect"));
        const FileChoice choice = Kestrand::fileChoice(recipe(c.recipe), c.quick);
        EXPECT_EQ(choice.patterns, c.patterns);
        EXPECT_EQ(choice.folders, c.folders);
        EXPECT_EQ(choice.prompt, c.prompt);
    }
    L10n::setLanguage("en");
    // The prompt is looked up at the time of the call, so the same recipe answers in whichever
    // language was set last.
    EXPECT_EQ(Kestrand::fileChoice(recipe("json-format"), true).prompt, "Run");
    EXPECT_EQ(Kestrand::fileChoice(recipe("json-format"), false).prompt, "Add Files");
    L10n::setLanguage("ja");
    EXPECT_EQ(Kestrand::fileChoice(recipe("json-format"), false).prompt, "ファイルを追加");
    // The language is shared by the whole process; without this, tests that run afterwards would
    // start in Japanese.
    L10n::setLanguage("ko");
}

TEST(DeskActionsChooseRecipe, RunsTheCollectedFilesOnlyWhenTheRecipeTakesThemAll) {
    struct Case {
        const char* name;
        std::vector<std::string> collected;
        bool runs;
    };
    // The upper-case B.JSON must count as JSON. In the last case one unsuitable file holds back
    // the suitable one too: nothing runs in part.
    const Case cases[] = {
        {"nothing collected", {}, false},
        {"every file taken", {"a.json", "B.JSON"}, true},
        {"one file refused", {"a.json", "notes.txt"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        // Collected under another recipe, so that choosing one is a real change.
        bench.desk->setRecipe(recipe("unpack"));
        std::vector<fs::path> files;
        for (const std::string& name : c.collected) files.push_back(bench.file(name));
        bench.desk->collect(files);
        // Set again after collecting, so that the recipe is unpack just before the choice,
        // whatever collecting did to it.
        bench.desk->setRecipe(recipe("unpack"));

        // The recipe changes in all three cases; what differs is whether the collected files run
        // or the chooser is asked for others.
        bench.actions->chooseRecipe(recipe("json-format"));
        EXPECT_EQ(bench.desk->recipe().id, "json-format");
        if (c.runs) {
            EXPECT_TRUE(bench.asked.empty());
            // Expects a job per file, here two with the id json-format. Files that have been run
            // also leave the collection.
            EXPECT_EQ(bench.jobRecipes(), std::vector<std::string>(files.size(), "json-format"));
            EXPECT_TRUE(bench.desk->files().empty());
        } else {
            ASSERT_EQ(bench.asked.size(), 1u);
            EXPECT_EQ(bench.asked.front().patterns, std::vector<std::string>{"*.json"});
            EXPECT_TRUE(bench.desk->jobs().empty());
            // Files that did not run stay collected: two in the refused case, none where nothing
            // was collected.
            EXPECT_EQ(bench.desk->files().size(), files.size());
        }
    }
}

TEST(DeskActionsPickFiles, QuickRunsTheChosenFilesAndCollectAddsThem) {
    struct Case {
        const char* name;
        bool quick;
        std::optional<std::vector<std::string>> chosen; // none: declined
        std::size_t jobs;
        std::size_t collected;
    };
    // The last two columns are jobs and collected files: running turns two files into 2 and 0,
    // collecting into 0 and 2. An empty answer differs from declining in that the callback is
    // called, yet it must change nothing either.
    const Case cases[] = {
        {"quick, two files", true, std::vector<std::string>{"a.json", "b.json"}, 2, 0},
        {"collect, two files", false, std::vector<std::string>{"a.json", "b.json"}, 0, 2},
        {"quick, declined", true, std::nullopt, 0, 0},
        {"collect, declined", false, std::nullopt, 0, 0},
        {"quick, empty answer", true, std::vector<std::string>{}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.desk->setRecipe(recipe("json-format"));
        bench.actions->pickFiles(c.quick);
        ASSERT_EQ(bench.asked.size(), 1u);
        // Declining is played by not calling the callback at all.
        if (c.chosen) {
            DeskActions::Files files;
            for (const std::string& name : *c.chosen) files.push_back(bench.file(name));
            bench.answers.front()(files);
        }
        EXPECT_EQ(bench.desk->jobs().size(), c.jobs);
        EXPECT_EQ(bench.desk->files().size(), c.collected);
        for (const Job& job : bench.desk->jobs()) EXPECT_EQ(job.recipe.id, "json-format");
    }
}

TEST(DeskActionsPickFiles, AnAnswerAfterTheActionsWentDoesNothing) {
    Bench bench;
    bench.desk->setRecipe(recipe("json-format"));
    bench.actions->pickFiles(true);
    ASSERT_EQ(bench.answers.size(), 1u);
    // The test still holds the callback after the object that handed it out is gone. Calling it
    // must notice this and do nothing, rather than reach into the destroyed actions; the desk is
    // alive, so a stray job would be seen.
    bench.actions.reset();
    bench.answers.front()({bench.file("late.json")});
    EXPECT_TRUE(bench.desk->jobs().empty());
}

TEST(DeskActionsRunDrop, TheReceiptFollowsExactlyTheJobsOfTheDrop) {
    Bench bench;
    // Puts a job on the desk that no drop made. Its id is kept so that a receipt built from the
    // desk's whole list would be caught.
    bench.desk->submit({bench.file("old.json")}, recipe("json-format"), bench.desk->options());
    const std::string oldID = bench.desk->jobs().front().id;

    // A grouped recipe gives one job for all files, a per-file one a job each.
    bench.actions->runDrop(DropAction{recipe("json-format"), std::nullopt}, {bench.file("a.json"), bench.file("b.json")});
    bench.actions->runDrop(DropAction{recipe("photos-pdf"), std::nullopt}, {bench.file("c.png"), bench.file("d.png")});
    // A drop without files creates no job but still reports, with an empty receipt, which makes
    // the third of the three expected below.
    bench.actions->runDrop(DropAction{recipe("json-format"), std::nullopt}, {});

    ASSERT_EQ(bench.receipts.size(), 3u);
    ASSERT_EQ(bench.receipts[0].size(), 2u);
    // Within a receipt the jobs follow the order of the dropped files.
    EXPECT_EQ(bench.receipts[0][0].inputs, std::vector<fs::path>{bench.file("a.json")});
    EXPECT_EQ(bench.receipts[0][1].inputs, std::vector<fs::path>{bench.file("b.json")});
    ASSERT_EQ(bench.receipts[1].size(), 1u);
    EXPECT_EQ(bench.receipts[1][0].recipe.id, "photos-pdf");
    // Both pictures are inputs of the single grouped job.
    EXPECT_EQ(bench.receipts[1][0].inputs.size(), 2u);
    EXPECT_TRUE(bench.receipts[2].empty());
    for (const auto& receipt : bench.receipts)
        for (const Job& job : receipt) EXPECT_NE(job.id, oldID);
    // One earlier job, two from the first drop, one from the second and none from the third make 1
    // + 2 + 1 + 0 = 4.
    EXPECT_EQ(bench.desk->jobs().size(), 4u);
}
