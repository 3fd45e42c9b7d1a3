/*
 * Moves one value by stepping a spring from a timer that runs only during a move. animateTo() sets
 * the target and starts the timer if needed, tick() advances by the time measured since the last
 * tick, and jumpTo() ends a move at once.
 */
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include <chrono>
#include <cmath>
#include <numbers>

namespace Kestrand {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

KestCore::MenuKit::Spring SpringAnimator::spring(double value, double response, double dampingFraction) {
    // A response of zero or less has no finite spring; it stays put and moves by jumps.
    if (!(response > 0)) return KestCore::MenuKit::Spring(value, 0, 0);
    const double omega = 2 * std::numbers::pi / response;
    // For unit mass, stiffness is omega squared and damping is 2 * fraction * omega: response 0.5
    // and fraction 1 give omega 12.57, stiffness 157.9 and damping 25.1.
    return KestCore::MenuKit::Spring(value, omega * omega, 2 * dampingFraction * omega);
}

SpringAnimator::SpringAnimator(double value, double response, double dampingFraction)
    : spring_(spring(value, response, dampingFraction)), clock_(steadySeconds) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(8);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
}

void SpringAnimator::animateTo(double target) {
    spring_.target = target;
    if (spring_.stiffness <= 0) {
        jumpTo(target);
        return;
    }
    if (spring_.isSettled()) {
        const double before = spring_.value;
        spring_.snap();
        if (spring_.value != before && onChange_) onChange_(spring_.value);
        return;
    }
    // A running move keeps its tick time and speed and just heads for the new target.
    if (timer_.isActive()) return;
    // Without this the first step would count the idle time since the last move.
    lastTick_ = clock_();
    timer_.start();
}

void SpringAnimator::jumpTo(double value) {
    timer_.stop();
    const bool changed = spring_.value != value;
    spring_.target = value;
    spring_.snap();
    if (changed && onChange_) onChange_(spring_.value);
}

void SpringAnimator::tick() {
    const double now = clock_();
    // The spring cuts a long stall to 0.1 s itself.
    spring_.step(now - lastTick_);
    lastTick_ = now;
    // Stopped before the callback, so a new move started from inside it keeps its timer.
    if (spring_.isSettled()) timer_.stop();
    if (onChange_) onChange_(spring_.value);
}

} // namespace Kestrand
