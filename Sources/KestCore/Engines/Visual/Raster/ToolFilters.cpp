#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"

#include "KestCore/Platform/Base/GaussianBoxes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace KestCore::ToolFilters {

namespace {

bool inside(const VisualKit::PixelBuffer& picture, const Area& area) {
    return area.width > 0 && area.height > 0 && area.x >= 0 && area.y >= 0 &&
           std::int64_t(area.x) + area.width <= picture.width && std::int64_t(area.y) + area.height <= picture.height &&
           picture.data.size() >= std::size_t(picture.width) * std::size_t(picture.height) * 4;
}


// One line of `count` RGBA pixels `step` bytes apart, replaced by its box
// average of radius r; pixels beyond the ends count as copies of the end
// pixels, so nothing outside the line reaches it.
void boxLine(std::uint8_t* first, std::size_t step, int count, int r, std::vector<std::uint32_t>& line) {
    if (r < 1 || count < 1) return;
    std::uint32_t* const copy = line.data();
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 4; ++c) copy[std::size_t(i) * 4 + std::size_t(c)] = first[std::size_t(i) * step + std::size_t(c)];
    const auto at = [count](long i) { return std::size_t(std::clamp(i, 0L, long(count) - 1)) * 4; };
    const std::uint64_t width = std::uint64_t(2 * r + 1);
    std::uint64_t sum[4] = {0, 0, 0, 0};
    for (long k = -r; k <= r; ++k)
        for (int c = 0; c < 4; ++c) sum[c] += copy[at(k) + std::size_t(c)];
    for (int i = 0; i < count; ++i) {
        std::uint8_t* pixel = first + std::size_t(i) * step;
        for (int c = 0; c < 4; ++c) pixel[c] = static_cast<std::uint8_t>((sum[c] + width / 2) / width);
        const std::size_t in = at(long(i) + r + 1), out = at(long(i) - r);
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + copy[in + std::size_t(c)] - copy[out + std::size_t(c)];
    }
}

} // namespace

Piece clampBlur(const VisualKit::PixelBuffer& picture, const Area& area, double sigma) {
    if (!inside(picture, area) || !std::isfinite(sigma) || sigma <= 0 || sigma > 1e5) return nullptr;
    try {
        auto out = std::make_shared<VisualKit::PixelBuffer>();
        out->width = area.width;
        out->height = area.height;
        out->data.resize(std::size_t(area.width) * std::size_t(area.height) * 4);
        const std::size_t row = std::size_t(area.width) * 4;
        for (int y = 0; y < area.height; ++y)
            std::memcpy(out->data.data() + std::size_t(y) * row,
                        picture.data.data() + (std::size_t(area.y + y) * picture.width + area.x) * 4, row);
        const auto widths = gaussianBoxWidths(sigma);
        std::vector<std::uint32_t> line(std::size_t(std::max(area.width, area.height)) * 4);
        std::uint8_t* const pixels = out->data.data();
        // Three boxes along each axis, whatever the sigma: the cost stays
        // per pixel instead of growing with the blur.
        for (const int width : widths)
            for (int y = 0; y < area.height; ++y)
                boxLine(pixels + std::size_t(y) * row, 4, area.width, (width - 1) / 2, line);
        for (const int width : widths)
            for (int x = 0; x < area.width; ++x)
                boxLine(pixels + std::size_t(x) * 4, row, area.height, (width - 1) / 2, line);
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
