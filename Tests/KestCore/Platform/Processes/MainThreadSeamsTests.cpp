// test-label: shell
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace KestCore;
using namespace std::chrono_literals;

namespace {

// Checks the queue, clock and observer classes through which work reaches the main thread. The
// manual queue and clock let a test decide when posted work runs and how far time moves, so those
// results do not depend on real waiting. The system clock is tested with a manual queue behind it:
// its ticks arrive in real time but run when the test drains the queue. Timers live as long as
// their handles, and observers until they unsubscribe.
TEST(MainThreadSeamsTests, ManualQueueRunsInOrderAlsoWhatItemsPost) {
    ManualMainQueue queue;
    std::vector<int> ran;
    queue.post([&] {
        ran.push_back(1);
        queue.post([&] { ran.push_back(3); });
    });
    // Posting from another thread is allowed, and the join fixes the order: 2 is queued before the
    // run begins, 3 during it.
    std::thread([&] { queue.post([&] { ran.push_back(2); }); }).join();
    EXPECT_EQ(queue.pending(), 2u);
    // The count includes the item that was posted while the queue was being drained.
    EXPECT_EQ(queue.runPending(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainThreadSeamsTests, ManualClockFiresInTimeOrder) {
    struct Case {
        const char* name;
        double advance; // seconds, in one step
        std::vector<std::string> fired;
    };
    const std::vector<Case> cases = {
        {"before anything is due", 0.9, {}},
        {"a tick and the one-shot timer between ticks", 2.5, {"tick 1", "once 1.5", "tick 2"}},
        {"a due time reached exactly fires", 1.5, {"tick 1", "once 1.5"}},
        // The repeating one cancels itself at its third tick.
        {"a timer that cancels itself stops", 10, {"tick 1", "once 1.5", "tick 2", "tick 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        const auto start = clock.now();
        std::vector<std::string> fired;
        auto seconds = [&] { return Numbers::text(std::chrono::duration<double>(clock.now() - start).count()); };
        // Declared before the callback is made, so that the callback can reach its own handle and
        // cancel it.
        std::unique_ptr<Timer> ticks;
        int count = 0;
        ticks = clock.every(1s, [&] {
            fired.push_back("tick " + seconds());
            if (++count == 3) ticks->cancel();
        });
        auto once = clock.after(1.5s, [&] { fired.push_back("once " + seconds()); });
        // One step may pass several due times. During each callback now() gives that timer's due
        // time, so a step of 2.5 still reports "tick 1" and "once 1.5".
        clock.advance(Seconds(c.advance));
        EXPECT_EQ(fired, c.fired);
        // Afterwards the clock stands at the full step, also when the last timer fired earlier or
        // none did.
        EXPECT_EQ(seconds(), Numbers::text(c.advance));
    }
}

TEST(MainThreadSeamsTests, DroppedTimerNeverFires) {
    ManualClock clock;
    int fired = 0;
    clock.every(1s, [&] { ++fired; }); // the handle is dropped at once
    {
        auto timer = clock.after(1s, [&] { ++fired; });
    }
    clock.advance(5s);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.scheduled(), 0u);
}

TEST(MainThreadSeamsTests, SystemClockPostsToTheMainQueue) {
    auto queue = std::make_shared<ManualMainQueue>();
    auto clock = Clock::system(queue);
    int ticks = 0;
    auto timer = clock->every(10ms, [&] { ++ticks; });
    // Waits in real time, at most 10 seconds, until two ticks are queued. None has run, as nobody
    // has drained the queue yet.
    ASSERT_TRUE(queue->waitForPending(2, 10s));
    EXPECT_EQ(ticks, 0) << "nothing runs off the main thread";
    timer->cancel();
    queue->runPending();
    EXPECT_EQ(ticks, 0) << "calls posted before the cancel do not run after it";

    int fired = 0;
    auto once = clock->after(0s, [&] { ++fired; });
    ASSERT_TRUE(queue->waitForPending(1, 10s));
    // The timer handle outlives its clock here, so it is the end of the clock that must stop the
    // queued call.
    clock.reset();
    queue->runPending();
    EXPECT_EQ(fired, 0) << "a clock that is gone drops what it posted";
}

TEST(MainThreadSeamsTests, ObservableTellsWhoIsStillSubscribed) {
    struct Model : Observable {
        void change() { notifyChanged(); }
    } model;
    std::vector<std::string> told;
    // Both tokens exist before the first subscription, because its callback captures them and the
    // second is filled in later.
    Observable::Token second = 0, first = 0;
    first = model.subscribe([&] {
        told.push_back("first");
        model.unsubscribe(second);
        model.unsubscribe(first);
    });
    second = model.subscribe([&] { told.push_back("second"); });
    auto third = model.subscribe([&] { told.push_back("third"); });
    EXPECT_NE(first, 0u);
    model.change();
    // The first callback removes the second before its turn and then itself while still running.
    // The round goes on to the third, and the second is not told.
    EXPECT_EQ(told, (std::vector<std::string>{"first", "third"}));
    model.unsubscribe(third);
    model.unsubscribe(12345);
    model.change();
    // The third is gone by now and the unknown token was ignored, so another change adds nothing
    // to the two entries.
    EXPECT_EQ(told.size(), 2u);
}

} // namespace
