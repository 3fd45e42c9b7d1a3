#pragma once
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace KestCore::WindowProbe {

// One window of the desktop's list, as the probe reads it.
struct Window {
    std::int32_t pid = 0;
    int layer = 0;      // 0: an ordinary window; desktops, docks and notifications are not
    double alpha = 1.0; // 0 transparent .. 1 opaque
    double x = 0, y = 0, width = 0, height = 0; // top-left origin, global coordinates
    bool operator==(const Window&) const = default;
};

// The process of the first window in `in` (front to back) that belongs to
// another process than `ignoring`, is ordinary, visible (alpha above 0.01)
// and contains `at`; none when no window does.
std::optional<std::int32_t> owner(Point at, const std::vector<Window>& in, std::int32_t ignoring);

} // namespace KestCore::WindowProbe
