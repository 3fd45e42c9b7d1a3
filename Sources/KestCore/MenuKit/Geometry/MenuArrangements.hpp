#pragma once
// The one way from a cursor layout to its arrangement: rings for the radial and fan
// layouts, tiles for the other six.
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/MenuKit/Geometry/TileArrangement.hpp"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace KestCore::MenuKit::MenuArrangements {

// Nothing for the ring layouts.
std::optional<TileArrangement::Kind> tileKind(CursorLayout layout);

// Tiles use only the number of weights; gridColumns matters to the grid only.
std::unique_ptr<MenuArrangement> make(CursorLayout layout, const std::vector<double>& weights, const RingMetrics& ring,
                                      double tileScale, std::optional<int> openGroup, int childCount,
                                      std::optional<int> gridColumns = std::nullopt);

// The box over the closed menu and each group of `groups` (index → child count) open in turn.
Rect envelope(CursorLayout layout, int count, const std::map<int, int>& groups, const RingMetrics& ring,
              double tileScale, std::optional<int> gridColumns = std::nullopt);

} // namespace KestCore::MenuKit::MenuArrangements
