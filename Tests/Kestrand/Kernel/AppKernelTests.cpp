// test-label: shell
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Files/FolderLock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/ToolKit/Clip/ClipProxy.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KestCore;
using Kestrand::AppKernel;
using namespace std::chrono_literals;

namespace {

// An engine whose status answers come from the test: the first answer can be
// held back until released, the later ones are given at once.
struct StatusScript {
    // Guards the fields below. A test may set them without it while no engine is using the script
    // yet, that is, before the kernel is built.
    std::mutex lock;
    std::condition_variable changed;
    // Must hold at least one entry, because next() computes size() - 1 to find the last one.
    std::vector<EngineStatus> answers{EngineStatus::ready()};
    // Counts status requests that have begun, including one that is still held back.
    int calls = 0;
    bool holdFirst = false;

    // Requests are numbered from 0 under the lock. The wait gives up the mutex while it sleeps, so
    // a second request can overtake a held first one. The index is capped at the last entry, which
    // then repeats: with two answers, calls 0, 1 and 5 get entries 0, 1 and 1.
    EngineStatus next() {
        std::unique_lock hold(lock);
        int call = calls++;
        // Wakes waitForCalls before the possible wait below. A test can therefore learn that the
        // first request has arrived although its answer is still held.
        changed.notify_all();
        if (call == 0) changed.wait(hold, [&] { return !holdFirst; });
        return answers[std::min<std::size_t>(call, answers.size() - 1)];
    }
    void release() {
        std::lock_guard hold(lock);
        holdFirst = false;
        changed.notify_all();
    }
    // Returns false if the count is not reached within ten seconds, so a refresh that never
    // happens fails the test instead of hanging it.
    bool waitForCalls(int count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 10s, [&] { return calls >= count; });
    }
};

// Answers status requests from a script shared with the test, which can go on steering and
// counting them after the registry has taken the engine. Its single edge and empty conversion fill
// in the rest of the interface; the tests using it submit no job.
class ScriptedEngine : public ConversionEngine {
public:
    explicit ScriptedEngine(std::shared_ptr<StatusScript> script) : script_(std::move(script)) {}
    std::string id() const override { return "scripted"; }
    std::string name() const override { return "scripted"; }
    const std::vector<ConversionEdge>& edges() const override {
        // Static because the method returns a reference, which has to outlive the call.
        static const auto list = KestTest::edges("txt>md 1");
        return list;
    }
    EngineStatus status() const override { return script_->next(); }
    std::vector<fs::path> convert(const ConvertRequest&, const ProgressAction&, CancelToken&) const override {
        return {};
    }

private:
    std::shared_ptr<StatusScript> script_;
};

std::shared_ptr<EngineRegistry> registryOf(std::vector<ConversionEngineRef> engines) {
    auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
    registry->register_(engines);
    return registry;
}

// Stores and work folders in `folder`, hand-driven main queue and clock.
AppKernel::Parts partsIn(const fs::path& folder, std::shared_ptr<EngineRegistry> registry) {
    AppKernel::Parts parts;
    parts.mainQueue = std::make_shared<ManualMainQueue>();
    parts.clock = std::make_shared<ManualClock>();
    parts.registry = std::move(registry);
    parts.library = std::make_shared<LibraryStore>(folder / "library.json");
    parts.history = std::make_shared<HistoryStore>(folder / "history.json", AppKernel::historyLimit, FileOps::system());
    parts.cacheRoot = folder / "cache";
    return parts;
}

// A job body that runs until it is cancelled, so the tests decide what the
// kernel hears about the job.
void untilCancelled(JobQueue&, const JobQueue::JobRef& job) {
    // The callback below captures these locals by reference, so it has to be forgotten before this
    // function returns.
    std::mutex lock;
    std::condition_variable cancelled;
    // Registered before this thread takes the mutex, because the callback locks the same mutex.
    // Locking there also keeps the notification from falling between the waiter's check and its
    // sleep.
    auto handle = job->token->onCancel([&] {
        std::lock_guard hold(lock);
        cancelled.notify_all();
    });
    std::unique_lock hold(lock);
    // The condition is the token's own state rather than the wake-up, so a job cancelled before
    // this point passes straight through and a spurious wake-up does not end it.
    cancelled.wait(hold, [&] { return job->token->isCancelled(); });
    hold.unlock();
    job->token->forget(handle);
}

// Builds a kernel around a temporary folder and a main queue and clock that the test moves by
// hand, and records in `events` what the kernel reports, in order. The folder is declared before
// the kernel, so it is destroyed after it.
struct Harness {
    KestTest::TempFolder temp;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<AppKernel> kernel;
    std::vector<std::string> events;

    explicit Harness(std::shared_ptr<EngineRegistry> registry = registryOf({}),
                     JobQueue::ExecuteBody body = untilCancelled) {
        auto parts = partsIn(temp.path(), std::move(registry));
        // Replaces the queue and clock made by partsIn with the harness's own, so the test keeps
        // typed pointers to the very objects that the kernel uses.
        parts.mainQueue = main;
        parts.clock = clock;
        parts.queueEnvironment.execute = std::move(body);
        kernel = AppKernel::create(std::move(parts));
        // Set after creation, so nothing reported while the kernel is being built is recorded. The
        // handler captures `this`, so the harness has to stay at its address.
        kernel->onJobUpdate = [this](const JobSnapshot& s) { events.push_back("update " + state(s)); };
    }
    // A test may have reset the kernel itself, in which case there is nothing to end. Otherwise
    // the default body runs until it is cancelled, so cancelling has to come before waiting. The
    // waits keep job bodies from outliving the members and test locals they use.
    ~Harness() {
        if (!kernel) return;
        kernel->queue()->cancelAll();
        for (const auto& s : kernel->queue()->snapshots()) kernel->queue()->waitForEnd(s.id);
    }

    std::string state(const JobSnapshot& s) const { return std::string(rawValue(s.state)); }

    // Names input paths such as in0.txt and in1.txt in the temporary folder without creating the
    // files.
    JobRequest request(int files = 1) const {
        JobRequest request;
        request.preset = KestTest::convertPreset("md");
        for (int i = 0; i < files; ++i) request.files.push_back(temp / ("in" + std::to_string(i) + ".txt"));
        return request;
    }

    JobID submitRecorded() {
        // The history size is read at the moment the waiter runs. This turns order into text:
        // "history=1" shows that the entry was already recorded, "history=0" that there was none
        // yet.
        return kernel->submit(request(), [this](const JobSnapshot& s) {
            events.push_back("done " + state(s) + " history=" + std::to_string(kernel->history()->entries().size()));
        });
    }

    // The queue's own view of the job, taken to the state a step names.
    JobSnapshot step(const JobID& id, JobState state, int outputs = 0, bool failure = false) const {
        auto s = *kernel->queue()->snapshot(id);
        s.state = state;
        auto& file = s.files.at(0);
        if (outputs > 0) {
            file.state = FileState::done;
            for (int i = 0; i < outputs; ++i) file.outputs.push_back(temp / ("out" + std::to_string(i) + ".md"));
        } else if (failure) {
            file.state = FileState::failed;
            file.message = "변환하지 못했어요.";
        } else if (isFinished(state)) {
            file.state = FileState::cancelled;
        }
        return s;
    }
};

// The trace goes to a file of this test's own.
class TraceFile {
public:
    // The old value is copied into a string before setenv, since the pointer from getenv may not
    // survive the change. The log is switched on after the variable names the temporary folder,
    // and the destructor undoes the two steps in reverse.
    TraceFile()
        : saved_(std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                                : std::nullopt) {
        ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
        InteractionLog::switchOn(true);
    }
    ~TraceFile() {
        InteractionLog::switchOn(false);
        if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }
    // The event texts written so far, without their times.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        std::ifstream in(InteractionLog::file());
        for (std::string line; std::getline(in, line);) {
            auto space = line.find(' ');
            EXPECT_NE(space, std::string::npos) << line;
            if (space != std::string::npos) out.push_back(line.substr(space + 1));
        }
        return out;
    }

private:
    KestTest::TempFolder folder_;
    std::optional<std::string> saved_;
};

// One update to hand to the kernel, with the fields in the order of Harness::step's arguments.
// `failure` has no effect unless `outputs` is 0.
struct Step {
    JobState state;
    int outputs = 0;
    bool failure = false;
};

TEST(AppKernelTests, UpdatesOfASubmittedJob) {
    struct Case {
        const char* name;
        std::vector<Step> steps; // after the running update that submit itself hands on
        std::vector<std::string> events;
        std::vector<std::string> trace;
        JobState listed;
        std::size_t historyEntries;
    };
    const std::vector<Case> cases = {
        {"a finished job is recorded before its waiter runs, the waiter before the update",
         {{JobState::completed, 1}},
         {"update running", "done completed history=1", "update completed"},
         {"kernel job to-md state=completed outputs=1"},
         JobState::completed,
         1},
        {"a second finished update is passed on but neither recorded nor waited for again",
         {{JobState::completed, 1}, {JobState::completed, 2}},
         {"update running", "done completed history=1", "update completed", "update completed"},
         {"kernel job to-md state=completed outputs=1", "kernel job to-md state=completed outputs=2"},
         JobState::completed,
         1},
        {"a running update after the finish is dropped",
         {{JobState::completed, 1}, {JobState::running}},
         {"update running", "done completed history=1", "update completed"},
         {"kernel job to-md state=completed outputs=1"},
         JobState::completed,
         1},
        {"a job cancelled before any file ran is not recorded, its waiter still runs",
         {{JobState::cancelled}},
         {"update running", "done cancelled history=0", "update cancelled"},
         {"kernel job to-md state=cancelled outputs=0"},
         JobState::cancelled,
         0},
        {"a job that failed every file is recorded",
         {{JobState::failed, 0, true}},
         {"update running", "done failed history=1", "update failed"},
         {"kernel job to-md state=failed outputs=0"},
         JobState::failed,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the harness and so destroyed after it: the harness's jobs are cancelled
        // and ended while the trace still goes to the temporary folder.
        TraceFile trace;
        Harness h;
        auto id = h.submitRecorded();
        // Feeds updates straight into the kernel without running the main queue. The real job
        // stays in untilCancelled meanwhile, so it does not reach an end of its own that would mix
        // with the scripted ones.
        for (const auto& step : c.steps) h.kernel->received(h.step(id, step.state, step.outputs, step.failure));

        EXPECT_EQ(h.events, c.events);
        EXPECT_EQ(trace.texts(), c.trace);
        ASSERT_EQ(h.kernel->jobs().size(), 1u);
        EXPECT_EQ(h.kernel->jobs()[0].state, c.listed);
        // Searches backwards for the last finished step, because a running step after a finish
        // must not count. For the steps completed, running it finds the completed one; for two
        // completed steps it finds the second, with two outputs.
        auto accepted =
            std::find_if(c.steps.rbegin(), c.steps.rend(), [](const Step& s) { return isFinished(s.state); });
        ASSERT_NE(accepted, c.steps.rend());
        EXPECT_EQ(h.kernel->jobs()[0], h.step(id, accepted->state, accepted->outputs, accepted->failure))
            << "the list holds the last accepted update";
        auto entries = h.kernel->history()->entries();
        ASSERT_EQ(entries.size(), c.historyEntries);
        if (!entries.empty()) {
            ASSERT_TRUE(entries[0].retrySettings) << "the settings kept at submission go with the entry";
            EXPECT_EQ(entries[0].retrySettings->preset.id, "to-md");
        }
        EXPECT_EQ(h.kernel->pending(), 0);
    }
}

TEST(AppKernelTests, JobThatReachesTheKernelWithoutSubmitIsRecordedWithoutRetrySettings) {
    Harness h;
    // Goes to the queue directly, so the kernel never sees the request and has no settings to
    // store with the history entry. The entry itself must still be made.
    auto id = h.kernel->queue()->submit(h.request());
    h.kernel->received(h.step(id, JobState::completed, 1));
    auto entries = h.kernel->history()->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].retrySettings);
    EXPECT_EQ(h.kernel->jobs().size(), 1u);
}

TEST(AppKernelTests, UpdatesFromTheQueueArriveThroughTheMainQueue) {
    // A body that finishes its one file with a real result, once submit has returned.
    std::mutex lock;
    std::condition_variable go;
    // Guarded by `lock`. These locals are declared before the harness, whose destructor waits for
    // the job, so the body's references to them stay valid.
    bool submitted = false;
    JobQueue::ExecuteBody body = [&](JobQueue& queue, const JobQueue::JobRef& job) {
        {
            std::unique_lock hold(lock);
            // Holds the job until submit has returned, so its completion cannot come before the
            // test is ready to look at the events.
            go.wait(hold, [&] { return submitted; });
        }
        auto output = job->request.files[0].parent_path() / "result.md";
        std::ofstream(output) << "result";
        // Marks just the file as done. The body never sets the job's own state, so the completed
        // state expected below has to be worked out from the file's result.
        queue.change(job, [&](JobSnapshot& s) {
            s.files[0].state = FileState::done;
            s.files[0].outputs = {output};
        });
    };
    Harness h(registryOf({}), body);
    auto id = h.submitRecorded();
    {
        std::lock_guard hold(lock);
        submitted = true;
        go.notify_all();
    }
    // Once the job has ended, its updates are waiting in the hand-driven main queue. The check
    // that follows is therefore about delivery and not about a job that is still running.
    ASSERT_TRUE(h.kernel->queue()->waitForEnd(id));
    EXPECT_EQ(h.events, (std::vector<std::string>{"update running"})) << "nothing arrives off the main thread";

    h.main->runPending();
    // At least three, not exactly three: further running updates may arrive between submission and
    // the finish. What is fixed is that the waiter runs once, directly before the completed
    // update.
    ASSERT_GE(h.events.size(), 3u);
    EXPECT_EQ(std::count(h.events.begin(), h.events.end(), "done completed history=1"), 1);
    auto done = std::find(h.events.begin(), h.events.end(), "done completed history=1");
    ASSERT_NE(done, h.events.end());
    EXPECT_EQ(*(done + 1), "update completed");
    EXPECT_EQ(h.kernel->jobs().back().state, JobState::completed);
    EXPECT_EQ(h.kernel->pending(), 0);
}

TEST(AppKernelTests, ListKeepsTheNewestJobs) {
    Harness h;
    std::vector<JobID> ids;
    // The bound is inclusive, so one job more than the list may hold is sent and exactly one,
    // ids[0], has to drop out.
    for (std::size_t i = 0; i <= AppKernel::maxJobs; ++i) {
        JobSnapshot s;
        s.id = makeUUID();
        s.presetID = "to-md";
        ids.push_back(s.id);
        h.kernel->received(s);
    }
    ASSERT_EQ(h.kernel->jobs().size(), AppKernel::maxJobs);
    EXPECT_EQ(h.kernel->jobs().front().id, ids[1]) << "the oldest left the front";
    EXPECT_EQ(h.kernel->jobs().back().id, ids.back());
    // These snapshots keep their default state, which counts as pending. The dropped job must
    // leave this count too.
    EXPECT_EQ(h.kernel->pending(), static_cast<int>(AppKernel::maxJobs));

    JobSnapshot back;
    back.id = ids[0];
    back.state = JobState::running;
    // The list now holds ids[1] up to the last. Adding ids[0] at the end pushes ids[1] off the
    // front, which leaves ids[2] there.
    h.kernel->received(back);
    EXPECT_EQ(h.kernel->jobs().back().id, ids[0]) << "a job that left the list re-enters at the end";
    EXPECT_EQ(h.kernel->jobs().front().id, ids[2]);
}

TEST(AppKernelTests, ObserversHearOfListChanges) {
    Harness h;
    int told = 0;
    std::size_t seenSize = 0;
    auto token = h.kernel->subscribe([&] {
        ++told;
        seenSize = h.kernel->jobs().size();
    });
    JobSnapshot s;
    s.id = makeUUID();
    h.kernel->received(s);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(seenSize, 1u) << "observers read the changed list";
    h.kernel->unsubscribe(token);
    // The same snapshot again, after unsubscribing: the count has to stay at 1.
    h.kernel->received(s);
    EXPECT_EQ(told, 1);
}

TEST(AppKernelTests, TwoQuickRefreshesPublishTheSecond) {
    auto script = std::make_shared<StatusScript>();
    // Has to be set before the harness exists, since building the kernel already starts the first
    // refresh.
    script->holdFirst = true;
    script->answers = {EngineStatus::missing("pandoc", "첫 번째"), EngineStatus::ready()};
    Harness h(registryOf({std::make_shared<ScriptedEngine>(script)}));
    int refreshed = 0;
    h.kernel->onEnginesRefreshed = [&] { ++refreshed; };
    ASSERT_TRUE(script->waitForCalls(1)) << "the refresh made at construction";

    h.kernel->refreshEngines();
    // One pending call here belongs to the second refresh, because the first is still held inside
    // its status request. Releasing it now queues its answer behind the newer one, so the outdated
    // answer is the last to be delivered.
    ASSERT_TRUE(h.main->waitForPending(1, 10s));
    script->release();
    ASSERT_TRUE(h.main->waitForPending(2, 10s)) << "the first refresh's answer is on its way too";
    h.main->runPending();

    const EngineStatus* status = h.kernel->snapshot().status("scripted");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->available) << "the later refresh's answer stays published";
    // One callback for two deliveries: the outdated answer must neither replace the snapshot nor
    // be announced.
    EXPECT_EQ(refreshed, 1);
}

TEST(AppKernelTests, RefreshCallsBackOnlyWhenTheAvailableEnginesChange) {
    struct Case {
        const char* name;
        EngineStatus before, after;
        int callbacks; // for the second refresh
    };
    const std::vector<Case> cases = {
        {"only the reason changed", EngineStatus::missing("pandoc", "이유 하나"),
         EngineStatus::missing("pandoc", "이유 둘"), 0},
        {"the engine became available", EngineStatus::missing("pandoc", "이유 하나"), EngineStatus::ready(), 1},
        {"the engine went away", EngineStatus::ready(), EngineStatus::missing("pandoc", "이유 하나"), 1},
        {"nothing changed", EngineStatus::ready(), EngineStatus::ready(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<StatusScript>();
        script->answers = {c.before, c.after};
        Harness h(registryOf({std::make_shared<ScriptedEngine>(script)}));
        int refreshed = 0;
        h.kernel->onEnginesRefreshed = [&] { ++refreshed; };
        // Status answers are posted to the main queue from elsewhere, so the test waits for one to
        // arrive before running the queue. Running it too early would deliver nothing.
        ASSERT_TRUE(h.main->waitForPending(1, 10s));
        h.main->runPending();
        // Delivering the first answer may itself have called back. Clearing the count leaves just
        // the second refresh to be measured.
        refreshed = 0;

        h.kernel->refreshEngines();
        ASSERT_TRUE(h.main->waitForPending(1, 10s));
        h.main->runPending();
        EXPECT_EQ(refreshed, c.callbacks);
        ASSERT_NE(h.kernel->snapshot().status("scripted"), nullptr);
        EXPECT_EQ(*h.kernel->snapshot().status("scripted"), c.after) << "the snapshot is replaced in every case";
    }
}

TEST(AppKernelTests, EnginesAreRefreshedEveryMinute) {
    auto script = std::make_shared<StatusScript>();
    Harness h(registryOf({std::make_shared<ScriptedEngine>(script)}));
    ASSERT_TRUE(script->waitForCalls(1));
    // Stops one second short of the interval. The single call counted below is the one made at
    // construction.
    h.clock->advance(Seconds(AppKernel::engineRefreshSeconds - 1));
    h.main->waitForPending(1, 10s);
    h.main->runPending();
    {
        // The count is also written by whichever thread asks for the status, so it is read under
        // the script's lock.
        std::lock_guard hold(script->lock);
        EXPECT_EQ(script->calls, 1);
    }
    // Completes the interval: (engineRefreshSeconds - 1) + 1 seconds have now passed on the manual
    // clock.
    h.clock->advance(1s);
    EXPECT_TRUE(script->waitForCalls(2));

    std::weak_ptr<AppKernel> weak = h.kernel;
    // Drops the harness's own reference. If the timer or anything else still owned the kernel,
    // `weak` would not expire. The empty scheduled count then shows that the timer was taken off
    // the clock as well.
    h.kernel.reset();
    EXPECT_TRUE(weak.expired()) << "the timer holds the kernel weakly";
    EXPECT_EQ(h.clock->scheduled(), 0u);
}

TEST(AppKernelTests, SweepWaitsUntilAsked) {
    KestTest::TempFolder home;
    auto stale = home / "cache" / makeUUID();
    fs::create_directories(stale);
    auto held = home / "cache" / makeUUID();
    // Keeping the returned lock in a local marks the folder as in use until the test ends.
    // Dropping it earlier would make this folder the same case as `stale`.
    auto lock = FolderLock::create(held);
    const auto proxies = home / "cache" / clipProxyFolder;
    const auto staleProxies = proxies / makeUUID();
    fs::create_directories(staleProxies);
    std::ofstream(staleProxies / "a.mp4") << "x";
    // Stays open across the sweep, so its folder stands for proxies in use, next to a leftover
    // proxy folder that has no open store.
    ClipProxyStore open(proxies);
    const auto openProxies = open.folder();

    auto kernel = AppKernel::create(partsIn(home.path(), registryOf({})));
    EXPECT_TRUE(fs::exists(stale)) << "building the kernel sweeps nothing";

    kernel->sweepCaches();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held)) << "a folder in use stays";
    EXPECT_FALSE(fs::exists(staleProxies));
    EXPECT_TRUE(fs::exists(openProxies)) << "an open clip window's proxies stay";
}

TEST(AppKernelTests, SaveAnswerStoresTheOptionsAndStopsTheCompressionQuestion) {
    Harness h;
    auto presets = h.kernel->library()->library().presets;
    ASSERT_FALSE(presets.empty());
    std::string id = presets[0].id;
    // Switched on first, so that finding it off afterwards proves saveAnswer cleared it and not
    // that it was off from the start.
    h.kernel->library()->update([&](Library& library) { library.presets[0].askCompression = true; });

    PresetOptions answer = presets[0].options;
    answer.pdf.emplace();
    answer.pdf->askPages = true;
    h.kernel->saveAnswer(answer, id);
    auto stored = *h.kernel->library()->library().preset(id);
    EXPECT_EQ(stored.options, answer);
    EXPECT_FALSE(stored.askCompression);

    // An unknown preset id has to be ignored: the whole library is compared before and after, so a
    // change to any preset would show.
    auto before = h.kernel->library()->library();
    h.kernel->saveAnswer(answer, "no-such-preset");
    EXPECT_EQ(h.kernel->library()->library(), before);
}

TEST(AppKernelTests, SaveAnswerPassesTheStoreErrorOn) {
    Harness h;
    // Read before the folder takes the file's place, so the throw expected below comes from saving
    // the answer and not from fetching the id.
    auto id = h.kernel->library()->library().presets.at(0).id;
    // The store's file is a folder now: nothing can be written there.
    fs::create_directories(h.temp / "library.json" / "in-the-way");
    EXPECT_ANY_THROW(h.kernel->saveAnswer(PresetOptions{}, id));
}

TEST(AppKernelTests, ShutdownEndsRunningProgramsAndLeavesNoHalfResults) {
    auto sh = KestTest::findProgram("sh");
    if (!sh) GTEST_SKIP() << "sh is not installed";
    struct Case {
        const char* name;
        const char* script; // gets the pid file as $1
    };
    // In the first script, exec replaces the shell, so the recorded pid becomes that of sleep
    // itself. In the second, the ignored SIGTERM is inherited by the sleeps, and the second sleep
    // keeps the shell going if just the first one is killed.
    const std::vector<Case> cases = {
        {"a program that stops when asked", "echo $$ > \"$1\"; exec sleep 60"},
        {"a program that ignores SIGTERM", "trap '' TERM; echo $$ > \"$1\"; sleep 60; sleep 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder scratch;
        auto pidFile = scratch / "pid";
        auto engine = std::make_shared<KestTest::FakeEngine>("slow", KestTest::edges("txt>md 1"));
        engine->onConvert = [&](const ConvertRequest& request, const ProgressAction&, CancelToken& cancel) {
            // Leaves a partial result in place before the program starts, so there is something
            // for shutdown to clear away.
            std::ofstream(request.output) << "half";
            ProcessRequest run;
            run.program = *sh;
            // After -c and the script, "sh" becomes $0 and the pid file becomes $1.
            run.arguments = {"-c", c.script, "sh", pidFile.string()};
            // Ties the program to the job's cancel token, which is how cancelling the job reaches
            // a running process.
            runProcess(run, ProcessCancel(&cancel));
            return std::vector<fs::path>{request.output};
        };
        auto kernel = AppKernel::create(partsIn(scratch.path(), registryOf({engine})));

        auto input = scratch.write("inputs/a.txt", "text");
        JobRequest request;
        request.preset = KestTest::convertPreset("md");
        request.files = {input};
        auto id = kernel->submit(request);
        // Waits up to 1000 × 10 ms, or ten seconds. It tests the content and not the file's
        // existence, because the shell creates the file before echo writes to it.
        for (int i = 0; i < 1000 && KestTest::readText(pidFile).empty(); ++i) std::this_thread::sleep_for(10ms);
        auto pidText = KestTest::readText(pidFile);
        ASSERT_FALSE(pidText.empty()) << "the program started";
        int pid = std::stoi(pidText);
        ASSERT_TRUE(KestTest::processRunning(pid));

        kernel->shutdown();
        // Checked without any waiting, so shutdown must not return until the program has really
        // gone, even when it ignores SIGTERM.
        EXPECT_FALSE(KestTest::processRunning(pid));
        EXPECT_FALSE(fs::exists(kernel->queue()->workFolder(id)));
        EXPECT_EQ(KestTest::fileNames(scratch / "inputs"), std::vector<std::string>{"a.txt"})
            << "no result beside the input";
        auto last = kernel->queue()->snapshot(id);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->state, JobState::cancelled);
        // The convert callback captures this round's locals by reference, so the job has to be
        // over before they go out of scope.
        kernel->queue()->waitForEnd(id);
    }
}

} // namespace

namespace {

// Children of this process running `name`, from /proc.
std::vector<int> childrenNamed(const std::string& name) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        auto pid = Numbers::parseInteger(entry.path().filename().string());
        if (!pid) continue;
        std::string stat = KestTest::readText(entry.path() / "stat");
        // The last closing bracket is used because a program's name may contain brackets itself.
        // Text with no brackets, such as an empty read, is skipped.
        auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // Skips the bracket and the space after it. From "42 (ffmpeg) S 7 ..." this leaves "S 7
        // ...", giving state S and parent 7.
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        // State Z is a process that has ended but has not been reaped yet. It no longer works on
        // anything, so it does not count as running.
        if (stat.substr(open + 1, close - open - 1) == name && parent == ::getpid() && state != "Z")
            found.push_back(static_cast<int>(*pid));
    }
    return found;
}

TEST(AppKernelTests, ShutdownDuringARealVideoConversion) {
    KEST_REQUIRE_PROGRAM("ffmpeg");
    KestTest::TempFolder scratch;
    // Spaces, non-ASCII letters and a part that looks like an option check that the path reaches
    // the program as one argument. In the shell command below it has to be quoted for the same
    // reason.
    auto input = scratch / "inputs" / "긴 영상 -a.mp4";
    fs::create_directories(input.parent_path());
    // Thirty seconds at 30 frames a second makes 900 frames, to keep the conversion busy long
    // enough to be interrupted.
    auto made = KestTest::runShell("ffmpeg -v error -f lavfi -i testsrc2=size=1280x720:rate=30 -t 30 -c:v libx264 "
                                   "-preset ultrafast -pix_fmt yuv420p " +
                                   KestTest::quoted(input));
    ASSERT_EQ(made.status, 0);

    auto kernel = AppKernel::create(partsIn(scratch.path(), EngineCatalog::standard()));
    JobRequest request;
    request.preset = KestTest::convertPreset("webm");
    request.files = {input};
    auto id = kernel->submit(request);

    std::vector<int> running;
    // Polls for up to 3000 × 10 ms, or 30 seconds. It also stops once the job has finished, so a
    // conversion that ends unseen fails the assertion at once instead of using up the time.
    for (int i = 0; i < 3000 && running.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        running = childrenNamed("ffmpeg");
        if (auto s = kernel->queue()->snapshot(id); s && isFinished(s->state)) break;
    }
    ASSERT_FALSE(running.empty()) << "ffmpeg was never seen at work";

    kernel->shutdown();
    EXPECT_TRUE(childrenNamed("ffmpeg").empty());
    // The name search covers children of this process alone. Checking the pids seen earlier also
    // catches one that lives on under another parent.
    for (int pid : running) EXPECT_FALSE(KestTest::processRunning(pid));
    EXPECT_EQ(KestTest::fileNames(input.parent_path()), std::vector<std::string>{input.filename().string()})
        << "no half-made video beside the input";
    EXPECT_EQ(KestTest::fileNames(scratch / "cache"), std::vector<std::string>{}) << "no work folder left";
    EXPECT_EQ(kernel->queue()->snapshot(id)->state, JobState::cancelled);
}

} // namespace
