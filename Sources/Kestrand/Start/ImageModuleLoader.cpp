/*
 * Forwards the image calls to functions looked up by symbol at run time, so callers use plain C++
 * declarations and the lookup waits for the first use. Engines, batch runs and the HEIC save have
 * an entry each; the recipe, still and tool picture calls go through tables of functions, one
 * table per group, with the filters sharing the tool pictures' one. Apart from prepare(), which
 * keeps nothing, the pointers found are held in function-local statics for the rest of the
 * process, so the module must stay loaded after the first call.
 */
#include "KestCore/Engines/Visual/Modules/ImageHEIC.hpp"
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Modules/ImageRecipes.hpp"
#include "KestCore/Engines/Visual/Modules/MediaStills.hpp"
#include "KestCore/Engines/Visual/Modules/ModuleEntries.hpp"
#include "KestCore/Engines/Visual/Modules/ToolPictures.hpp"

#include <stdexcept>

// The executable's side of the image module: the test programs link the
// module's own definition instead.
namespace KestCore {

// The engine stays the module's: callers get a reference and must not delete it.
const ConversionEngine& ImageModule::engine(const std::string& id) {
    using Entry = const ConversionEngine* (*)(const char*);
    // The cast checks nothing, so Entry must match the module's function exactly. The lookup runs
    // once, even when several threads arrive together; if it throws, the static stays unset and
    // the next call tries again.
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::imageEngine));
    // Null is the module's answer for an id it does not know. It becomes a logic_error naming the
    // id, so "abc" gives "no image engine abc".
    if (const ConversionEngine* found = entry(id.c_str())) return *found;
    throw std::logic_error("no image engine " + id);
}

// Looks up the symbol engine() needs and drops the result, so a lookup that throws does so here,
// before an engine is wanted. The static in engine() is still filled by its own first call.
void ImageModule::prepare() { ModuleEntries::symbol(ModuleEntries::imageEngine); }

namespace {
// A table of the module's functions, asked for at its first use.
template <class Table, const ModuleEntries::Entry& road> const Table& moduleTable() {
    using Entry = const Table* (*)();
    // The last pair of brackets calls the entry at once, so the table's address is kept and not
    // the entry's. Each pairing of Table and road is a separate instantiation with its own static,
    // which keeps the groups from receiving each other's table.
    static const Table* table = reinterpret_cast<Entry>(ModuleEntries::symbol(road))();
    return *table;
}
} // namespace

// The kind crosses as a plain int, so the executable and the module must number BatchKind alike: a
// value inserted in the middle on one side alone would select another batch.
ImageModule::BatchRun ImageModule::batchRun(BatchKind kind) {
    using Entry = BatchRun (*)(int);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::imageBatch));
    if (BatchRun found = entry(static_cast<int>(kind))) return found;
    throw std::logic_error("no image batch");
}

namespace {
// Table and road must belong together: the compiler accepts any pairing, and a wrong one would
// read one table through the layout of another.
const ImageRecipes::Table& recipeTable() { return moduleTable<ImageRecipes::Table, ModuleEntries::imageRecipes>(); }
} // namespace

void ImageRecipes::photosPDF(const std::vector<fs::path>& inputs, const fs::path& output, const Cancelled& cancelled,
                             const Progress& progress) {
    recipeTable().photosPDF(inputs, output, cancelled, progress);
}

namespace {
const MediaStills::Table& mediaStills() { return moduleTable<MediaStills::Table, ModuleEntries::mediaStills>(); }
} // namespace

// The cancel token goes on as the pointer it came as, null included, so the module's function has
// to cope with a call that has none.
std::optional<PixelSize> MediaStills::slide(const fs::path& input, const fs::path& output, int maxSide,
                                                    const CancelToken* cancel) {
    return mediaStills().slide(input, output, maxSide, cancel);
}

std::shared_ptr<const VisualKit::PixelBuffer> MediaStills::picture(const fs::path& file) {
    return mediaStills().picture(file);
}

std::optional<std::string> MediaStills::jpeg(const VisualKit::PixelBuffer& picture, int quality) {
    return mediaStills().jpeg(picture, quality);
}

MediaStills::HEICOutcome MediaStills::heic(const VisualKit::PixelBuffer& picture, const fs::path& output, int quality,
                                           const std::string& exif) {
    return mediaStills().heic(picture, output, quality, exif);
}

namespace {
const ToolPictures::Table& toolPictures() { return moduleTable<ToolPictures::Table, ModuleEntries::toolPictures>(); }
} // namespace

std::optional<ToolPictures::Header> ToolPictures::header(const fs::path& file) { return toolPictures().header(file); }

std::shared_ptr<const VisualKit::PixelBuffer> ToolPictures::load(const fs::path& file, std::optional<int> maxPixel) {
    return toolPictures().load(file, maxPixel);
}

std::string ToolPictures::encode(const VisualKit::PixelBuffer& picture, const Encoding& encoding) {
    return toolPictures().encode(picture, encoding);
}

void ToolPictures::encodeFile(const VisualKit::PixelBuffer& picture, const Encoding& encoding, const fs::path& to) {
    toolPictures().encodeFile(picture, encoding, to);
}

std::shared_ptr<const VisualKit::PixelBuffer> ToolPictures::warp(const VisualKit::PixelBuffer& picture,
                                                                 const Projection& toSource, int width, int height) {
    return toolPictures().warp(picture, toSource, width, height);
}

std::shared_ptr<const VisualKit::PixelBuffer> ToolPictures::edit(const VisualKit::PixelBuffer& picture,
                                                                 const Edit& edit) {
    return toolPictures().edit(picture, edit);
}

ToolPictures::EditOutcome ToolPictures::editFile(const fs::path& source, const Edit& edit, const EditSize& size,
                                                 const Encoding& encoding, const fs::path& to) {
    return toolPictures().editFile(source, edit, size, encoding, to);
}

std::optional<ToolPictures::MetadataRead> ToolPictures::readMetadata(const fs::path& file) {
    return toolPictures().readMetadata(file);
}

bool ToolPictures::writeMetadata(const fs::path& source, const fs::path& temporary, const MetadataWrite& write) {
    return toolPictures().writeMetadata(source, temporary, write);
}

std::string ToolPictures::metadataExif(const MetadataWrite& write) { return toolPictures().metadataExif(write); }

// The filters have no table of their own. They use the one behind toolPictures(), so the first
// filter or tool picture call fetches it for both.
ToolFilters::Piece ToolFilters::clampBlur(const VisualKit::PixelBuffer& picture, const Area& area, double sigma) {
    return toolPictures().clampBlur(picture, area, sigma);
}

ToolFilters::Piece ToolFilters::pixelate(const VisualKit::PixelBuffer& picture, const Area& area, double cell,
                                         double anchorX, double anchorY) {
    return toolPictures().pixelate(picture, area, cell, anchorX, anchorY);
}

ToolFilters::Buffer ToolFilters::lanczos(const VisualKit::PixelBuffer& picture, int width, int height) {
    return toolPictures().lanczos(picture, width, height);
}

// Unlike the other filters here, this one takes the picture by non-const reference and returns
// only a bool, so the caller's own buffer is open to change.
bool ToolFilters::lumaSharpen(VisualKit::PixelBuffer& picture, double sharpness) {
    return toolPictures().lumaSharpen(picture, sharpness);
}

// Single-image renders.
void ImageRecipes::renderImage(const fs::path& input, const fs::path& output, const Render& render) {
    recipeTable().renderImage(input, output, render);
}

ImageRecipes::fs::path ImageRecipes::pngToJPEG(const ImageRecipes::fs::path& input) {
    return recipeTable().pngToJPEG(input);
}

void ImageRecipes::renderPDF(const PdfCall& call, const std::vector<fs::path>& inputs, const fs::path& output,
                             const Cancelled& cancelled, const Progress& progress) {
    recipeTable().renderPDF(call, inputs, output, cancelled, progress);
}

// A single function needs no table, so its entry is looked up directly and kept, as in engine().
ImageHEIC::Outcome ImageHEIC::save(const fs::path& input, const fs::path& output, int quality, bool strip,
                                   const std::function<void()>& opened) {
    using Entry = Outcome (*)(const fs::path&, const fs::path&, int, bool, const std::function<void()>&);
    static const Entry entry = reinterpret_cast<Entry>(ModuleEntries::symbol(ModuleEntries::imageHEIC));
    return entry(input, output, quality, strip, opened);
}

} // namespace KestCore
