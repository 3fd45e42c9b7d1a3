#pragma once
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/ToolKit/Redact/HideRegion.hpp"

#include <optional>

namespace KestCore::HideGeometry {

// Sizes scale with the picture's longer side, so a reduced preview looks like
// the saved picture, with floors for small pictures.
double cellSize(double longSide, double strength);  // max(M·(0.045s + 0.012), 8)
double blurSigma(double longSide, double strength); // max(M·(0.025s + 0.008), 6)

// Where and how one region is hidden in a width × height picture.
struct Piece {
    int x = 0, y = 0, width = 0, height = 0; // whole pixels, y down, inside the picture
    double cell = 0, sigma = 0;              // cell is pixelate's, sigma blur's
    Point anchor;                            // the cells' corner: the area's lower-left, y down
};

// The region clipped to the picture, widened to whole pixels; nothing when
// nothing of it is inside or a number is not finite.
std::optional<Piece> piece(const HideRegion& region, int width, int height);

} // namespace KestCore::HideGeometry
