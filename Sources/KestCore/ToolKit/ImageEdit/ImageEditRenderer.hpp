#pragma once
// The image edit tool's drawing and saving: one pass from the upright
// picture (turn, mirrors, size, black and white) shared by the preview and
// the saved file, the output type, and the list of formats offered.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditSettings.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace KestCore::ImageEditRenderer {

namespace fs = std::filesystem;

struct Format {
    std::string value; // what ImageEditSettings::format stores
    std::string label;
    bool operator==(const Format&) const = default;
};
// "same" first, then each format the image layer writes; asked afresh every call.
std::vector<Format> formats();

// The picture edited to `target` (absent: the turned picture's own size),
// 8-bit RGBA. Nothing when the result cannot be made. Any thread.
ToolImage render(const ToolImage& image, const ImageEditSettings& settings, std::optional<Size> target = std::nullopt);

// The chosen format's type where the image layer writes it, else the
// source's output type.
ToolFileType outputType(const ImageEditSettings& settings, const fs::path& source);
// The type a save would write now, without asking whether it can be written;
// no type (nothing loaded, an unknown format) counts as PNG.
bool isLossy(const ImageEditSettings& settings, const std::optional<fs::path>& source);

// Writes the edited copy beside the source under a free name, carrying the
// source's metadata; returns where it went. Fails with ToolError. Any thread.
fs::path export_(const fs::path& source, const ImageEditSettings& settings);

} // namespace KestCore::ImageEditRenderer
