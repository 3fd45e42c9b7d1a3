#pragma once
// Image operations in one fixed order, on vips images (lazy graphs where vips
// allows, so a decoded picture streams through them to the writer).
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace KestCore::ImagePipeline {

inline constexpr std::uint8_t trimThreshold = 8;

// The options in their fixed order: trim (only when `trim` allows it), turn
// and mirror, resize, grey, sRGB. `fullSize` is the size of the picture when
// it was decoded smaller (shrunk while decoding): the resize then aims at
// what the full picture asks for. It never goes with a trim.
vips::VImage apply(const vips::VImage& image, const ImageOptions& options, bool trim,
                   std::optional<std::pair<int, int>> fullSize = std::nullopt);
// apply for a strip of frames stacked top to bottom, each frame
// frameWidth × frameHeight: the steps that change each pixel on its own
// (grey, sRGB), or nothing when the options turn, mirror or resize a frame.
std::optional<vips::VImage> applyToStrip(const vips::VImage& strip, const ImageOptions& options, int frameWidth,
                                         int frameHeight);
// The size the resize options ask for, or nothing when they leave it alone.
// A size over the pixel limit fails as resampling would.
std::optional<std::pair<int, int>> targetSize(int width, int height, const ImageOptions& options);

// Crops to the box of pixels whose alpha is above the threshold; an image
// without alpha, or one whose box is the whole picture, comes back as it is.
vips::VImage trimTransparent(const vips::VImage& image, std::uint8_t threshold = trimThreshold);
// Turns by rotate degrees clockwise (only 90, 180 and 270 turn), then mirrors
// within the turned frame.
vips::VImage orient(const vips::VImage& image, int rotate, bool flipH, bool flipV);
// Exactly width × height, Lanczos.
vips::VImage resample(const vips::VImage& image, int width, int height);
// One grey band without alpha; with alpha, grey in the three colour bands.
vips::VImage grayscale(const vips::VImage& image);
// The whole picture centred in a transparent side × side square.
vips::VImage squared(const vips::VImage& image, int side);
// RGB images in another RGB space go to sRGB; sRGB, untagged and non-RGB
// images come back as they are.
vips::VImage convertedToSRGB(const vips::VImage& image);

} // namespace KestCore::ImagePipeline
