/*
 * Limits the bytes held at once by making threads queue for them. acquire draws a ticket, waits
 * until it is being served and its bytes fit, and returns a Hold whose destructor gives the bytes
 * back and wakes the waiters. Counters and tickets are guarded by one lock; the per-thread tally
 * of live holds decides who may skip the queue.
 */
#include "KestCore/Platform/Processes/MemoryBudget.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <unistd.h>

namespace KestCore {

namespace {

// Live holds taken by this thread; shared with the holds, which may be given
// back on another thread.
std::shared_ptr<std::atomic<int>>& threadTally() {
    thread_local std::shared_ptr<std::atomic<int>> tally = std::make_shared<std::atomic<int>>(0);
    return tally;
}

std::int64_t usableMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    // Falls back to 4 GiB when the system does not report its memory.
    std::int64_t total = pages > 0 && size > 0 ? std::int64_t(pages) * size : std::int64_t(4) << 30;
    std::ifstream limit("/sys/fs/cgroup/memory.max");
    std::string text;
    if (limit >> text && !text.empty() && text != "max") {
        try {
            const std::int64_t cgroup = std::stoll(text);
            if (cgroup > 0) total = std::min(total, cgroup);
        } catch (const std::exception&) {}
    }
    return total;
}

} // namespace

std::shared_ptr<MemoryBudget> MemoryBudget::make(std::int64_t capacity) {
    return std::shared_ptr<MemoryBudget>(new MemoryBudget(std::max<std::int64_t>(capacity, 1)));
}

MemoryBudget& MemoryBudget::process() {
    static const std::shared_ptr<MemoryBudget> budget = make(usableMemory() / 2);
    return *budget;
}

MemoryBudget::Hold::Hold(std::shared_ptr<MemoryBudget> budget, std::int64_t bytes,
                         std::shared_ptr<std::atomic<int>> tally)
    : budget_(std::move(budget)), bytes_(bytes), tally_(std::move(tally)) {}

MemoryBudget::Hold::~Hold() {
    // Counts down the tally of the thread that acquired the hold, even when another thread drops
    // it.
    --*tally_;
    budget_->giveBack(bytes_);
}

MemoryBudget::HoldRef MemoryBudget::acquire(std::int64_t bytes, const CancelToken& token) {
    bytes = std::max<std::int64_t>(bytes, 0);
    std::shared_ptr<std::atomic<int>> tally = threadTally();
    {
        std::unique_lock hold(lock_);
        if (*tally == 0) {
            const std::uint64_t ticket = nextTicket_++;
            ++waiting_;
            // With a capacity of 100 and 70 in use, a request for 40 waits; at 60 in use it fits
            // exactly. One for 250 gets in only at 0.
            auto fits = [&] { return ticket == serving_ && (inUse_ == 0 || inUse_ + bytes <= capacity_); };
            while (!fits()) {
                if (token.isCancelled()) {
                    --waiting_;
                    // The turn passes on, or every later request would wait for this one.
                    if (ticket == serving_) ++serving_;
                    else cancelledTickets_.push_back(ticket);
                    skipCancelled();
                    changed_.notify_all();
                    throw CancelledError();
                }
                // Cancelling a token does not signal changed_, so the wait ends every 50 ms to
                // look at it.
                changed_.wait_for(hold, std::chrono::milliseconds(50));
            }
            --waiting_;
            ++serving_;
            skipCancelled();
        }
        ++*tally;
        // This can pass capacity_, since a thread that already holds something adds its bytes
        // without waiting.
        inUse_ += bytes;
        peak_ = std::max(peak_, inUse_);
    }
    // The next ticket is now being served and may fit beside this one.
    changed_.notify_all();
    return HoldRef(new Hold(shared_from_this(), bytes, std::move(tally)));
}

// Steps serving_ over tickets whose owners gave up before their turn. If 4 was cancelled while 3
// waited, serving_ goes to 4 when 3 gets in, and here on to 5. Call with lock_ held.
void MemoryBudget::skipCancelled() {
    for (auto at = std::find(cancelledTickets_.begin(), cancelledTickets_.end(), serving_);
         at != cancelledTickets_.end(); at = std::find(cancelledTickets_.begin(), cancelledTickets_.end(), serving_)) {
        cancelledTickets_.erase(at);
        ++serving_;
    }
}

void MemoryBudget::giveBack(std::int64_t bytes) {
    {
        std::lock_guard hold(lock_);
        inUse_ -= bytes;
    }
    changed_.notify_all();
}

void MemoryBudget::setCapacity(std::int64_t capacity) {
    {
        std::lock_guard hold(lock_);
        capacity_ = std::max<std::int64_t>(capacity, 1);
    }
    changed_.notify_all();
}

std::int64_t MemoryBudget::capacity() const {
    std::lock_guard hold(lock_);
    return capacity_;
}

std::int64_t MemoryBudget::inUse() const {
    std::lock_guard hold(lock_);
    return inUse_;
}

std::int64_t MemoryBudget::peak() const {
    std::lock_guard hold(lock_);
    return peak_;
}

void MemoryBudget::resetPeak() {
    std::lock_guard hold(lock_);
    peak_ = inUse_;
}

int MemoryBudget::waiting() const {
    std::lock_guard hold(lock_);
    return waiting_;
}

} // namespace KestCore
