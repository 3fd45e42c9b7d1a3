#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The quick actions the image layer does for the recipe runner, reached
// from above through closures. vips-free: the application opens the image
// module for these at their first call, as it does for the image engines.
namespace KestCore::ImageRecipes {

namespace fs = std::filesystem;

// The module's entry (ModuleEntries::imageRecipes): const Table* (void).

using Cancelled = std::function<bool()>;
using Progress = std::function<void(double)>;

// One page a picture, in order, a point a pixel, upright; one decoded image
// at a time. Each input goes through readImage's checks first, so a file
// that is no single still picture within 40,000,000 pixels is refused
// before any of it is decoded. Throws WorkError or CancelledError.
void photosPDF(const std::vector<fs::path>& inputs, const fs::path& output, const Cancelled& cancelled,
               const Progress& progress);

// ---- Single-image renders ----

// A region in fractions of the width and height, origin top-left.
struct Region {
    double x = 0, y = 0, width = 0, height = 0;
};

// What one render is asked for: the quick action's id and output extension,
// its quality in percent, the long edge of "resize", the region of "crop-region".
struct Render {
    std::string id;
    std::string ext;
    std::int64_t quality = 90;
    std::int64_t pixels = 1600;
    std::optional<Region> crop;
};

// Decodes the one still picture of `input`, transforms it as `render.id`
// asks and writes exactly one file at `output`: an image of `render.ext`
// without the source's metadata, an SVG text, a one-page PDF or recognised
// text. Throws WorkError.
void renderImage(const fs::path& input, const fs::path& output, const Render& render);

// The PNG `input` as "<stem>.jpg" (or "<stem> (n).jpg") beside it; see FileAction.
fs::path pngToJPEG(const fs::path& input);

// ---- End of single-image renders ----

// ---- PDF page renders ----

// What a PDF quick action is asked for: the recipe's id and whether its
// output is a folder, and the run's page selection, pixels and quality.
struct PdfCall {
    std::string id;
    bool folderOutput = false;
    std::string pages = "1";
    std::int64_t pixels = 1600;
    std::int64_t quality = 90;
};

// Merges, page ranges, splits, page images, the long image, the text layer
// and the recognised text of the inputs, in order. Progress runs to 0.95.
// Throws WorkError, CancelledError, or the error of a failed write.
void renderPDF(const PdfCall& call, const std::vector<fs::path>& inputs, const fs::path& output,
               const Cancelled& cancelled, const Progress& progress);

struct Table {
    void (*photosPDF)(const std::vector<fs::path>&, const fs::path&, const Cancelled&, const Progress&);
    // Single-image renders.
    void (*renderImage)(const fs::path&, const fs::path&, const Render&);
    fs::path (*pngToJPEG)(const fs::path&);
    // PDF page renders
    void (*renderPDF)(const PdfCall&, const std::vector<fs::path>&, const fs::path&, const Cancelled&, const Progress&);
};

} // namespace KestCore::ImageRecipes
