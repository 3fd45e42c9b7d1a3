#pragma once
// The upscale tool's own enlarger and writer: enlarges inside the process,
// writes results beside their sources, and takes over what the outside
// upscaler left in its scratch folder. Stateless; any thread.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <filesystem>
#include <string>

namespace KestCore::UpscaleNative {

namespace fs = std::filesystem;

inline constexpr const char* modelID = "native-lanczos";
// The outside upscaler's scratch folder inside the cache folder: one folder
// per run, named by a random identifier.
inline constexpr const char* scratchName = "upscale";
inline constexpr double sharpness = 0.35;
inline constexpr double lossyQuality = 0.95;

// The built-in enlarger's entry, first in the upscale tool's model list; its
// texts in the current language.
UpscaleModel model();

fs::path scratchFolder();

// The picture enlarged by max(scale, 1) on both sides with Lanczos, then its
// brightness sharpened. Nothing when the result would pass the image layer's
// pixel limit or cannot be made.
ToolImage upscale(const ToolImage& image, int scale);

// "same" keeps the source's type (PNG where it cannot be written); an
// extension names the type, used where it can be written, else as "same".
ToolFileType outputType(const std::string& format, const fs::path& source);

// Writes the enlarged picture beside the source as the chosen format, with
// the source's metadata, upright. Fails with ToolError.
fs::path save(const ToolImage& image, const fs::path& source, const std::string& format);

// Writes a file the outside upscaler produced as `save` does, then removes
// its run folder when that is a real folder directly inside `scratch`,
// whatever happened. Fails with ToolError.
fs::path adopt(const fs::path& produced, const fs::path& source, const std::string& format, const fs::path& scratch);

} // namespace KestCore::UpscaleNative
