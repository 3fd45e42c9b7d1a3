#include "KestCore/ToolKit/Framework/ToolSliderValues.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::ToolSliderValues {

double stepped(double value, double lower, double upper, std::optional<double> step) {
    if (!step || !(*step > 0)) return value;
    // std::round already takes halves away from zero.
    return std::min(upper, std::max(lower, *step * std::round(value / *step)));
}

std::string defaultFormat(double value) {
    const double whole = std::round(value);
    // Outside what a 64-bit integer holds there is no whole number to write.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.2e18) return "–";
    // -0.4 rounds to -0, which is still shown as "0".
    return Numbers::decimal(static_cast<std::int64_t>(whole));
}

int position(double value, double lower, double upper) {
    if (!(upper > lower)) return 0;
    const double fraction = std::clamp((value - lower) / (upper - lower), 0.0, 1.0);
    return static_cast<int>(std::lround(fraction * positions));
}

double value(int position, double lower, double upper) {
    if (!(upper > lower)) return lower;
    if (position >= positions) return upper;
    if (position <= 0) return lower;
    return lower + (upper - lower) * position / positions;
}

} // namespace KestCore::ToolSliderValues
