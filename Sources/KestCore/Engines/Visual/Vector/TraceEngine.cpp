/*
 * Turns a raster picture into an SVG document. The picture is loaded, optionally edited, shrunk to
 * a working size and read as premultiplied RGBA; then either its ink is thinned and stroked, or
 * its pixels are matched to a small palette and each colour region is outlined and filled. All
 * geometry stays in work pixels until the path text is written, where a scale factor brings it
 * back to the picture's size. The cancel token is passed down and checked between the costly
 * stages, and the output is written only once the whole document exists.
 */
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"

#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace KestCore {

namespace {

// Palette samples: about this many from a picture of any size.
constexpr std::int64_t sampleTarget = 150'000;
// Colour regions smaller than one in this many pixels (and than 2 pixels) are specks.
constexpr double speckShare = 200'000;

void report(const ProgressAction& progress, double fraction) {
    if (progress) progress(fraction);
}

// The walk of the skeleton tries its neighbours in this order: straight
// ones first, so lines go on along rows and columns.
constexpr std::array<std::array<int, 2>, 8> walkOrder{
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};

// Consumes the skeleton: a pixel is cleared as it joins a line, so it belongs to one line only and
// each walk must end. At a junction the walk follows the first set neighbour in walkOrder; the
// remaining branches are picked up later as lines of their own.
std::vector<std::vector<TraceEngine::P>> skeletonLines(TraceEngine::Mask& skeleton, int width, int height) {
    auto neighbour = [&](int x, int y, const std::array<int, 2>& step) -> std::ptrdiff_t {
        const int nx = x + step[0], ny = y + step[1];
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) return -1;
        const std::ptrdiff_t at = std::ptrdiff_t(ny) * width + nx;
        return skeleton[std::size_t(at)] ? at : -1;
    };
    auto walk = [&](std::ptrdiff_t start) {
        std::vector<TraceEngine::P> line;
        std::ptrdiff_t at = start;
        skeleton[std::size_t(at)] = 0;
        while (true) {
            const int x = int(at % width), y = int(at / width);
            // Points sit at pixel centres: pixel (3, 2) gives (3.5, 2.5).
            line.push_back({x + 0.5, y + 0.5});
            std::ptrdiff_t next = -1;
            for (const auto& step : walkOrder)
                if ((next = neighbour(x, y, step)) >= 0) break;
            if (next < 0) break;
            skeleton[std::size_t(next)] = 0;
            at = next;
        }
        // A dot still draws as a round-capped stroke of no length.
        if (line.size() == 1) line.push_back({line[0].x + 0.01, line[0].y});
        return line;
    };
    std::vector<std::vector<TraceEngine::P>> lines;
    const std::ptrdiff_t n = std::ptrdiff_t(width) * height;
    // Line ends and dots first, so open lines are walked from an end; what
    // is left then is closed loops.
    for (std::ptrdiff_t at = 0; at < n; ++at) {
        if (!skeleton[std::size_t(at)]) continue;
        int around = 0;
        // Counts the neighbours still set at this moment, so a pixel next to an already walked
        // line can qualify as an end too.
        for (const auto& step : walkOrder) around += neighbour(int(at % width), int(at / width), step) >= 0;
        if (around < 2) lines.push_back(walk(at));
    }
    for (std::ptrdiff_t at = 0; at < n; ++at)
        if (skeleton[std::size_t(at)]) lines.push_back(walk(at));
    return lines;
}

// Shoelace formula. The absolute value makes the direction irrelevant, so holes measure like outer
// outlines: corners (0,0), (2,0), (2,1), (0,1) sum to 4 and give 2. An empty outline gives 0.
double area(const std::vector<TraceEngine::P>& outline) {
    double twice = 0;
    for (std::size_t i = 0, n = outline.size(); i < n; ++i) {
        const TraceEngine::P& a = outline[i];
        const TraceEngine::P& b = outline[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2;
}

// Seven characters and the terminator fill the buffer exactly; the masks hold each channel to two
// digits. {255, 128, 0} gives "#ff8000".
std::string hex(const TraceEngine::RGB& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xff, c.g & 0xff, c.b & 0xff);
    return text;
}

} // namespace

std::shared_ptr<const TraceEngine> TraceEngine::shared() {
    // The constructor is private, hence a plain new rather than make_shared; the local static is
    // initialised once even when threads race here.
    static const std::shared_ptr<const TraceEngine> engine(new TraceEngine());
    return engine;
}

std::vector<fs::path> TraceEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                           CancelToken& cancel) const {
    VisualKit::guardFiles(request.input, request.output);
    const TraceOptions options = request.options.trace.value_or(TraceOptions{});
    const std::string document = VisualKit::perFile([&] {
        vips::VImage image = VisualKit::loadImage(request.input, 0, std::nullopt, &cancel);
        if (request.options.image) image = ImagePipeline::apply(image, *request.options.image, true);
        report(progress, 0.1);
        return trace(image, options, progress, cancel);
    });
    // Reached only after tracing has returned, so a cancelled or failed trace never gets as far as
    // replacing the output.
    FileIO::writeAtomically(request.output, document, 0644, 0755, FileIO::Durability::whenPlaced);
    report(progress, 1.0);
    return {request.output};
}

// Only the tracing runs at the reduced size. If the limit were 1000, a 4000×3000 picture would
// have f = 0.25, be traced at 1000×750 and get inv = 4.
std::string TraceEngine::trace(const vips::VImage& image, const TraceOptions& options, const ProgressAction& progress,
                               CancelToken& cancel) {
    const int width = image.width(), height = image.height();
    const int limit = TraceRules::workingLongSide(options.lineArt);
    const int longSide = std::max(width, height);
    double f = 1;
    vips::VImage work = image;
    if (longSide > limit) {
        f = double(limit) / longSide;
        // Truncation could take the short side of a very thin picture to 0, so each side is held
        // to at least 1.
        work = ImagePipeline::resample(image, std::max(1, int(f * width)), std::max(1, int(f * height)));
    }
    const VisualKit::PixelBuffer buffer = VisualKit::pixels(work);
    const double smoothing = TraceRules::smoothing(options.smoothing);
    const double inv = 1 / f;
    const std::string body =
        options.lineArt ? lineArt(buffer.data.data(), buffer.width, buffer.height, smoothing, inv, cancel, progress)
                        : colour(buffer.data.data(), buffer.width, buffer.height, TraceRules::colors(options.colors),
                                 smoothing, inv, cancel, progress);
    // The original size, not the work size: the body's coordinates have already been multiplied by
    // inv.
    const std::string w = Numbers::decimal(width), h = Numbers::decimal(height);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n" + body + "</svg>\n";
}

std::string TraceEngine::lineArt(const std::uint8_t* rgba, int width, int height, double smoothing, double inv,
                                 CancelToken& cancel, const ProgressAction& progress) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // Luma composited over white: transparent areas are paper.
    auto grey = [&](std::size_t i) {
        const std::uint8_t* p = rgba + 4 * i;
        // The weights add up to 256, so the shift divides them out. Colours are premultiplied, so
        // white only has to add 255 - alpha: a fully transparent pixel gives 255, opaque black 0.
        return std::min((54 * p[0] + 183 * p[1] + 19 * p[2] + 256 * (255 - p[3])) >> 8, 255);
    };
    std::array<std::int64_t, 256> histogram{};
    for (std::size_t i = 0; i < n; ++i) ++histogram[std::size_t(grey(i))];

    // Otsu's threshold; the first best wins.
    const std::int64_t total = std::int64_t(n);
    double sum = 0;
    for (int t = 0; t < 256; ++t) sum += double(t) * double(histogram[std::size_t(t)]);
    // Stays at 128 when the picture has a single shade, as no split then scores above 0. All white
    // yields no ink, and all black is inverted to none, so both end in noLinesText.
    int threshold = 128;
    double best = 0, backgroundSum = 0;
    std::int64_t background = 0;
    for (int t = 0; t < 256; ++t) {
        background += histogram[std::size_t(t)];
        backgroundSum += double(t) * double(histogram[std::size_t(t)]);
        // An empty class has no mean: with nothing at or below t yet, a later t may still work,
        // but once nothing lies above t no later one can.
        if (background == 0) continue;
        const std::int64_t foreground = total - background;
        if (foreground == 0) break;
        const double meanBack = backgroundSum / double(background),
                     meanFore = (sum - backgroundSum) / double(foreground);
        const double score = double(background) * double(foreground) * (meanBack - meanFore) * (meanBack - meanFore);
        // The strict comparison keeps the lowest t among equals; pure black and white therefore
        // gives 0, and only black counts as ink.
        if (score > best) best = score, threshold = t;
    }

    Mask ink(n, 0);
    std::size_t inkCount = 0;
    for (std::size_t i = 0; i < n; ++i) inkCount += ink[i] = grey(i) <= threshold;
    // Mostly ink: light lines on a dark ground.
    if (inkCount > n / 2) {
        for (std::uint8_t& v : ink) v ^= 1;
        inkCount = n - inkCount;
    }
    if (inkCount == 0) throw VisualError(noLinesText);

    report(progress, 0.27);
    Mask skeleton = thin(std::move(ink), width, height, cancel);
    report(progress, 0.61);
    // Must be counted before skeletonLines clears the mask. The stroke width is ink over skeleton
    // pixels: 900 over 300 is 3 work pixels, or 12 in the picture when inv is 4.
    const std::size_t skeletonCount = std::size_t(std::count(skeleton.begin(), skeleton.end(), 1));
    const std::vector<std::vector<P>> lines = skeletonLines(skeleton, width, height);
    cancel.check();

    // The mean ink thickness, at least one work pixel.
    const double stroke = inv * std::max(double(inkCount) / double(std::max<std::size_t>(skeletonCount, 1)), 1.0);
    const double tolerance = TraceRules::tolerance(true, smoothing);
    const bool curves = TraceRules::drawsCurves(smoothing);
    std::string data;
    for (const std::vector<P>& line : lines) {
        const std::vector<P> simple = simplify(line, tolerance);
        // A line of two points has no bend to smooth, so it is drawn straight even when curves are
        // on.
        data += pathData(simple, false, curves && simple.size() > 2, inv);
    }
    report(progress, 0.95);
    return "<path fill=\"none\" stroke=\"#000000\" stroke-width=\"" + Numbers::fixed(stroke, 2) +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" d=\"" + data + "\"/>\n";
}

// Builds the palette from a sample of the pixels, assigns every opaque pixel to its nearest entry,
// then paints the colours from the most to the least used, so smaller regions land on top.
std::string TraceEngine::colour(const std::uint8_t* rgba, int width, int height, int colours, double smoothing,
                                double inv, CancelToken& cancel, const ProgressAction& progress) {
    const std::size_t n = std::size_t(width) * std::size_t(height);
    constexpr std::int32_t transparent = -1;
    // Straight colours as keys red·65536 + green·256 + blue; transparent pixels have none.
    std::vector<std::int32_t> keys(n, transparent);
    bool allOpaque = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        const int alpha = p[3];
        // Besides dropping faint pixels, this keeps alpha from being zero in the division below.
        if (alpha < 128) {
            allOpaque = false;
            continue;
        }
        // Undoes the premultiplication: 64 at alpha 128 becomes 127. The cap keeps a channel
        // within its eight bits of the key.
        auto straight = [&](int c) { return std::min(c * 255 / alpha, 255); };
        keys[i] = (straight(p[0]) << 16) | (straight(p[1]) << 8) | straight(p[2]);
    }
    auto rgb = [](std::int32_t key) { return RGB{(key >> 16) & 0xff, (key >> 8) & 0xff, key & 0xff}; };

    // 600,000 pixels give a stride of 4; below 300,000 every pixel is looked at.
    const std::size_t stride = std::int64_t(n) < sampleTarget ? 1 : std::size_t(std::int64_t(n) / sampleTarget);
    std::vector<RGB> samples;
    for (std::size_t i = 0; i < n; i += stride)
        if (keys[i] != transparent) samples.push_back(rgb(keys[i]));
    // Without samples the palette would be empty, and the matching below needs at least one entry.
    if (samples.empty()) throw VisualError(nothingOpaqueText);
    const std::vector<RGB> palette = quantise(samples, colours);
    samples = {};
    cancel.check();
    report(progress, 0.27);

    // Each distinct colour is matched once; 0 in the table means "not yet",
    // else index + 1. Zeroed lazily by the system: a picture of few colours
    // touches few of its pages.
    const std::unique_ptr<std::uint8_t, void (*)(void*)> nearestOf(
        static_cast<std::uint8_t*>(std::calloc(std::size_t(1) << 24, 1)), std::free);
    if (!nearestOf) throw std::bad_alloc();
    std::vector<std::int64_t> counts(palette.size(), 0);
    // A signed byte with -1 for transparent pixels, so palette indices must not exceed 127.
    std::vector<std::int8_t> index(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        if (keys[i] == transparent) continue;
        std::uint8_t& known = nearestOf.get()[keys[i]];
        if (!known) {
            const RGB c = rgb(keys[i]);
            std::size_t nearest = 0;
            std::int64_t closest = -1;
            for (std::size_t k = 0; k < palette.size(); ++k) {
                const std::int64_t dr = c.r - palette[k].r, dg = c.g - palette[k].g, db = c.b - palette[k].b;
                // Squared distance with green weighted most and blue least; on a tie the lower
                // palette index stays.
                const std::int64_t d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
                if (closest < 0 || d < closest) closest = d, nearest = k;
            }
            known = std::uint8_t(nearest + 1);
        }
        index[i] = std::int8_t(known - 1);
        ++counts[std::size_t(known - 1)];
    }
    keys = {};
    report(progress, 0.3975);

    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < palette.size(); ++k)
        if (counts[k] > 0) order.push_back(k);
    // Stable, so colours with equal counts keep their palette order and the same picture gives the
    // same document.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });

    // In work pixels: 1,000,000 of them set the limit at 5, and anything up to 400,000 leaves it
    // at 2.
    const double minimumArea = std::max(double(n) / speckShare, 2.0);
    const double tolerance = TraceRules::tolerance(false, smoothing);
    const bool curves = TraceRules::drawsCurves(smoothing);
    std::string body;
    Mask mask(n, 0);
    for (std::size_t k = 0; k < order.size(); ++k) {
        cancel.check();
        const std::size_t which = order[k];
        const std::string fill = hex(palette[which]);
        // With no transparency the commonest colour can fill the whole canvas, and it shows
        // wherever later shapes leave gaps. Otherwise it is traced like the rest, so that
        // transparent areas stay unpainted.
        if (k == 0 && allOpaque) {
            body += "<rect width=\"100%\" height=\"100%\" fill=\"" + fill + "\"/>\n";
        } else {
            // Every entry is rewritten, which lets one mask serve all colours; the -1 of
            // transparent pixels matches none of them.
            for (std::size_t i = 0; i < n; ++i) mask[i] = index[i] == std::int8_t(which);
            std::string data;
            for (const std::vector<P>& outline : contours(mask, width, height)) {
                // Tested on the raw outline, before simplifying changes its area. Small holes are
                // dropped as well and so get filled.
                if (area(outline) < minimumArea) continue;
                const std::vector<P> simple = simplifyClosed(outline, tolerance);
                if (simple.size() <= 2) continue;
                data += pathData(simple, true, curves, inv);
            }
            // Outer outlines and holes share one path, and the even-odd rule cuts the holes out.
            if (!data.empty()) body += "<path fill=\"" + fill + "\" fill-rule=\"evenodd\" d=\"" + data + "\"/>\n";
        }
        // Continues from the 0.3975 reported above and reaches (0.65 + 0.35) · 0.85 + 0.1 = 0.95
        // after the last colour.
        report(progress, (double(k + 1) * 0.65 / double(order.size()) + 0.35) * 0.85 + 0.1);
    }
    return body;
}

} // namespace KestCore
