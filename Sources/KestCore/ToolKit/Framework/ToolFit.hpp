#pragma once
// Where a tool puts an image on its working area, and how many squares the
// checkerboard behind it has. Pure, callable from any thread.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <optional>

namespace KestCore {

// `content` scaled to fit `container` less `inset` on every side, proportions
// kept, centred; small content is enlarged. A content side that is not
// positive gives the zero rectangle; a container smaller than twice the inset
// still gives a tiny centred rectangle (at least one point to fit into).
Rect toolFit(Size content, Size container, double inset);

// The last column and row index the checkerboard draws (squares may reach
// past the edge). Absent when `cell` is not positive or the grid would be too
// fine to be worth drawing: the board is then only its light fill.
struct CheckerGrid {
    int cols = 0;
    int rows = 0;
    bool operator==(const CheckerGrid&) const = default;
};
std::optional<CheckerGrid> checkerGrid(double width, double height, double cell);

} // namespace KestCore
