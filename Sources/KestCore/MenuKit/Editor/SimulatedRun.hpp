#pragma once
// A pretend conversion for menus that only show what a choice looks like: a counter that fills
// the surface's progress ring in twelve steps and then completes it as a success.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <functional>

namespace KestCore::MenuKit {

class SimulatedRun {
public:
    static constexpr int intervalMilliseconds = 50;
    static constexpr double step = 0.09;

    // The clock the run ticks on: `start` calls its argument every interval until `stop`.
    struct Ticker {
        std::function<void(std::function<void()>)> start;
        std::function<void()> stop;
    };
    // The surface the ticks raise; null once it is gone (the ticks still count).
    using Surface = std::function<MenuSurfaceState*()>;

    SimulatedRun(Ticker ticker, Surface surface);
    ~SimulatedRun();
    SimulatedRun(const SimulatedRun&) = delete;
    SimulatedRun& operator=(const SimulatedRun&) = delete;

    // Stops a run in progress and starts counting again from 0.
    void begin();
    void stop();
    bool running() const { return running_; }
    double counter() const { return counter_; }
    // One step, as the ticker calls it.
    void tick();

private:
    Ticker ticker_;
    Surface surface_;
    double counter_ = 0;
    bool running_ = false;
};

// Brings a menu back to rest after a try: no ring, no closing fade, no open group, the scene
// of the face on show rebuilt and the pointer gone.
void resetAfterTry(MenuSurfaceState& state);

} // namespace KestCore::MenuKit
