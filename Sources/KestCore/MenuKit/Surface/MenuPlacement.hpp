#pragma once
// Where a cursor menu's window goes on screen. Screen points are y-down here, as the toolkit
// gives them; model space has its origin at the ring centre, y down.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <optional>

namespace KestCore::MenuKit {

struct MenuPlacement {
    Rect frame;       // whole screen points
    Point ringCenter; // in the window, from its top left
    Point shift;      // how far the ring centre moved off the pointer

    bool operator==(const MenuPlacement&) const = default;
};

// The items of every face, grown by the pop-out: what has to stay on screen. Group children
// may hang past it; the envelope covers those.
Rect bodyBounds(const MenuSurfaceState& state);

// The window sized to `envelope` with the ring centre at `pointer`, moved just far enough that
// `body` grown by a small margin sits inside `visible`. A body that cannot fit keeps its right
// and top edges in view. Without a visible rectangle nothing moves.
MenuPlacement placeMenu(const Rect& body, const Rect& envelope, Point pointer, const std::optional<Rect>& visible);

// `visible` without the panel a tray icon sits in: the strip along the screen edge the icon
// sits against (else the nearest), as deep as the icon reaches from that edge; an icon in a
// corner takes both strips. A panel that reserved its edge is outside the work area already;
// one that did not still covers what lies under it. An icon away from every edge, or outside
// `visible`, leaves it as it is.
Rect clearOfTrayPanel(const Rect& visible, const Rect& trayIcon);

} // namespace KestCore::MenuKit
