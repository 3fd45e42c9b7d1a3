#pragma once
#include "KestCore/Engines/Visual/Modules/MetadataValues.hpp"
#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the tool windows take from the image layer: one picture read upright,
// its header, and a picture encoded with the metadata it carries. The
// application opens the image module for these at their first call.
namespace KestCore::ToolPictures {

namespace fs = std::filesystem;

// The module's entry (ModuleEntries::toolPictures): const Table* (void).

struct Header {
    std::string ext;           // the format the reader found, as our extension ("jpg", "png", ...)
    int width = 0, height = 0; // as stored, before the orientation
    int orientation = 1;
    int depth = 8;           // bits per sample
    bool hasAlpha = false;
    std::string colourModel; // "RGB", "Gray", "CMYK", "Lab"
    std::optional<std::string> profileName;
    std::optional<double> dpi; // only where the file states one
    // Blocks as vips keeps them, the orientation inside already 1.
    std::string exif, xmp, iptc;
};

// Nothing when the file cannot be opened as an image. Never throws.
std::optional<Header> header(const fs::path& file);

// The first picture, upright, its longer side at most maxPixel (never
// enlarged, never below 1). Nothing when it cannot be read.
std::shared_ptr<const VisualKit::PixelBuffer> load(const fs::path& file, std::optional<int> maxPixel);

struct Encoding {
    std::string ext;
    double quality = 0.9; // 0…1, lossy formats only
    std::optional<int> dpi;
    std::string exif, xmp, iptc;
    // The source was grey: a picture whose every pixel is still grey is written with one
    // band (and its alpha) where the format has grey, not as RGBA.
    bool grey = false;
};
// The file's bytes; alpha flattened onto white where the format has none.
// Fails with VisualError.
std::string encode(const VisualKit::PixelBuffer& picture, const Encoding& encoding);
// As encode, but written into `to` (through a temporary beside it) as the
// saver goes, so the file's bytes are never held beside the picture. Fails
// with VisualError.
void encodeFile(const VisualKit::PixelBuffer& picture, const Encoding& encoding, const fs::path& to);

// A 3×3 row-major map from the unit square of the result onto the source's
// pixels (m8 = 1): x = (m0·u + m1·v + m2) ÷ (m6·u + m7·v + 1), y with m3…m5.
using Projection = std::array<double, 9>;
// The picture resampled (bilinear) onto width × height, each result pixel's
// centre mapped through `toSource`; points outside are clear. Nothing when it
// cannot be made.
std::shared_ptr<const VisualKit::PixelBuffer> warp(const VisualKit::PixelBuffer& picture, const Projection& toSource,
                                                   int width, int height);

// One edit drawn in one pass over the upright picture: turned `rotate`
// degrees clockwise about its centre (quarter turns exactly), mirrored along
// the result's own axes, each axis stretched (Lanczos) so that the turned
// picture covers width × height, then black and white (luminance, alpha
// kept; when that step fails, the colour result).
struct Edit {
    int rotate = 0;
    bool flipH = false, flipV = false, grayscale = false;
    int width = 0, height = 0; // the result; 0 × 0: the turned picture's own size
};
// 8-bit RGBA, premultiplied. Nothing when it cannot be made, a result past
// the pixel limit included.
std::shared_ptr<const VisualKit::PixelBuffer> edit(const VisualKit::PixelBuffer& picture, const Edit& edit);

enum class EditOutcome { written, unreadable, notMade, cannotSave, saveFailed };
// The result's size for the upright size of the file's picture.
using EditSize = std::function<std::pair<int, int>(int width, int height)>;
// The file's first picture, read upright, edited to `size` and encoded into
// `to` as one lazy graph: the full-size picture is never held whole (a turn
// that needs the whole picture holds the resized one). Never throws.
EditOutcome editFile(const fs::path& source, const Edit& edit, const EditSize& size, const Encoding& encoding,
                     const fs::path& to);

// One metadata value as the file holds it: a number (its decimal text), a
// text, a list or a dictionary (keys and items side by side).
struct MetadataValue {
    enum class Type { number, text, list, dictionary };
    Type type = Type::text;
    std::string text;
    std::vector<MetadataValue> items;
    std::vector<std::string> keys;
    bool operator==(const MetadataValue&) const = default;
};
// One item: group "Exif", "GPS", "TIFF", "IPTC" or "XMP" and the item's name
// there ("DateTimeOriginal", "Latitude", "xmp:Rating").
struct MetadataItem {
    std::string group, key;
    MetadataValue value;
};
struct MetadataRead {
    int images = 1;        // pictures in the file
    bool writable = false; // whether writeMetadata can copy it without re-encoding
    std::vector<MetadataItem> items;
};
// Nothing when the file is no whole picture of a type we read. Never throws.
std::optional<MetadataRead> readMetadata(const fs::path& file);

// A value to store (absent: remove the item).
struct MetadataChange {
    std::string group, key;
    std::optional<MetadataTyped> value;
};
struct MetadataWrite {
    std::vector<MetadataChange> changes;
    bool stripped = false; // start from no metadata rather than the file's own
    bool dropGPS = false;
};
// Copies `source` into `temporary` (an empty file of ours) with the changes,
// the picture's bytes as they are. False when the format cannot be copied so.
// Fails with VisualError naming the item for a value the item cannot hold,
// or metadataNotSavedText.
bool writeMetadata(const fs::path& source, const fs::path& temporary, const MetadataWrite& write);
// The Exif block ("Exif\0\0" and its TIFF structure, as Encoding takes it) of
// the Exif, TIFF and GPS changes alone. Fails as writeMetadata.
std::string metadataExif(const MetadataWrite& write);

struct Table {
    std::optional<Header> (*header)(const fs::path&);
    std::shared_ptr<const VisualKit::PixelBuffer> (*load)(const fs::path&, std::optional<int>);
    std::string (*encode)(const VisualKit::PixelBuffer&, const Encoding&);
    std::shared_ptr<const VisualKit::PixelBuffer> (*warp)(const VisualKit::PixelBuffer&, const Projection&, int, int);
    ToolFilters::Piece (*clampBlur)(const VisualKit::PixelBuffer&, const ToolFilters::Area&, double);
    ToolFilters::Piece (*pixelate)(const VisualKit::PixelBuffer&, const ToolFilters::Area&, double, double, double);
    std::shared_ptr<const VisualKit::PixelBuffer> (*edit)(const VisualKit::PixelBuffer&, const Edit&);
    EditOutcome (*editFile)(const fs::path&, const Edit&, const EditSize&, const Encoding&, const fs::path&);
    ToolFilters::Buffer (*lanczos)(const VisualKit::PixelBuffer&, int, int);
    bool (*lumaSharpen)(VisualKit::PixelBuffer&, double);
    void (*encodeFile)(const VisualKit::PixelBuffer&, const Encoding&, const fs::path&);
    std::optional<MetadataRead> (*readMetadata)(const fs::path&);
    bool (*writeMetadata)(const fs::path&, const fs::path&, const MetadataWrite&);
    std::string (*metadataExif)(const MetadataWrite&);
};

} // namespace KestCore::ToolPictures
