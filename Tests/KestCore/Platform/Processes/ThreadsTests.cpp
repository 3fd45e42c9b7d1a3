// test-label: queue
#include "KestCore/Platform/Processes/Threads.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>
#include <stdexcept>
#include <vector>

using namespace KestCore;
using namespace std::chrono_literals;

// Checks two ways to spread work over threads: a pool that adds a thread when the others are busy,
// and a call that splits a range of items into stripes. The pool test blocks one item on a shared
// future and lets a second report its stack size; the stripe test counts calls and visits in
// atomics, since stripes may run side by side.
TEST(ElasticPool, StuckItemDoesNotHoldUpOthersAndStacksAreLarge) {
    ElasticPool pool;
    std::promise<void> unblock;
    auto blocker = unblock.get_future().share();
    pool.post([blocker] { blocker.wait(); });
    std::promise<std::size_t> stack;
    pool.post([&] {
        pthread_attr_t attributes;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &size);
            pthread_attr_destroy(&attributes);
        }
        stack.set_value(size);
    });
    auto answer = stack.get_future();
    // The bounded wait turns a pool that queues the second item behind the blocked one into a
    // failure instead of a hang.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_GE(answer.get(), engineStackBytes);
    EXPECT_EQ(pool.peakThreadCount(), 2u);
    unblock.set_value();
    EXPECT_GE(activeProcessorCount(), 1);
}

TEST(InStripes, CoversEveryItemOnceAndPassesOnAFailure) {
    struct Case {
        std::size_t count, smallest;
        int stripes;
        std::size_t calls;
    };
    // 1000 items of at least 256 fill three stripes, not four, and 3 items fill three of eight. No
    // items still make one call, with an empty range, and zeros for size and stripes act as one
    // stripe.
    const Case cases[] = {{0, 256, 4, 1}, {10, 256, 4, 1}, {1000, 256, 4, 3}, {1000, 1, 4, 4}, {3, 1, 8, 3}, {5, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << "/" << c.smallest << "/" << c.stripes);
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<std::size_t> calls = 0;
        inStripes(c.count, c.smallest, c.stripes, [&](std::size_t first, std::size_t last) {
            ++calls;
            for (std::size_t i = first; i < last; ++i) ++seen[i];
        });
        EXPECT_EQ(calls, c.calls);
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(seen[i], 1) << i;
    }
    EXPECT_THROW(inStripes(1000, 1, 4,
                           [](std::size_t first, std::size_t) {
                               // The first stripe succeeds, so the error has to be carried over
                               // from a later one.
                               if (first > 0) throw std::runtime_error("stripe");
                           }),
                 std::runtime_error);
}
