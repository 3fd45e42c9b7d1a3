/*
 * Holds the process's main queue behind a lock and supplies a hand-pumped one. In ManualMainQueue,
 * post appends and signals, and runPending takes items from the front on the caller's thread.
 */
#include "KestCore/Platform/Processes/MainQueue.hpp"

namespace KestCore {

namespace {
std::mutex installLock;
std::shared_ptr<MainQueue> installed; // installLock
} // namespace

MainQueue::~MainQueue() = default;

std::shared_ptr<MainQueue> MainQueue::main() {
    std::lock_guard guard(installLock);
    return installed;
}

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    std::lock_guard guard(installLock);
    installed = std::move(queue);
}

void ManualMainQueue::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(work));
    }
    posted_.notify_all();
}

std::size_t ManualMainQueue::runPending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard guard(lock_);
            if (items_.empty()) return ran;
            item = std::move(items_.front());
            items_.pop_front();
        }
        // Run without the lock, so an item may post more, which this same loop then runs. An empty
        // function is skipped but still counted.
        if (item) item();
        ++ran;
    }
}

std::size_t ManualMainQueue::pending() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

bool ManualMainQueue::waitForPending(std::size_t count, Seconds timeout) const {
    std::unique_lock guard(lock_);
    return posted_.wait_for(guard, timeout, [&] { return items_.size() >= count; });
}

} // namespace KestCore
