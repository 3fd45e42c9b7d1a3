/*
 * Maps engine ids to engine objects and batch kinds to run functions. Two file-local lookups do
 * the matching and answer null when nothing fits. The exported C functions pass that null on to
 * their caller, while the ImageModule members turn it into std::logic_error, so a new engine or
 * batch kind has to be added only in the lookup.
 */
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"

#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/PaletteEngine.hpp"
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePages.hpp"
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"

#include <stdexcept>

namespace KestCore {

namespace {

// Internal, so that the application's own ImageModule::engine (which opens
// this module) never stands in for it here.
const ConversionEngine* lookUp(const char* id) {
    // A string_view must not be built from a null pointer, so a null id becomes an empty one. The
    // comparisons below then go by text, not by pointer.
    const std::string_view wanted(id ? id : "");
    if (wanted == ImageEngine::engineID) return ImageEngine::shared().get();
    if (wanted == WebPImageEngine::engineID) return WebPImageEngine::shared().get();
    if (wanted == ImagePagesEngine::engineID) {
        // Built on the first request and kept until the program ends, so the returned pointer
        // stays valid and the caller must not delete it.
        static const ImagePagesEngine pages;
        return &pages;
    }
    if (wanted == PdfEngine::engineID) return PdfEngine::shared().get();
    if (wanted == BackgroundRemovalEngine::engineID) return BackgroundRemovalEngine::shared().get();
    if (wanted == TesseractOCREngine::engineID) return TesseractOCREngine::shared().get();
    if (wanted == TraceEngine::engineID) return TraceEngine::shared().get();
    if (wanted == VectorEngine::engineID) return VectorEngine::shared().get();
    if (wanted == VisionOCREngine::engineID) return VisionOCREngine::shared().get();
    if (wanted == PaletteEngine::engineID) return &PaletteEngine::imageSide();
    if (wanted == ImageMetadataEngine::engineID) return ImageMetadataEngine::shared().get();
    if (wanted == RealESRGANEngine::engineID) return RealESRGANEngine::shared().get();
    if (wanted == LanczosUpscaleEngine::engineID) return LanczosUpscaleEngine::shared().get();
    return nullptr;
}

// Takes a plain int because the C entry point does; a number that matches none of the listed kinds
// falls to the default and gives null.
ImageModule::BatchRun batchLookUp(int kind) {
    switch (static_cast<BatchKind>(kind)) {
    case BatchKind::mergePDF: return MergePDFBatch::run;
    case BatchKind::mergeImages: return MergeImagesBatch::run;
    case BatchKind::multipageTIFF: return MultipageTIFFBatch::run;
    default: return nullptr;
    }
}

} // namespace

ImageModule::BatchRun ImageModule::batchRun(BatchKind kind) {
    if (BatchRun found = batchLookUp(static_cast<int>(kind))) return found;
    throw std::logic_error("no image batch");
}

// Empty, and neither lookup depends on it having been called.
void ImageModule::prepare() {}

const ConversionEngine& ImageModule::engine(const std::string& id) {
    // The id travels as a C string, so anything after an embedded null character is not compared.
    if (const ConversionEngine* found = lookUp(id.c_str())) return *found;
    throw std::logic_error("no image engine " + id);
}

} // namespace KestCore

// An unknown id comes back as null here, where ImageModule::engine throws, so callers must test
// the pointer.
extern "C" __attribute__((visibility("default"))) const KestCore::ConversionEngine*
kestrand_image_engine(const char* id) {
    return KestCore::lookUp(id);
}

extern "C" __attribute__((visibility("default"))) KestCore::ImageModule::BatchRun kestrand_image_batch(int kind) {
    return KestCore::batchLookUp(kind);
}
