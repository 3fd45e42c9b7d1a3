// test-label: desk
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Base/WorkError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace KestCore;
using KestTest::TempFolder;

namespace {

// Runs held until the test lets them go by their first input's name; a stop
// ends a held run with a cancellation.
struct FakeRunner {
    // Held by the runner's threads and by the helpers below while they touch the shared fields.
    std::mutex lock;
    // Signalled when a run starts, when a name is released and when a run is stopped. Changing a
    // field without signalling does not wake a held run.
    std::condition_variable changed;
    // Input names in the order in which the runs began. Names stay here after their runs end, so
    // the size counts all starts so far.
    std::vector<std::string> started;
    std::vector<std::size_t> inputCounts;
    // Names stay in this set, so a file can be released before its run starts; that run then does
    // not wait at all.
    std::set<std::string> released;
    // The message, by input name, with which a run fails once it has been let go.
    std::map<std::string, std::string> failures;
    // The fractions, by input name, that a run reports before it is entered in started.
    std::map<std::string, std::vector<double>> reports;
    // Lets every run go whatever its name. It is read in the wait condition, so runs that are
    // already held notice it only at the next signal.
    bool releaseAll = false;
    int running = 0;
    // The highest number of runs that were held or passing through at the same moment.
    int peak = 0;

    // The returned function keeps a pointer to this object, so the object must outlive the desk
    // that uses it. A run goes through fixed steps: listen for a stop, send its reports, enter
    // itself as started, wait to be let go, then throw or return an output path.
    Desk::Runner runner() {
        return [this](const std::vector<Recipe>&, const std::vector<fs::path>& files, const RunOptions& options,
                      const CancelQuery& cancelled, const ProgressSink& progress) -> fs::path {
            std::string name = files.front().filename().string();
            CancelToken* token = tokenOf(cancelled);
            // A stop has to wake the wait below. Taking the lock first means the signal cannot
            // fall between the waiting thread's check of its condition and its going to sleep,
            // where it would be lost.
            CancelToken::Handle handle = token->onCancel([this] {
                std::lock_guard guard(lock);
                changed.notify_all();
            });
            // The values are copied under the lock and sent after it is given up, so progress is
            // not called with the lock held.
            std::vector<double> toReport;
            {
                std::lock_guard guard(lock);
                if (auto found = reports.find(name); found != reports.end()) toReport = found->second;
            }
            // Reporting comes before the entry in started, so a test that has seen the start knows
            // that all the reports were made.
            for (double value : toReport) progress(value);
            {
                std::lock_guard guard(lock);
                started.push_back(name);
                inputCounts.push_back(files.size());
                peak = std::max(peak, ++running);
                changed.notify_all();
            }
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return releaseAll || released.count(name) || cancelled(); });
            --running;
            token->forget(handle);
            // The stop is looked at before the failures, so a stopped run ends as cancelled even
            // if a failure is set for its name.
            if (cancelled()) throw CancelledError();
            if (auto found = failures.find(name); found != failures.end()) throw WorkError(found->second);
            // The whole input name is kept in the output: "f1.json" gives "f1.json.out", in the
            // chosen destination or else beside the input. No file is written.
            return options.destination.value_or(files.front().parent_path()) / (name + ".out");
        };
    }
    // Waits until that many runs have started since the beginning, ended ones included. Gives
    // false after 20 seconds, so a desk that starts too few fails the test instead of hanging it.
    bool waitStarted(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return started.size() >= count; });
    }
    void release(const std::string& name) {
        std::lock_guard guard(lock);
        released.insert(name);
        changed.notify_all();
    }
    std::vector<std::string> startedNow() {
        std::lock_guard guard(lock);
        return started;
    }
};

// The desk is declared last and so destroyed first, while the runner's fields and the queue that
// it uses still exist.
struct Bench {
    TempFolder folder;
    // Work posted here runs only when the test calls runPending, so a test decides when the desk
    // hears of it.
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    FakeRunner fake;
    // The files and the save call of each crop window the desk asked for. The call that ends the
    // window is at the same index in cropEnded.
    std::vector<std::pair<std::vector<fs::path>, std::shared_ptr<Desk::SaveRegion>>> cropOpened;
    std::vector<std::function<void()>> cropEnded;
    std::unique_ptr<Desk> desk;

    Bench() {
        Desk::Setup setup{main, folder / "defaults.json", fake.runner(), nullptr};
        // Opens nothing. It keeps the two callbacks so that a test can play the user who saves
        // regions and closes the window.
        setup.crop = [this](const std::vector<fs::path>& files, Desk::SaveRegion save, std::function<void()> ended) {
            cropOpened.push_back({files, std::make_shared<Desk::SaveRegion>(std::move(save))});
            cropEnded.push_back(std::move(ended));
        };
        desk = std::make_unique<Desk>(std::move(setup));
    }
    // Held runs would wait for a release that no longer comes, so they are stopped first. What was
    // posted to the queue by then is run while the desk still exists.
    ~Bench() {
        desk->stopAll();
        main->runPending();
    }
    // Gives paths only and creates nothing: files(2) is f0.json and f1.json in the test's folder.
    // A count of 0 gives an empty list.
    std::vector<fs::path> files(int count, const std::string& stem = "f") {
        std::vector<fs::path> out;
        for (int i = 0; i < count; ++i) out.push_back(folder / (stem + std::to_string(i) + ".json"));
        return out;
    }
    const Recipe& recipe(const char* id) {
        const Recipe* found = Recipe::find(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }
    void submit(const std::vector<fs::path>& inputs, const char* id = "json-format") {
        desk->submit(inputs, recipe(id), desk->options());
        main->runPending(); // the scheduling hop
    }
    // Plays the main thread until the condition holds.
    bool pumpUntil(const std::function<bool()>& done) {
        // Queued work runs before each check, since the desk's jobs change on the main queue. The
        // number of rounds is bounded so that a condition which never holds ends in false.
        for (int round = 0; round < 100000; ++round) {
            main->runPending();
            if (done()) return true;
            // If nothing arrives within 20 seconds, the condition is asked one last time and
            // decides the result.
            if (!main->waitForPending(1, Seconds(20))) return done();
        }
        return false;
    }
    // Failed and cancelled jobs count as well, because done says that a job ended, not how.
    int doneCount() const {
        const auto& jobs = desk->jobs();
        return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.done; }));
    }
};

} // namespace

TEST(DeskJobs, OneJobPerFileUnlessTheRecipeTakesItsFilesTogether) {
    struct Case {
        const char* recipe;
        std::size_t jobs;
        std::size_t inputsEach;
    };
    for (const Case& c : {Case{"json-format", 5, 1}, Case{"photos-pdf", 1, 5}}) {
        Bench bench;
        // Set before anything is submitted, so the runs find it at their first check and do not
        // wait.
        bench.fake.releaseAll = true;
        auto inputs = bench.files(5);
        // Read before the scheduling hop: once workers run, a label may already tell their progress.
        bench.desk->submit(inputs, bench.recipe(c.recipe), bench.desk->options());
        ASSERT_EQ(bench.desk->jobs().size(), c.jobs) << c.recipe;
        for (const Job& job : bench.desk->jobs()) {
            EXPECT_EQ(job.inputs.size(), c.inputsEach);
            EXPECT_EQ(job.label, "대기 중");
            EXPECT_FALSE(job.done);
        }
        EXPECT_EQ(bench.desk->jobs().front().inputs.front(), inputs.front());
        ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; })) << c.recipe;
        EXPECT_EQ(bench.fake.startedNow().size(), c.jobs);
        for (const Job& job : bench.desk->jobs()) {
            EXPECT_EQ(job.label, "완료");
            EXPECT_EQ(job.fraction, 1.0);
        }
    }
}

TEST(DeskJobs, NoFilesMakeNoJobAndNoWindow) {
    // The crop recipe is tried too because it normally opens a window instead of making jobs, and
    // an empty list must not do that either.
    for (const char* id : {"json-format", "crop-region"}) {
        Bench bench;
        bench.submit({}, id);
        EXPECT_TRUE(bench.desk->jobs().empty()) << id;
        EXPECT_TRUE(bench.cropOpened.empty()) << id;
    }
}

TEST(DeskJobs, AtMostTwoRunInSubmissionOrder) {
    Bench bench;
    auto inputs = bench.files(5);
    bench.submit(inputs);
    ASSERT_TRUE(bench.fake.waitStarted(2));
    EXPECT_EQ(bench.fake.startedNow().size(), 2u);
    std::vector<std::string> expected;
    for (const auto& file : inputs) expected.push_back(file.filename().string());
    // Letting one run go frees a place for the next. After the release at index next, next + 1
    // runs have been let go and two more may be running, which makes next + 3 starts, capped at
    // the five files.
    for (std::size_t next = 0; next < inputs.size(); ++next) {
        bench.fake.release(expected[next]);
        ASSERT_TRUE(bench.fake.waitStarted(std::min(next + 3, inputs.size())));
    }
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    std::vector<std::string> started = bench.fake.startedNow();
    // The two threads take runs in order; which of a pair starts first may vary.
    ASSERT_EQ(started.size(), expected.size());
    // Compares the place of each start with the place of its file. If f1 starts before f0, both
    // are off by one, which is allowed; anything further means the order was not kept.
    for (std::size_t i = 0; i < started.size(); ++i)
        EXPECT_LE(std::abs(static_cast<int>(std::find(expected.begin(), expected.end(), started[i]) - expected.begin()) -
                           static_cast<int>(i)),
                  1);
    EXPECT_EQ(bench.fake.peak, 2);
}

TEST(DeskJobs, EndedJobsArePrunedOnlyPastOneHundredEntries) {
    struct Case {
        int ended;
        int waiting;
        std::size_t after;
    };
    // The entries are counted before the new one is added. 40 + 60 is exactly 100, so nothing goes
    // and the last makes 101. 40 + 61 is 101, so the 40 ended ones go and 61 + 1 = 62 stay. With
    // 100 waiting and none ended there is nothing to remove.
    for (const Case& c : {Case{40, 60, 101}, Case{40, 61, 62}, Case{0, 100, 101}}) {
        Bench bench;
        auto first = bench.files(c.ended, "done");
        // Released ahead of time, so these runs end by themselves while those named "held" stay.
        for (const auto& file : first) bench.fake.release(file.filename().string());
        bench.submit(first);
        // All of them must have ended before more are added, because only ended entries can be
        // pruned.
        ASSERT_TRUE(bench.pumpUntil([&] { return bench.doneCount() == c.ended; }));
        bench.submit(bench.files(c.waiting, "held"));
        bench.submit(bench.files(1, "last"));
        EXPECT_EQ(bench.desk->jobs().size(), c.after) << c.ended << "+" << c.waiting;
        EXPECT_EQ(bench.desk->jobs().back().inputs.front().filename(), "last0.json");
    }
}

TEST(DeskJobs, ProblemsStayWhileSomethingIsPendingAndClearOtherwise) {
    Bench bench;
    bench.fake.failures["bad0.json"] = "변환하지 못했어요.";
    // This run is not let go yet. It keeps something pending, which is what makes the problem list
    // survive the later submit.
    bench.submit(bench.files(1, "held"));
    bench.submit(bench.files(1, "bad"));
    bench.fake.release("bad0.json");
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.doneCount() == 1; }));
    const Job& failed = bench.desk->jobs()[1];
    EXPECT_EQ(failed.label, "변환하지 못했어요.");
    EXPECT_EQ(failed.fraction, 0);
    EXPECT_EQ(bench.desk->status(), "변환하지 못했어요.");
    ASSERT_EQ(bench.desk->problems(), std::vector<std::string>{"변환하지 못했어요."});

    bench.submit(bench.files(1, "more")); // held0 still runs
    EXPECT_EQ(bench.desk->problems().size(), 1u);
    bench.fake.releaseAll = true;
    // No input is called "x". The call is there for its signal, which makes the held runs look at
    // releaseAll.
    bench.fake.release("x");
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    // The end of the last run does not clear the list. That happens at the next submit, made when
    // nothing is pending.
    EXPECT_EQ(bench.desk->problems().size(), 1u);
    bench.submit(bench.files(1, "fresh"));
    EXPECT_TRUE(bench.desk->problems().empty());
}

TEST(DeskJobs, RemovingARunningJobStopsItAndAWaitingOneNeverStarts) {
    Bench bench;
    bench.submit(bench.files(3));
    ASSERT_TRUE(bench.fake.waitStarted(2));
    // The ids and tokens are taken now, as the entries can no longer be looked up once they are
    // removed.
    std::string running = bench.desk->jobs()[0].id;
    std::string waiting = bench.desk->jobs()[2].id;
    auto runningToken = bench.desk->jobs()[0].token;
    auto waitingToken = bench.desk->jobs()[2].token;
    // The waiting job is removed first. Stopping the running one frees a place, and f2 could then
    // start before its own removal.
    bench.desk->removeJob(waiting);
    bench.desk->removeJob(running);
    EXPECT_TRUE(runningToken->stopped());
    EXPECT_TRUE(waitingToken->stopped());
    ASSERT_EQ(bench.desk->jobs().size(), 1u);
    bench.fake.release("f1.json");
    // Both removed jobs still end with a problem although their entries are gone, and pending has
    // to count them down as well.
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->problems().size() == 2 && bench.desk->pending() == 0; }));
    EXPECT_EQ(bench.desk->problems(), (std::vector<std::string>{"취소됨", "취소됨"}));
    std::vector<std::string> started = bench.fake.startedNow();
    EXPECT_EQ(std::count(started.begin(), started.end(), "f2.json"), 0);
    // The last word is the latest end's.
    EXPECT_TRUE(bench.desk->status() == "취소됨" || bench.desk->status() == "저장됨 · f1.json.out");
}

TEST(DeskJobs, StoppingWithoutRemovingEndsTheEntryCancelled) {
    Bench bench;
    bench.submit(bench.files(1));
    ASSERT_TRUE(bench.fake.waitStarted(1));
    // Unlike removeJob, this leaves the entry in the list, where it takes the cancelled label when
    // its run ends.
    bench.desk->stopJob(bench.desk->jobs()[0].id);
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    EXPECT_EQ(bench.desk->jobs()[0].label, "취소됨");
    EXPECT_EQ(bench.desk->status(), "취소됨");
    // An ended job's token is left alone by its removal.
    auto token = bench.desk->jobs()[0].token;
    bench.desk->removeJob(bench.desk->jobs()[0].id);
    EXPECT_TRUE(bench.desk->jobs().empty());
}

TEST(DeskJobs, RecentOutputsKeepThirtyNewestFirstEachOnce) {
    Bench bench;
    bench.fake.releaseAll = true;
    // One more than the history holds, so one of the 31 outputs must drop out.
    bench.submit(bench.files(31));
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    ASSERT_EQ(bench.desk->history().size(), 30u);
    // The same output again moves to the front instead of being listed twice.
    fs::path again = bench.desk->history().back();
    // The stem takes off the last extension only, "f1.json.out" becoming "f1.json", so this input
    // leads to the very output that is last in the history.
    bench.submit({again.parent_path() / again.stem()});
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    const auto& history = bench.desk->history();
    ASSERT_EQ(history.size(), 30u);
    EXPECT_EQ(history.front(), again);
    EXPECT_EQ(std::count(history.begin(), history.end(), again), 1);
    EXPECT_EQ(bench.desk->lastOutput(), again);
    EXPECT_EQ(bench.desk->status(), "저장됨 · " + again.filename().string());

    // Read from the file rather than from the desk, to see that the list was stored newest first
    // and as plain strings.
    Json stored = UserDefaults::load(bench.folder / "defaults.json");
    ASSERT_TRUE(stored["outputs"].is_array());
    ASSERT_EQ(stored["outputs"].size(), 30u);
    EXPECT_EQ(stored["outputs"][0], again.string());

    // A new desk reads them back.
    Desk reread({bench.main, bench.folder / "defaults.json", bench.fake.runner(), nullptr});
    EXPECT_EQ(reread.history(), history);
}

TEST(DeskJobs, ProgressIsCoalescedAndIgnoredOnceRemoved) {
    Bench bench;
    std::vector<double> values;
    // The fractions run from 1/400 up to 200/400, so the latest is 0.5, the value expected below.
    for (int i = 1; i <= 200; ++i) values.push_back(i / 400.0);
    bench.fake.reports["f0.json"] = values;
    bench.submit(bench.files(1));
    ASSERT_TRUE(bench.fake.waitStarted(1));
    // Every report was made before the runner said it started: at most one hop waits, with the latest value
    // (the scheduling hop's pass may already have run one, when the worker was quick).
    EXPECT_LE(bench.main->pending(), 1u);
    bench.main->runPending();
    ASSERT_EQ(bench.desk->jobs().size(), 1u);
    EXPECT_EQ(bench.desk->jobs()[0].label, "처리 중");
    EXPECT_DOUBLE_EQ(bench.desk->jobs()[0].fraction, 0.5);

    bench.fake.reports["f1.json"] = {0.25};
    bench.submit(bench.files(2));
    ASSERT_TRUE(bench.fake.waitStarted(2));
    // The list is now f0, f0, f1, and two may run at a time. Entry 1 is therefore the second run
    // of f0, which has just reported the same 200 values.
    std::string second = bench.desk->jobs()[1].id;
    bench.desk->removeJob(second);
    // Progress still queued for the removed entry is delivered here. It must neither bring the
    // entry back nor disturb the two that are left.
    bench.main->runPending();
    for (const Job& job : bench.desk->jobs()) EXPECT_NE(job.id, second);
    EXPECT_EQ(bench.desk->jobs().size(), 2u);
}

TEST(DeskJobs, ACropRunWithoutARegionWaitsForEachSavedRegion) {
    Bench bench;
    auto inputs = bench.files(2, "pic");
    for (auto& file : inputs) file.replace_extension(".png");
    bench.fake.releaseAll = true;
    bench.submit(inputs, "crop-region");
    EXPECT_TRUE(bench.desk->jobs().empty());
    // One submission opens one window for all its files, and no job exists until a region is
    // saved.
    ASSERT_EQ(bench.cropOpened.size(), 1u);
    EXPECT_EQ(bench.cropOpened[0].first, inputs);
    EXPECT_EQ(bench.desk->cropWindowCount(), 1u);

    (*bench.cropOpened[0].second)(inputs[1], CropRegion{0.1, 0.2, 0.5, 0.5});
    // Each saved region makes a job of its own with a single input. The second picture is saved
    // first, so the order of the files does not matter.
    bench.main->runPending();
    ASSERT_EQ(bench.desk->jobs().size(), 1u);
    EXPECT_EQ(bench.desk->jobs()[0].inputs, std::vector<fs::path>{inputs[1]});
    ASSERT_TRUE(bench.desk->jobs()[0].options.crop);
    EXPECT_DOUBLE_EQ(bench.desk->jobs()[0].options.crop->y, 0.2);
    (*bench.cropOpened[0].second)(inputs[0], CropRegion{0, 0, 1, 1});
    bench.main->runPending();
    EXPECT_EQ(bench.desk->jobs().size(), 2u);
    // The jobs made from saved regions carry a crop region and so opened no further window.
    EXPECT_EQ(bench.cropOpened.size(), 1u);

    bench.cropEnded[0]();
    EXPECT_EQ(bench.desk->cropWindowCount(), 0u);
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));

    // Once the desk is gone its window's callbacks do nothing.
    auto save = bench.cropOpened[0].second;
    bench.desk->stopAll();
    bench.main->runPending();
    bench.desk.reset();
    (*save)(inputs[0], CropRegion{0, 0, 1, 1});
    bench.cropEnded[0]();
    // The bench's destructor calls stopAll on its desk, so there must be one again.
    bench.desk = std::make_unique<Desk>(Desk::Setup{bench.main, bench.folder / "defaults.json", bench.fake.runner(), {}});
}

TEST(DeskJobs, StopAllEndsRunningAndWaitingJobsAndLaterOnesAtOnce) {
    Bench bench;
    // Two of the four get to run and two wait, so both kinds are stopped.
    bench.submit(bench.files(4));
    ASSERT_TRUE(bench.fake.waitStarted(2));
    // The held runs wake through their tokens, so the ten seconds are only an upper limit.
    EXPECT_TRUE(bench.desk->stopAll(Seconds(10)));
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    for (const Job& job : bench.desk->jobs()) EXPECT_EQ(job.label, "취소됨");
    EXPECT_EQ(bench.fake.startedNow().size(), 2u);
    bench.submit(bench.files(1, "late"));
    // The stop lasts: a job submitted later ends as cancelled too. The number of starts stays at
    // 2, so the runner was not called for it.
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.desk->pending() == 0; }));
    EXPECT_EQ(bench.desk->jobs().back().label, "취소됨");
    EXPECT_EQ(bench.fake.startedNow().size(), 2u);
}
