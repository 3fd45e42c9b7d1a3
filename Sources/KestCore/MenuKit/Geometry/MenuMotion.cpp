/*
 * Holds the menu's motion as plain arithmetic over times and values the caller passes in. A spring
 * is stepped and changes its own state, while the easing curves and FlipTiming are pure functions
 * of time. ProgressTimeline records a few events, and phase and local then derive what to show at
 * a given moment from those records alone.
 */
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit {

namespace {

constexpr double longestStep = 0.1;
constexpr double subStep = 1.0 / 240.0;

double unit(double t) {
    // clamp would pass NaN through, since every comparison with it is false.
    if (std::isnan(t)) return 0;
    return std::clamp(t, 0.0, 1.0);
}

} // namespace

// Both tests are needed: a spring swinging through its target is close to it but still fast.
bool Spring::isSettled() const { return std::abs(value - target) < 0.0015 && std::abs(velocity) < 0.01; }

void Spring::step(double dt) {
    // `dt > 0` also turns NaN away.
    if (dt > 0) {
        // Time beyond 0.1 s is dropped, so after a long pause the spring lags instead of leaping.
        double remaining = std::min(dt, longestStep);
        while (remaining > 0) {
            const double h = std::min(remaining, subStep);
            // Velocity goes first and the new velocity then moves the value; using the old one
            // would feed energy into the swing. A dt of 0.1 takes about 24 such rounds.
            velocity += h * (-stiffness * (value - target) - damping * velocity);
            value += h * velocity;
            remaining -= h;
        }
    }
    if (isSettled()) snap();
}

void Spring::snap() {
    value = target;
    velocity = 0;
}

namespace MenuEase {

double outCubic(double t) {
    const double u = 1 - unit(t);
    return 1 - u * u * u;
}

double inOut(double t) {
    t = unit(t);
    if (t < 0.5) return 4 * t * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u * u / 2;
}

double inCubic(double t) {
    t = unit(t);
    return t * t * t;
}

double outBack(double t, double overshoot) {
    const double a = unit(t) - 1;
    return 1 + (overshoot + 1) * a * a * a + overshoot * a * a;
}

} // namespace MenuEase

// With the defaults 0.25 − 2 · 0.09 leaves 0.07 s, so the last item starts at 0.07 and ends its
// second fold at 0.25, just as the flip finishes.
double FlipTiming::spread() const { return std::max(duration - 2 * fold, 0.0); }

double FlipTiming::delay(double distance) const { return unit(distance) * spread(); }

double FlipTiming::distance(double item, double pointer) {
    return std::abs(MenuAngle::delta(pointer, item)) / std::numbers::pi;
}

double FlipTiming::outgoing(double t, double distance) const {
    return 1 - MenuEase::inOut((t - delay(distance)) / fold);
}

double FlipTiming::incoming(double t, double distance) const {
    // The extra fold holds the new face back until the old one has folded away.
    return MenuEase::outCubic((t - delay(distance) - fold) / fold);
}

bool FlipTiming::finished(double t) const { return t >= duration; }

std::optional<double> ProgressTimeline::popAt() const {
    if (!completedAt) return std::nullopt;
    return *completedAt + fill;
}

void ProgressTimeline::report(double value) {
    if (completedAt) return;
    // NaN leaves fraction as it was, because max keeps its first argument when the comparison
    // fails.
    fraction = std::min(std::max(fraction, value), 1.0);
}

void ProgressTimeline::complete(bool succeeded, double at) {
    // The first outcome wins, and after a hand-off no result is recorded, so popAt stays empty.
    if (completedAt || handOffAt) return;
    success = succeeded;
    // However quick the action, its result stays up long enough to be seen.
    completedAt = std::max(at, start + collapse + minimumVisible);
    if (succeeded) fraction = 1;
}

void ProgressTimeline::handOff(double at) {
    if (handOffAt) return;
    handOffAt = std::max(at, start + collapse * 0.6);
}

ProgressTimeline::Phase ProgressTimeline::phase(double at) const {
    // A hand-off overrides every other phase once its time comes, even a result already showing.
    if (handOffAt && at >= *handOffAt) return at >= *handOffAt + handOffDuration ? Phase::done : Phase::handingOff;
    if (at < start + collapse) return Phase::collapsing;
    if (!completedAt || at < *completedAt) return Phase::running;
    const double done = *completedAt;
    if (at < done + fill) return Phase::filling;
    if (at < done + fill + hold) return Phase::holding;
    if (at < done + fill + hold + fade) return Phase::fading;
    return Phase::done;
}

double ProgressTimeline::local(double at) const {
    // phase returns these cases only when the matching time is set, so the dereferences below rely
    // on it.
    switch (phase(at)) {
    case Phase::handingOff: return unit((at - *handOffAt) / handOffDuration);
    case Phase::collapsing: return unit((at - start) / collapse);
    case Phase::running: return 0;
    case Phase::filling: return unit((at - *completedAt) / fill);
    case Phase::holding: return unit((at - *completedAt - fill) / hold);
    case Phase::fading: return unit((at - *completedAt - fill - hold) / fade);
    case Phase::done: return 1;
    }
    return 1;
}

} // namespace KestCore::MenuKit
