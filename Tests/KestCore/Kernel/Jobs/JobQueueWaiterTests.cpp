// test-label: fixed-start
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

using namespace KestCore;
using namespace std::chrono_literals;

namespace {

std::size_t threadsOfThisProcess() {
    // A sanitizer's runtime starts a helper of its own with the first thread.
    std::thread([] {}).join();
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A body that never looks at its cancel token, until the test lets it go.
struct Stubborn {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool released = false;

    void run() {
        std::unique_lock hold(lock);
        started = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    }
    bool waitStarted() {
        std::unique_lock hold(lock);
        return changed.wait_for(hold, 30s, [&] { return started; });
    }
    void release() {
        std::lock_guard hold(lock);
        released = true;
        changed.notify_all();
    }
};

} // namespace

// The command line's queue runs no watchdog thread: the thread that waits
// for the job keeps the watch, so a job that ignores being stopped is still
// given up after the grace and the wait still ends with the reason.
TEST(JobQueueWaiter, AWaitingOwnerStopsAStuckJobWithoutAWatchdogThread) {
    struct Case {
        const char* name;
        bool cancel;                 // stopped by the owner, as by Ctrl+C
        std::optional<double> limit; // the request's own time limit
        bool timed;                  // waited for with a limit rather than to the end
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"cancelled, waited to the end", true, std::nullopt, false, std::string(JobQueue::abandonedMessage)},
        {"cancelled, waited with a limit", true, std::nullopt, true, std::string(JobQueue::abandonedMessage)},
        {"over its time limit", false, 0.05, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder temp;
        auto stubborn = std::make_shared<Stubborn>();
        JobQueue::Environment environment;
        // An abandoned body runs on after the wait: it keeps what it waits on.
        environment.execute = [stubborn](JobQueue&, const JobQueue::JobRef&) { stubborn->run(); };
        environment.waiterWatches = true;
        JobQueue::Configuration configuration(temp / "cache");
        configuration.cancelGrace = 0.02;
        configuration.watchInterval = 0.01;
        auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                      FormatRegistry::shared(), configuration, environment);
        JobRequest request;
        request.preset.name = "x";
        request.files = {"/in/a"};
        request.timeout = c.limit;
        const std::size_t before = threadsOfThisProcess();
        const JobID id = queue->submit(request);
        ASSERT_TRUE(stubborn->waitStarted());
        if (c.cancel) queue->cancel(id);
        // The job's own thread and no other.
        EXPECT_LE(threadsOfThisProcess(), before + 1);

        auto waiting = std::async(std::launch::async, [queue, id, timed = c.timed] {
            return timed ? queue->wait(id, Seconds{600}) : queue->waitForEnd(id);
        });
        const bool ended = waiting.wait_for(30s) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the wait never gave the stuck job up";
        stubborn->release();
        const std::optional<JobSnapshot> end = waiting.get();
        ASSERT_TRUE(end);
        ASSERT_EQ(end->files.size(), 1u);
        if (c.message) {
            EXPECT_EQ(end->state, JobState::cancelled);
            EXPECT_EQ(end->files[0].message, *c.message);
        } else {
            EXPECT_TRUE(isFinished(end->state));
            EXPECT_NE(end->state, JobState::completed);
            ASSERT_TRUE(end->message);
            EXPECT_NE(end->message->find("시간 초과"), std::string::npos) << *end->message;
        }
    }
}

// A job that ends by itself ends the wait at once, not at the next tick.
TEST(JobQueueWaiter, AJobThatEndsEndsTheWaitBeforeAnyTick) {
    KestTest::TempFolder temp;
    JobQueue::Environment environment;
    environment.execute = [](JobQueue&, const JobQueue::JobRef&) {};
    environment.waiterWatches = true;
    JobQueue::Configuration configuration(temp / "cache");
    configuration.watchInterval = 3600;
    auto queue = JobQueue::create(std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder()),
                                  FormatRegistry::shared(), configuration, environment);
    JobRequest request;
    request.preset.name = "x";
    request.files = {"/in/a"};
    const JobID id = queue->submit(request);
    auto waiting = std::async(std::launch::async, [queue, id] { return queue->waitForEnd(id); });
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    const std::optional<JobSnapshot> end = waiting.get();
    ASSERT_TRUE(end);
    EXPECT_TRUE(isFinished(end->state));
}
