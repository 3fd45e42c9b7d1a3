// test-label: engines
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace KestCore;

// Checks how handlers given to a CancelToken run when it is cancelled, in one thread, in several
// at once and after being forgotten. Before the cancel a handler is kept for later; after it,
// onCancel runs the handler at once. Either way it runs a single time, however often or from
// however many threads cancel is called.
TEST(CancelToken, HandlersRunOnceInOrderOutsideTheLock) {
    CancelToken token;
    std::vector<int> order;
    token.onCancel([&] { order.push_back(1); });
    // A handler may call back into the token without deadlocking.
    token.onCancel([&] {
        order.push_back(2);
        EXPECT_TRUE(token.isCancelled());
        token.onCancel([&] { order.push_back(4); });
    });
    token.onCancel([&] { order.push_back(3); });
    EXPECT_NO_THROW(token.check());
    EXPECT_TRUE(order.empty());
    token.cancel();
    token.cancel();
    // Handler 4 is added while handler 2 runs, with the token already cancelled, so it runs on the
    // spot and comes before 3. The second cancel adds nothing.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 3}));
    token.onCancel([&] { order.push_back(5); });
    EXPECT_EQ(order.back(), 5);
    EXPECT_THROW(token.check(), CancelledError);
    try {
        token.check();
    } catch (const CancelledError& error) {
        EXPECT_STREQ(error.what(), "취소됨");
    }
}

TEST(CancelToken, ConcurrentCancelRunsEachHandlerOnce) {
    for (int round = 0; round < 50; ++round) {
        CancelToken token;
        std::atomic<int> calls{0};
        for (int i = 0; i < 8; ++i) token.onCancel([&] { ++calls; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { token.cancel(); });
        for (int i = 0; i < 4; ++i) threads.emplace_back([&] { token.onCancel([&] { ++calls; }); });
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&] {
                while (!token.isCancelled()) std::this_thread::yield();
                EXPECT_THROW(token.check(), CancelledError);
            });
        for (auto& t : threads) t.join();
        // Eight handlers from before and four added during the race make 12, whichever side of the
        // cancel the late ones fall on.
        EXPECT_EQ(calls.load(), 12);
    }
}

TEST(CancelToken, ForgottenHandlersDoNotRun) {
    CancelToken token;
    int calls = 0;
    auto first = token.onCancel([&] { calls += 1; });
    auto second = token.onCancel([&] { calls += 10; });
    token.forget(first);
    // Forgetting a handler twice, or a number that was not given out, does nothing.
    token.forget(first);
    token.forget(12345);
    token.cancel();
    EXPECT_EQ(calls, 10);
    // The handler has already run, so there is nothing to forget and the answer is 0. The total
    // becomes 10 + 100 = 110.
    EXPECT_EQ(token.onCancel([&] { calls += 100; }), 0u);
    token.forget(second);
    EXPECT_EQ(calls, 110);
}
