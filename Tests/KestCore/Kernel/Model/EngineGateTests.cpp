// test-label: execution
#include "KestCore/Kernel/Model/EngineGate.hpp"
#include "Support/TestSupport.hpp"

#include <atomic>
#include <thread>

using namespace KestCore;

// Exercises a gate that lends a fixed number of slots as leases. Acquiring takes a slot, and
// releasing the lease returns it once, which the free count shows. The later checks use threads
// because a full gate makes its caller wait, or throws when the token is already cancelled.
TEST(EngineGate, SlotsAreAtLeastOneAndReleasingTwiceFreesOne) {
    EXPECT_EQ(Gate::make(0)->slots(), 1);
    EXPECT_EQ(Gate::make(-3)->slots(), 1);
    auto gate = Gate::make(2);
    CancelToken token;
    auto first = gate->acquire(token);
    auto second = gate->acquire(token);
    EXPECT_EQ(gate->freeSlots(), 0);
    first->release();
    first->release();
    EXPECT_EQ(gate->freeSlots(), 1);
    second->release();
    EXPECT_EQ(gate->freeSlots(), 2);
}

TEST(EngineGate, WaiterGetsTheFreedSlotOrSeesTheCancel) {
    auto gate = Gate::make(1);
    CancelToken token;
    auto held = gate->acquire(token);

    std::atomic<bool> got{false};
    std::thread waiter([&] {
        auto lease = gate->acquire(token);
        got = true;
        lease->release();
    });
    // The only slot is still held, so this is false whether or not the waiter has started yet.
    EXPECT_FALSE(got.load());
    held->release();
    waiter.join();
    EXPECT_TRUE(got.load());

    // A free slot is taken even from a cancelled token; a full gate is not waited on.
    CancelToken cancelled;
    cancelled.cancel();
    auto taken = gate->acquire(cancelled);
    std::thread refused([&] { EXPECT_THROW(gate->acquire(cancelled), CancelledError); });
    refused.join();
    taken->release();
    EXPECT_EQ(gate->freeSlots(), 1);
}
