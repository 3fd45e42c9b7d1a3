#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include "KestCore/Engines/Visual/PDF/Pages/PdfOverlay.hpp"
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Vector/DXFWriter.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/SVGScene.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VectorDrawing.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"
#include "KestCore/Engines/Visual/Modules/VectorModule.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cairo.h>

namespace KestCore {

namespace {

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

void writeResult(const fs::path& output, std::string_view bytes) {
    FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

} // namespace

std::shared_ptr<const VectorEngine> VectorEngine::shared() {
    static const std::shared_ptr<const VectorEngine> engine(new VectorEngine());
    return engine;
}

vips::VImage VectorEngine::rasterize(std::string_view data, const ImageOptions& options) {
    const SVGScene scene = VectorDrawing::scene(data);
    std::int64_t W = VectorDrawing::pixelSide(scene.width), H = VectorDrawing::pixelSide(scene.height);
    try {
        // A resize may bring even a vast document down to a size that draws.
        if (auto size = ImagePipeline::targetSize(int(std::min<std::int64_t>(W, INT32_MAX)),
                                                  int(std::min<std::int64_t>(H, INT32_MAX)), options)) {
            W = size->first;
            H = size->second;
        }
    } catch (const VisualError&) {
        throw VisualError(imageTooLargeText); // the only way a target size fails
    }
    if (!ImageLayer::withinPixelLimit(W, H)) throw VisualError(imageTooLargeText);
    VectorDrawing::Pixels drawn = VectorDrawing::draw(scene, W, H);
    const int bands = drawn.bands;
    ImageLayer::start();
    vips::VImage image = vips::VImage::new_from_memory_steal(drawn.release(), std::size_t(W) * std::size_t(H) * bands,
                                                             int(W), int(H), bands, VIPS_FORMAT_UCHAR);
    // The image is new and ours alone: its header is set in place rather than
    // through a copy, which costs as much as drawing a small icon.
    image.get_image()->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

void VectorEngine::pdf(std::string_view data, const fs::path& to) {
    const SVGScene scene = VectorDrawing::scene(data);
    // Pixels at 96 an inch become points at 72.
    double width = scene.width * 0.75, height = scene.height * 0.75;
    // Readers refuse a page side past 14,400 units: a larger drawing is
    // scaled down whole, so that every reader opens it at its own aspect.
    constexpr double longestSide = 14400;
    if (const double longer = std::max(width, height); longer > longestSide) {
        width *= longestSide / longer;
        height *= longestSide / longer;
        width = std::min(width, longestSide);
        height = std::min(height, longestSide);
    }
    PdfOverlay::drawPages(to, {{width, height}}, [&](cairo_t* cr, int) { scene.draw(cr, {0, 0, width, height}); });
}

std::string VectorEngine::dxf(std::string_view data) {
    const SVGScene scene(data);
    std::vector<SVGScene::Polyline> lines = scene.polylines(0.25);
    if (lines.empty()) throw VisualError(noShapesText);
    const Rect& box = scene.viewBox;
    const double sx = box.size.width > 0 ? scene.width / box.size.width : 1;
    const double sy = box.size.height > 0 ? scene.height / box.size.height : 1;
    for (SVGScene::Polyline& line : lines)
        for (Point& p : line.points) p = {sx * (p.x - box.origin.x), sy * (p.y - box.origin.y)};
    return DXFWriter::r12(lines, scene.height);
}

std::vector<fs::path> VectorEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel) const {
    // A plain drawing to PNG is the vector module's alone.
    if (auto done = VectorModule::convert(request, progress, cancel)) return std::move(*done);
    VisualKit::guardFiles(request.input, request.output);
    const std::string bytes = VectorDrawing::source(request.input);
    report(progress, 0.2);
    cancel.check();

    const std::string& to = request.edge.to.raw;
    if (to == "svgz") writeResult(request.output, VisualGzip::compress(bytes));
    else if (to == "svg") writeResult(request.output, bytes);
    else if (to == "pdf")
        FileIO::writeThrough(request.output, [&](const fs::path& temporary) { pdf(bytes, temporary); });
    else if (to == "dxf") writeResult(request.output, dxf(bytes));
    else {
        VisualKit::perFile([&] {
            ImageOptions options = request.options.image.value_or(ImageOptions{});
            const vips::VImage drawn = rasterize(bytes, options);
            // Drawn at its final size already: the pipeline only trims, turns and recolours.
            ImageOptions unsized = options;
            unsized.resize = ResizeMode::none;
            const vips::VImage image = ImagePipeline::apply(drawn, unsized, true);
            report(progress, 0.7);
            writeResult(request.output,
                        ImageWriter::encodeTargeted(
                            image, to, options, cancel, [&](const vips::VImage& attempt, double quality) {
                                return ImageWriter::encode(attempt, to, quality, options, ImageWriter::Source{});
                            }));
        });
    }
    report(progress, 1.0);
    return {request.output};
}

} // namespace KestCore
