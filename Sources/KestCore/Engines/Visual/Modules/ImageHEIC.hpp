#pragma once
#include <filesystem>
#include <functional>

// HEIC writing for the media engine: decoded by the image layer, encoded by
// libheif. vips-free: the application opens the image module at the first
// call, as it does for the image engines.
namespace KestCore::ImageHEIC {

namespace fs = std::filesystem;

// The module's entry (ModuleEntries::imageHEIC): Outcome (*)(const fs::path&, const fs::path&, int, bool, const std::function<void()>&).

enum class Outcome {
    written,
    unreadable, // the image layer cannot read or decode the input
    noEncoder,  // this libheif has no HEVC encoder
    failed,     // encoding or writing failed; no output is left
};

// The first picture of `input`, upright, as HEIC at `quality` (0...100) with
// Exif orientation 1, since HEIF readers turn pictures by their own box and
// mostly ignore Exif. Exif, XMP and the colour profile are carried over;
// with `strip`, only the colour profile. `opened` hears once that the input
// was read. Never throws.
Outcome save(const fs::path& input, const fs::path& output, int quality, bool strip,
             const std::function<void()>& opened);

} // namespace KestCore::ImageHEIC
