#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"

#include "KestCore/Engines/Visual/PDF/PdfOverlay.hpp"
#include "KestCore/Engines/Visual/Raster/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Vector/DXFWriter.hpp"
#include "KestCore/Engines/Visual/Vector/SVGScene.hpp"
#include "KestCore/Engines/Visual/Vector/VisualGzip.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <optional>

namespace KestCore {

namespace {

// cairo's image surfaces stop at this many pixels a side.
constexpr int surfaceSide = 32767;

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

std::optional<SVGScene> sceneOrNone(std::string_view data) {
    try {
        return SVGScene(data);
    } catch (const VisualError&) {
        return std::nullopt;
    }
}

// Whole pixels, halves away from zero, at least 1; clamped before the cast.
std::int64_t pixelSide(double length) {
    if (!(length >= 1)) return 1;
    return static_cast<std::int64_t>(std::round(std::min(length, 4e9)));
}

std::string readWhole(const fs::path& file) {
    FileIO::ReadResult read = FileIO::read(file);
    if (read.status != FileIO::ReadStatus::ok) {
        const int error = read.error ? read.error : ENOENT;
        throw FileError(FileIO::describe(file, error), error);
    }
    return std::move(read.bytes);
}

void writeResult(const fs::path& output, std::string_view bytes) {
    FileIO::writeAtomically(output, bytes, 0644, 0755, FileIO::Durability::whenPlaced);
}

// cairo's premultiplied native-endian ARGB words become straight RGBA bytes,
// in place; a drawing with no transparent pixel is packed to RGB instead, as
// a quarter less to filter and compress. Gives the number of bands.
int toStraightPixels(unsigned char* data, std::size_t pixels) {
    bool opaque = true;
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned char* p = data + 4 * i;
        std::uint32_t word;
        std::memcpy(&word, p, 4);
        const unsigned a = word >> 24;
        const auto straight = [a](unsigned c) {
            return static_cast<unsigned char>(a == 255 ? c : std::min(255u, (c * 255 + a / 2) / a));
        };
        opaque = opaque && a == 255;
        if (a == 0) {
            std::memset(p, 0, 4);
            continue;
        }
        p[0] = straight((word >> 16) & 0xFF);
        p[1] = straight((word >> 8) & 0xFF);
        p[2] = straight(word & 0xFF);
        p[3] = static_cast<unsigned char>(a);
    }
    if (!opaque) return 4;
    for (std::size_t i = 1; i < pixels; ++i) std::memmove(data + 3 * i, data + 4 * i, 3);
    return 3;
}

} // namespace

std::shared_ptr<const VectorEngine> VectorEngine::shared() {
    static const std::shared_ptr<const VectorEngine> engine(new VectorEngine());
    return engine;
}

vips::VImage VectorEngine::rasterize(std::string_view data, const ImageOptions& options) {
    const std::optional<SVGScene> scene = sceneOrNone(data);
    if (!scene) throw VisualError(unreadableText);
    std::int64_t W = pixelSide(scene->width), H = pixelSide(scene->height);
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

    const std::size_t stride = std::size_t(W) * 4, total = stride * std::size_t(H);
    // Zeroed: every pixel starts transparent, and no background is painted.
    auto* buffer = static_cast<unsigned char*>(g_try_malloc0(total));
    if (!buffer) throw VisualError(VisualKit::noMemoryText);
    const VectorRect whole{0, 0, double(W), double(H)};
    bool drawn = true;
    for (std::int64_t top = 0; top < H && drawn; top += surfaceSide) {
        for (std::int64_t left = 0; left < W && drawn; left += surfaceSide) {
            const int cols = int(std::min<std::int64_t>(surfaceSide, W - left));
            const int rows = int(std::min<std::int64_t>(surfaceSide, H - top));
            cairo_surface_t* surface =
                cairo_image_surface_create_for_data(buffer + std::size_t(top) * stride + std::size_t(left) * 4,
                                                    CAIRO_FORMAT_ARGB32, cols, rows, int(stride));
            cairo_t* cr = cairo_create(surface);
            cairo_translate(cr, -double(left), -double(top));
            scene->draw(cr, whole);
            drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }
    if (!drawn) {
        g_free(buffer);
        throw VisualError(notDrawnText);
    }
    const int bands = toStraightPixels(buffer, std::size_t(W) * std::size_t(H));
    ImageLayer::start();
    vips::VImage image = vips::VImage::new_from_memory_steal(buffer, std::size_t(W) * std::size_t(H) * bands, int(W),
                                                             int(H), bands, VIPS_FORMAT_UCHAR);
    // The image is new and ours alone: its header is set in place rather than
    // through a copy, which costs as much as drawing a small icon.
    image.get_image()->Type = VIPS_INTERPRETATION_sRGB;
    return image;
}

void VectorEngine::pdf(std::string_view data, const fs::path& to) {
    const std::optional<SVGScene> scene = sceneOrNone(data);
    if (!scene) throw VisualError(unreadableText);
    // Pixels at 96 an inch become points at 72.
    double width = scene->width * 0.75, height = scene->height * 0.75;
    // Readers refuse a page side past 14,400 units: a larger drawing is
    // scaled down whole, so that every reader opens it at its own aspect.
    constexpr double longestSide = 14400;
    if (const double longer = std::max(width, height); longer > longestSide) {
        width *= longestSide / longer;
        height *= longestSide / longer;
        width = std::min(width, longestSide);
        height = std::min(height, longestSide);
    }
    PdfOverlay::drawPages(to, {{width, height}}, [&](cairo_t* cr, int) { scene->draw(cr, {0, 0, width, height}); });
}

std::string VectorEngine::dxf(std::string_view data) {
    const SVGScene scene(data);
    std::vector<SVGScene::Polyline> lines = scene.polylines(0.25);
    if (lines.empty()) throw VisualError(noShapesText);
    const VectorRect& box = scene.viewBox;
    const double sx = box.width > 0 ? scene.width / box.width : 1;
    const double sy = box.height > 0 ? scene.height / box.height : 1;
    for (SVGScene::Polyline& line : lines)
        for (VectorPoint& p : line.points) p = {sx * (p.x - box.x), sy * (p.y - box.y)};
    return DXFWriter::r12(lines, scene.height);
}

std::vector<fs::path> VectorEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken& cancel) const {
    VisualKit::guardInput(request.input, VisualKit::maxInputBytes);
    VisualKit::guardOutput(request.input, request.output);
    if (VisualKit::fileSize(request.input) > maxFileBytes) throw VisualError(fileTooLargeText);
    std::string bytes = readWhole(request.input);
    // Compressed or not is told by the content, whatever the name says.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B)
        bytes = VisualGzip::decompress(bytes);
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
