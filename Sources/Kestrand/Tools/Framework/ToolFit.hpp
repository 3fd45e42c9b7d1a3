#pragma once
// Where a tool puts an image on its working area, and how many squares the
// checkerboard behind it has. Pure, callable from any thread.
#include <optional>

namespace Kestrand {

struct ToolSize {
    double width = 0;
    double height = 0;
    bool operator==(const ToolSize&) const = default;
};

struct ToolRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ToolRect&) const = default;
};

// `content` scaled to fit `container` less `inset` on every side, proportions
// kept, centred; small content is enlarged. A content side that is not
// positive gives the zero rectangle; a container smaller than twice the inset
// still gives a tiny centred rectangle (at least one point to fit into).
ToolRect toolFit(ToolSize content, ToolSize container, double inset);

// The last column and row index the checkerboard draws (squares may reach
// past the edge). Absent when `cell` is not positive or the grid would be too
// fine to be worth drawing: the board is then only its light fill.
struct CheckerGrid {
    int cols = 0;
    int rows = 0;
    bool operator==(const CheckerGrid&) const = default;
};
std::optional<CheckerGrid> checkerGrid(double width, double height, double cell);

} // namespace Kestrand
