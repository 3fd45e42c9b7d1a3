#pragma once
#include <string>

namespace Kestrand {

// What the desktop offers, decided from the environment before Qt starts, so
// that a machine without any display never loads Qt.
enum class SessionKind { x11, xwayland, wayland, none };

struct SessionEnvironment {
    std::string display;        // DISPLAY
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType;    // XDG_SESSION_TYPE
    std::string qpaPlatform;    // QT_QPA_PLATFORM
};

SessionEnvironment currentSessionEnvironment();

// DISPLAY alone is x11; DISPLAY beside a Wayland compositor (its socket
// named, or the session typed wayland) is xwayland; a Wayland socket without
// DISPLAY is wayland; nothing is none.
SessionKind decideSession(const SessionEnvironment& environment);

// The Qt platform to ask for, empty when the user's QT_QPA_PLATFORM holds or
// there is nothing to ask: under XWayland Qt stays on xcb, where panels can
// be placed.
std::string qtPlatformFor(SessionKind kind, const SessionEnvironment& environment);

// The hot key, raw input and drag observation need the X server to be the
// whole desktop; XWayland sees only the X clients.
inline bool globalInputAvailable(SessionKind kind) { return kind == SessionKind::x11; }

const char* sessionKindName(SessionKind kind);

} // namespace Kestrand
