// The built-in upscaler against ImageMagick on a 12-megapixel JPEG (4000 ×
// 3000) enlarged four times (192 MP): ours decodes, resamples with Lanczos and
// sharpens the brightness; ImageMagick runs `convert -filter Lanczos -resize
// 400%` into null: (no encoding on either side). peakMiB is the process's
// peak resident size (for ImageMagick, its child's); the goal is below twice
// the result's RGBA size, 732 MiB × 2. Debian's ImageMagick policy refuses a
// 192-MP result (area 128 MP, 256 MiB of memory), so ImageMagick runs with a
// policy of its own that keeps its pixels in memory, as ours are. Run one
// case per process to read it on its own, e.g.
// build/bench-UpscaleBench --benchmark_filter=Native
#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/ToolKit/Upscale/UpscaleNative.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const fs::path& photo12MP() {
    static const fs::path path = [] {
        ImageLayer::start();
        const fs::path folder = "/tmp/kest-bench-photo";
        fs::create_directories(folder);
        const fs::path p = folder / "photo-4000x3000.jpg";
        if (!fs::exists(p)) {
            vips::VImage xy = vips::VImage::xyz(4000, 3000);
            vips::VImage noise = vips::VImage::gaussnoise(4000, 3000) * 0.5;
            const fs::path made = folder / "photo-4000x3000.part.jpg";
            vips::VImage::bandjoin({xy[0] / 16 + noise, xy[1] / 12 + noise, (xy[0] + xy[1]) / 28})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .jpegsave(made.c_str(), vips::VImage::option()->set("Q", 90));
            fs::rename(made, p);
        }
        return p;
    }();
    return path;
}

void peak(benchmark::State& state, int who) {
    rusage usage{};
    getrusage(who, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}

} // namespace

static void NativeLanczos4(benchmark::State& state) {
    const fs::path& photo = photo12MP();
    for (auto _ : state) {
        ToolImage image = ToolImageIO::load(photo);
        ToolImage out = UpscaleNative::upscale(image, 4);
        if (!out) state.SkipWithError("not enlarged");
        benchmark::DoNotOptimize(out);
    }
    peak(state, RUSAGE_SELF);
}
BENCHMARK(NativeLanczos4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A policy file found through MAGICK_CONFIGURE_PATH overrides the system's
// limits that it names.
static fs::path roomyMagickPolicy() {
    const fs::path folder = "/tmp/kest-bench-photo/magick";
    fs::create_directories(folder);
    std::ofstream(folder / "policy.xml") << "<policymap>\n"
                                            "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                            "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                            "</policymap>\n";
    return folder;
}

static void ImageMagickLanczos4(benchmark::State& state) {
    const std::string command = "MAGICK_CONFIGURE_PATH='" + roomyMagickPolicy().string() + "' convert '" +
                                photo12MP().string() + "' -filter Lanczos -resize 400% null:";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    peak(state, RUSAGE_CHILDREN);
}
BENCHMARK(ImageMagickLanczos4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
