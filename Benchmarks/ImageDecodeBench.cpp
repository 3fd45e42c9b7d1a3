// Compares decoding a 4000 × 3000 JPEG and bringing it to a 1600-pixel long
// edge through our image layer (full decode + pipeline resample, and the
// loader's maxPixel path) with vips' own thumbnail on the same file.
// Run: build/bench-ImageDecodeBench (the JPEG is made once in /tmp).
#include "KestCore/Engines/Visual/Raster/ImagePipeline.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;

namespace {
const std::string& photo() {
    static const std::string path = [] {
        ImageLayer::start();
        std::string p = "/tmp/kest-bench-4000x3000.jpg";
        vips::VImage xy = vips::VImage::xyz(4000, 3000);
        vips::VImage noise = vips::VImage::gaussnoise(4000, 3000) * 0.5;
        vips::VImage picture = vips::VImage::bandjoin({xy[0] / 16 + noise, xy[1] / 12 + noise, (xy[0] + xy[1]) / 28});
        picture.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        return p;
    }();
    return path;
}

void materialise(const vips::VImage& image) {
    std::size_t size = 0;
    void* data = image.write_to_memory(&size);
    benchmark::DoNotOptimize(data);
    g_free(data);
}
} // namespace

static void LayerDecodeThenResample(benchmark::State& state) {
    const std::string& file = photo();
    for (auto _ : state) materialise(ImagePipeline::resample(VisualKit::loadImage(file), 1600, 1200));
}
BENCHMARK(LayerDecodeThenResample)->Unit(benchmark::kMillisecond)->UseRealTime();

static void LayerLoadWithMaxPixel(benchmark::State& state) {
    const std::string& file = photo();
    for (auto _ : state) materialise(VisualKit::loadImage(file, 0, 1600));
}
BENCHMARK(LayerLoadWithMaxPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

static void VipsThumbnail(benchmark::State& state) {
    const std::string& file = photo();
    for (auto _ : state) materialise(vips::VImage::thumbnail(file.c_str(), 1600));
}
BENCHMARK(VipsThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
