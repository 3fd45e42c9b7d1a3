#include "KestCore/MenuKit/Model/MenuLook.hpp"

#include "KestCore/Platform/Records/RecordCodec.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit {

namespace {

// NaN compares false both ways, so it is sent to the lower bound explicitly.
double clamped(double value, double low, double high) {
    if (std::isnan(value)) return low;
    return std::clamp(value, low, high);
}

} // namespace

RingMetrics MenuLook::ringMetrics() const {
    // Gaps, corners and the child-ring limits stay at the ring's own defaults.
    RingMetrics m;
    m.outerRadius = clamped(outerRadius, 100, 240);
    m.holeRatio = clamped(holeRatio, 0.24, 0.55);
    m.groupThickness = clamped(groupRingSize, 44, 96);
    m.groupSpread = clamped(groupSpread, 0.6, 1.8);
    return m;
}

RingMetrics MenuLook::ringMetrics(CursorLayout layout, std::size_t count) const {
    RingMetrics m = ringMetrics();
    if (layout != CursorLayout::fan) return m;
    double n = static_cast<double>(std::max<std::size_t>(count, 3));
    // Past the clamp on purpose: a fan of more than 12 items outgrows 240.
    m.outerRadius = std::max(m.outerRadius * 0.92, 15 * n + 60);
    m.holeRatio = std::min(m.holeRatio, 0.32);
    return m;
}

Json MenuLook::toJson() const {
    Json out = Record::encode(*this, fields());
    for (const auto& [key, value] : out.items())
        if (value.is_number_float() && !std::isfinite(value.get<double>())) throw JsonError("not a finite number", key);
    return out;
}

MenuLook MenuLook::fromJson(const Json& json, const std::string& path) {
    return Record::decode<MenuLook>(json, path, fields());
}

} // namespace KestCore::MenuKit
