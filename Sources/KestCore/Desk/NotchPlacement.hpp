#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"

#include <optional>

namespace KestCore {

// Where one screen's camera housing lies, if it has one. Rects are in desktop coordinates,
// y growing downward, so the notch touches the frame's top (minimum y) edge.
struct NotchPlacement {
    std::optional<Rect> notch;
    Rect visibleFrame;
    Rect screenFrame;

    // What a screen adapter reads off one screen. Linux reports no camera-housing inset, so
    // real screens give topInset 0 and no auxiliary areas: the island then floats.
    struct Screen {
        Rect frame;
        Rect visibleFrame;
        double topInset = 0;
        std::optional<Rect> auxiliaryTopLeft;
        std::optional<Rect> auxiliaryTopRight;
    };

    static NotchPlacement of(const Screen& screen);

    // A panel of that size at the top centre: under the camera housing and flush with the
    // screen's top when there is one, else 5 below the top and no wider than the visible
    // width less 12; kept inside the screen (or visible) frame either way.
    Rect anchoredRect(double width, double height) const;
};

} // namespace KestCore
