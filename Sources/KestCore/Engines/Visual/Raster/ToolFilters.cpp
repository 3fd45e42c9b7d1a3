#include "KestCore/Engines/Visual/Modules/ToolFilters.hpp"
#include "KestCore/Engines/Visual/Raster/ToolEntries.hpp"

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

Piece clampBlurOwn(const VisualKit::PixelBuffer& picture, const Area& area, double sigma) {
    if (!inside(picture, area) || !std::isfinite(sigma) || sigma <= 0 || sigma > 1e5) return nullptr;
    try {
        auto out = std::make_shared<VisualKit::PixelBuffer>(
            VisualKit::areaCopy(picture, area.x, area.y, area.width, area.height));
        const std::size_t row = std::size_t(area.width) * 4;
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

Piece pixelateOwn(const VisualKit::PixelBuffer& picture, const Area& area, double cell, double anchorX, double anchorY) {
    if (!std::isfinite(cell) || cell < 1 || !std::isfinite(anchorX) || !std::isfinite(anchorY)) return nullptr;
    const Piece blurred = clampBlurOwn(picture, area, 0.45 * cell);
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

#include "KestCore/Engines/Visual/Facts/ImageFacts.hpp"
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"

#include <vector>

namespace KestCore::ToolFilters {

namespace {

// Stripes of at least 64 rows, one per processor, at most 16.
int stripesFor(int rows) { return std::clamp(std::min(activeProcessorCount(), rows / 64), 1, 16); }

void clampColourToAlpha(std::uint8_t* p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const std::uint8_t alpha = p[3];
        p[0] = std::min(p[0], alpha);
        p[1] = std::min(p[1], alpha);
        p[2] = std::min(p[2], alpha);
    }
}

} // namespace

Buffer lanczosOwn(const VisualKit::PixelBuffer& picture, int width, int height) {
    if (picture.width < 1 || picture.height < 1 ||
        picture.data.size() < std::size_t(picture.width) * std::size_t(picture.height) * 4 ||
        !ImageLayer::withinPixelLimit(width, height))
        return nullptr;
    try {
        using vips::VImage;
        VipsImage* raw = vips_image_new_from_memory(const_cast<std::uint8_t*>(picture.data.data()), picture.data.size(),
                                                    picture.width, picture.height, 4, VIPS_FORMAT_UCHAR);
        if (!raw) return nullptr;
        const std::uint8_t* const bytes = picture.data.data();
        const std::size_t count = std::size_t(picture.width) * std::size_t(picture.height);
        bool opaque = true;
        for (std::size_t i = 0; i < count && opaque; ++i) opaque = bytes[i * 4 + 3] == 255;
        if (opaque) {
            // Only the colour is filtered, a quarter less work; it cannot pass
            // an alpha of 255.
            const VImage colour = VImage(raw).extract_band(0, VImage::option()->set("n", 3))
                                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            return VisualKit::written(
                ImageLayer::resampleLanczos(colour, width, height).bandjoin_const({255}).cast(VIPS_FORMAT_UCHAR));
        }
        // Stored premultiplied already: filtered as four plain bands (a
        // four-band image the layer takes for CMYK has no alpha to it).
        const VImage plain = VImage(raw).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
        Buffer out = VisualKit::written(ImageLayer::resampleLanczos(plain, width, height).cast(VIPS_FORMAT_UCHAR));
        if (!out) return nullptr;
        // The filter's overshoot may lift a colour above its own alpha. Clamped
        // in the buffer: compared band against band in vips, every reference
        // to the resampled image would compute the resample again.
        const std::size_t stride = std::size_t(width) * 4;
        inStripes(std::size_t(height), 1, stripesFor(height), [&](std::size_t first, std::size_t last) {
            clampColourToAlpha(out->data.data() + first * stride, (last - first) * std::size_t(width));
        });
        return out;
    } catch (const std::exception&) {
        return nullptr;
    }
}

namespace {

// Rec. 709 weights in 1/256, premultiplied values in, 0…255·256 out.
inline int lumaAt(const std::uint8_t* p) { return 54 * p[0] + 183 * p[1] + 19 * p[2]; }

void lumaRow(const std::uint8_t* row, int width, int* out) {
    for (int x = 0; x < width; ++x) out[x] = lumaAt(row + std::size_t(x) * 4);
}

// Rows [first, last) in place. `above` and `below` hold the untouched luma of
// the rows just outside the stripe (edge rows repeat at the picture's ends).
void sharpenStripe(VisualKit::PixelBuffer& picture, int first, int last, const std::vector<int>& above,
                   const std::vector<int>& below, int amount) {
    const int w = picture.width;
    std::vector<int> previous = above, current(static_cast<std::size_t>(w)), next(static_cast<std::size_t>(w));
    const std::size_t stride = std::size_t(w) * 4;
    lumaRow(picture.data.data() + std::size_t(first) * stride, w, current.data());
    for (int y = first; y < last; ++y) {
        if (y + 1 < last) lumaRow(picture.data.data() + std::size_t(y + 1) * stride, w, next.data());
        else next = below;
        std::uint8_t* row = picture.data.data() + std::size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            const int l = x > 0 ? x - 1 : 0, r = x + 1 < w ? x + 1 : w - 1;
            // 3 × 3 binomial blur of the luma, weights summing to 16.
            const long blurred = long(previous[l]) + 2L * previous[x] + previous[r] + 2L * current[l] +
                                 4L * current[x] + 2L * current[r] + next[l] + 2L * next[x] + next[r];
            const long detail = 16L * current[x] - blurred; // luma · 256 · 16
            // amount is sharpness · 256: the shift takes out 256 · 256 · 16.
            const long delta = (detail * amount + (detail >= 0 ? 1L << 19 : -(1L << 19))) >> 20;
            if (delta == 0) continue;
            std::uint8_t* p = row + std::size_t(x) * 4;
            const long alpha = p[3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::clamp(long(p[c]) + delta, 0L, alpha));
        }
        std::swap(previous, current);
        std::swap(current, next);
    }
}

} // namespace

bool lumaSharpenOwn(VisualKit::PixelBuffer& picture, double sharpness) {
    const int w = picture.width, h = picture.height;
    if (w < 1 || h < 1 || picture.data.size() < std::size_t(w) * std::size_t(h) * 4) return false;
    if (!std::isfinite(sharpness) || sharpness < 0 || sharpness > 10) return false;
    const int amount = static_cast<int>(std::lround(sharpness * 256));
    if (amount == 0) return true;
    const std::size_t stride = std::size_t(w) * 4;
    // Stripes of whole rows side by side; each needs the untouched luma of
    // its neighbours' edge rows, taken before any stripe writes.
    const int stripes = stripesFor(h);
    std::vector<int> starts;
    for (int i = 0; i <= stripes; ++i) starts.push_back(int(std::int64_t(h) * i / stripes));
    std::vector<std::vector<int>> above(static_cast<std::size_t>(stripes), std::vector<int>(static_cast<std::size_t>(w)));
    std::vector<std::vector<int>> below(static_cast<std::size_t>(stripes), std::vector<int>(static_cast<std::size_t>(w)));
    for (int i = 0; i < stripes; ++i) {
        lumaRow(picture.data.data() + std::size_t(std::max(starts[i] - 1, 0)) * stride, w, above[i].data());
        lumaRow(picture.data.data() + std::size_t(std::min(starts[i + 1], h - 1)) * stride, w, below[i].data());
    }
    // One stripe index per thread, so each finds its own edge rows.
    inStripes(std::size_t(stripes), 1, stripes, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            sharpenStripe(picture, starts[i], starts[i + 1], above[i], below[i], amount);
    });
    return true;
}

// The public names, for the programs that link the module's code directly.
Piece clampBlur(const VisualKit::PixelBuffer& picture, const Area& area, double sigma) {
    return clampBlurOwn(picture, area, sigma);
}
Piece pixelate(const VisualKit::PixelBuffer& picture, const Area& area, double cell, double anchorX, double anchorY) {
    return pixelateOwn(picture, area, cell, anchorX, anchorY);
}
Buffer lanczos(const VisualKit::PixelBuffer& picture, int width, int height) {
    return lanczosOwn(picture, width, height);
}
bool lumaSharpen(VisualKit::PixelBuffer& picture, double sharpness) { return lumaSharpenOwn(picture, sharpness); }

} // namespace KestCore::ToolFilters
