#pragma once
// A Gaussian blur made of three box blurs in a row: the box widths whose
// repeated average has the Gaussian's spread, so the cost per pixel stays
// the same whatever the sigma.
#include <algorithm>
#include <array>
#include <cmath>

namespace KestCore {

// Odd widths, the narrower ones first.
inline std::array<int, 3> gaussianBoxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const double wanted = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const long m = std::lround(wanted);
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i) widths[std::size_t(i)] = i < m ? lower : upper;
    return widths;
}

} // namespace KestCore
