#pragma once
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "Kestrand/Integration/X11GestureTap.hpp"
#include "Kestrand/Integration/X11WindowProbe.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include <memory>

namespace Kestrand {

// The gesture monitor of this desktop with its tap and window probe. There is nothing to grant
// on Linux, so the permission is always trusted: on a plain X11 desktop the tap listens through
// XInput 2.2; elsewhere (XWayland, Wayland, no display) installing it fails and the state
// becomes tapUnavailable. The owner calls monitor().installTap() when it starts; the session
// must outlive this object.
class DesktopGestures {
public:
    DesktopGestures(std::shared_ptr<KestCore::Clock> clock, X11Session* session, SessionKind kind);

    KestCore::GestureMonitor& monitor() { return *monitor_; }
    X11GestureTap& tap() { return *tap_; }
    X11WindowProbe& probe() { return *probe_; }

private:
    std::unique_ptr<X11WindowProbe> probe_; // before the monitor, whose probe calls reach it
    X11GestureTap* tap_ = nullptr;          // owned by the monitor
    std::unique_ptr<KestCore::GestureMonitor> monitor_;
};

} // namespace Kestrand
