#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include <memory>

// Filters the tools run on parts of a picture. Stateless; callable from any
// thread. Pictures are 8-bit RGBA, premultiplied, so a blur never lends the
// colour of clear pixels to their neighbours. The application reaches these
// through the image module's tool table.
namespace KestCore::ToolFilters {

// A whole-pixel area of a picture, y down; it must lie inside the picture.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

using Piece = std::shared_ptr<const VisualKit::PixelBuffer>;
using Buffer = std::shared_ptr<VisualKit::PixelBuffer>;

// `area` of the picture blurred by a Gaussian of `sigma`, the pixels beyond
// its edges taken as copies of its edge pixels, so nothing outside the area
// reaches the result. The result is area-sized. Nothing when it cannot be made.
Piece clampBlur(const VisualKit::PixelBuffer& picture, const Area& area, double sigma);

// `area` as square cells of `cell` pixels, one colour each: the area blurred
// (sigma 0.45 · cell, as clampBlur) and sampled at each cell's centre,
// clamped into the area. Cell edges lie at the anchor ± k · cell, rounded to
// whole pixels. The result is area-sized. Nothing when it cannot be made.
Piece pixelate(const VisualKit::PixelBuffer& picture, const Area& area, double cell, double anchorX, double anchorY);

// The whole picture stretched to width × height with the image layer's
// Lanczos filter, written straight into the result. Nothing when it cannot
// be made (a side below 1, past the pixel limit, memory refused).
Buffer lanczos(const VisualKit::PixelBuffer& picture, int width, int height);

// Sharpens the brightness only, in place: each pixel's colour moves by
// `sharpness` times the difference between its luma and the luma around it,
// so edges gain contrast without coloured fringes. False when the picture
// is malformed or the amount is not a finite number from 0 to 10.
bool lumaSharpen(VisualKit::PixelBuffer& picture, double sharpness);

} // namespace KestCore::ToolFilters
