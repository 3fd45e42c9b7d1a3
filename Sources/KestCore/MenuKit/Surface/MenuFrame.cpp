/*
 * Computes the scales, opacities, offsets and drawing order of one menu frame from times and pop
 * values passed in. Nothing is kept between calls, so the same inputs give the same frame.
 * levels() settles the values for the whole menu, and the other functions give the motion and
 * order of single entries.
 */
#include "KestCore/MenuKit/Surface/MenuFrame.hpp"

#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit::MenuFrame {

namespace {

double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

// Falls evenly from 1 to 0 over closingDuration: 0.09 s after the stamp it is 0.5.
double closingOpacity(std::optional<double> closingSince, double now) {
    if (!closingSince) return 1;
    // A clock that runs behind the closing stamp still shows the menu whole, never brighter.
    return clampUnit(1 - (now - *closingSince) / closingDuration);
}

// The steps build on each other: closing fade, times the appear fade, then the reset for an opaque
// window, and only then the alpha taken from the result. Reduced motion skips the appear scale and
// its fade but keeps the closing fade.
Levels levels(const LevelInputs& in) {
    Levels out;
    out.opacity = closingOpacity(in.closingSince, in.now);
    if (in.presentedAt && !in.reduceMotion) {
        const double w = (in.now - *in.presentedAt) / appearDuration;
        if (w < 1) {
            // 0.9 rising with a slight overshoot; the fade is over within the first 0.076 s.
            out.appearScale = 0.9 + 0.1 * MenuEase::outBack(w, 1.1);
            // Starts at 0.3 rather than 0, so the first frame is already visible; at w = 0.1 it is
            // 0.54.
            out.opacity *= std::clamp(2.4 * w + 0.3, 0.0, 1.0);
        }
    }
    // The closing still runs its course on the state's clock; only its fade is dropped.
    if (!in.translucent) out.opacity = 1;
    out.unit = out.appearScale * in.fit;
    out.alpha = in.hosted || !in.translucent ? out.opacity : out.opacity * in.lookOpacity;

    if (in.progress) {
        const auto phase = in.progress->phase(in.now);
        if (phase == ProgressTimeline::Phase::collapsing) {
            out.collapse = MenuEase::inOut(in.progress->local(in.now));
            // The hub fades three times as fast as the faces collapse: at 0.2 it is down to 0.4,
            // and from a third on it is gone.
            out.hubFactor = std::max(1 - 3 * out.collapse, 0.0);
        } else {
            // Every phase other than collapsing counts as fully collapsed.
            out.collapse = 1;
            out.collapsed = true;
            out.hubFactor = 0;
        }
    }
    // Halfway through the collapse the faces are at scale 0.575 and opacity 0.75. With no progress
    // collapse is 0 and both stay 1.
    out.faceScale = 1 - 0.85 * out.collapse;
    out.faceOpacity = 1 - out.collapse * out.collapse;
    return out;
}

// The swing shrinks evenly from 4.5 units to nothing at 0.42 s; the floor at 0 keeps it from
// growing again afterwards.
double shakeAmplitude(double elapsed) { return std::sin(46 * elapsed) * 4.5 * std::max(1 - elapsed / 0.42, 0.0); }

Vector shakeOffset(const MenuShape& shape, double elapsed) {
    const double h = shakeAmplitude(elapsed);
    if (!shape.midAngle) return {h, 0};
    return {h * std::cos(*shape.midAngle), h * std::sin(*shape.midAngle)};
}

double flipDistance(const MenuShape& shape, double pointerAngle, Point pointer, const std::vector<MenuShape>& items) {
    if (shape.midAngle) return FlipTiming::distance(*shape.midAngle, pointerAngle);
    // Starting at 1 avoids a division by zero when the pointer lies on the anchors or there are no
    // items. Anchors 50 and 200 away give 0.25 and 1.
    double farthest = 1;
    for (const MenuShape& item : items) farthest = std::max(farthest, distance(item.anchor, pointer));
    return distance(shape.anchor, pointer) / farthest;
}

double fold(std::optional<double> elapsed, double distance, bool outgoing) {
    if (!elapsed) return 1;
    const FlipTiming timing;
    return outgoing ? timing.outgoing(*elapsed, distance) : timing.incoming(*elapsed, distance);
}

// Candidates outside pops are skipped. Pops of 0.2, 0.6 and 0.6 for candidates 0, 1, 2 give 1.
std::optional<int> topEntry(const std::vector<double>& pops, const std::vector<int>& candidates) {
    std::optional<int> top;
    for (const int i : candidates) {
        if (i < 0 || static_cast<size_t>(i) >= pops.size()) continue;
        const double pop = pops[static_cast<size_t>(i)];
        if (pop <= 0.01) continue;
        // Strictly greater: the earlier entry keeps a tie.
        if (!top || pop > pops[static_cast<size_t>(*top)]) top = i;
    }
    return top;
}

// Keeps the candidates' own order without sorting: 0, 1, 2 with 1 on top becomes 0, 2, 1. With no
// top entry, no index equals the empty optional and the order is unchanged.
std::vector<int> stackingOrder(const std::vector<double>& pops, const std::vector<int>& candidates) {
    const std::optional<int> top = topEntry(pops, candidates);
    std::vector<int> order;
    order.reserve(candidates.size());
    for (const int i : candidates)
        if (i != top) order.push_back(i);
    if (top) order.push_back(*top);
    return order;
}

Point revealPivot(const MenuShape& group, double outerRadius) {
    return group.midAngle ? MenuAngle::point(*group.midAngle, outerRadius) : group.anchor;
}

// Grows from 0.72 to 1, with 0.86 at half reveal; the clamp drops any overshoot.
double revealScale(double reveal) { return 0.72 + 0.28 * clampUnit(reveal); }

} // namespace KestCore::MenuKit::MenuFrame
