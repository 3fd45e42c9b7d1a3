// The palette engine's picture side, in the image module: the picture is
// decoded small, and its opaque colours go through the trace engine's quantiser.
#include "KestCore/Engines/Visual/PaletteEngine.hpp"
#include "KestCore/Engines/Visual/Vector/TraceEngine.hpp"
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include <algorithm>

namespace KestCore {

namespace {

// Brightness times 1000, from 0 for black to 255000 for white; whole numbers are enough, as it
// only serves for comparing.
int luma(const PaletteEngine::Swatch& s) { return 299 * s.r + 587 * s.g + 114 * s.b; }

class PaletteImageEngine : public TableEngine {
public:
    PaletteImageEngine() : TableEngine(PaletteEngine::engineID, PaletteEngine::engineName, &PaletteEngine::edgeList) {}

    std::vector<fs::path> convert(const ConvertRequest& request, const ProgressAction& progress,
                                  CancelToken& cancel) const override {
        VisualKit::guardFiles(request.input, request.output, PaletteEngine::maxInputBytes);
        const int colours = PaletteEngine::colourCount(request.options);
        const std::vector<PaletteEngine::Swatch> swatches = VisualKit::perFile([&] {
            const vips::VImage image = VisualKit::loadImage(request.input, 0, PaletteEngine::extractionSide, &cancel);
            // Four bytes per pixel, hence the division by 4 in the next call.
            const VisualKit::PixelBuffer buffer = VisualKit::pixels(image);
            return PaletteEngine::extract(buffer.data.data(), buffer.data.size() / 4, colours);
        });
        return PaletteEngine::place(request, swatches, progress, cancel);
    }
};

} // namespace

// `rgba` must hold 4 * pixels bytes with colours premultiplied by alpha. Returns the swatches
// lightest first.
std::vector<PaletteEngine::Swatch> PaletteEngine::extract(const std::uint8_t* rgba, std::size_t pixels, int colours) {
    std::vector<TraceEngine::RGB> kept;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        const int alpha = p[3];
        // Leaves out pixels less than about half opaque, which also keeps zero out of the division
        // below. At alpha 128 a component of 64 becomes 64 * 255 / 128 = 127, while 129 would give
        // 256 and is held at 255.
        if (alpha < 128) continue;
        // Rounding in the premultiplied buffer can leave a component just above its alpha.
        const auto straight = [&](int c) { return std::min(c * 255 / alpha, 255); };
        kept.push_back({straight(p[0]), straight(p[1]), straight(p[2])});
    }
    // Checked before quantising, so a fully transparent picture ends with its own message.
    if (kept.empty()) throw VisualError(noOpaqueText);
    std::vector<Swatch> swatches;
    for (const TraceEngine::RGB& c : TraceEngine::quantise(kept, colours)) swatches.push_back({c.r, c.g, c.b, {}});
    // A stable sort keeps swatches of equal brightness in the quantiser's order, so the result is
    // repeatable.
    std::stable_sort(swatches.begin(), swatches.end(),
                     [](const Swatch& a, const Swatch& b) { return luma(a) > luma(b); });
    return swatches;
}

const ConversionEngine& PaletteEngine::imageSide() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const PaletteImageEngine engine;
    return engine;
}

} // namespace KestCore
