#pragma once
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "KestCore/ToolKit/Redact/HideRegion.hpp"

#include <filesystem>
#include <vector>

namespace KestCore::HideRenderer {

namespace fs = std::filesystem;

// The picture with every region hidden, later regions over earlier ones,
// every piece made from the untouched picture. No regions: the picture
// itself. Nothing when a filter fails. Never throws; any thread.
ToolImage render(const ToolImage& image, const std::vector<HideRegion>& regions);

// Renders the file at full size and writes a new file beside it that carries
// none of the source's metadata; returns where it went. Fails with ToolError.
fs::path export_(const fs::path& source, const std::vector<HideRegion>& regions);

} // namespace KestCore::HideRenderer
