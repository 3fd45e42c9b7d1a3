// test-label: road
#include "KestCore/Platform/Processes/MemoryBudget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace KestCore;

namespace {

// Checks how a MemoryBudget hands out bytes to threads: who is granted at once, who waits, in
// which order, and when bytes come back. Request runs acquire on a thread of its own, so the test
// can watch it wait, cancel it or drop its hold. Tests wait for budget->waiting() to reach a count
// before the next step, as a started thread may not have asked yet. Polling ends after 4000 short
// sleeps, so a stuck request fails a check instead of being polled without end.
void waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
}

} // namespace

// A request on another thread, with what it got and whether it is done.
struct Request {
    // Atomic because the test reads them while the thread may still be running.
    std::atomic<bool> granted{false}, cancelled{false};
    MemoryBudget::HoldRef hold;
    std::thread thread;
    CancelToken token;
    void start(MemoryBudget& budget, std::int64_t bytes) {
        thread = std::thread([this, &budget, bytes] {
            try {
                hold = budget.acquire(bytes, token);
                // Set after hold has been stored, so a test that sees granted as true may use hold
                // without joining first.
                granted = true;
            } catch (const CancelledError&) {
                cancelled = true;
            }
        });
    }
    ~Request() {
        // Destroying a std::thread that is still joinable ends the whole program, so it is joined
        // here, before the members go.
        if (thread.joinable()) thread.join();
    }
};

TEST(MemoryBudget, RequestsThatDoNotFitWaitForHoldsToGoBack) {
    struct Case {
        const char* name;
        std::int64_t held, asked; // capacity 100
        bool waits;
    };
    // With a capacity of 100, 60 + 40 just fits and 60 + 41 does not. 500 can never fit, so it
    // waits until nothing else is held and is then granted alone.
    const Case cases[] = {
        {"fits beside", 60, 40, false},
        {"one byte too many", 60, 41, true},
        {"larger than the whole budget, while another holds", 1, 500, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto budget = MemoryBudget::make(100);
        CancelToken token;
        auto first = budget->acquire(c.held, token);
        Request second;
        second.start(*budget, c.asked);
        if (c.waits) {
            // Once the request counts as waiting it has really asked, so granted being false is
            // not just a slow thread.
            waitUntil([&] { return budget->waiting() == 1; });
            EXPECT_FALSE(second.granted);
            first.reset();
        }
        second.thread.join();
        EXPECT_TRUE(second.granted);
        // The peak stays within 100 except for the oversized request, which may reach its own 500.
        EXPECT_LE(budget->peak(), std::max<std::int64_t>(100, c.asked));
        second.hold.reset();
        // Already empty in the cases that waited; resetting it again does nothing.
        first.reset();
        EXPECT_EQ(budget->inUse(), 0);
    }
}

TEST(MemoryBudget, ALargeFileRunsAloneAndIsNotOvertaken) {
    auto budget = MemoryBudget::make(100);
    CancelToken token;
    auto small = budget->acquire(50, token);
    Request large, later;
    large.start(*budget, 300);
    waitUntil([&] { return budget->waiting() == 1; });
    // 30 would fit beside the 50, but the large request came first.
    later.start(*budget, 30);
    waitUntil([&] { return budget->waiting() == 2; });
    small.reset();
    waitUntil([&] { return large.granted.load(); });
    EXPECT_FALSE(later.granted);
    // The whole 300 is counted although the capacity is 100, and this is what keeps the later
    // request of 30 waiting.
    EXPECT_EQ(budget->inUse(), 300);
    large.hold.reset();
    later.thread.join();
    EXPECT_TRUE(later.granted);
}

TEST(MemoryBudget, CancellingAWaiterLetsTheQueueMoveOn) {
    auto budget = MemoryBudget::make(100);
    CancelToken token;
    auto full = budget->acquire(100, token);
    Request cancelled, next;
    cancelled.start(*budget, 80);
    waitUntil([&] { return budget->waiting() == 1; });
    next.start(*budget, 80);
    waitUntil([&] { return budget->waiting() == 2; });
    cancelled.token.cancel();
    // Joined while the 100 bytes are still held, so this request can have ended by its cancel
    // alone and not by a grant.
    cancelled.thread.join();
    EXPECT_TRUE(cancelled.cancelled);
    full.reset();
    next.thread.join();
    // The cancelled request stood first in the queue; had it kept its place, this one would still
    // be waiting.
    EXPECT_TRUE(next.granted);
    next.hold.reset();
    EXPECT_EQ(budget->inUse(), 0);
}

// Two files that each hold part and each ask for more must both go on.
TEST(MemoryBudget, AHolderAskingForMoreNeverWaits) {
    auto budget = MemoryBudget::make(100);
    std::atomic<int> holding{0};
    std::atomic<int> finished{0};
    auto file = [&] {
        CancelToken token;
        auto first = budget->acquire(50, token);
        // Neither thread goes on until both hold 50 and the budget is full.
        ++holding;
        while (holding < 2) std::this_thread::yield();
        // Each now asks beyond the capacity. If a thread that already holds bytes had to wait,
        // both would wait for each other without end.
        auto second = budget->acquire(50, token);
        ++finished;
    };
    std::thread a(file), b(file);
    a.join();
    b.join();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(budget->inUse(), 0);
}

TEST(MemoryBudget, HoldsGoBackOnWhicheverThreadDropsThem) {
    auto budget = MemoryBudget::make(100);
    CancelToken token;
    MemoryBudget::HoldRef hold = budget->acquire(100, token);
    // The hold moves into the lambda, which is mutable so that it may reset it; the bytes thus
    // come back on a thread that did not ask for them.
    std::thread([moved = std::move(hold)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(budget->inUse(), 0);
    Request other;
    other.start(*budget, 100);
    other.thread.join();
    ASSERT_TRUE(other.granted);
    // This thread holds nothing any more, so it waits like any other.
    CancelToken mine;
    std::thread canceller([&] {
        waitUntil([&] { return budget->waiting() == 1; });
        mine.cancel();
    });
    // If this thread still counted as a holder it would be granted at once, and no CancelledError
    // would come.
    EXPECT_THROW(budget->acquire(1, mine), CancelledError);
    canceller.join();
}
