#pragma once
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::WindowProbe {

// One window of the desktop's list, as the probe reads it.
struct Window {
    std::int32_t pid = 0;
    int layer = 0;      // 0: an ordinary window; desktops, docks and notifications are not
    double alpha = 1.0; // 0 transparent .. 1 opaque
    double x = 0, y = 0, width = 0, height = 0; // top-left origin, global coordinates
    std::string windowClass;                    // what the desktop names its program by; may be empty
    bool operator==(const Window&) const = default;
};

// The first window in `in` (front to back) of another process than `ignoring`
// that is ordinary, visible (alpha above 0.01) and contains `at`.
const Window* frontWindow(Point at, const std::vector<Window>& in, std::int32_t ignoring);

// The process of the first window in `in` (front to back) that belongs to
// another process than `ignoring`, is ordinary, visible (alpha above 0.01)
// and contains `at`; none when no window does.
std::optional<std::int32_t> owner(Point at, const std::vector<Window>& in, std::int32_t ignoring);

// The window classes of the file managers whose windows count as "the file
// manager": the one table that gestures and the file-manager services ask.
const std::vector<std::string_view>& fileManagerClasses();
bool isFileManagerClass(std::string_view windowClass);

} // namespace KestCore::WindowProbe
