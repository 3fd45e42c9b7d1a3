/*
 * Divides a full or half turn among weighted items, builds a wedge for each, and finds the wedge
 * under a point. The constructor does the layout once: weights become spans, spans become starts,
 * and an open group gets a fan of child wedges on a wider ring. Both point queries turn the point
 * into a radius and an angle and test the hole first, then the children, then the items.
 */
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace KestCore::MenuKit {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double wholeTurn = MenuAngle::full - 0.0001;

// The divisor is at least 1 and the ratio at most 1, so asin stays defined even with no hole. With
// inner 54 and gap 3 the inset is about 0.028 rad.
MenuShape ringShape(double inner, double outer, double start, double sweep, double gap, double corner) {
    double mid = start + sweep / 2;
    Vector out = MenuAngle::outward(mid);
    // Half a gap taken off each side at the inner radius, where it takes the widest angle.
    double inset = std::asin(std::min((gap / 2) / std::max(inner, 1.0), 1.0));
    // A wedge that fills the turn has no neighbours, so its zone gets no inset. One narrower than
    // its two insets gets sweep 0, not a negative one.
    LabelZone zone = sweep >= wholeTurn
                         ? LabelZone::sector(inner, outer, start, MenuAngle::full)
                         : LabelZone::sector(inner, outer, start + inset, std::max(sweep - 2 * inset, 0.0));
    return MenuShape{.path = MenuPaths::wedge(inner, outer, start, sweep, gap, corner),
                     .anchor = MenuAngle::point(mid, (inner + outer) / 2),
                     .outward = out,
                     .zone = zone,
                     .fold = FoldAxis{{0, 0}, out},
                     .midAngle = mid,
                     .isHex = false};
}

} // namespace

RingArrangement::RingArrangement(const std::vector<double>& weights, const RingMetrics& metrics, Sweep sweep,
                                 std::optional<int> openGroup, int childCount)
    : metrics_(metrics), sweepKind_(sweep) {
    const double total = totalSweep();
    const double outerR = metrics.outerRadius;
    const double innerR = metrics.innerRadius();

    // Weights 1, 1, 2 on a full ring give a quarter, a quarter and a half turn. If no weight is
    // above 0 the spans are all 0, which avoids dividing by 0.
    double sum = 0;
    for (double w : weights) sum += std::max(w, 0.0);
    spans_.reserve(weights.size());
    for (double w : weights) spans_.push_back(sum > 0 ? total * std::max(w, 0.0) / sum : 0);

    // A full ring centres its first item on angle 0, so four equal items start at -pi/4. A half
    // ring starts at its left end.
    double start = spans_.empty() ? 0 : (sweep == Sweep::full ? -spans_.front() / 2 : -pi / 2);
    starts_.reserve(spans_.size());
    items_.reserve(spans_.size());
    for (double span : spans_) {
        starts_.push_back(start);
        items_.push_back(ringShape(innerR, outerR, start, span, metrics.gap, metrics.cornerRadius));
        start += span;
    }

    // fan() indexes the spans without a check, so the group is validated here.
    if (openGroup && *openGroup >= 0 && *openGroup < count() && childCount >= 1) {
        fan_ = fan(*openGroup, std::min(childCount, 6), starts_, spans_, metrics, sweep);
        children_.reserve(fan_->count);
        for (int j = 0; j < fan_->count; ++j)
            children_.push_back(ringShape(fan_->inner, fan_->outer, fan_->childStart(j), fan_->childSweep, metrics.gap,
                                          std::min(metrics.cornerRadius, 8.0)));
    }

    // A half ring starts from the square round its hole and grows by its item frames, so the box
    // need not reach a full outer radius downward.
    double half = sweep == Sweep::full ? outerR : innerR;
    bounds_ = Rect(-half, -half, 2 * half, 2 * half);
    if (sweep == Sweep::upperHalf)
        for (const MenuShape& item : items_) bounds_ = bounds_.united(item.frame());
    for (const MenuShape& child : children_) bounds_ = bounds_.united(child.frame());
}

RingArrangement RingArrangement::byCount(int count, const RingMetrics& metrics, Sweep sweep,
                                         std::optional<int> openGroup, int childCount) {
    // Clamped before the cast, since a negative count would become a huge size.
    std::vector<double> weights(static_cast<size_t>(std::clamp(count, 0, 12)), 1.0);
    return RingArrangement(weights, metrics, sweep, openGroup, childCount);
}

GroupFan RingArrangement::fan(int parent, int childCount, const std::vector<double>& starts,
                              const std::vector<double>& spans, const RingMetrics& metrics, Sweep sweep) {
    const int n = static_cast<int>(spans.size());
    const double own = spans[parent];
    double prev = own;
    double next = own;
    // Neighbours wrap round on a full ring. Where a neighbour is missing, at the end of a half
    // ring or beside a lone item, the parent's own span stands in.
    if (sweep == Sweep::full) {
        if (n >= 2) {
            prev = spans[(parent + n - 1) % n];
            next = spans[(parent + 1) % n];
        }
    } else {
        if (parent > 0) prev = spans[parent - 1];
        if (parent < n - 1) next = spans[parent + 1];
    }
    // A third of the parent's span plus a quarter of each neighbour's. With four equal items that
    // is (1.571 + 0.785) / 3, about 0.785 rad.
    double base = (std::min(own, 2 * pi / 3) + 0.25 * (std::min(prev, pi) + std::min(next, pi))) / 3 *
                  std::max(metrics.groupSpread, 0.3);
    // The angle at which a child is minChildArc long at the middle of the fan's ring: 60 / 192 =
    // 0.3125 rad with default sizes.
    double lowest = metrics.minChildArc / (metrics.outerRadius + metrics.groupGap + metrics.groupThickness / 2);
    double child = std::max(base, lowest);
    // The cap wins over the lower bound.
    double cap = metrics.maxGroupSweep * MenuAngle::full;
    // With two equal items and six children, 1.222 rad each would exceed the default cap of 5.152,
    // so each shrinks to 0.859.
    if (child * childCount > cap) child = cap / childCount;

    GroupFan fan;
    fan.parent = parent;
    fan.count = childCount;
    fan.childSweep = child;
    fan.start = starts[parent] + own / 2 - child * childCount / 2;
    fan.inner = metrics.groupInner();
    fan.outer = metrics.groupOuter();
    return fan;
}

Rect RingArrangement::envelope(int count, const std::map<int, int>& groups, const RingMetrics& metrics, Sweep sweep) {
    Rect box = byCount(count, metrics, sweep, std::nullopt, 0).bounds();
    for (const auto& [index, children] : groups)
        if (index < count && children >= 1) box = box.united(byCount(count, metrics, sweep, index, children).bounds());
    return box;
}

double RingArrangement::totalSweep() const { return sweepKind_ == Sweep::upperHalf ? pi : MenuAngle::full; }

std::optional<int> RingArrangement::openGroup() const {
    if (!fan_) return std::nullopt;
    return fan_->parent;
}

std::optional<int> RingArrangement::index(double angle) const {
    if (spans_.empty()) return std::nullopt;
    auto firstShown = [&]() -> std::optional<int> {
        for (int i = 0; i < count(); ++i)
            if (spans_[i] > 0) return i;
        return std::nullopt;
    };
    auto lastShown = [&]() -> std::optional<int> {
        for (int i = count() - 1; i >= 0; --i)
            if (spans_[i] > 0) return i;
        return std::nullopt;
    };

    double b = MenuAngle::normalize(angle - origin());
    // b runs clockwise from the left end. Just before that end it is close to a full turn, and
    // just past the right end it is a little over pi.
    if (sweepKind_ == Sweep::upperHalf && b > pi) {
        if (b >= MenuAngle::full - 0.14) return firstShown();
        if (b <= pi + 0.14) return lastShown();
        return std::nullopt;
    }
    double sum = 0;
    for (int i = 0; i < count(); ++i) {
        if (spans_[i] == 0) continue;
        sum += spans_[i];
        if (b < sum) return i;
    }
    // Rounding at the very end of the ring.
    return lastShown();
}

std::optional<int> RingArrangement::childIndex(double radius, double angle) const {
    if (!fan_) return std::nullopt;
    if (!(metrics_.outerRadius + metrics_.groupGap / 2 <= radius && radius <= fan_->outer + metrics_.outerSlack))
        return std::nullopt;
    double d = MenuAngle::normalize(angle - fan_->start);
    // A fan that fills the turn skips the range test, which rounding could fail at the seam.
    if (fan_->sweep() < MenuAngle::full - 0.000000001 && d > fan_->sweep()) return std::nullopt;
    if (!(fan_->childSweep > 0)) return 0;
    int i = static_cast<int>(std::floor(d / fan_->childSweep));
    return std::clamp(i, 0, fan_->count - 1);
}

bool RingArrangement::facesFan(double angle) const {
    if (!fan_) return false;
    double margin = std::min(0.35 * fan_->childSweep, 0.2);
    double widened = fan_->sweep() + 2 * margin;
    // Once the margins close the circle, the comparison below could only go wrong at the seam.
    if (widened >= MenuAngle::full - 0.000000001) return true;
    return MenuAngle::normalize(angle - (fan_->start - margin)) <= widened;
}

MenuHit RingArrangement::hit(Point p) const {
    double rho = p.length();
    double theta = MenuAngle::angle(p);
    if (rho <= inner()) return MenuHit::hole();
    // Children go first because the bands overlap: with default sizes theirs starts at radius 155,
    // while the items' slack reaches 168.
    if (auto child = childIndex(rho, theta)) return MenuHit::childAt(*child);
    if (rho <= outer() + metrics_.outerSlack)
        if (auto item = index(theta)) return MenuHit::itemAt(*item);
    return MenuHit::outside();
}

GroupProbe RingArrangement::probe(Point p, const std::vector<bool>& isGroup) const {
    double rho = p.length();
    double theta = MenuAngle::angle(p);
    if (rho <= inner()) return GroupProbe::hole();
    if (auto child = childIndex(rho, theta)) return GroupProbe::childAt(*child);

    bool faces = facesFan(theta);
    // Past the item ring on the way to the children.
    if (rho > outer() && faces) return GroupProbe::corridor();

    std::optional<int> item = index(theta);
    const double reach = outer() + metrics_.outerSlack;
    // The open parent always counts as a group, whatever isGroup says, and is tested before the
    // corridor rule for neighbours.
    if (item && fan_ && *item == fan_->parent && rho <= reach) return GroupProbe::itemAt(*item, true, rho);

    // Here the radius is within the item ring. With default sizes a neighbour answers for itself
    // only below radius 102, nearer the hole.
    if (faces) {
        // The outer half of a neighbour inside the fan's range keeps the group open.
        if (rho >= (outer() + inner()) / 2) return GroupProbe::corridor();
        if (!item) return GroupProbe::outside();
    } else if (!item || rho > reach) {
        return GroupProbe::outside();
    }
    // Items beyond the end of isGroup count as plain items.
    bool group = *item < static_cast<int>(isGroup.size()) && isGroup[*item];
    return GroupProbe::itemAt(*item, group, rho);
}

} // namespace KestCore::MenuKit
