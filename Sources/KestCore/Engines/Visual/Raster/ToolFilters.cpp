#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KestCore::ToolFilters {

namespace {

bool inside(const VisualKit::PixelBuffer& picture, const Area& area) {
    return area.width > 0 && area.height > 0 && area.x >= 0 && area.y >= 0 &&
           std::int64_t(area.x) + area.width <= picture.width && std::int64_t(area.y) + area.height <= picture.height &&
           picture.data.size() >= std::size_t(picture.width) * std::size_t(picture.height) * 4;
}

} // namespace

Piece clampBlur(const VisualKit::PixelBuffer& picture, const Area& area, double sigma) {
    if (!inside(picture, area) || !std::isfinite(sigma) || sigma <= 0 || sigma > 1e5) return nullptr;
    try {
        using vips::VImage;
        // Read in place; the margin of copied edge pixels keeps the Gaussian
        // from fading the area's borders towards black.
        VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(picture.data.data()), picture.data.size(),
                                                    picture.width, picture.height, 4, VIPS_FORMAT_UCHAR);
        if (!raw) return nullptr;
        const int margin = static_cast<int>(std::ceil(3 * sigma));
        const VImage blurred = VImage(raw)
                                   .extract_area(area.x, area.y, area.width, area.height)
                                   .embed(margin, margin, area.width + 2 * margin, area.height + 2 * margin,
                                          VImage::option()->set("extend", VIPS_EXTEND_COPY))
                                   .gaussblur(sigma)
                                   .extract_area(margin, margin, area.width, area.height)
                                   .cast(VIPS_FORMAT_UCHAR);
        auto out = std::make_shared<VisualKit::PixelBuffer>();
        out->width = area.width;
        out->height = area.height;
        out->data.resize(std::size_t(area.width) * std::size_t(area.height) * 4);
        VipsImage* target =
            vips_image_new_from_memory(out->data.data(), out->data.size(), area.width, area.height, 4, VIPS_FORMAT_UCHAR);
        if (!target) return nullptr;
        const int failed = vips_image_write(blurred.get_image(), target);
        g_object_unref(target);
        if (failed) return nullptr;
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

Piece pixelate(const VisualKit::PixelBuffer& picture, const Area& area, double cell, double anchorX, double anchorY) {
    if (!std::isfinite(cell) || cell < 1 || !std::isfinite(anchorX) || !std::isfinite(anchorY)) return nullptr;
    const Piece blurred = clampBlur(picture, area, 0.45 * cell);
    if (!blurred) return nullptr;
    try {
        auto out = std::make_shared<VisualKit::PixelBuffer>(*blurred);
        const int w = area.width, h = area.height;
        // The anchor in the area's own pixels; cells counted from it both ways.
        const double ax = anchorX - area.x, ay = anchorY - area.y;
        const auto edge = [cell](double anchor, double k) { return static_cast<long>(std::lround(anchor + k * cell)); };
        const double firstI = std::floor(-ax / cell), lastI = std::ceil((w - ax) / cell);
        const double firstJ = std::floor(-ay / cell), lastJ = std::ceil((h - ay) / cell);
        for (double j = firstJ; j < lastJ; ++j) {
            const int y0 = static_cast<int>(std::clamp<long>(edge(ay, j), 0, h));
            const int y1 = static_cast<int>(std::clamp<long>(edge(ay, j + 1), 0, h));
            if (y1 <= y0) continue;
            const int cy = static_cast<int>(std::clamp(std::floor(ay + (j + 0.5) * cell), 0.0, double(h - 1)));
            for (double i = firstI; i < lastI; ++i) {
                const int x0 = static_cast<int>(std::clamp<long>(edge(ax, i), 0, w));
                const int x1 = static_cast<int>(std::clamp<long>(edge(ax, i + 1), 0, w));
                if (x1 <= x0) continue;
                const int cx = static_cast<int>(std::clamp(std::floor(ax + (i + 0.5) * cell), 0.0, double(w - 1)));
                std::uint8_t colour[4];
                std::memcpy(colour, blurred->data.data() + (std::size_t(cy) * w + cx) * 4, 4);
                for (int y = y0; y < y1; ++y) {
                    std::uint8_t* row = out->data.data() + std::size_t(y) * w * 4;
                    for (int x = x0; x < x1; ++x) std::memcpy(row + std::size_t(x) * 4, colour, 4);
                }
            }
        }
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace KestCore::ToolFilters
