/*
 * Builds the window probe, the gesture tap and the monitor that takes the tap over, then gives the
 * tap the finished monitor to report to.
 */
#include "Kestrand/Integration/DesktopGestures.hpp"

#include <unistd.h>

namespace Kestrand {

DesktopGestures::DesktopGestures(std::shared_ptr<KestCore::Clock> clock, X11Session* session, SessionKind kind)
    : probe_(std::make_unique<X11WindowProbe>(session, static_cast<std::int32_t>(::getpid()))) {
    auto permission = std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; });
    auto tap = std::make_unique<X11GestureTap>(session, kind);
    // Taken before the move below empties `tap`.
    tap_ = tap.get();
    monitor_ = std::make_unique<KestCore::GestureMonitor>(std::move(clock), std::move(permission), std::move(tap),
                                                          probe_->monitorProbe());
    tap_->attach(*monitor_);
}

} // namespace Kestrand
