#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace KestCore {

// Engines recurse through untrusted input; their threads get room for it.
inline constexpr std::size_t engineStackBytes = 8u << 20;

// Processors this process may run on (affinity and cgroup limits respected), at least 1.
int activeProcessorCount();

// Runs `body` on a new detached thread with the given stack size.
// Throws std::system_error when no thread can be made.
void startThread(std::function<void()> body, std::size_t stackBytes = engineStackBytes);

// Runs body(first, last) over [0, count) cut into at most `stripes` stripes of
// at least `smallest` items each, side by side; the calling thread takes the
// first. The first exception thrown by a stripe is rethrown once all are done.
void inStripes(std::size_t count, std::size_t smallest, int stripes,
               const std::function<void(std::size_t first, std::size_t last)>& body);

// Lowers the calling thread's scheduling priority (niceness +10), for work
// that should yield to everything the user waits on. Best effort.
void lowerThreadPriority();

// Runs blocking work items side by side. A thread is added whenever no idle
// one is waiting, so a stuck item never holds up the others; idle threads end
// after a while. Callers bound the number of items in flight.
class ElasticPool {
public:
    explicit ElasticPool(double idleSeconds = 10, std::size_t stackBytes = engineStackBytes);
    ~ElasticPool();
    ElasticPool(const ElasticPool&) = delete;
    ElasticPool& operator=(const ElasticPool&) = delete;

    // Throws std::system_error when the item needs a new thread and none can be made.
    void post(std::function<void()> item);

    std::size_t threadCount() const;
    std::size_t peakThreadCount() const;

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> items;
        std::size_t threads = 0;
        std::size_t idle = 0;
        std::size_t busy = 0;
        std::size_t peak = 0;
        bool stopping = false;
    };
    static void work(const std::shared_ptr<State>& state, double idleSeconds);

    std::shared_ptr<State> state_;
    double idleSeconds_;
    std::size_t stackBytes_;
};

} // namespace KestCore
