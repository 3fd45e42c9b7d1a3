// test-label: speed2
#include "KestCore/Kernel/Jobs/JobQueue.hpp"
#include "KestCore/Kernel/Model/EngineGate.hpp"
#include "Support/FakeEngines.hpp"
#include "Support/TestSupport.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

using namespace KestCore;
using KestTest::FakeEngine;

// None of these waits has a timer behind it: a wake-up that went missing
// hangs the test instead of arriving a polling period late.

TEST(JobWake, GateWaitersLeaveOnTheirCancelAndTheSlotGoesToTheOthers) {
    struct Case {
        const char* name;
        bool cancelFirst;  // the first waiter's token is cancelled while it waits
        bool cancelSecond; // likewise the second's
    };
    const Case cases[] = {
        {"both cancelled", true, true},
        {"one cancelled, the other served", true, false},
        {"none cancelled, both served in turn", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = Gate::make(1);
        CancelToken holder;
        auto held = gate->acquire(holder);
        CancelToken first, second;
        std::mutex lock;
        int served = 0, refused = 0;
        auto wait = [&](CancelToken& token) {
            try {
                auto lease = gate->acquire(token);
                std::lock_guard hold(lock);
                ++served;
                lease->release();
            } catch (const CancelledError&) {
                std::lock_guard hold(lock);
                ++refused;
            }
        };
        std::thread a(wait, std::ref(first)), b(wait, std::ref(second));
        // A cancelled waiter leaves while the slot is still held.
        if (c.cancelFirst) {
            first.cancel();
            a.join();
        }
        if (c.cancelSecond) {
            second.cancel();
            b.join();
        }
        EXPECT_EQ(gate->freeSlots(), 0);
        held->release();
        if (!c.cancelFirst) a.join();
        if (!c.cancelSecond) b.join();
        const int cancelled = int(c.cancelFirst) + int(c.cancelSecond);
        EXPECT_EQ(refused, cancelled);
        EXPECT_EQ(served, 2 - cancelled);
        EXPECT_EQ(gate->freeSlots(), 1);
        // Nothing of the waits is left in the gate: the next caller is served at once.
        CancelToken later;
        gate->acquire(later)->release();
        // Tokens that outlive their wait do not reach back into a gate that is gone.
        gate.reset();
        first.cancel();
        second.cancel();
    }
}

namespace {

// An engine whose first conversion waits until its job is cancelled; the
// others convert at once.
struct HeldEngine {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>("held", KestTest::edges("png>jpg 1"));
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;

    explicit HeldEngine(bool holdFirst) {
        engine->parallel = 4;
        engine->onConvert = [this, holdFirst](const ConvertRequest& r, const ProgressAction&, CancelToken& cancel) {
            int number;
            {
                std::lock_guard hold(lock);
                number = ++started;
            }
            changed.notify_all();
            if (holdFirst && number == 1) {
                auto handle = cancel.onCancel([this] {
                    { std::lock_guard hold(lock); }
                    changed.notify_all();
                });
                std::unique_lock hold(lock);
                changed.wait(hold, [&] { return cancel.isCancelled(); });
                hold.unlock();
                cancel.forget(handle);
                cancel.check();
            }
            std::ofstream(r.output) << "x";
            return std::vector<fs::path>{r.output};
        };
    }
    void waitForStart() {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return started >= 1; });
    }
};

// The watchdog ticks once an hour, so a job's end is seen only if it is told.
std::shared_ptr<JobQueue> slowWatchdogQueue(const KestTest::TempFolder& temp,
                                            const std::shared_ptr<EngineRegistry>& registry, int parallel) {
    JobQueue::Configuration configuration(temp / "cache");
    configuration.maxFileParallel = parallel;
    configuration.watchInterval = 3600;
    return JobQueue::create(registry, FormatRegistry::shared(), configuration);
}

} // namespace

TEST(JobWake, AJobsEndReachesTheWaiterWithoutAWatchdogTick) {
    struct Case {
        const char* name;
        int files;
        int parallel;
        bool cancel; // the first file waits for a cancel; the rest wait for permits
        JobState expected;
    };
    const Case cases[] = {
        {"one file", 1, 1, false, JobState::completed},
        {"a batch within its permits", 6, 2, false, JobState::completed},
        {"a batch cancelled while files wait for permits", 5, 1, true, JobState::cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KestTest::TempFolder temp;
        auto registry = std::make_shared<EngineRegistry>(EngineRegistry::defaultPriorityOrder());
        HeldEngine held(c.cancel);
        registry->register_(held.engine);
        auto queue = slowWatchdogQueue(temp, registry, c.parallel);
        JobRequest request;
        request.preset = KestTest::convertPreset("jpg");
        for (int i = 0; i < c.files; ++i) request.files.push_back(temp.write("in/p" + std::to_string(i) + ".png", "x"));
        auto id = queue->submit(request);
        if (c.cancel) {
            held.waitForStart();
            queue->cancel(id);
        }
        // The command line's wait: bounded, but far beyond any test's run.
        auto ended = queue->finished(id, Seconds{600}).get();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, c.expected);
        int done = 0, cancelled = 0;
        for (const auto& f : ended->files) {
            done += f.state == FileState::done;
            cancelled += f.state == FileState::cancelled;
        }
        if (c.cancel) {
            EXPECT_EQ(done, 0);
            EXPECT_EQ(cancelled, c.files);
            std::lock_guard hold(held.lock);
            EXPECT_EQ(held.started, 1); // no file started after the cancel
        } else {
            EXPECT_EQ(done, c.files);
        }
        EXPECT_EQ(queue->gate(*held.engine)->freeSlots(), held.engine->parallel);
    }
}
