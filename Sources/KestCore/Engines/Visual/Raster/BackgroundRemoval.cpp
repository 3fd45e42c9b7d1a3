/*
 * Cuts a plain backdrop out of a picture: it estimates one backdrop colour from the border, then
 * floods inward from the border pixels that match it. The buffer overload does the work in place;
 * the image overload wraps it in a conversion to a pixel buffer and back. The engine's convert
 * calls neither itself: it switches removeBackground on and hands the job to ImageEngine::render,
 * which brings in the image overload as a step on the decoded picture.
 */
#include "KestCore/Engines/Visual/Raster/BackgroundRemoval.hpp"

#include "KestCore/Engines/Visual/Raster/ImageEngine.hpp"
#include "KestCore/Engines/Visual/VisualError.hpp"

#include <algorithm>
#include <cstdlib>

namespace KestCore {

namespace {

constexpr std::int64_t inputLimit = 2'000'000'000;
// Width of the fade beyond the threshold t, in summed RGB difference: a pixel at t + 10 keeps
// 10/40 of each channel, one at t + 40 or more is left alone.
constexpr int band = 40;

// Sum of the three channel differences, 0 to 765; alpha plays no part.
int distance(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b);
}

} // namespace

std::shared_ptr<const BackgroundRemovalEngine> BackgroundRemovalEngine::shared() {
    static const std::shared_ptr<const BackgroundRemovalEngine> engine(new BackgroundRemovalEngine());
    return engine;
}

void BackgroundRemovalEngine::backdropCutout(VisualKit::PixelBuffer& pixels) {
    const std::int64_t w = pixels.width, h = pixels.height;
    if (w < 3 || h < 3) return;
    std::uint8_t* data = pixels.data.data();
    const auto at = [&](std::int64_t x, std::int64_t y) { return data + (y * w + x) * 4; };

    // The border, sampled sparsely: near 800 samples whatever the size.
    const std::int64_t step = w + h >= 400 ? (w + h) / 400 : 1;
    std::vector<const std::uint8_t*> samples;
    for (std::int64_t x = 0; x < w; x += step) {
        samples.push_back(at(x, 0));
        samples.push_back(at(x, h - 1));
    }
    for (std::int64_t y = 0; y < h; y += step) {
        samples.push_back(at(0, y));
        samples.push_back(at(w - 1, y));
    }
    const std::size_t n = samples.size();
    int backdrop[3];
    std::vector<int> values(n);
    // A median for each channel: a subject that touches less than half of the border samples
    // cannot drag it away as it would an average.
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < n; ++i) values[i] = samples[i][c];
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(n / 2), values.end());
        backdrop[c] = values[n / 2];
    }
    const auto d = [&](const std::uint8_t* p) { return distance(p, backdrop[0], backdrop[1], backdrop[2]); };
    for (std::size_t i = 0; i < n; ++i) values[i] = d(samples[i]);
    // The distance four fifths of the way up the sorted samples tells how uneven the border is,
    // with the farthest fifth ignored. A value of 5 gives t = 2 * 5 + 18 = 28; a perfectly flat
    // border gives 18, raised to 24; a busy one stops at 120.
    const std::size_t k = std::min(8 * n / 10, n - 1);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    const int t = std::min(std::max(2 * values[k] + 18, 24), 120);

    // Flood from the border. A pixel is judged and marked when it is first
    // reached, and only backdrop pixels spread, so each enters the stack once.
    enum : std::uint8_t { untouched = 0, soft = 1, cleared = 2 };
    std::vector<std::uint8_t> marks(std::size_t(w * h), untouched);
    std::vector<std::uint32_t> stack;
    // Soft pixels are marked but not pushed, so the flood ends in the fade band, and
    // backdrop-coloured areas enclosed by the subject stay.
    const auto reach = [&](std::int64_t i) {
        if (marks[std::size_t(i)] != untouched) return;
        const int di = d(data + i * 4);
        if (di >= t + band) return;
        marks[std::size_t(i)] = di < t ? cleared : soft;
        if (di < t) stack.push_back(std::uint32_t(i));
    };
    for (std::int64_t x = 0; x < w; ++x) {
        reach(x);
        reach(x + w * (h - 1));
    }
    for (std::int64_t y = 0; y < h; ++y) {
        reach(w * y);
        reach(w * y + w - 1);
    }
    while (!stack.empty()) {
        const std::int64_t i = stack.back();
        stack.pop_back();
        const std::int64_t x = i % w, y = i / w;
        if (x > 0) reach(i - 1);
        if (x < w - 1) reach(i + 1);
        if (y > 0) reach(i - w);
        if (y < h - 1) reach(i + w);
    }

    std::int64_t clearedCount = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] == untouched) continue;
        std::uint8_t* p = data + i * 4;
        // Runs from 0 at distance t to just under 1 at t + 40. A soft pixel exactly at t gets 0
        // and is cleared and counted like the others.
        const double f = marks[i] == soft ? double(d(p) - t) / band : 0;
        if (f <= 0) {
            std::fill(p, p + 4, std::uint8_t(0));
            ++clearedCount;
            continue;
        }
        for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(p[c] * f);
    }
    // Faded pixels do not count as cleared. The buffer has already been rewritten when this
    // throws, so a caller must not go on using it.
    if (clearedCount == 0 || clearedCount == w * h) throw VisualError(noBackdropText);
}

vips::VImage BackgroundRemovalEngine::backdropCutout(const vips::VImage& image) {
    VisualKit::PixelBuffer pixels = VisualKit::pixels(image);
    if (pixels.width < 3 || pixels.height < 3) return image;
    backdropCutout(pixels);
    return VisualKit::image(pixels);
}

std::vector<fs::path> BackgroundRemovalEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                                       CancelToken& cancel) const {
    VisualKit::guardFiles(request.input, request.output, inputLimit);
    const std::string target = request.edge.to.raw;
    // A cut-out needs its transparency: a format without it would lose the work.
    if (target != "png" && target != "tiff" && target != "heic") throw VisualError(targetText);
    ImageOptions options = request.options.image.value_or(ImageOptions{});
    options.removeBackground = true;
    return {ImageEngine::render(request.input, target, request.output, options, progress, cancel)};
}

} // namespace KestCore
