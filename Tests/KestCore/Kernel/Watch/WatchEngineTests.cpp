// test-label: watch
#include "KestCore/Kernel/Watch/WatchEngine.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>

using namespace KestCore;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Short timings keep the tests quick; the application's stay 2.0 s, 1.5 s, 0.3 s and 0.5 s.
constexpr Seconds settle{0.6};
const WatchTiming quick{Seconds{0.05}, Seconds{0.1}};
// Long enough for any hit that is still to come.
constexpr auto quiet = 2s;

// One call of the handler: the rule that matched and the files handed on together.
struct Hit {
    std::string rule;
    std::vector<fs::path> files;
};

// Collects what the engine hands on and lets a test wait for it. The handler may run on the
// engine's thread, so the list is reached only under the lock.
class Hits {
public:
    // The handler holds a plain pointer to this object, which therefore has to outlive the engine.
    // The tests declare Hits before the engine, so it is destroyed after it.
    WatchEngine::Handler handler() {
        return [this](const WatchRule& rule, const std::vector<fs::path>& files) {
            std::lock_guard guard(lock_);
            hits_.push_back({rule.id, files});
            changed_.notify_all();
        };
    }
    // Waits until the hits hold the file `times` times; generous, the machine may be busy.
    bool waitFor(const fs::path& file, int times = 1, std::chrono::seconds limit = 15s) {
        std::unique_lock guard(lock_);
        // The condition is checked before the first wait, so a hit that came earlier is not
        // missed. The lock is released while waiting, so the handler can add to the list.
        return changed_.wait_for(guard, limit, [&] { return countLocked(file) >= times; });
    }
    int count(const fs::path& file) {
        std::lock_guard guard(lock_);
        return countLocked(file);
    }
    // Returns a copy, so a test can look through the hits while new ones arrive.
    std::vector<Hit> all() {
        std::lock_guard guard(lock_);
        return hits_;
    }

private:
    // The caller must hold lock_. The mutex is not recursive, so waitFor uses this and not count,
    // which would lock a second time. A file handed on by two rules counts twice.
    int countLocked(const fs::path& file) const {
        int n = 0;
        for (const auto& hit : hits_) n += static_cast<int>(std::count(hit.files.begin(), hit.files.end(), file));
        return n;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Hit> hits_;
};

WatchRule ruleAt(const fs::path& folder, const std::string& id, bool recursive = false) {
    WatchRule rule;
    rule.id = id;
    rule.folder = folder.string();
    rule.presetID = "to-png";
    rule.includeSubfolders = recursive;
    return rule;
}

const std::string idA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string idB = "BBBBBBBB-0000-4000-8000-000000000002";

// Waits up to five seconds, 500 times 10 ms, for the watches to stand. A file written earlier
// could already be in the folder when its watch begins and would be left alone. The assertion
// leaves only this helper, so a test goes on after a failure here.
void startWatching(WatchEngine& engine, std::vector<WatchRule> rules) {
    engine.update(std::move(rules));
    for (int i = 0; i < 500 && !engine.watching(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(engine.watching());
}

// Opens and closes the file on each call, so every append looks to the watcher like a finished
// write.
void append(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << bytes;
}

} // namespace

TEST(WatchEngine, SlowWriteSettlesIntoOneHitAndResultFoldersAreNeverObserved) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "in/converted");
    fs::create_directories(temp / "in/originals");
    Hits hits;
    WatchEngine engine(settle, Seconds{0.05}, hits.handler(), quick);
    startWatching(engine, {ruleAt(temp / "in", idA)});

    const fs::path file = temp / "in/slow.png";
    // Twenty rounds of 100 ms against a settle time of 0.6 s: each append restarts the wait before
    // it can run out.
    for (int i = 0; i < 20; ++i) { // two seconds of writing, never a pause as long as the settle time
        append(file, std::string(1000, 'x'));
        append(temp / "in/converted/result.png", "r");
        append(temp / "in/originals/old.png", "o");
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(hits.waitFor(file));
    auto all = hits.all();
    // One hit in total also shows that neither result folder was reported, although both were
    // written to in every round.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rule, idA);
    EXPECT_EQ(all[0].files, std::vector<fs::path>{file});
    EXPECT_EQ(fs::file_size(file), 20000u);

    // Events that leave size and date as they were hand nothing on again.
    struct stat info;
    // Taken before the permissions change, so that the exact times can be put back below.
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    // Setting the times to their old values still raises an attribute event, which the engine must
    // recognise as no change.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(hits.all().size(), 1u);
}

TEST(WatchEngine, FoldersMovedIntoARecursiveRootAreObservedAndFollowedWhenRenamed) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "in");
    // The tree is built outside the watched folder so that it arrives as a whole. Moving it in
    // raises an event for the folder only, and the engine has to look inside to find the files.
    temp.write("outside/batch/1.png", "one");
    temp.write("outside/batch/sub/2.png", "two");
    temp.write("outside/batch/.hidden.png", "hidden");
    Hits hits;
    WatchEngine engine(settle, Seconds{0.05}, hits.handler(), quick);
    startWatching(engine, {ruleAt(temp / "in", idA, true)});

    fs::rename(temp / "outside/batch", temp / "in/batch");
    ASSERT_TRUE(hits.waitFor(temp / "in/batch/1.png"));
    ASSERT_TRUE(hits.waitFor(temp / "in/batch/sub/2.png"));
    // Later files in the moved folder are seen through its own watch.
    temp.write("in/batch/sub/3.png", "three");
    ASSERT_TRUE(hits.waitFor(temp / "in/batch/sub/3.png"));

    fs::rename(temp / "in/batch", temp / "in/renamed");
    // Gives the engine time to take in the rename before the next file appears below the new name.
    std::this_thread::sleep_for(200ms);
    temp.write("in/renamed/sub/4.png", "four");
    ASSERT_TRUE(hits.waitFor(temp / "in/renamed/sub/4.png"));
    // A watch follows the folder and not its path, so the engine has to update the path it keeps.
    // Otherwise this file would be reported below "batch".
    EXPECT_EQ(hits.count(temp / "in/batch/sub/4.png"), 0);
    EXPECT_EQ(hits.count(temp / "in/batch/.hidden.png"), 0);
    // Still one: the rename of the folder did not hand the file on again under its old path.
    EXPECT_EQ(hits.count(temp / "in/batch/1.png"), 1);
}

TEST(WatchEngine, TwoRulesOnOneFolderHitInRuleOrder) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "in");
    Hits hits;
    WatchEngine engine(settle, Seconds{0.05}, hits.handler(), quick);
    WatchRule second = ruleAt(temp / "in", idB);
    second.presetID = "to-jpg";
    // The disabled rule stands between the two others, so leaving it out must not disturb their
    // order.
    WatchRule off = ruleAt(temp / "in", "CCCCCCCC-0000-4000-8000-000000000003");
    off.enabled = false;
    startWatching(engine, {ruleAt(temp / "in", idA), off, second});
    EXPECT_EQ(engine.activeRules().size(), 2u);

    bool named = false;
    // Linux lists each thread of the process here and gives its name in "comm". Such names hold at
    // most 15 characters, and "kestrand.watch" has 14.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        named = named || name == "kestrand.watch";
    }
    EXPECT_TRUE(named);

    const fs::path file = temp.write("in/a.png", "png");
    ASSERT_TRUE(hits.waitFor(file));
    // Waiting for the file ends at its first hit, so the second rule gets time here, and so would
    // any unwanted third hit.
    std::this_thread::sleep_for(quiet);
    auto all = hits.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].rule, idA);
    EXPECT_EQ(all[1].rule, idB);
    EXPECT_EQ(all[1].files, std::vector<fs::path>{file});

    engine.stop();
    EXPECT_TRUE(engine.activeRules().empty());
    EXPECT_FALSE(engine.watching());
    // Written after the stop, so a third hit would mean that a watch or the thread is still at
    // work.
    temp.write("in/b.png", "png");
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(hits.all().size(), 2u);
}

TEST(WatchEngine, FoldersThatCannotBeWatchedLeaveTheRestWatched) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "in/full");
    fs::create_directories(temp / "in/fine");
    Hits hits;
    // As when the user's inotify watch limit is reached.
    auto limited = [](int fd, const std::string& folder, std::uint32_t mask) {
        if (fs::path(folder).filename() == "full") {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, folder.c_str(), mask);
    };
    WatchEngine engine(settle, Seconds{0.05}, hits.handler(), quick, limited);
    startWatching(engine, {ruleAt(temp / "in", idA, true)});

    temp.write("in/full/lost.png", "x");
    const fs::path top = temp.write("in/top.png", "x");
    const fs::path deep = temp.write("in/fine/deep.png", "x");
    ASSERT_TRUE(hits.waitFor(top));
    ASSERT_TRUE(hits.waitFor(deep));
    std::this_thread::sleep_for(quiet);
    // The file was written before the two that were reported, so lateness does not explain its
    // absence.
    EXPECT_EQ(hits.count(temp / "in/full/lost.png"), 0);
    EXPECT_TRUE(engine.watching());
}

TEST(WatchEngine, AFileThatVanishesAndComesBackUnchangedIsNotHandedOnAgainAcrossARuleChange) {
    KestTest::TempFolder temp;
    fs::create_directories(temp / "in");
    fs::create_directories(temp / "other");
    fs::create_directories(temp / "away");
    Hits hits;
    WatchEngine engine(settle, Seconds(0.05), hits.handler(), quick);
    startWatching(engine, {ruleAt(temp / "in", idA)});

    const fs::path file = temp.write("in/a.png", "png");
    const fs::path changed = temp.write("in/b.png", "png");
    ASSERT_TRUE(hits.waitFor(file));
    ASSERT_TRUE(hits.waitFor(changed));
    // "away" belongs to neither rule, so for the engine both files vanish.
    fs::rename(file, temp / "away/a.png");
    fs::rename(changed, temp / "away/b.png");

    // The rebuild after a change of rules runs while both files are away.
    engine.update({ruleAt(temp / "in", idA), ruleAt(temp / "other", idB)});
    // Files already in a folder when its watch begins are left alone, so
    // probes go in until one is handed on: then the rebuild is done.
    const auto before = hits.all().size();
    // Waits up to 15 seconds, 150 times 100 ms. Each probe has a new name, since one written
    // before the new watch stands is never reported.
    for (int i = 0; i < 150 && hits.all().size() == before; ++i) {
        temp.write("other/probe" + std::to_string(i) + ".png", "png");
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GT(hits.all().size(), before);

    // A rename keeps size and modification date; the second file comes back grown.
    fs::rename(temp / "away/a.png", file);
    // The added bytes change the size, so this file counts as new while "a.png" returns with the
    // signature it was handed on with.
    append(temp / "away/b.png", "more");
    fs::rename(temp / "away/b.png", changed);
    // The second hit proves that the engine noticed the return of the files, which gives the
    // single hit of the other one its meaning.
    ASSERT_TRUE(hits.waitFor(changed, 2));
    std::this_thread::sleep_for(quiet);
    EXPECT_EQ(hits.count(file), 1);
    EXPECT_EQ(hits.count(changed), 2);
}
