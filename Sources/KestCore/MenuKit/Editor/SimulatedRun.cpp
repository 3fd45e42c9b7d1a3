#include "KestCore/MenuKit/Editor/SimulatedRun.hpp"

#include <algorithm>

namespace KestCore::MenuKit {

SimulatedRun::SimulatedRun(Ticker ticker, Surface surface) : ticker_(std::move(ticker)), surface_(std::move(surface)) {}

SimulatedRun::~SimulatedRun() { stop(); }

void SimulatedRun::begin() {
    stop();
    counter_ = 0;
    running_ = true;
    ticker_.start([this] { tick(); });
}

void SimulatedRun::stop() {
    if (!running_) return;
    running_ = false;
    ticker_.stop();
}

void SimulatedRun::tick() {
    if (!running_) return;
    counter_ += step;
    MenuSurfaceState* state = surface_ ? surface_() : nullptr;
    if (state && state->progress && !state->progress->timeline.completedAt) {
        // The timeline keeps the larger of what it has and what it is told, never above 1.
        state->setProgress(std::min(counter_, 1.0));
        state->startAnimating();
    }
    // Eleven steps make 0.99; the twelfth ends the run.
    if (counter_ >= 1) {
        stop();
        if (state) state->complete(true);
    }
}

void resetAfterTry(MenuSurfaceState& state) {
    state.progress.reset();
    state.closingSince.reset();
    state.tracker = GroupTracker(state.tracker.dwell(), state.tracker.push());
    state.rebuildScene();
    state.pointerExited();
}

} // namespace KestCore::MenuKit
