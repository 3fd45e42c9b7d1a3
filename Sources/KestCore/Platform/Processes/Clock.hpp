#pragma once
#include "KestCore/Platform/Base/Durations.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace KestCore {

class MainQueue;

// A scheduled call; destroying or cancelling it stops it. Cancelling from
// inside its own call is allowed; once cancel returns on the main thread the
// call does not run again.
class Timer {
public:
    explicit Timer(std::function<void()> stop) : stop_(std::move(stop)) {}
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    void cancel() {
        if (auto stop = std::exchange(stop_, nullptr)) stop();
    }

private:
    std::function<void()> stop_;
};

// Time and timers as the application's timing rules see them, so that tests
// drive them by hand instead of sleeping. Timer calls run on the main thread.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock();
    virtual TimePoint now() const = 0;
    // `tick` every `interval`, first one interval from now.
    virtual std::unique_ptr<Timer> every(Seconds interval, std::function<void()> tick) = 0;
    // `fire` once, `delay` from now.
    virtual std::unique_ptr<Timer> after(Seconds delay, std::function<void()> fire) = 0;

    // The steady clock; its timers wait on one thread of their own and post
    // their calls onto `queue`. Calls posted after the clock is gone are dropped.
    static std::shared_ptr<Clock> system(std::shared_ptr<MainQueue> queue);
};

// A clock that moves only when told. Timers fire inside `advance`, on the
// caller's thread, in time order (equal times in the order they were made).
class ManualClock final : public Clock {
public:
    TimePoint now() const override;
    std::unique_ptr<Timer> every(Seconds interval, std::function<void()> tick) override;
    std::unique_ptr<Timer> after(Seconds delay, std::function<void()> fire) override;

    // Moves time forward by `step`, firing every timer that falls due on the way.
    void advance(Seconds step);
    // Timers that would still fire.
    std::size_t scheduled() const;

private:
    using Duration = std::chrono::steady_clock::duration;
    struct Entry {
        std::uint64_t id;
        Duration interval{}; // zero: once
        std::shared_ptr<std::function<void()>> call;
    };
    std::unique_ptr<Timer> add(Duration first, Duration interval, std::function<void()> call);

    mutable std::mutex lock_;
    TimePoint now_{};
    std::uint64_t nextID_ = 1;
    std::multimap<TimePoint, Entry> due_;
};

} // namespace KestCore
