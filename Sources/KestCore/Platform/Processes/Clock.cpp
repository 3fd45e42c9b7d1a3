/*
 * Runs timed calls by the steady clock, or by hand in ManualClock. Both keep a multimap ordered by
 * due time and return a Timer whose stop function erases the entry by its id. In SystemClock, add
 * puts the entry into the shared State and wakes the thread in run, which posts each body to the
 * main queue as it falls due. ManualClock has no thread; advance runs the bodies itself.
 */
#include "KestCore/Platform/Processes/Clock.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace KestCore {

namespace {

using Steady = std::chrono::steady_clock;

// The floor also keeps a repeating entry from getting the interval zero, which both clocks read as
// once.
Steady::duration ticks(Seconds time) {
    // A zero or negative period would spin; one millisecond is the least.
    return std::max<Steady::duration>(std::chrono::round<Steady::duration>(time), std::chrono::milliseconds(1));
}

// Waits for the next due timer on a thread of its own; the calls themselves
// are posted to the main queue, so nothing here ever runs interface code.
class SystemClock final : public Clock {
public:
    explicit SystemClock(std::shared_ptr<MainQueue> queue) : state_(std::make_shared<State>()) {
        state_->queue = std::move(queue);
        // Set before the thread starts, because run copies it for each posted call; weak, so that
        // the state does not keep itself alive.
        state_->self = state_;
        state_->thread = std::thread([state = state_] { run(*state); });
    }

    ~SystemClock() override {
        {
            std::lock_guard guard(state_->lock);
            state_->quit = true;
            // A repeating entry can be due again while its last call still waits in the main
            // queue, so it is marked dead as well as removed.
            for (auto& [when, entry] : state_->due) entry.call->live = false;
            state_->due.clear();
        }
        state_->wake.notify_all();
        state_->thread.join();
    }

    TimePoint now() const override { return Steady::now(); }

    std::unique_ptr<Timer> every(Seconds interval, std::function<void()> tick) override {
        return add(ticks(interval), ticks(interval), std::move(tick));
    }

    std::unique_ptr<Timer> after(Seconds delay, std::function<void()> fire) override {
        auto wait = std::max<Steady::duration>(std::chrono::round<Steady::duration>(delay), {});
        return add(wait, {}, std::move(fire));
    }

private:
    struct Call {
        std::function<void()> body;
        std::atomic<bool> live{true};
    };
    struct Entry {
        std::uint64_t id;
        Steady::duration interval; // zero: once
        std::shared_ptr<Call> call;
    };
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::multimap<TimePoint, Entry> due;
        std::uint64_t nextID = 1;
        bool quit = false;
        std::shared_ptr<MainQueue> queue;
        std::weak_ptr<State> self;
        std::thread thread;
    };

    std::unique_ptr<Timer> add(Steady::duration first, Steady::duration interval, std::function<void()> body) {
        auto call = std::make_shared<Call>();
        call->body = std::move(body);
        std::uint64_t id;
        {
            std::lock_guard guard(state_->lock);
            id = state_->nextID++;
            state_->due.emplace(Steady::now() + first, Entry{id, interval, call});
        }
        // The new entry may be due before the one the thread is sleeping for, so the thread must
        // look again.
        state_->wake.notify_all();
        std::weak_ptr<State> weak = state_;
        // Clearing live stops a call that is already posted, and erasing the entry stops later
        // ones. The state is held weakly because a Timer may outlive its clock.
        return std::make_unique<Timer>([weak, id, call] {
            call->live = false;
            if (auto state = weak.lock()) {
                std::lock_guard guard(state->lock);
                std::erase_if(state->due, [&](const auto& item) { return item.second.id == id; });
            }
        });
    }

    static void run(State& state) {
        std::unique_lock guard(state.lock);
        while (!state.quit) {
            if (state.due.empty()) {
                state.wake.wait(guard);
                continue;
            }
            auto next = state.due.begin();
            if (Steady::now() < next->first) {
                state.wake.wait_until(guard, next->first);
                continue;
            }
            auto [when, entry] = *next;
            state.due.erase(next);
            if (entry.interval != Steady::duration{}) {
                // A main thread that fell behind gets one call, not a burst of them.
                auto again = when + entry.interval;
                // With a 1 s interval, an entry due at 10 s but handled at 13.5 s would come again
                // at 11 s, already past, so it is set to 14.5 s.
                auto now = Steady::now();
                if (again <= now) again = now + entry.interval;
                state.due.emplace(again, entry);
            }
            auto call = entry.call;
            auto queue = state.queue;
            std::weak_ptr<State> clock = state.self;
            // Posting happens without the lock, so timers can be made and cancelled while the
            // queue takes the call.
            guard.unlock();
            // Dropped when the timer was cancelled or the clock is gone by the time it runs.
            if (queue)
                queue->post([call, clock] {
                    if (call->live && !clock.expired()) call->body();
                });
            guard.lock();
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace

Clock::~Clock() = default;

std::shared_ptr<Clock> Clock::system(std::shared_ptr<MainQueue> queue) {
    return std::make_shared<SystemClock>(std::move(queue));
}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard guard(lock_);
    return now_;
}

std::unique_ptr<Timer> ManualClock::every(Seconds interval, std::function<void()> tick) {
    return add(ticks(interval), ticks(interval), std::move(tick));
}

std::unique_ptr<Timer> ManualClock::after(Seconds delay, std::function<void()> fire) {
    return add(std::max<Duration>(std::chrono::round<Duration>(delay), {}), {}, std::move(fire));
}

std::unique_ptr<Timer> ManualClock::add(Duration first, Duration interval, std::function<void()> call) {
    std::lock_guard guard(lock_);
    std::uint64_t id = nextID_++;
    due_.emplace(now_ + first, Entry{id, interval, std::make_shared<std::function<void()>>(std::move(call))});
    // The stop function holds a bare this, so a timer must be cancelled or destroyed before its
    // ManualClock.
    return std::make_unique<Timer>([this, id] {
        std::lock_guard guard(lock_);
        std::erase_if(due_, [&](const auto& item) { return item.second.id == id; });
    });
}

void ManualClock::advance(Seconds step) {
    std::unique_lock guard(lock_);
    const TimePoint target = now_ + std::max<Duration>(std::chrono::round<Duration>(step), {});
    while (!due_.empty() && due_.begin()->first <= target) {
        auto [when, entry] = *due_.begin();
        due_.erase(due_.begin());
        // Time stands at the due moment during the call, so a timer made inside it counts from
        // there. Advancing a 1 s timer from 0 by 3.5 s fires it at 1, 2 and 3 s and then leaves
        // the clock at 3.5 s.
        now_ = when;
        // Put back before the call runs, so that a call which cancels its own timer finds the
        // entry to erase.
        if (entry.interval != Duration{}) due_.emplace(when + entry.interval, entry);
        guard.unlock();
        (*entry.call)();
        guard.lock();
    }
    now_ = target;
}

std::size_t ManualClock::scheduled() const {
    std::lock_guard guard(lock_);
    return due_.size();
}

} // namespace KestCore
