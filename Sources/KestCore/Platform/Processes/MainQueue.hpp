#pragma once
#include "KestCore/Platform/Base/Durations.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace KestCore {

// The one road onto the main (interface) thread. `post` may be called from
// any thread; the work items run on the main thread, one at a time, in the
// order they were posted. A queue that is gone drops what it still holds.
class MainQueue {
public:
    virtual ~MainQueue();
    virtual void post(std::function<void()> work) = 0;

    // The process's main queue, set once by whoever runs the event loop;
    // null until then.
    static std::shared_ptr<MainQueue> main();
    static void install(std::shared_ptr<MainQueue> queue);
};

// A main queue pumped by hand: tests post, then run what is waiting on their
// own thread, which plays the main thread. Thread-safe.
class ManualMainQueue final : public MainQueue {
public:
    void post(std::function<void()> work) override;
    // Runs items until none is waiting, also those posted meanwhile; the number run.
    std::size_t runPending();
    std::size_t pending() const;
    // Waits until at least `count` items wait, at most `timeout`; whether they do.
    bool waitForPending(std::size_t count, Seconds timeout) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable posted_;
    std::deque<std::function<void()>> items_;
};

} // namespace KestCore
