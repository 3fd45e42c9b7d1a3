/*
 * Turns an SVG file into a PNG with cairo and libpng alone, for requests that ask for nothing
 * beyond the plain drawing; other requests get an empty result. The steps run in order: read,
 * parse, check the size, draw, encode in memory, then write the output. Failures are thrown as
 * exceptions, and both the C++ entry and the exported C one run the same internal function.
 */
#include "KestCore/Engines/Visual/Modules/VectorModule.hpp"

#include "KestCore/Engines/Visual/Modules/ModuleRoad.hpp"
#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VectorDrawing.hpp"
#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <csetjmp>
#include <png.h>

namespace KestCore {

namespace {

constexpr const char* pngFailedText = "PNG 저장에 실패했어요.";

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

void quiet(png_structp, png_const_charp) {}
// libpng's error handler must not return, so it jumps to the setjmp in pngBytes, which then sees 1
// and takes the failure branch.
[[noreturn]] void stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void append(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void flushNothing(png_structp) {}

// Written as the image layer writes a drawing: every row filter at zlib level
// 4, and 72 pixels an inch stated.
std::string pngBytes(const VectorDrawing::Pixels& pixels) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stop, quiet);
    if (!png) throw VisualError(pngFailedText);
    png_infop info = png_create_info_struct(png);
    // Without an info struct the test stops before setjmp. Both pointers are set before the jump
    // point and unchanged until the final destroy, so they still hold good after a jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw VisualError(pngFailedText);
    }
    png_set_write_fn(png, &out, append, flushNothing);
    png_set_compression_level(png, 4);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, png_uint_32(pixels.width), png_uint_32(pixels.height), 8,
                 pixels.bands == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // 72 pixels an inch is 72 / 0.0254 = 2834.6 pixels a metre, rounded to 2835.
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Rows are packed without padding: 100 opaque pixels take 300 bytes, although the buffer was
    // allocated at 4 bytes a pixel.
    const std::size_t stride = std::size_t(pixels.width) * std::size_t(pixels.bands);
    for (std::int64_t y = 0; y < pixels.height; ++y) png_write_row(png, pixels.data + std::size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Nothing the image layer would do to the drawing: no resize, turn, trim,
// recolour, size target or stated resolution. The quality means nothing to a PNG.
bool plain(const PresetOptions& options) {
    ImageOptions asked = options.image.value_or(ImageOptions{});
    asked.quality.reset();
    return asked == ImageOptions{};
}

// Internal, so that the application's own VectorModule::convert (which opens
// this module) never stands in for it here.
ModuleRoad::Made convertHere(const ConvertRequest& request, const ProgressAction& progress, CancelToken& cancel) {
    // Declined before any file is touched.
    if (request.edge.to.raw != "png" || !plain(request.options)) return std::nullopt;
    VisualKit::guardFiles(request.input, request.output);
    const std::string bytes = VectorDrawing::source(request.input);
    report(progress, 0.2);
    cancel.check();
    const SVGScene scene = VectorDrawing::scene(bytes);
    const std::int64_t W = VectorDrawing::pixelSide(scene.width), H = VectorDrawing::pixelSide(scene.height);
    // Must come before draw, which allocates width × height × 4 bytes and leaves this limit to its
    // caller.
    if (!ImageLayer::withinPixelLimit(W, H)) throw VisualError(VectorEngine::imageTooLargeText);
    std::string png;
    try {
        // The pixels are a temporary, freed once encoded, so only the PNG is held during the
        // write.
        png = pngBytes(VectorDrawing::draw(scene, W, H));
    } catch (const std::bad_alloc&) {
        throw VisualError(VisualKit::noMemoryText);
    }
    report(progress, 0.7);
    FileIO::writeAtomically(request.output, png, 0644, 0755, FileIO::Durability::whenPlaced);
    report(progress, 1.0);
    return std::vector<fs::path>{request.output};
}

} // namespace

ModuleRoad::Made VectorModule::convert(const ConvertRequest& request, const ProgressAction& progress,
                                       CancelToken& cancel) {
    return convertHere(request, progress, cancel);
}

} // namespace KestCore

// C linkage keeps the symbol's name unmangled, and default visibility exports it even from a build
// that hides symbols.
extern "C" __attribute__((visibility("default"))) int
kestrand_vector_convert(const KestCore::ConvertRequest* request, const KestCore::ProgressAction* progress,
                        KestCore::CancelToken* cancel, std::vector<std::filesystem::path>* made) {
    return KestCore::ModuleRoad::enter<KestCore::convertHere>(request, progress, cancel, made);
}
