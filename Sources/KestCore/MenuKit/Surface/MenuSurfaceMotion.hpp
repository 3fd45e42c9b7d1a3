#pragma once
// What moves on a menu surface: activation and its answers (the shake, the closing fade, the
// progress ring), the face flip, the appear animation and the frame loop that plays them.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <optional>

namespace KestCore::MenuKit {

// Kept by the surface calls that MenuSurfaceMotion.cpp defines, and read through its accessors.
struct MenuSurfaceMotion {
    std::optional<double> presentedAt;
    bool appearArmed = false;
    std::optional<MenuSurfaceState::Shake> shake;
    std::optional<MenuSurfaceState::Flip> flipState;
    bool animating = false;
    double lastTick = 0;
};

} // namespace KestCore::MenuKit
