/*
 * Chooses the arrangement class for a cursor layout and forwards the arguments it needs. Both make
 * and envelope ask tileKind first and take the ring arrangement when it gives nothing, so a menu
 * and its envelope come from the same class.
 */
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"

namespace KestCore::MenuKit::MenuArrangements {

namespace {

// Any layout but fan maps to a full ring here, tile layouts included, so the result means
// something only after tileKind has given nothing.
RingArrangement::Sweep sweepOf(CursorLayout layout) {
    return layout == CursorLayout::fan ? RingArrangement::Sweep::upperHalf : RingArrangement::Sweep::full;
}

} // namespace

std::optional<TileArrangement::Kind> tileKind(CursorLayout layout) {
    using K = TileArrangement::Kind;
    // Without a default case a compiler can warn about a layout added later; one left out would
    // reach the nullopt below and be built as a ring.
    switch (layout) {
    case CursorLayout::dock: return K::dock;
    case CursorLayout::honeycomb: return K::honeycomb;
    case CursorLayout::grid: return K::grid;
    case CursorLayout::wings: return K::wings;
    case CursorLayout::stack: return K::stack;
    case CursorLayout::cross: return K::cross;
    case CursorLayout::radial:
    case CursorLayout::fan: break;
    }
    return std::nullopt;
}

std::unique_ptr<MenuArrangement> make(CursorLayout layout, const std::vector<double>& weights, const RingMetrics& ring,
                                      double tileScale, std::optional<int> openGroup, int childCount,
                                      std::optional<int> gridColumns) {
    if (auto kind = tileKind(layout))
        return std::make_unique<TileArrangement>(*kind, static_cast<int>(weights.size()), tileScale, openGroup,
                                                 childCount, gridColumns);
    return std::make_unique<RingArrangement>(weights, ring, sweepOf(layout), openGroup, childCount);
}

Rect envelope(CursorLayout layout, int count, const std::map<int, int>& groups, const RingMetrics& ring,
              double tileScale, std::optional<int> gridColumns) {
    if (auto kind = tileKind(layout)) return TileArrangement::envelope(*kind, count, groups, tileScale, gridColumns);
    return RingArrangement::envelope(count, groups, ring, sweepOf(layout));
}

} // namespace KestCore::MenuKit::MenuArrangements
