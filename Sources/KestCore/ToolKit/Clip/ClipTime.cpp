#include "KestCore/ToolKit/Clip/ClipTime.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace KestCore {

std::string ClipTime::format(double t) {
    // 2^63 is exact in a double; from there the cast to int64 would be undefined.
    if (!std::isfinite(t) || t >= 9223372036854775808.0) return "0:00";
    if (t < 0) t = 0;
    const double whole = std::floor(t);
    const auto s = std::int64_t(whole);
    const int tenths = int((t - whole) * 10);
    char text[64];
    if (s >= 3600) std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", s / 3600, int(s / 60 % 60), int(s % 60));
    else std::snprintf(text, sizeof text, "%" PRId64 ":%02d.%d", s / 60, int(s % 60), tenths);
    return text;
}

} // namespace KestCore
