#include "KestCore/Kernel/Model/EngineGate.hpp"

#include <algorithm>

namespace KestCore {

std::shared_ptr<Gate> Gate::make(int slots) { return std::shared_ptr<Gate>(new Gate(std::max(slots, 1))); }

int Gate::freeSlots() const {
    std::lock_guard hold(lock_);
    return free_;
}

std::shared_ptr<Lease> Gate::acquire(CancelToken& token) {
    {
        std::unique_lock hold(lock_);
        if (free_ < 1) {
            // The handler may still run after it is forgotten, so it holds the
            // gate weakly; taking the lock before waking keeps the wake-up from
            // falling between a waiter's look at the token and its wait.
            hold.unlock();
            auto handle = token.onCancel([weak = weak_from_this()] {
                if (auto gate = weak.lock()) {
                    { std::lock_guard held(gate->lock_); }
                    gate->condition_.notify_all();
                }
            });
            hold.lock();
            condition_.wait(hold, [&] { return free_ > 0 || token.isCancelled(); });
            // Still under the lock, or another waiter could take the slot
            // just seen; forgetting takes only the token's own lock.
            token.forget(handle);
            if (free_ < 1) throw CancelledError();
        }
        --free_;
    }
    return std::make_shared<Lease>(shared_from_this());
}

void Gate::giveBack() {
    {
        std::lock_guard hold(lock_);
        free_ = std::min(free_ + 1, slots_);
    }
    condition_.notify_one();
}

void Lease::release() {
    std::shared_ptr<Gate> gate;
    {
        std::lock_guard hold(lock_);
        gate.swap(gate_);
    }
    if (gate) gate->giveBack();
}

} // namespace KestCore
