/*
 * Tracks remaining time as a stored balance minus the current running stretch, which is settled
 * into the balance when a hover begins.
 */
#include "KestCore/SystemKit/Settings/DismissClock.hpp"

namespace KestCore {

void DismissClock::start(double now) {
    started_ = true;
    // A start while hovered is only remembered; the count begins when the pointer leaves.
    if (runningSince_ || hovered_) return;
    runningSince_ = now;
}

void DismissClock::hover(bool inside, double now) {
    hovered_ = inside;
    if (inside) {
        if (runningSince_) {
            remaining_ -= now - *runningSince_;
            runningSince_.reset();
        }
    } else if (started_ && !runningSince_) {
        runningSince_ = now;
    }
}

// The hover state is kept, so a restart under the pointer stays paused.
void DismissClock::reset() {
    remaining_ = duration_;
    runningSince_.reset();
    started_ = false;
}

double DismissClock::remaining(double now) const {
    double left = runningSince_ ? remaining_ - (now - *runningSince_) : remaining_;
    return left >= 0 ? left : 0;
}

bool DismissClock::expired(double now) const { return runningSince_ && remaining(now) <= 0; }

} // namespace KestCore
