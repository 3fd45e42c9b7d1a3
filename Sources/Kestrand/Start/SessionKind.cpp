/*
 * Reads the session's environment variables into a SessionEnvironment, then works from that copy
 * alone to pick the session kind and the Qt platform name, so the decisions can be run on any
 * values.
 */
#include "Kestrand/Start/SessionKind.hpp"

#include <cstdlib>

namespace Kestrand {

namespace {
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset name, which std::string must not be built from; unset and
    // empty look the same from here on.
    return value ? value : "";
}
} // namespace

SessionEnvironment currentSessionEnvironment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("QT_QPA_PLATFORM")};
}

SessionKind decideSession(const SessionEnvironment& environment) {
    const bool wayland = !environment.waylandDisplay.empty() || environment.sessionType == "wayland";
    if (!environment.display.empty()) return wayland ? SessionKind::xwayland : SessionKind::x11;
    if (!environment.waylandDisplay.empty()) return SessionKind::wayland;
    // A session typed wayland with neither a socket nor DISPLAY also ends here.
    return SessionKind::none;
}

std::string qtPlatformFor(SessionKind kind, const SessionEnvironment& environment) {
    if (!environment.qpaPlatform.empty()) return {};
    switch (kind) {
    case SessionKind::x11:
    case SessionKind::xwayland: return "xcb";
    case SessionKind::wayland: return "wayland";
    case SessionKind::none: return {};
    }
    return {};
}

const char* sessionKindName(SessionKind kind) {
    switch (kind) {
    case SessionKind::x11: return "x11";
    case SessionKind::xwayland: return "xwayland";
    case SessionKind::wayland: return "wayland";
    case SessionKind::none: return "none";
    }
    return "none";
}

} // namespace Kestrand
