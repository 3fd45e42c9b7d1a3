#pragma once
#include <optional>

namespace KestCore::MenuKit {

// A damped spring of unit mass. Callers step it from their own frame clock;
// it keeps no time of its own.
struct Spring {
    double value = 0;
    double velocity = 0; // per second
    double target = 0;
    double stiffness = 0; // pull per unit of distance
    double damping = 0;   // brake per unit of speed

    Spring() = default;
    Spring(double value, double stiffness, double damping)
        : value(value), target(value), stiffness(stiffness), damping(damping) {}

    bool isSettled() const;
    // Advances by dt seconds (at most 0.1, in sub-steps of at most 1/240 s
    // so stiff springs stay stable); a dt that is not positive only lets a
    // spring that is close enough come to rest on its target.
    void step(double dt);
    void snap();

    bool operator==(const Spring&) const = default;
};

// Easing curves over t in 0…1; t outside is clamped, and NaN counts as 0.
namespace MenuEase {
double outCubic(double t);
double inOut(double t);
double inCubic(double t);
// Overshoots 1 for t between 1/(overshoot + 1) and 1, then settles on 1.
double outBack(double t, double overshoot);
} // namespace MenuEase

// The flip between the menu's two faces: items near the pointer fold first,
// the item opposite it last. Times are seconds since the flip began.
struct FlipTiming {
    double duration = 0.25;
    double fold = 0.09; // one fold out, and one fold in

    // The longest start delay of an item.
    double spread() const;
    double delay(double distance) const;
    // How far an item's angle lies from the pointer's, as a share of half a turn (0…1).
    static double distance(double item, double pointer);
    double outgoing(double t, double distance) const; // old face, 1 → 0
    double incoming(double t, double distance) const; // new face, 0 → 1
    bool finished(double t) const;

    bool operator==(const FlipTiming&) const = default;
};

// The hub's progress ring from the choice of an action until its result has
// shown long enough, or until the menu hands the running action off.
// Times are seconds on the caller's clock.
struct ProgressTimeline {
    enum class Phase { collapsing, running, filling, holding, fading, handingOff, done };

    double collapse = 0.3;
    double minimumVisible = 0.6; // from the end of collapsing to the result
    double fill = 0.22;
    double hold = 1.0;
    double fade = 0.28;
    double handOffDuration = 0.32;
    double start = 0;
    std::optional<double> completedAt;
    std::optional<bool> success;
    std::optional<double> handOffAt;
    double fraction = 0; // never decreases

    explicit ProgressTimeline(double start) : start(start) {}

    std::optional<double> popAt() const;
    void report(double fraction);
    void complete(bool success, double at);
    void handOff(double at);
    Phase phase(double at) const;
    // Progress within the phase at that time, 0…1.
    double local(double at) const;

    bool operator==(const ProgressTimeline&) const = default;
};

} // namespace KestCore::MenuKit
