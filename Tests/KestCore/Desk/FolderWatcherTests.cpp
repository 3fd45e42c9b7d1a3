// test-label: studio-folder
#include "KestCore/Desk/FolderWatcher.hpp"

#include "KestCore/Platform/Files/FolderListing.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// A desk whose runs end at once, a watched folder and a hand-moved clock.
struct Rig {
    TempFolder home;
    fs::path folder = home / "in";
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<Desk> desk;
    // Declared last so that clock exists when it is constructed, and so that it is destroyed
    // before the desk it was started with.
    FolderWatcher watcher{clock};

    explicit Rig(const char* recipe = "webp") {
        fs::create_directories(folder);
        Desk::Setup setup{main, home / "defaults.json",
                          [](const std::vector<Recipe>&, const std::vector<fs::path>& files, const RunOptions& options,
                             const CancelQuery&, const ProgressSink&) {
                              // Only names a result path and writes nothing, so no run adds files
                              // under the watched folder. It dereferences the destination and
                              // takes the first input, so a job needs both.
                              return *options.destination / files.front().filename();
                          },
                          nullptr};
        desk = std::make_unique<Desk>(std::move(setup));
        // The result of find is dereferenced, so a rig's recipe id has to be one that find knows.
        desk->setRecipe(*Recipe::find(recipe));
    }
    // Stops the source of jobs first, then the jobs, then drains the main queue while the desk
    // still exists; members are destroyed only after this body.
    ~Rig() {
        watcher.stop();
        desk->stopAll();
        main->runPending();
    }
    fs::path put(const std::string& name, const std::string& bytes = "x") const {
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // a later poll looks. An existing file is truncated.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    void grow(const std::string& name, const std::string& more) const {
        // Appending changes the size too, so a change does not rest on the write time's resolution
        // alone.
        std::ofstream(folder / name, std::ios::binary | std::ios::app) << more;
    }
    // The inputs of every job the desk was handed, in order.
    std::vector<std::string> submitted() const {
        // Flattens inputs across jobs, so one job of three files looks the same as three jobs of
        // one; a test that cares must also check the job count.
        std::vector<std::string> names;
        for (const Job& job : desk->jobs())
            for (const fs::path& input : job.inputs) names.push_back(input.filename().string());
        return names;
    }
    using Names = std::vector<std::string>;
};

TEST(FolderWatcher, FilesPresentAtStartAreNeverRunUntilTheyLeaveAndComeBack) {
    Rig rig;
    rig.put("old.png");
    rig.watcher.start(rig.folder, *rig.desk);
    ASSERT_EQ(rig.watcher.directory(), rig.folder);
    EXPECT_EQ(rig.watcher.title(), "WebP로 압축");
    EXPECT_TRUE(fs::is_directory(rig.folder / "Kestrand Results"));

    rig.grow("old.png", "changed");
    for (int i = 0; i < 3; ++i) rig.watcher.poll();
    EXPECT_EQ(rig.submitted(), Rig::Names{});

    fs::rename(rig.folder / "old.png", rig.home / "old.png");
    // This poll has to fall while the file is away, since that is how the watcher can learn that
    // the name left.
    rig.watcher.poll();
    fs::rename(rig.home / "old.png", rig.folder / "old.png");
    // The returned file counts as first seen here, so it still needs the second matching poll
    // below.
    rig.watcher.poll();
    EXPECT_EQ(rig.submitted(), Rig::Names{});
    rig.watcher.poll();
    EXPECT_EQ(rig.submitted(), Rig::Names{"old.png"});
}

// The four polls see grow.png at 1, 3, 6 and 6 bytes, so it runs on the fourth. The empty file is
// 0 bytes at the first two and runs on the second: having no content does not hold it back.
TEST(FolderWatcher, AFileRunsOnlyOnceTwoPollsSeeTheSameStamp) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    rig.put("grow.png", "a");
    rig.put("empty.png", "");
    rig.watcher.poll(); // first seen
    rig.grow("grow.png", "bb");
    rig.watcher.poll(); // empty.png settles, grow.png changed
    EXPECT_EQ(rig.submitted(), Rig::Names{"empty.png"});
    rig.grow("grow.png", "ccc");
    rig.watcher.poll();
    EXPECT_EQ(rig.submitted(), Rig::Names{"empty.png"});
    rig.watcher.poll();
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(rig.submitted(), (Rig::Names{"empty.png", "grow.png"}));
    // Submitted files are not run again, even when they change.
    rig.grow("grow.png", "dddd");
    for (int i = 0; i < 3; ++i) rig.watcher.poll();
    EXPECT_EQ(rig.submitted().size(), 2u);

    const Job& job = rig.desk->jobs().back();
    EXPECT_EQ(job.recipe.id, "webp");
    EXPECT_EQ(job.options.destination, rig.folder / "Kestrand Results");
}

TEST(FolderWatcher, WhatIsNoNewAcceptedRegularFileIsNeverRun) {
    struct Case {
        const char* what;
        std::function<void(const Rig&)> make;
    };
    const std::vector<Case> cases{
        {"hidden file", [](const Rig& rig) { rig.put(".hidden.png"); }},
        {"subfolder", [](const Rig& rig) { fs::create_directories(rig.folder / "sub.png"); }},
        {"results", [](const Rig& rig) { std::ofstream(rig.folder / "Kestrand Results" / "r.png") << "r"; }},
        {"link", [](const Rig& rig) {
             // The target lies outside the watched folder, so the link is the only new entry
             // there.
             std::ofstream(rig.home / "target.png") << "t";
             fs::create_symlink(rig.home / "target.png", rig.folder / "link.png");
         }},
        {"other type", [](const Rig& rig) { rig.put("notes.txt"); }},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.watcher.start(rig.folder, *rig.desk);
        // Made after start, so a case is refused for what it is and not for having been present at
        // the beginning.
        c.make(rig);
        // One poll more than the two an accepted file needs to settle.
        for (int i = 0; i < 3; ++i) rig.watcher.poll();
        EXPECT_EQ(rig.submitted(), Rig::Names{}) << c.what;
    }
}

TEST(FolderWatcher, NamesTheActionRefusesAreNeverLookedAt) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    for (int i = 0; i < 200; ++i) rig.put("n" + std::to_string(i) + ".txt");
    rig.put("a.png");
    rig.put("b.PNG");
    // The return value counts files looked at: 2 here, not 202, and the upper-case extension is
    // accepted.
    EXPECT_EQ(rig.watcher.poll(), 2u);
    EXPECT_EQ(rig.watcher.poll(), 2u);
    EXPECT_EQ(rig.submitted().size(), 2u);
    EXPECT_EQ(rig.watcher.poll(), 0u) << "run files are looked at again";
}

TEST(FolderWatcher, AnySpellingOfTheFolderKeepsItsOldFilesOld) {
    for (const char* spelling : {"in", "in/", "in/./", "in/../in"}) {
        SCOPED_TRACE(spelling);
        Rig rig;
        rig.put("old.png");
        rig.watcher.start(rig.home.path() / spelling, *rig.desk);
        // Shows the watch is live under this spelling; without it, a watcher that saw nothing
        // would pass too.
        rig.put("new.png");
        for (int i = 0; i < 3; ++i) rig.watcher.poll();
        EXPECT_EQ(rig.submitted(), Rig::Names{"new.png"});
    }
}

TEST(FolderWatcher, FilesSettlingTogetherRunOneByOneInListingOrder) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    for (const char* name : {"c.png", "a.png", "b.png"}) rig.put(name);
    rig.watcher.poll();
    rig.watcher.poll();
    Rig::Names order;
    // The expected order is taken from the listing itself, so the test does not assume an
    // alphabetical one.
    for (const ListedFile& file : listFiles(rig.folder, false, {})) order.push_back(file.url.filename().string());
    EXPECT_EQ(rig.submitted(), order);
    ASSERT_EQ(rig.desk->jobs().size(), 3u);
    for (const Job& job : rig.desk->jobs()) EXPECT_EQ(job.inputs.size(), 1u);
}

TEST(FolderWatcher, TheDeskAsItWasAtStartHoldsForTheWholeWatch) {
    Rig rig;
    rig.desk->setQuality(55);
    rig.watcher.start(rig.folder, *rig.desk);
    rig.desk->setRecipe(*Recipe::find("json-format"));
    rig.desk->setQuality(10);
    rig.desk->setDestination(rig.home.path());
    rig.put("p.png");
    // Fits the recipe chosen after start, not the one being watched for, so the file filter must
    // also stay as it was at start.
    rig.put("q.json", "{}");
    rig.watcher.poll();
    rig.watcher.poll();
    ASSERT_EQ(rig.submitted(), Rig::Names{"p.png"});
    const Job& job = rig.desk->jobs().front();
    EXPECT_EQ(job.recipe.id, "webp");
    EXPECT_EQ(job.options.quality, 55);
    EXPECT_EQ(job.options.destination, rig.folder / "Kestrand Results");
}

TEST(FolderWatcher, NothingRunsAfterStopOrFromAnEarlierWatch) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    rig.put("p.png");
    // Long enough to let time pass on the timer, yet too short for the file to be submitted.
    rig.clock->advance(Seconds(2.0));
    rig.watcher.stop();
    EXPECT_FALSE(rig.watcher.directory());
    EXPECT_EQ(rig.watcher.title(), "WebP로 압축");
    rig.clock->advance(Seconds(10.0));
    EXPECT_EQ(rig.watcher.poll(), 0u);
    EXPECT_EQ(rig.submitted(), Rig::Names{});
    EXPECT_EQ(rig.clock->scheduled(), 0u);

    // A restart elsewhere leaves one timer, for the new folder.
    fs::path other = rig.home / "other";
    fs::create_directories(other);
    rig.watcher.start(rig.folder, *rig.desk);
    // Started without a stop in between, so the second start itself has to replace the first
    // watch's timer.
    rig.watcher.start(other, *rig.desk);
    EXPECT_EQ(rig.clock->scheduled(), 1u);
    rig.put("late.png");
    std::ofstream(other / "new.png") << "n";
    // No manual poll here: the timer alone must see new.png twice within these four seconds.
    rig.clock->advance(Seconds(4.0));
    EXPECT_EQ(rig.submitted(), Rig::Names{"new.png"});
}

TEST(FolderWatcher, AFolderThatGoesAwayShowsTheErrorAndTheWatchRecovers) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    rig.put("first.png");
    rig.watcher.poll();
    fs::rename(rig.folder, rig.home / "away");
    rig.watcher.poll();
    const std::string failure = rig.watcher.title();
    EXPECT_NE(failure, "WebP로 압축");
    EXPECT_NE(failure.find("in"), std::string::npos);
    rig.watcher.poll();
    // A repeated failure keeps the same message, and the watch stays on its folder so that it can
    // recover.
    EXPECT_EQ(rig.watcher.title(), failure);
    EXPECT_EQ(rig.watcher.directory(), rig.folder);

    // Renaming back leaves the file's size and write time alone, so the next poll matches the
    // stamp taken before the folder went away.
    fs::rename(rig.home / "away", rig.folder);
    rig.watcher.poll(); // pending stamp kept: first.png settles
    EXPECT_EQ(rig.submitted(), Rig::Names{"first.png"});
}

TEST(FolderWatcher, AStartThatCannotMakeTheResultsFolderLeavesTheWatcherIdle) {
    Rig rig;
    rig.watcher.start(rig.folder, *rig.desk);
    // A regular file cannot hold a subfolder, so creating the results folder under it must fail.
    std::ofstream(rig.home / "plain") << "not a folder";
    rig.watcher.start(rig.home / "plain", *rig.desk);
    // The failed start also ends the watch that was running: no folder, no timer, and a title that
    // tells of the failure.
    EXPECT_FALSE(rig.watcher.directory());
    EXPECT_NE(rig.watcher.title(), "WebP로 압축");
    EXPECT_FALSE(rig.watcher.title().empty());
    EXPECT_EQ(rig.clock->scheduled(), 0u);
}

} // namespace
