#pragma once
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/Kernel/Options/ImageOptions.hpp"
#include "KestCore/Platform/Base/UserError.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace KestCore {

namespace fs = std::filesystem;

// A failure a tool shows as it stands.
class ToolError : public UserError {
public:
    using UserError::UserError;
};

// A file type: our type identifier ("public.jpeg") where the image layer
// knows the type, else the desktop's MIME type; `ext` is its file-name extension.
struct ToolFileType {
    std::string identifier;
    std::string ext;
    bool operator==(const ToolFileType&) const = default;
};

// An upright picture, 8-bit RGBA with premultiplied alpha.
using ToolImage = std::shared_ptr<const VisualKit::PixelBuffer>;

// What a file says about its first image. The first six describe the pixels;
// the rest is content (capture data, GPS inside EXIF) that an edit carries over.
struct ToolImageProperties {
    std::optional<int> orientation;
    std::optional<int> pixelWidth, pixelHeight;
    std::optional<int> depth;
    std::optional<std::string> colourModel;
    std::optional<std::string> profileName;
    std::optional<double> dpi;
    std::string exif, xmp, iptc;
    // The file's pixels are grey (its colour model is "Gray"); an edit that keeps them grey stays so.
    bool grey = false;
    bool empty() const { return *this == ToolImageProperties{}; }
    bool operator==(const ToolImageProperties&) const = default;
};

// Loading and saving for the tools, over the core's image layer. Unreadable
// files give absent or empty values, never an error.
namespace ToolImageIO {

inline constexpr const char* folderNotWritableText = "이 폴더에 저장할 권한이 없어요: ";
// Throws ToolError naming `folder` when a result cannot be written into it; checked before
// any work, so that a failure names the folder and not a hidden part file in it.
void requireWritable(const fs::path& folder);

std::optional<ToolFileType> sourceType(const fs::path& file);
// The source's type where the image layer writes it, else PNG.
ToolFileType outputType(const fs::path& file);
ToolFileType png();
// The extension a result of outputType(file) is named with: the source's
// own spelling only when the type it names is that output type (a PNG named
// x.jpg gives "png"), else the output type's.
std::string outputExtension(const fs::path& file);
// The same for a result of `output`, a type the user may have chosen.
std::string outputExtension(const fs::path& file, const ToolFileType& output);
// The type a file-name extension names ("jpeg", "TIF"), where the image layer knows it.
std::optional<ToolFileType> typeNamed(const std::string& ext);

// The first image, upright, its longer side capped at maxPixel; never enlarged.
ToolImage load(const fs::path& file, std::optional<int> maxPixel = std::nullopt);

ToolImageProperties properties(const fs::path& file);
// What an edited copy keeps: the content blocks and whether the pixels are grey, without
// the other pixel facts and without an EXIF thumbnail of the unedited picture.
ToolImageProperties carriedProperties(const fs::path& file);

bool isLossy(const ToolFileType& type);

// The picture drawn over an opaque colour (each channel 0…1).
ToolImage flatten(const ToolImage& image, VisualKit::Colour background = {1, 1, 1, 1});

// Writes the picture as `type` beside nothing else: made under a hidden name
// and placed at `to` without replacing; when `to` was taken meanwhile, the
// next " (n)" name is used. Returns where it went. The orientation is 1,
// quality (lossy types only) is clamped to 0…1, a JPEG is flattened on white.
// Fails with ToolError.
fs::path write(const ToolImage& image, const fs::path& to, const ToolFileType& type,
               std::optional<double> quality = std::nullopt, const ToolImageProperties& properties = {},
               std::optional<double> dpi = std::nullopt);

// The size as displayed: width and height swapped for orientations 5 to 8.
std::optional<PixelSize> pixelSize(const fs::path& file);

} // namespace ToolImageIO

// From the file-name extension alone.
bool toolIsImage(const fs::path& file);
bool toolIsMovie(const fs::path& file);

} // namespace KestCore
