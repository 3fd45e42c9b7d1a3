#include "KestCore/Engines/Visual/Vector/Scene/VectorDrawing.hpp"

#include "KestCore/Engines/Visual/Vector/VectorEngine.hpp"
#include "KestCore/Engines/Visual/Vector/Scene/VisualGzip.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <glib.h>
#include <utility>

namespace KestCore::VectorDrawing {

namespace {

// cairo's image surfaces stop at this many pixels a side.
constexpr int surfaceSide = 32767;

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

std::string source(const fs::path& file) {
    if (VisualKit::fileSize(file) > VectorEngine::maxFileBytes) throw VisualError(VectorEngine::fileTooLargeText);
    FileIO::ReadResult read = FileIO::read(file);
    if (read.status != FileIO::ReadStatus::ok) {
        const int error = read.error ? read.error : ENOENT;
        throw FileError(FileIO::describe(file, error), error);
    }
    std::string bytes = std::move(read.bytes);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
        static_cast<unsigned char>(bytes[1]) == 0x8B)
        bytes = VisualGzip::decompress(bytes);
    return bytes;
}

SVGScene scene(std::string_view data) {
    try {
        return SVGScene(data);
    } catch (const VisualError&) {
        throw VisualError(VectorEngine::unreadableText);
    }
}

std::int64_t pixelSide(double length) {
    if (!(length >= 1)) return 1;
    return static_cast<std::int64_t>(std::round(std::min(length, 4e9)));
}

Pixels::Pixels(Pixels&& other) noexcept
    : data(std::exchange(other.data, nullptr)), width(other.width), height(other.height), bands(other.bands) {}

Pixels::~Pixels() { g_free(data); }

unsigned char* Pixels::release() { return std::exchange(data, nullptr); }

Pixels draw(const SVGScene& scene, std::int64_t W, std::int64_t H) {
    const std::size_t stride = std::size_t(W) * 4, total = stride * std::size_t(H);
    Pixels out;
    // Zeroed: every pixel starts transparent, and no background is painted.
    out.data = static_cast<unsigned char*>(g_try_malloc0(total));
    if (!out.data) throw VisualError(VisualKit::noMemoryText);
    out.width = W;
    out.height = H;
    // At its own size rounded up the drawing keeps its scale: the pixels
    // added at the edges stay partly empty rather than every shape moving a
    // fraction of a pixel off the grid. Rounded down, it is squeezed to fit.
    const auto roundedUp = [](double side, std::int64_t pixels) {
        return double(pixels) >= side && double(pixels) - side < 1;
    };
    const bool natural = roundedUp(scene.width, W) && roundedUp(scene.height, H);
    const Rect whole{0, 0, natural ? scene.width : double(W), natural ? scene.height : double(H)};
    bool drawn = true;
    for (std::int64_t top = 0; top < H && drawn; top += surfaceSide) {
        for (std::int64_t left = 0; left < W && drawn; left += surfaceSide) {
            const int cols = int(std::min<std::int64_t>(surfaceSide, W - left));
            const int rows = int(std::min<std::int64_t>(surfaceSide, H - top));
            cairo_surface_t* surface =
                cairo_image_surface_create_for_data(out.data + std::size_t(top) * stride + std::size_t(left) * 4,
                                                    CAIRO_FORMAT_ARGB32, cols, rows, int(stride));
            cairo_t* cr = cairo_create(surface);
            cairo_translate(cr, -double(left), -double(top));
            scene.draw(cr, whole);
            drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }
    if (!drawn) throw VisualError(VectorEngine::notDrawnText);
    out.bands = toStraightPixels(out.data, std::size_t(W) * std::size_t(H));
    return out;
}

} // namespace KestCore::VectorDrawing
