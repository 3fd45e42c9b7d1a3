// test-label: queue
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "Support/TestSupport.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace KestCore;
using namespace std::chrono_literals;

namespace {

// Fixed start, moved by hand.
struct ManualClock {
    // The start is fixed, so dates compare exactly: `at(30)` equals a date the queue worked out
    // from the same base plus 30 seconds.
    const JobDate base = JobDate{} + std::chrono::hours(24 * 365 * 30);
    // Atomic because the queue may read the clock from its own threads while the test moves it.
    std::atomic<double> offset{0};
    JobDate operator()() const {
        return base + std::chrono::duration_cast<JobClock::duration>(std::chrono::duration<double>(offset.load()));
    }
    // Load and store are two steps, so only one thread may advance the clock. The tests do it from
    // their own thread.
    void advance(double seconds) { offset = offset.load() + seconds; }
    JobDate at(double seconds) const {
        return base + std::chrono::duration_cast<JobClock::duration>(std::chrono::duration<double>(seconds));
    }
};

// The stand-in execute body: marks file 0 done with a result, file 1 (if
// any) running, then waits until released. A stubborn body ignores cancelling.
struct Bodies {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<JobID> started;
    std::set<JobID> released;
    bool releaseAll = false;
    int active = 0;
    bool stubborn = false;

    // The returned function captures `this`, so these bodies must outlive every run. `finish()`
    // exists to wait for that.
    JobQueue::ExecuteBody body() {
        return [this](JobQueue& queue, const JobQueue::JobRef& job) {
            // Jobs with fewer than two files skip this edit and so cause no extra publication. The
            // subscription test counts on that with its one-file job.
            if (job->request.files.size() >= 2)
                queue.change(job, [](JobSnapshot& s) {
                    s.files[0].state = FileState::done;
                    s.files[0].outputs = {"/out/0.png"};
                    s.files[1].state = FileState::running;
                });
            {
                std::lock_guard hold(lock);
                // Recorded after the edit above, so once `waitStarted` returns, file 0 is already
                // done and file 1 running.
                started.push_back(job->id());
                ++active;
                changed.notify_all();
            }
            auto token = job->token;
            // Registered before `hold` is taken below: the callback locks the same non-recursive
            // mutex and would deadlock if it ran on this thread with the lock held.
            token->onCancel([this] {
                std::lock_guard hold(lock);
                changed.notify_all();
            });
            std::unique_lock hold(lock);
            // Three ways out: everything released, this job released, or its token cancelled. The
            // last does not count for a stubborn body, which then needs one of the first two.
            changed.wait(
                hold, [&] { return releaseAll || released.count(job->id()) || (!stubborn && token->isCancelled()); });
            --active;
            changed.notify_all();
        };
    }
    // Counts all starts so far, not the bodies active now, so after two jobs have started the next
    // one is awaited with 3. The time limit turns a hang into a failed assertion.
    bool waitStarted(std::size_t count) {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 10s, [&] { return started.size() >= count; });
    }
    void release(const JobID& id) {
        std::lock_guard hold(lock);
        released.insert(id);
        changed.notify_all();
    }
    // Lets every body return; they hold the queue and these bodies until they do.
    void finish() {
        // The flag stays set, so a body that starts after this call returns at once too. Stubborn
        // bodies also obey it.
        std::unique_lock hold(lock);
        releaseAll = true;
        changed.notify_all();
        changed.wait_for(hold, 10s, [&] { return active == 0; });
    }
};

struct Harness {
    KestTest::TempFolder temp;
    ManualClock clock;
    Bodies bodies;
    // The clock and bodies are declared before the queue and so are destroyed after it. The
    // observer's lock and map come later and go first, which is why the destructor has to wait for
    // every job.
    std::shared_ptr<JobQueue> queue;
    std::mutex seenLock;
    std::map<JobID, std::vector<JobSnapshot>> seen;

    explicit Harness(std::function<void(JobQueue::Configuration&)> adjust = {}, bool stubborn = false) {
        bodies.stubborn = stubborn;
        JobQueue::Configuration configuration(temp / "cache");
        configuration.maxFileParallel = 2;
        // Runs after the default above, so a test can override any setting, and before the queue
        // is created from the configuration.
        if (adjust) adjust(configuration);
        JobQueue::Environment environment;
        environment.now = [this] { return clock(); };
        environment.execute = bodies.body();
        // Stalls, time limits and the cancel grace are checked when a test calls `watchTick()`, so
        // moving the clock alone changes no job.
        environment.manualWatchdog = true;
        queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                 FormatRegistry::shared(), configuration, environment);
        // Installed before any submit, so `published()` also counts a job's first publication.
        queue->setOnUpdate([this](const JobSnapshot& s) {
            std::lock_guard hold(seenLock);
            seen[s.id].push_back(s);
        });
    }
    // Every job ends before the observers' records go.
    ~Harness() {
        // Cancelling alone would not end a stubborn body, so the bodies are released next. Only
        // then can waiting for each job finish.
        queue->cancelAll();
        bodies.finish();
        for (const auto& s : queue->snapshots()) queue->waitForEnd(s.id);
    }

    JobID submit(int files = 2, std::optional<double> timeout = {}) {
        JobRequest request;
        request.preset.id = "to-png";
        request.preset.name = "PNG로";
        for (int i = 0; i < files; ++i) request.files.push_back(temp / ("in" + std::to_string(i) + ".jpg"));
        request.timeout = timeout;
        return queue->submit(request);
    }
    // Dereferences without a check, so the queue must still know the job: not after
    // `clearFinished()` has dropped it.
    JobState state(const JobID& id) { return queue->snapshot(id)->state; }
    std::size_t published(const JobID& id) {
        std::lock_guard hold(seenLock);
        return seen[id].size();
    }
    // The final snapshot of a job whose end is on its way.
    JobSnapshot ended(const JobID& id) {
        // Only waits. The caller must already have released or cancelled the job, or made it time
        // out.
        auto s = queue->wait(id, Seconds{10});
        EXPECT_TRUE(s && isFinished(s->state));
        return *s;
    }
};

// Reads the jobs one after another, not at a single moment, so call it when no start or end is
// under way.
std::vector<JobState> states(Harness& h, const std::vector<JobID>& ids) {
    std::vector<JobState> out;
    for (const auto& id : ids) out.push_back(h.state(id));
    return out;
}

constexpr auto R = JobState::running;
constexpr auto Q = JobState::queued;

// A queue whose jobs run `work` on `threads` workers at once and end when all return.
std::shared_ptr<JobQueue> busyQueue(const std::filesystem::path& cache, int threads,
                                    std::function<void(JobQueue&, const JobQueue::JobRef&, int thread)> work) {
    JobQueue::Environment environment;
    // Captures by value, because the queue keeps this function long after `busyQueue` has
    // returned.
    environment.execute = [threads, work](JobQueue& queue, const JobQueue::JobRef& job) {
        // These three live on this function's stack and the workers use them by reference. The
        // last worker counts down and notifies while holding `m`, so the wait below cannot return
        // and destroy them under it.
        std::atomic<int> left{threads};
        std::mutex m;
        std::condition_variable cv;
        for (int t = 0; t < threads; ++t)
            queue.workers().post([&, t] {
                // Runs outside the lock, so the workers really do overlap in their calls to the
                // queue.
                work(queue, job, t);
                std::lock_guard hold(m);
                if (--left == 0) cv.notify_all();
            });
        std::unique_lock hold(m);
        cv.wait(hold, [&] { return left == 0; });
    };
    JobQueue::Configuration configuration(cache);
    return JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                            FormatRegistry::shared(), configuration, environment);
}

} // namespace

TEST(JobQueue, ConfigurationClamps) {
    // Zero parallel files and zero jobs are raised to 1, -3 stalled jobs and a grace of -1 to 0,
    // and an interval of 0.001 to 0.01.
    JobQueue::Configuration c("/tmp/x", OutputLocation::same(), 0, FileOps::system(), 0, -3, 30, 1800, {}, -1, 0.001);
    EXPECT_EQ(c.maxFileParallel, 1);
    EXPECT_EQ(c.maxConcurrentJobs, 1);
    EXPECT_EQ(c.maxStalledJobs, 0);
    EXPECT_EQ(c.cancelGrace, 0);
    EXPECT_EQ(c.watchInterval, 0.01);
    // NaN compares false with everything, so a plain `< 0` test would let it through. A field set
    // after construction is corrected only by calling `clamp()` again.
    c.cancelGrace = std::nan("");
    c.clamp();
    EXPECT_EQ(c.cancelGrace, 0);

    JobQueue::Configuration d("/tmp/x");
    EXPECT_EQ(d.appDefault, OutputLocation::same());
    EXPECT_GE(d.maxFileParallel, 1);
    EXPECT_EQ(d.maxConcurrentJobs, 2);
    EXPECT_EQ(d.maxStalledJobs, 4);
    EXPECT_EQ(d.stallAfter, 30);
    EXPECT_EQ(d.idleTimeout, 1800);
    EXPECT_EQ(d.jobTimeout, std::nullopt);
    EXPECT_EQ(d.cancelGrace, 3);
    EXPECT_EQ(d.watchInterval, 1);
}

TEST(JobQueue, DurationTexts) {
    // The unit is chosen before rounding. Whole hours show as hours, so 7200 gives 2 hours, but
    // 5400 gives 90 minutes and 3601 gives 60. From 60 seconds up, minutes are rounded (90 / 60 =
    // 1.5 becomes 2). Below that, seconds are: 59.5 shows as 60 seconds, not one minute.
    const std::pair<double, const char*> cases[] = {
        {90, "2분"},     {7200, "2시간"}, {5400, "90분"}, {59.5, "60초"}, {1800, "30분"},
        {3600, "1시간"}, {60, "1분"},     {0.4, "0초"},   {3601, "60분"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(JobQueue::duration(seconds), text) << seconds;
}

TEST(JobQueue, ThreeSubmitsTwoRunOneWaitsUntilRoom) {
    Harness h;
    std::vector<JobID> ids{h.submit(), h.submit(), h.submit()};
    ASSERT_TRUE(h.bodies.waitStarted(2));
    EXPECT_EQ(states(h, ids), (std::vector<JobState>{R, R, Q}));
    auto first = *h.queue->snapshot(ids[0]);
    // The clock has not moved since the submit, so the start time must equal the present time
    // exactly.
    EXPECT_EQ(first.startedAt, h.clock());
    EXPECT_EQ(first.title, "PNG로");
    EXPECT_EQ(first.presetID, "to-png");
    EXPECT_FALSE(h.queue->snapshot(ids[2])->startedAt);

    h.bodies.release(ids[0]);
    auto done = h.ended(ids[0]);
    // File 0 was done; file 1 was still running when the body returned.
    EXPECT_EQ(done.state, JobState::completed);
    EXPECT_EQ(done.files[1].state, FileState::cancelled);
    EXPECT_EQ(done.files[1].message, std::nullopt);
    EXPECT_EQ(done.outputs(), std::vector<fs::path>{"/out/0.png"});
    ASSERT_TRUE(h.bodies.waitStarted(3));
    // Only three jobs exist and all have started, so nothing writes to this list any more.
    EXPECT_EQ(h.bodies.started[2], ids[2]);
}

// Room is counted as running jobs minus stalled ones, with at most `maxStalledJobs` (4)
// subtracted. A new job starts while that count is below `maxConcurrentJobs` (2).
TEST(JobQueue, StalledJobsAreExcusedUpToTheLimit) {
    Harness h;
    std::vector<JobID> ids;
    for (int i = 0; i < 7; ++i) ids.push_back(h.submit());
    ASSERT_TRUE(h.bodies.waitStarted(2));

    // The tick comes late; the stall dates from the last sign of life.
    h.clock.advance(45);
    h.queue->watchTick();
    auto stalled = *h.queue->snapshot(ids[0]);
    ASSERT_TRUE(stalled.stalledSince);
    EXPECT_EQ(*stalled.stalledSince, h.clock.at(30));
    EXPECT_TRUE(stalled.isStalled());
    EXPECT_EQ(stalled.summary(), "응답 없음");
    // Both running jobs are stalled and excused: 2 - 2 = 0 counted, so two more start.
    ASSERT_TRUE(h.bodies.waitStarted(4));
    EXPECT_EQ(states(h, ids), (std::vector<JobState>{R, R, R, R, Q, Q, Q}));

    // The clock reaches 75. Jobs three and four started at 45 and have now been silent for 30
    // seconds, so four are stalled, 4 - 4 = 0 are counted and two more start.
    h.clock.advance(30);
    h.queue->watchTick();
    ASSERT_TRUE(h.bodies.waitStarted(6));
    // Four stalled and two active: counted 2, the seventh waits.
    EXPECT_EQ(states(h, ids), (std::vector<JobState>{R, R, R, R, R, R, Q}));

    h.clock.advance(30);
    h.queue->watchTick();
    // Six stalled: only four are excused, so counted is 2 again.
    EXPECT_EQ(h.state(ids[6]), Q);
    EXPECT_TRUE(h.queue->snapshot(ids[5])->stalledSince);

    // A sign of life ends the stall and is published at once.
    auto before = h.published(ids[5]);
    // The edit changes nothing, yet the call itself counts as a sign of life.
    EXPECT_TRUE(h.queue->change(h.queue->job(ids[5]), [](JobSnapshot&) {}));
    EXPECT_FALSE(h.queue->snapshot(ids[5])->stalledSince);
    EXPECT_EQ(h.published(ids[5]), before + 1);
    // Five of the six running jobs are still stalled, but only four are excused: 6 - 4 = 2, so
    // there is still no room.
    EXPECT_EQ(h.state(ids[6]), Q);

    // Closing one makes room.
    h.bodies.release(ids[0]);
    // Five jobs remain, four of them stalled: 5 - 4 = 1 counted, which leaves room for the
    // seventh.
    h.ended(ids[0]);
    ASSERT_TRUE(h.bodies.waitStarted(7));
}

TEST(JobQueue, ProgressAlsoEndsAStall) {
    Harness h;
    auto id = h.submit();
    ASSERT_TRUE(h.bodies.waitStarted(1));
    auto job = h.queue->job(id);
    h.queue->report(job, 1, 0.5);
    auto before = h.published(id);
    h.queue->report(job, 1, 0.505); // under the step: not published
    EXPECT_EQ(h.published(id), before);
    // Even the unpublished report was a sign of life, but it came at time 0 as well, so 30 seconds
    // of silence are complete here.
    h.clock.advance(30);
    h.queue->watchTick();
    EXPECT_TRUE(h.queue->snapshot(id)->stalledSince);
    EXPECT_EQ(h.published(id), before + 1);
    h.queue->report(job, 1, 0.506); // under the step, but it ends the stall
    EXPECT_EQ(h.published(id), before + 2);
    auto s = *h.queue->snapshot(id);
    EXPECT_FALSE(s.stalledSince);
    // The small step is stored exactly as reported. The step size decides only whether observers
    // hear of it.
    EXPECT_DOUBLE_EQ(s.files[1].progress, 0.506);
    h.queue->report(job, 1, 0.2); // progress never goes back
    EXPECT_DOUBLE_EQ(h.queue->snapshot(id)->files[1].progress, 0.506);
}

TEST(JobQueue, CancelQueuedJobClosesItAtOnce) {
    Harness h;
    std::vector<JobID> ids{h.submit(), h.submit(), h.submit(3)};
    ASSERT_TRUE(h.bodies.waitStarted(2));
    auto before = h.published(ids[2]);
    h.queue->cancel(ids[2]);
    // Checked straight after `cancel` with no waiting, so the closing snapshot must be published
    // before the call returns.
    EXPECT_EQ(h.published(ids[2]), before + 1);
    auto s = *h.queue->wait(ids[2], Seconds{0});
    EXPECT_EQ(s.state, JobState::cancelled);
    EXPECT_TRUE(s.finishedAt);
    // The job never ran, so it has an end time but no start time.
    EXPECT_FALSE(s.startedAt);
    for (const auto& f : s.files) {
        EXPECT_EQ(f.state, FileState::cancelled);
        EXPECT_EQ(f.message, std::nullopt);
    }
    // A second cancel and a later room leave it alone.
    h.queue->cancel(ids[2]);
    EXPECT_EQ(h.published(ids[2]), before + 1);
    h.bodies.release(ids[0]);
    h.ended(ids[0]);
    EXPECT_EQ(h.state(ids[2]), JobState::cancelled);
    // Still two starts: the room left by the first job was not given to the cancelled one.
    EXPECT_EQ(h.bodies.started.size(), 2u);
}

TEST(JobQueue, CooperativeCancelEndsCancelled) {
    Harness h;
    auto id = h.submit(3);
    ASSERT_TRUE(h.bodies.waitStarted(1));
    h.queue->cancel(id);
    auto s = h.ended(id);
    EXPECT_EQ(s.state, JobState::cancelled);
    // Cancelling keeps finished work. File 0 stays done with its output, while the running file
    // and the pending one become cancelled.
    EXPECT_EQ(s.files[0].state, FileState::done);
    EXPECT_EQ(s.files[0].outputs, std::vector<fs::path>{"/out/0.png"});
    EXPECT_EQ(s.files[1].state, FileState::cancelled);
    EXPECT_EQ(s.files[2].state, FileState::cancelled);
    EXPECT_EQ(s.files[2].message, std::nullopt);
}

TEST(JobQueue, StuckJobIsAbandonedAtTheFirstTickAfterTheGrace) {
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "cancelled twice" : "cancelled once");
        Harness h({}, /*stubborn=*/true);
        auto id = h.submit(3);
        ASSERT_TRUE(h.bodies.waitStarted(1));
        // The default grace is 3 seconds, so a cancel at 0 sets the abandon time to 3. The ticks
        // at 2 and 2.9 leave the job running and the one at 3 closes it. If the second cancel, at
        // 2, restarted the grace, the job would still be running at 3.
        h.queue->cancel(id);
        // The token is cancelled at once, but the state stays running until the body returns or
        // the grace is over.
        EXPECT_TRUE(h.queue->job(id)->token->isCancelled());
        h.clock.advance(2);
        if (twice) h.queue->cancel(id); // keeps the first abandon time
        h.queue->watchTick();
        h.clock.advance(0.9);
        h.queue->watchTick();
        EXPECT_EQ(h.state(id), JobState::running);
        h.clock.advance(0.1);
        h.queue->watchTick();
        auto s = *h.queue->snapshot(id);
        EXPECT_EQ(s.state, JobState::cancelled);
        EXPECT_EQ(s.finishedAt, h.clock.at(3));
        EXPECT_EQ(s.files[0].state, FileState::done);
        EXPECT_EQ(s.files[0].message, std::nullopt);
        for (int i : {1, 2}) {
            EXPECT_EQ(s.files[i].state, FileState::cancelled);
            EXPECT_EQ(s.files[i].message, "취소됨 (응답 없는 작업을 멈췄어요)");
        }
        // Late changes of the stuck body are dropped.
        EXPECT_FALSE(h.queue->change(h.queue->job(id), [](JobSnapshot& s) { s.files[1].state = FileState::done; }));
        // The body is still blocked here, yet the closed snapshot must stay exactly as it was.
        EXPECT_EQ(h.queue->snapshot(id), s);
    }
}

TEST(JobQueue, TimeLimitsStopTheJob) {
    // `silence` is the moment the expected limit falls due. A request's own limit replaces the
    // queue's even when it is longer (7200 against 60), and if the job and idle limits fall due
    // together, the job limit supplies the text.
    struct Case {
        const char* what;
        std::optional<double> requestTimeout;
        std::optional<double> jobTimeout;
        std::optional<double> idleTimeout;
        double silence;
        std::string text;
    };
    const Case cases[] = {
        {"request limit", 90, {}, 1800, 90, "시간 초과: 2분 안에 끝나지 않아 중단했어요."},
        {"request limit over queue limit", 7200, 60, {}, 7200, "시간 초과: 2시간 안에 끝나지 않아 중단했어요."},
        {"queue limit", {}, 5400, {}, 5400, "시간 초과: 90분 안에 끝나지 않아 중단했어요."},
        {"idle", {}, {}, 1800, 1800, "시간 초과: 30분 동안 진행이 없어 중단했어요."},
        {"job limit first", 90, {}, 90, 90, "시간 초과: 2분 안에 끝나지 않아 중단했어요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h([&](JobQueue::Configuration& configuration) {
            configuration.jobTimeout = c.jobTimeout;
            configuration.idleTimeout = c.idleTimeout;
            // Puts stalls far out of reach, so that only the time limits act on the job.
            configuration.stallAfter = 1e9;
        });
        auto id = h.submit(3, c.requestTimeout);
        ASSERT_TRUE(h.bodies.waitStarted(1));
        // Half a second short of the limit, the tick must leave the token alone. At the limit
        // itself it cancels the token, and the cooperative body then returns.
        h.clock.advance(c.silence - 0.5);
        h.queue->watchTick();
        EXPECT_FALSE(h.queue->job(id)->token->isCancelled());
        h.clock.advance(0.5);
        h.queue->watchTick();
        auto s = h.ended(id);
        // File 0 had finished, so the job completes with errors. Unlike a user's cancel, a time
        // limit marks the unfinished files failed and gives them the job's message.
        EXPECT_EQ(s.state, JobState::completedWithErrors);
        EXPECT_EQ(s.message, c.text);
        EXPECT_EQ(s.files[0].state, FileState::done);
        for (int i : {1, 2}) {
            EXPECT_EQ(s.files[i].state, FileState::failed);
            EXPECT_EQ(s.files[i].message, c.text);
        }
    }
}

TEST(JobQueue, WatchdogLivesWhileJobsRunOrWait) {
    Harness h;
    EXPECT_FALSE(h.queue->watchdogRunning());
    auto id = h.submit();
    ASSERT_TRUE(h.bodies.waitStarted(1));
    EXPECT_TRUE(h.queue->watchdogRunning());
    h.queue->watchTick();
    EXPECT_TRUE(h.queue->watchdogRunning());
    h.bodies.release(id);
    h.ended(id);
    // The end of the last job does not stop the watchdog. The next tick that finds nothing running
    // or waiting does, and a later submit starts it again.
    EXPECT_TRUE(h.queue->watchdogRunning());
    h.queue->watchTick();
    EXPECT_FALSE(h.queue->watchdogRunning());
    h.submit();
    EXPECT_TRUE(h.queue->watchdogRunning());
}

TEST(JobQueue, WaitingReadingAndForgetting) {
    Harness h;
    // An unknown id gives an empty result, both when waiting and when reading.
    EXPECT_EQ(h.queue->wait(makeUUID(), Seconds{5}), std::nullopt);
    EXPECT_EQ(h.queue->snapshot(makeUUID()), std::nullopt);
    std::vector<JobID> ids{h.submit(), h.submit(), h.submit(0)};
    ASSERT_TRUE(h.bodies.waitStarted(2));
    EXPECT_EQ(h.queue->wait(ids[0], Seconds{0})->state, JobState::running);

    h.queue->cancel(ids[2]);
    // Without a time limit the future stays pending while the job runs, so `get()` below would
    // block forever if the body were not released first.
    auto uncapped = h.queue->finished(ids[0], std::nullopt);
    EXPECT_EQ(uncapped.wait_for(0s), std::future_status::timeout);
    h.bodies.release(ids[0]);
    EXPECT_EQ(uncapped.get()->state, JobState::completed);

    // Forgets the completed and the cancelled job but keeps the running one. The dropped ids can
    // no longer be read.
    h.queue->clearFinished();
    EXPECT_EQ(h.queue->snapshot(ids[0]), std::nullopt);
    EXPECT_EQ(h.queue->snapshot(ids[2]), std::nullopt);
    auto left = h.queue->snapshots();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, ids[1]);
}

TEST(JobQueue, SubscriptionsSeeOnlyLaterPublications) {
    Harness h;
    auto early = h.submit();
    ASSERT_TRUE(h.bodies.waitStarted(1));
    h.bodies.release(early);
    h.ended(early);
    // Opened after the first job has ended, so nothing about that job may arrive.
    auto stream = h.queue->updates();
    auto later = h.submit(1);
    std::vector<JobState> got;
    // The first two snapshots get up to ten seconds each. After that a zero wait ends the loop
    // unless an unexpected third is already there.
    while (auto s = stream->next(Seconds{got.size() < 2 ? 10.0 : 0.0})) {
        EXPECT_EQ(s->id, later);
        got.push_back(s->state);
    }
    EXPECT_EQ(got, (std::vector<JobState>{Q, R}));
    // Dropped before the job is released, so the queue has to publish the end with this subscriber
    // gone.
    stream.reset();
    h.bodies.release(later);
    h.ended(later);
}

TEST(JobQueue, CallbackMaySubmitOnItsOwnThread) {
    Harness h;
    std::atomic<bool> once{false};
    std::atomic<bool> submittedInside{false};
    // Replaces the harness's observer. The inner submit publishes too and calls this function
    // again, so the flag keeps it from submitting without end.
    h.queue->setOnUpdate([&](const JobSnapshot&) {
        if (!once.exchange(true)) {
            h.submit();
            submittedInside = true;
        }
    });
    h.submit();
    // True only if the callback, inner submit included, was over before the outer submit returned.
    // A queue that held a non-recursive lock during callbacks would hang here.
    EXPECT_TRUE(submittedInside);
    ASSERT_TRUE(h.bodies.waitStarted(2));
}

TEST(JobQueue, ObserversNeverSeeAnOlderSnapshot) {
    // Many threads change one job at once; the counter they write grows with
    // every change, so what observers receive must never go down.
    KestTest::TempFolder temp;
    std::atomic<bool> backwards{false};
    // A plain double is enough only while the queue runs edits one at a time, whether they come
    // through `change` or `changeFile`. Overlapping edits could lose counts.
    double counter = 0; // written by the edits, which the queue runs one at a time
    auto queue = busyQueue(temp / "cache", 8, [&counter](JobQueue& queue, const JobQueue::JobRef& job, int) {
        for (int i = 0; i < 200; ++i) {
            if (i % 2) queue.change(job, [&](JobSnapshot& s) { s.files[0].progress = ++counter; });
            else queue.changeFile(job, 1, [&](FileSnapshot& f) { f.progress = ++counter; });
        }
    });
    // Not locked, so it relies on the queue calling the observer once at a time. Starting at -1
    // lets a first progress of 0 pass.
    double last[2] = {-1, -1};
    queue->setOnUpdate([&](const JobSnapshot& s) {
        for (int f : {0, 1}) {
            if (s.files[f].progress < last[f]) backwards = true;
            last[f] = s.files[f].progress;
        }
    });
    auto stream = queue->updates();
    JobRequest request;
    request.preset.name = "x";
    request.files = {"/in/a", "/in/b"};
    auto id = queue->submit(request);
    auto end = queue->wait(id, Seconds{30});
    ASSERT_TRUE(end && isFinished(end->state));
    EXPECT_FALSE(backwards);
    // 8 threads times 200 edits make 1600 counts, and the last one landed in one of the two files.
    // Edits may set progress above 1, which the test uses to number them.
    EXPECT_DOUBLE_EQ(std::max(end->files[0].progress, end->files[1].progress), 1600);
    std::optional<JobSnapshot> latest;
    while (auto s = stream->next(Seconds{0})) {
        if (latest) {
            for (int f : {0, 1}) EXPECT_GE(s->files[f].progress, latest->files[f].progress);
        }
        latest = s;
    }
    // The last snapshot in the stream must be the final one that `wait` returned, so the end was
    // neither lost nor overtaken.
    EXPECT_EQ(latest, end);
}

// An observer that reads only the files named as changed must never miss one.
TEST(JobQueue, ChangeListNamesEveryFileThatChanged) {
    KestTest::TempFolder temp;
    auto queue = busyQueue(temp / "cache", 4, [](JobQueue& queue, const JobQueue::JobRef& job, int t) {
        for (int i = 1; i <= 300; ++i) {
            // `i * 3` leaves 0 or 3 modulo 6, so each thread alternates between two files: thread
            // 1 uses 1 and 4 (i = 1 gives 10 % 6 = 4). Threads 0 and 3 both use files 0 and 3, so
            // their changes collide.
            const int file = (t * 7 + i * 3) % 6;
            if (i % 50 == 0) queue.change(job, [&](JobSnapshot& s) { s.files[5].message = std::to_string(i); });
            else if (i % 3 == 0) queue.changeFile(job, file, [&](FileSnapshot& f) { f.message = std::to_string(i); });
            else queue.report(job, file, i / 300.0);
        }
    });
    std::optional<JobSnapshot> previous;
    int deliveries = 0, missed = 0, unordered = 0, whole = 0;
    // A null list means any file may have changed, so the observer must read them all. Otherwise
    // the list has to be in ascending order without duplicates.
    queue->setOnChange([&](const JobSnapshot& s, const std::vector<std::size_t>* changed) {
        ++deliveries;
        if (!changed) {
            ++whole;
        } else {
            if (!std::is_sorted(changed->begin(), changed->end()) ||
                std::adjacent_find(changed->begin(), changed->end()) != changed->end())
                ++unordered;
            // Compares with the previous delivery, so changes merged into one publication are
            // covered as well. A listed file that did not change is accepted; a changed file that
            // is not listed counts as missed.
            for (std::size_t f = 0; f < s.files.size(); ++f)
                if (!previous || !(s.files[f] == previous->files[f]))
                    if (std::find(changed->begin(), changed->end(), f) == changed->end()) ++missed;
        }
        previous = s;
    });
    JobRequest request;
    request.preset.name = "x";
    for (int i = 0; i < 6; ++i) request.files.push_back("/in/" + std::to_string(i));
    auto id = queue->submit(request);
    auto end = queue->wait(id, Seconds{30});
    ASSERT_TRUE(end && isFinished(end->state));
    // At least one delivery must carry a list, or finding no missed file would prove nothing.
    EXPECT_GT(deliveries, whole);
    EXPECT_GE(whole, 1); // the first publication and the end name no list
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(unordered, 0);
    ASSERT_TRUE(previous);
    EXPECT_EQ(*previous, *end);
}

TEST(JobQueue, RealWatchdogAbandonsAStuckJob) {
    KestTest::TempFolder temp;
    // Shared with the body, which is still looping after its job has been abandoned and needs the
    // flag to stay alive.
    auto release = std::make_shared<std::atomic<bool>>(false);
    JobQueue::Environment environment;
    environment.execute = [release](JobQueue&, const JobQueue::JobRef&) {
        while (!*release) std::this_thread::sleep_for(1ms);
    };
    JobQueue::Configuration configuration(temp / "cache");
    configuration.cancelGrace = 0.02;
    configuration.watchInterval = 0.01;
    auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                  FormatRegistry::shared(), configuration, environment);
    JobRequest request;
    request.preset.name = "x";
    request.files = {"/in/a"};
    auto id = queue->submit(request);
    // The abandoned message expected below is given only to running jobs, so the job must count as
    // running once `submit` returns, even if its body has not begun.
    queue->cancel(id);
    auto end = queue->wait(id, Seconds{30});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->state, JobState::cancelled);
    EXPECT_EQ(end->files[0].message, JobQueue::abandonedMessage);
    *release = true;
    // This watchdog ticks on its own thread, so the test can only poll until it notices that no
    // job is left.
    for (int i = 0; i < 3000 && queue->watchdogRunning(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(queue->watchdogRunning());
}

TEST(JobQueue, SweepKeepsOtherAndLockedFolders) {
    KestTest::TempFolder temp;
    auto root = temp / "cache";
    // Makes one entry of each kind. Entries directly in the cache with a UUID as name are swept,
    // whether folder or plain file and also in lower case. Other names stay, and the UUID folder
    // inside `cli-123` is not looked at.
    auto stale = makeUUID();
    auto lower = "a1b2c3d4-0000-4000-8000-00000000000f";
    auto held = makeUUID();
    temp.write("cache/" + stale + "/s1-0/x.png", "x");
    temp.write(std::string("cache/") + lower + "/y", "y");
    temp.write("cache/" + makeUUID(), "a file");
    temp.write("cache/cli-123/" + makeUUID() + "/z", "z");
    temp.write("cache/notes.txt", "keep");
    auto lock = FolderLock::create(root / held);
    // A cache folder that does not exist yet must not make the sweep throw.
    JobQueue::sweep(temp / "missing");

    JobQueue::Configuration configuration(root);
    // Creating a queue sweeps its cache folder before it returns, so the listing below can follow
    // directly.
    auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                  FormatRegistry::shared(), configuration);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"cli-123", "notes.txt", held}));

    // The lock was all that kept this folder: once it is released, the same sweep removes it.
    lock.release();
    JobQueue::sweep(root);
    EXPECT_FALSE(fs::exists(root / held));
    EXPECT_TRUE(fs::exists(root / "cli-123"));
}

TEST(JobQueue, WorkFolderIsLockedWhileItExists) {
    Harness h;
    auto id = h.submit();
    ASSERT_TRUE(h.bodies.waitStarted(1));
    auto job = h.queue->job(id);
    auto folder = h.queue->openWorkFolder(job);
    EXPECT_EQ(folder, h.temp / "cache" / id);
    // Only the owner may enter the folder. The mask also covers the set-id and sticky bits, so
    // none of those may be set either.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // The folder has a job id as its name, so the sweep would take it if the job did not hold its
    // lock.
    JobQueue::sweep(h.temp / "cache");
    EXPECT_TRUE(fs::is_directory(folder));
    h.queue->removeWorkFolder(job);
    EXPECT_FALSE(fs::exists(folder));
    // Removing the folder must also give up the lock, or the job would go on holding one for a
    // folder that is gone.
    EXPECT_FALSE(job->workFolderLock);
}
