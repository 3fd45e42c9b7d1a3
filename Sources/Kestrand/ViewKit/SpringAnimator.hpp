#pragma once
// The one spring of the interface: notification stack, menus and surfaces move
// their values through it.
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"

#include <QTimer>

#include <functional>

namespace Kestrand {

// Drives one value over the core's spring. The timer ticks every 8 ms only
// while the value moves, so a still interface costs no wake-ups.
class SpringAnimator {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // The response/damping-fraction form: a spring of unit mass that takes
    // about `response` seconds per swing; damping 1 is critical (no overshoot).
    static KestCore::MenuKit::Spring spring(double value, double response, double dampingFraction);

    SpringAnimator(double value, double response, double dampingFraction);
    SpringAnimator(const SpringAnimator&) = delete;
    SpringAnimator& operator=(const SpringAnimator&) = delete;

    double value() const { return spring_.value; }
    double target() const { return spring_.target; }
    const KestCore::MenuKit::Spring& state() const { return spring_; }
    bool isMoving() const { return timer_.isActive(); }
    const QTimer& timer() const { return timer_; }

    // Moves toward `target` from the current value and speed.
    void animateTo(double target);
    // Puts the value there at once, for reduced motion; a running move stops.
    void jumpTo(double value);

    // Runs on every change of value(), the last time with the value on its target.
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
    // For tests that step time themselves.
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    void tick();

    KestCore::MenuKit::Spring spring_;
    QTimer timer_;
    Clock clock_;
    double lastTick_ = 0;
    std::function<void(double)> onChange_;
};

} // namespace Kestrand
