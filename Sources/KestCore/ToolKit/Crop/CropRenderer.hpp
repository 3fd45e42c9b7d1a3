#pragma once
// Writes the crop tool's results beside their sources; the source is never
// changed. Stateless, callable from any thread. Failures are ToolError with
// the text the tool shows.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace KestCore::CropRenderer {

namespace fs = std::filesystem;

// `rect` in pixels of the upright picture, rounded outwards; `quad` (top-left,
// top-right, bottom-right, bottom-left) replaces it by a perspective
// correction. Returns the file written.
fs::path save(const fs::path& source, std::optional<Rect> rect, const std::optional<std::vector<Point>>& quad);

// A copy of the PDF whose pages (all, or only `page` when it exists) show
// only `normalized` (0…1 of the page as displayed, y down). An area with
// nothing inside the page, or not finite, is refused.
fs::path savePDF(const fs::path& source, const Rect& normalized, std::optional<int> page);

// The quad straightened onto a picture of its mean edge lengths; nothing when
// it is not four corners, the size is under 1 × 1 or over the pixel limit.
ToolImage perspective(const ToolImage& image, const std::vector<Point>& quad);

} // namespace KestCore::CropRenderer
