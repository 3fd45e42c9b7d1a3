#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The pictures the media engines take from the image layer: slides for a
// slideshow and decoded preview frames. The application opens the image
// module for these at their first call, as it does for the image engines.
namespace KestCore::MediaStills {

namespace fs = std::filesystem;

// The module's entry (ModuleEntries::mediaStills): const Table* (void).

// The first picture of `input`, upright, its longer side at most `maxSide`
// (never enlarged), written as a PNG at `output`; its size. Nothing when
// the image layer cannot read the file or write the PNG. Throws only
// CancelledError (while waiting for memory).
std::optional<PixelSize> slide(const fs::path& input, const fs::path& output, int maxSide, const CancelToken* cancel);

// The first picture of an image file as 8-bit RGBA; nothing when it cannot
// be read.
std::shared_ptr<const VisualKit::PixelBuffer> picture(const fs::path& file);

// A picture as baseline JPEG bytes at `quality` (1...100), no metadata;
// nothing when it cannot be encoded.
std::optional<std::string> jpeg(const VisualKit::PixelBuffer& picture, int quality);

enum class HEICOutcome { written, noEncoder, failed };
// A picture as HEVC 4:2:0 HEIC at `quality`, `exif` (a TIFF block) attached
// by libheif as it stands: no Exif rewrite, so unknown maker notes survive.
// Written beside `output` and renamed; on failure nothing is left.
HEICOutcome heic(const VisualKit::PixelBuffer& picture, const fs::path& output, int quality, const std::string& exif);

struct Table {
    std::optional<PixelSize> (*slide)(const fs::path&, const fs::path&, int, const CancelToken*);
    std::shared_ptr<const VisualKit::PixelBuffer> (*picture)(const fs::path&);
    std::optional<std::string> (*jpeg)(const VisualKit::PixelBuffer&, int);
    HEICOutcome (*heic)(const VisualKit::PixelBuffer&, const fs::path&, int, const std::string&);
};

} // namespace KestCore::MediaStills
