#include "KestCore/Engines/Visual/VisualEngines.hpp"

#include "KestCore/Engines/EngineMakers.hpp"
#include "KestCore/Engines/Visual/CAD/CADEngines.hpp"
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Modules/PdfModule.hpp"
#include "KestCore/Engines/Visual/Modules/VectorModule.hpp"
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/PaletteEngine.hpp"
#include "KestCore/Engines/Visual/PostScriptEngine.hpp"
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"
#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/Raster/MetadataEngine.hpp"
#include "KestCore/Engines/Visual/Raster/TesseractOCREngine.hpp"
#include "KestCore/Engines/Visual/Raster/UpscaleEngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include <functional>

namespace KestCore::VisualEngines {

namespace {

// May leave the input it opened in the request, for the module to read.
using DirectRoad =
    std::function<std::optional<std::vector<fs::path>>(ConvertRequest&, const ProgressAction&, CancelToken&)>;

// The engine's edge list, made on its first call and kept: a listing of the
// engines never asks for it.
using EdgeList = const std::vector<ConversionEdge>& (*)();

// A raster engine as the list shows it, from facts that need no image layer;
// its conversions are the image module's, but for what its direct road takes.
class ImageModuleEngine : public ConversionEngine {
public:
    ImageModuleEngine(std::string id, std::string name, EdgeList edges, std::function<EngineStatus()> status,
                      DirectRoad direct = nullptr, int maxParallel = 0)
        : id_(std::move(id)), name_(std::move(name)), edges_(edges), status_(std::move(status)),
          direct_(std::move(direct)), maxParallel_(maxParallel) {}

    std::string id() const override { return id_; }
    std::string name() const override { return name_; }
    const std::vector<ConversionEdge>& edges() const override { return edges_(); }
    int maxParallel() const override { return maxParallel_; }
    EngineStatus status() const override { return status_(); }
    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override {
        if (!direct_) return ImageModule::engine(id_).convert(request, progress, cancel);
        ConvertRequest held = request;
        if (auto done = direct_(held, progress, cancel)) return std::move(*done);
        return ImageModule::engine(id_).convert(held, progress, cancel);
    }

private:
    std::string id_;
    std::string name_;
    EdgeList edges_;
    std::function<EngineStatus()> status_;
    DirectRoad direct_;
    int maxParallel_;
};

using Maker = std::function<ConversionEngineRef()>;
using BatchMaker = std::function<BatchEngineRef()>;

// Every place of the catalogue in its fixed order; places whose engine is not
// built yet are empty and simply left out, so that the engines that exist
// keep their relative order when the others arrive.
const std::vector<Maker>& conversionPlaces() {
    static const std::vector<Maker> places{
        [] {
            return std::make_shared<const ImageModuleEngine>(ImageEngine::engineID, ImageEngine::engineName,
                                                             ImageEngine::edgeList, ImageEngine::engineStatus);
        }, // visual.image
        [] {
            return std::make_shared<const ImageModuleEngine>(WebPImageEngine::engineID, WebPImageEngine::engineName,
                                                             WebPImageEngine::edgeList, WebPImageEngine::encoderStatus,
                                                             WebPImageEngine::encodeOriginal);
        }, // visual.webp
        [] {
            return std::make_shared<const ImageModuleEngine>(
                BackgroundRemovalEngine::engineID, BackgroundRemovalEngine::engineName,
                BackgroundRemovalEngine::edgeList, BackgroundRemovalEngine::engineStatus, nullptr, 1);
        }, // visual.background
        [] {
            return std::make_shared<const ImageModuleEngine>(TraceEngine::engineID, TraceEngine::engineName,
                                                             TraceEngine::edgeList, TraceEngine::engineStatus, nullptr,
                                                             TraceEngine::parallelLimit);
        }, // visual.trace
        [] {
            // Page tools and text need no image layer: the PDF module does them alone.
            return std::make_shared<const ImageModuleEngine>(
                PdfEngine::engineID, PdfEngine::engineName, PdfEngine::edgeList, PdfEngine::engineStatus,
                [](ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
                    return PdfModule::convert(request, progress, cancel);
                });
        }, // visual.pdf
        [] {
            return std::make_shared<const ImageModuleEngine>(VisionOCREngine::engineID, VisionOCREngine::engineName,
                                                             VisionOCREngine::edgeList, VisionOCREngine::engineStatus,
                                                             nullptr, 1);
        }, // visual.ocr.vision
        [] {
            return std::make_shared<const ImageModuleEngine>(
                TesseractOCREngine::engineID, TesseractOCREngine::engineName, TesseractOCREngine::edgeList,
                TesseractOCREngine::engineStatus, nullptr, 1);
        }, // visual.ocr.tesseract
        [] {
            // A plain drawing to PNG needs no image layer: the vector module draws and writes it.
            return std::make_shared<const ImageModuleEngine>(
                VectorEngine::engineID, VectorEngine::engineName, VectorEngine::edgeList, VectorEngine::engineStatus,
                [](ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
                    return VectorModule::convert(request, progress, cancel);
                });
        }, // visual.vector
        []() -> ConversionEngineRef {
            // Runs Ghostscript alone: nothing of the image module.
            return PostScriptEngine::shared();
        },                                                               // visual.postscript
        []() -> ConversionEngineRef { return PaletteEngine::shared(); }, // visual.palette
        [] {
            return std::make_shared<const ImageModuleEngine>(
                ImageMetadataEngine::engineID, ImageMetadataEngine::engineName, ImageMetadataEngine::edgeList,
                ImageMetadataEngine::engineStatus);
        },                                                                // visual.metadata.imageio
        []() -> ConversionEngineRef { return ExifToolEngine::shared(); }, // visual.metadata.exiftool
        [] {
            return std::make_shared<const ImageModuleEngine>(RealESRGANEngine::engineID, RealESRGANEngine::engineName,
                                                             RealESRGANEngine::edgeList, RealESRGANEngine::engineStatus,
                                                             nullptr, 1);
        }, // visual.upscale.esrgan
        [] {
            return std::make_shared<const ImageModuleEngine>(
                LanczosUpscaleEngine::engineID, LanczosUpscaleEngine::engineName, LanczosUpscaleEngine::edgeList,
                LanczosUpscaleEngine::engineStatus, nullptr, 2);
        },                                         // visual.upscale.lanczos
        [] { return DXFEngine::shared(); },        // visual.cad.dxf
        [] { return DWGEngine::shared(); },        // visual.cad.dwg
        [] { return DXFToDWGEngine::shared(); },   // visual.cad.dxf2dwg
        [] { return GCodeEngine::shared(); },      // visual.gcode
        [] { return MeshEngine::shared(); },       // visual.mesh
        [] { return AssimpMeshEngine::shared(); }, // visual.mesh.assimp
        [] { return ReliefEngine::shared(); },     // visual.relief
        [] { return GeoEngine::shared(); },        // visual.geo
        [] { return OGREngine::shared(); },        // visual.geo.ogr
    };
    return places;
}

const std::vector<BatchMaker>& batchPlaces() {
    static const std::vector<BatchMaker> places{
        [] { return MergePDFBatch::shared(); },      // mergePDF
        [] { return MergeImagesBatch::shared(); },   // mergeImages
        [] { return MultipageTIFFBatch::shared(); }, // multipageTIFF
    };
    return places;
}

} // namespace

std::vector<ConversionEngineRef> all() {
    static const std::vector<ConversionEngineRef> list = madeEngines(conversionPlaces());
    return list;
}

std::vector<BatchEngineRef> batch() {
    static const std::vector<BatchEngineRef> list = madeEngines(batchPlaces());
    return list;
}

} // namespace KestCore::VisualEngines
