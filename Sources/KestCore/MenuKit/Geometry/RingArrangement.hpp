#pragma once
#include "KestCore/MenuKit/Geometry/MenuArrangement.hpp"
#include "KestCore/MenuKit/Geometry/RingMetrics.hpp"

#include <map>
#include <optional>
#include <vector>

namespace KestCore::MenuKit {

// The fan of smaller wedges an open ring group shows on the wider ring outside its own.
struct GroupFan {
    int parent = 0;
    int count = 0;
    double start = 0; // where the first child begins; children run clockwise
    double childSweep = 0;
    double inner = 0;
    double outer = 0;

    double sweep() const { return childSweep * count; }
    double mid() const { return start + sweep() / 2; }
    double childStart(int i) const { return start + childSweep * i; }
    bool operator==(const GroupFan&) const = default;
};

// Items as wedges of an annulus round the menu centre, over the full turn or over the
// upper half (left through top to right), with the open group's children on a fan outside.
class RingArrangement final : public MenuArrangement {
public:
    enum class Sweep { full, upperHalf };

    // One item per weight, however many; weights under 0 count as 0. A fan exists only
    // for an open group among the items with at least one child, and shows at most 6.
    RingArrangement(const std::vector<double>& weights, const RingMetrics& metrics, Sweep sweep,
                    std::optional<int> openGroup, int childCount);
    // min(count, 12) equal items.
    static RingArrangement byCount(int count, const RingMetrics& metrics, Sweep sweep, std::optional<int> openGroup,
                                   int childCount);
    // The fan of `parent` for exactly `childCount` children; the parent must be a valid index.
    static GroupFan fan(int parent, int childCount, const std::vector<double>& starts, const std::vector<double>& spans,
                        const RingMetrics& metrics, Sweep sweep);
    // A box that holds the ring (of up to 12 items) with no group open and with each
    // group of `groups` (index → child count) open in turn.
    static Rect envelope(int count, const std::map<int, int>& groups, const RingMetrics& metrics, Sweep sweep);

    const RingMetrics& metrics() const { return metrics_; }
    Sweep sweepKind() const { return sweepKind_; }
    // Not normalized; each start is the previous start plus the previous span.
    const std::vector<double>& starts() const { return starts_; }
    const std::vector<double>& spans() const { return spans_; }
    const std::optional<GroupFan>& fan() const { return fan_; }

    double inner() const { return metrics_.innerRadius(); }
    double outer() const { return metrics_.outerRadius; }
    int count() const { return static_cast<int>(spans_.size()); }
    double origin() const { return starts_.empty() ? 0 : starts_.front(); }
    double totalSweep() const;

    // The item at an angle, whatever the radius. A half ring snaps to its end items
    // within 0.14 rad beyond either end.
    std::optional<int> index(double angle) const;
    // The child at a radius and angle; the band starts halfway across the gap between the rings.
    std::optional<int> childIndex(double radius, double angle) const;
    // Within the fan's angular range, widened by a margin on each side.
    bool facesFan(double angle) const;

    const std::vector<MenuShape>& items() const override { return items_; }
    const std::vector<MenuShape>& children() const override { return children_; }
    std::optional<int> openGroup() const override;
    std::optional<Path> backdrop() const override { return std::nullopt; }
    std::optional<Path> childTray() const override { return std::nullopt; }
    double hubRadius() const override { return inner(); }
    std::optional<Path> hubPath() const override { return std::nullopt; }
    Rect bounds() const override { return bounds_; }
    MenuHit hit(Point p) const override;
    // The depth of an item is the pointer's distance from the centre.
    GroupProbe probe(Point p, const std::vector<bool>& isGroup) const override;

private:
    RingMetrics metrics_;
    Sweep sweepKind_;
    std::vector<double> starts_;
    std::vector<double> spans_;
    std::optional<GroupFan> fan_;
    std::vector<MenuShape> items_;
    std::vector<MenuShape> children_;
    Rect bounds_;
};

} // namespace KestCore::MenuKit
