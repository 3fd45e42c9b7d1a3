/*
 * Finds the window under a point by walking a front-to-back list and taking the first that
 * qualifies, and tells whether a window class belongs to a known file manager. owner() reduces the
 * result of frontWindow() to a process id.
 */
#include "KestCore/SystemKit/Gestures/WindowProbe.hpp"

#include <algorithm>

namespace KestCore::WindowProbe {

// The returned pointer aims into `in`, so it holds only while that vector lives unchanged.
const Window* frontWindow(Point at, const std::vector<Window>& in, std::int32_t ignoring) {
    for (const auto& window : in) {
        // The negated comparison also skips an alpha that is not a number.
        if (window.pid == ignoring || window.layer != 0 || !(window.alpha > 0.01)) continue;
        // Left and top edges inside, right and bottom outside, as with a rectangle's area.
        if (at.x >= window.x && at.x < window.x + window.width && at.y >= window.y && at.y < window.y + window.height)
            return &window;
    }
    return nullptr;
}

std::optional<std::int32_t> owner(Point at, const std::vector<Window>& in, std::int32_t ignoring) {
    if (const Window* window = frontWindow(at, in, ignoring)) return window->pid;
    return std::nullopt;
}

const std::vector<std::string_view>& fileManagerClasses() {
    static const std::vector<std::string_view> classes = {"org.gnome.Nautilus", "Nautilus", "nemo",  "Nemo",
                                                          "Thunar",             "dolphin",  "caja",  "Caja",
                                                          "pcmanfm",            "pcmanfm-qt"};
    return classes;
}

bool isFileManagerClass(std::string_view windowClass) {
    const auto& classes = fileManagerClasses();
    // The comparison is exact and case-sensitive, which is why "nemo" and "Nemo" each have an
    // entry.
    return std::find(classes.begin(), classes.end(), windowClass) != classes.end();
}

} // namespace KestCore::WindowProbe
