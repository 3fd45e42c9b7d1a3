#include "KestCore/Kernel/Model/EngineGate.hpp"

#include <algorithm>
#include <chrono>

namespace KestCore {

std::shared_ptr<Gate> Gate::make(int slots) { return std::shared_ptr<Gate>(new Gate(std::max(slots, 1))); }

int Gate::freeSlots() const {
    std::lock_guard hold(lock_);
    return free_;
}

std::shared_ptr<Lease> Gate::acquire(const CancelToken& token) {
    {
        std::unique_lock hold(lock_);
        while (free_ < 1) {
            if (token.isCancelled()) throw CancelledError();
            condition_.wait_for(hold, std::chrono::milliseconds(50));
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
