// The image edit tool's save of a 24-megapixel JPEG turned a quarter, halved
// and made black and white, against the same chain through the vips command
// line (resize with Lanczos, black and white, turn; each step a separate
// program over a vips file); ImageEditExportFreeTurn is the same save turned
// 33°, which holds the halved picture for the turn as the quarter turn does.
// peakMiB is the process's peak resident size, childPeakMiB the largest vips
// program's; ImageEditFloor is the same save of a 16 × 16 JPEG, what the
// process holds for the image layer alone. Run one case per process, e.g.
// build/bench-ImageEditBench --benchmark_filter=^ImageEditExport/
#include "BenchPhoto.hpp"
#include "KestCore/ToolKit/ImageEdit/ImageEditRenderer.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

ImageEditSettings chain(int rotate = 90) {
    ImageEditSettings s;
    s.rotate = rotate;
    s.resize = ResizeMode::percent;
    s.percent = 50;
    s.grayscale = true;
    return s;
}

// The output's RGBA size in MiB: 2000 × 3000 × 4.
constexpr double outputMiB = 2000.0 * 3000 * 4 / (1 << 20);

void exportPhoto(benchmark::State& state, const ImageEditSettings& s) {
    const fs::path& source = KestBench::photo24MP();
    for (auto _ : state) fs::remove(ImageEditRenderer::export_(source, s));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
    state.counters["peakPerOutput"] = double(usage.ru_maxrss) / 1024 / outputMiB;
}

} // namespace

static void ImageEditExport(benchmark::State& state) { exportPhoto(state, chain()); }
BENCHMARK(ImageEditExport)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ImageEditExportFreeTurn(benchmark::State& state) { exportPhoto(state, chain(33)); }
BENCHMARK(ImageEditExportFreeTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ImageEditFloor(benchmark::State& state) {
    ImageLayer::start();
    const fs::path folder = fs::temp_directory_path() / "kest-imageedit-floor";
    fs::create_directories(folder);
    const fs::path tiny = folder / "tiny.jpg";
    vips::VImage::black(16, 16, vips::VImage::option()->set("bands", 3))
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(tiny.c_str());
    const ImageEditSettings s = chain();
    for (auto _ : state) fs::remove(ImageEditRenderer::export_(tiny, s));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
    fs::remove_all(folder);
}
BENCHMARK(ImageEditFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ImageEditVipsChain(benchmark::State& state) {
    const fs::path& source = KestBench::photo24MP();
    const fs::path folder = fs::temp_directory_path() / "kest-imageedit-bench";
    fs::create_directories(folder);
    const std::string a = (folder / "a.v").string(), b = (folder / "b.v").string(),
                      out = (folder / "out.jpg").string();
    const std::string command = "vips resize '" + source.string() + "' " + a + " 0.5 --kernel lanczos3 && vips colourspace " +
                                a + " " + b + " b-w && vips rot " + b + " " + out + "[Q=85] d90";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("vips failed");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["childPeakMiB"] = double(usage.ru_maxrss) / 1024;
    fs::remove_all(folder);
}
BENCHMARK(ImageEditVipsChain)->Unit(benchmark::kMillisecond)->UseRealTime();
