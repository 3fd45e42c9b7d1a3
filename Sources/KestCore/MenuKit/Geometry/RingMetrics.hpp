#pragma once
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RecordFields.hpp"

#include <tuple>

namespace KestCore::MenuKit {

// The sizes of a ring menu, in points. Decoding is strict: every key must be there and be a number.
struct RingMetrics {
    double outerRadius = 150;
    double holeRatio = 0.36;
    double gap = 3;           // between neighbouring wedges, items and children alike
    double cornerRadius = 10; // children use at most 8
    double popOut = 7;        // how far a surface pushes a hovered item outward
    double outerSlack = 18;   // beyond each ring's outer edge a point still hits
    double groupGap = 10;
    double groupThickness = 64;
    double groupSpread = 1; // under 0.3 counts as 0.3
    double minChildArc = 60;
    double maxGroupSweep = 0.82; // of a full turn

    static RingMetrics sized(double outerRadius, double holeRatio) {
        RingMetrics m;
        m.outerRadius = outerRadius;
        m.holeRatio = holeRatio;
        return m;
    }

    double innerRadius() const { return outerRadius * holeRatio; }
    double groupInner() const { return outerRadius + groupGap; }
    double groupOuter() const { return outerRadius + groupGap + groupThickness; }

    KEST_OPTION_RECORD(RingMetrics)

    static constexpr auto fields() {
        using R = RingMetrics;
        using namespace Record;
        return std::tuple{
            required("outerRadius", &R::outerRadius),
            required("holeRatio", &R::holeRatio),
            required("gap", &R::gap),
            required("cornerRadius", &R::cornerRadius),
            required("popOut", &R::popOut),
            required("outerSlack", &R::outerSlack),
            required("groupGap", &R::groupGap),
            required("groupThickness", &R::groupThickness),
            required("groupSpread", &R::groupSpread),
            required("minChildArc", &R::minChildArc),
            required("maxGroupSweep", &R::maxGroupSweep),
        };
    }
};

} // namespace KestCore::MenuKit
