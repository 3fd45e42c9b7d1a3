#include "KestCore/SystemKit/Gestures/WindowProbe.hpp"

namespace KestCore::WindowProbe {

std::optional<std::int32_t> owner(Point at, const std::vector<Window>& in, std::int32_t ignoring) {
    for (const auto& window : in) {
        if (window.pid == ignoring || window.layer != 0 || !(window.alpha > 0.01)) continue;
        // Left and top edges inside, right and bottom outside, as with a rectangle's area.
        if (at.x >= window.x && at.x < window.x + window.width && at.y >= window.y && at.y < window.y + window.height)
            return window.pid;
    }
    return std::nullopt;
}

} // namespace KestCore::WindowProbe
