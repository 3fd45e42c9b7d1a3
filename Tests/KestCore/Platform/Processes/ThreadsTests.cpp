// test-label: queue
#include "KestCore/Platform/Processes/Threads.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <pthread.h>

using namespace KestCore;
using namespace std::chrono_literals;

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
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_GE(answer.get(), engineStackBytes);
    EXPECT_EQ(pool.peakThreadCount(), 2u);
    unblock.set_value();
    EXPECT_GE(activeProcessorCount(), 1);
}
