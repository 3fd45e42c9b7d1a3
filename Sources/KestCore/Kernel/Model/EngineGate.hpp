#pragma once
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace KestCore {

class Lease;

// The slots of one engine, shared by every job of a queue: at most `slots`
// calls of that engine run at once.
class Gate : public std::enable_shared_from_this<Gate> {
public:
    // Below 1 counts as 1.
    static std::shared_ptr<Gate> make(int slots);
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Waits for a slot until one is given back or the token is cancelled; a
    // free slot is taken without looking at the token. Throws CancelledError.
    std::shared_ptr<Lease> acquire(CancelToken& token);

    int slots() const { return slots_; }
    int freeSlots() const;

private:
    friend class Lease;
    explicit Gate(int slots) : slots_(slots), free_(slots) {}
    void giveBack();

    const int slots_;
    mutable std::mutex lock_;
    std::condition_variable condition_;
    int free_;
};

// One slot held in a gate. Gives it back once, however often it is released.
class Lease {
public:
    explicit Lease(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    void release();

private:
    std::mutex lock_;
    std::shared_ptr<Gate> gate_;
};

using LeaseRef = std::shared_ptr<Lease>;

} // namespace KestCore
