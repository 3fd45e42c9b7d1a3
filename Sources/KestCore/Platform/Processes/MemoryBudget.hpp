#pragma once
// Bytes that the files in flight may hold together, so that large files wait
// for each other instead of the process running out of memory.
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace KestCore {

class MemoryBudget : public std::enable_shared_from_this<MemoryBudget> {
public:
    // Below 1 counts as 1.
    static std::shared_ptr<MemoryBudget> make(std::int64_t capacity);
    // The one budget of the process: half of the memory it may use (physical
    // memory, or a smaller control-group limit).
    static MemoryBudget& process();
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Given back once, when the last reference goes.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        std::int64_t bytes() const { return bytes_; }

    private:
        friend class MemoryBudget;
        Hold(std::shared_ptr<MemoryBudget> budget, std::int64_t bytes, std::shared_ptr<std::atomic<int>> tally);
        std::shared_ptr<MemoryBudget> budget_;
        std::int64_t bytes_;
        std::shared_ptr<std::atomic<int>> tally_;
    };
    using HoldRef = std::shared_ptr<const Hold>;

    // The whole amount at once, never a part: waiting while holding a part is
    // how two large files would block each other for good. Requests are served
    // in the order they came; one larger than the whole budget waits until
    // nothing else is held and then runs alone. A thread that still holds part
    // of any budget never waits (its own second frame must not wait for its
    // first). The token is looked at every 0.05 s while waiting; throws
    // CancelledError.
    HoldRef acquire(std::int64_t bytes, const CancelToken& token);

    // A smaller capacity lets waiting requests in only as holds go back.
    void setCapacity(std::int64_t capacity);
    std::int64_t capacity() const;
    std::int64_t inUse() const;
    // The most held at once since the budget was made or the peak was reset.
    std::int64_t peak() const;
    void resetPeak();
    int waiting() const;

private:
    explicit MemoryBudget(std::int64_t capacity) : capacity_(capacity) {}
    void giveBack(std::int64_t bytes);
    void skipCancelled();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::int64_t capacity_;
    std::int64_t inUse_ = 0;
    std::int64_t peak_ = 0;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
    int waiting_ = 0;
    std::vector<std::uint64_t> cancelledTickets_;
};

} // namespace KestCore
