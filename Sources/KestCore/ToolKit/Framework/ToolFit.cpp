#include "KestCore/ToolKit/Framework/ToolFit.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

Rect toolFit(Size content, Size container, double inset) {
    // Written so that NaN sides also land here.
    if (!(content.width > 0) || !(content.height > 0)) return {};
    const double availableWidth = std::max(container.width - 2 * inset, 1.0);
    const double availableHeight = std::max(container.height - 2 * inset, 1.0);
    const double scale = std::min(availableWidth / content.width, availableHeight / content.height);
    const double width = content.width * scale;
    const double height = content.height * scale;
    return {(container.width - width) / 2, (container.height - height) / 2, width, height};
}

namespace {
// A million squares is a grid finer than the screen's pixels on any window;
// beyond it one path would take seconds to build for nothing to see.
constexpr double maxSquares = 1 << 20;
} // namespace

std::optional<CheckerGrid> checkerGrid(double width, double height, double cell) {
    if (!(cell > 0) || !(width >= 0) || !(height >= 0)) return std::nullopt;
    const double cols = std::trunc(width / cell);
    const double rows = std::trunc(height / cell);
    if (!std::isfinite(cols) || !std::isfinite(rows) || (cols + 1) * (rows + 1) > maxSquares) return std::nullopt;
    return CheckerGrid{static_cast<int>(cols), static_cast<int>(rows)};
}

} // namespace KestCore
