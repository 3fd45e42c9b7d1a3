#pragma once
// Draws a picture framed on its backdrop and saves it. Uses only QtGui, so it
// may run on any thread with a painter of its own; the background editor gets
// these as its functions.
#include "KestCore/ToolKit/Background/BackgroundStyle.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <filesystem>

namespace Kestrand::BackgroundRenderer {

inline constexpr int backdropPixels = 4000; // the backdrop's longer side when saving
inline constexpr double lossyQuality = 0.93;

// The framed picture on a canvas of the layout's size (at least 1 × 1):
// the backdrop (a missing backdrop picture draws 90 % grey), then, with a
// shadow, a white plate casting it, then the picture clipped to its rounded
// outline. Null when the canvas would pass the pixel limit or its memory is
// refused.
KestCore::ToolImage render(const KestCore::ToolImage& picture, const KestCore::BackgroundStyle& style,
                           const KestCore::ToolImage& backdrop);

// The framed source beside it: JPEG for a JPEG source, PNG for any other,
// with nothing of the source's metadata; never replaces a file. Fails with
// KestCore::ToolError and leaves nothing behind then.
std::filesystem::path export_(const std::filesystem::path& source, const KestCore::BackgroundStyle& style);

} // namespace Kestrand::BackgroundRenderer
