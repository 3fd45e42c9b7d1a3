// The redaction tool's renders: the live preview of a 1600-pixel display
// copy with ten regions at full strength (mosaic, blur, and for comparison a
// blur made by shrinking, blurring and enlarging), and the save of a
// 24-megapixel JPEG with ten regions, with the process's peak resident size
// (peakMiB); run one case per process to read it on its own, e.g.
// build/bench-HideRenderBench --benchmark_filter=HideExport
#include "BenchPhoto.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Redact/HideGeometry.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

std::vector<HideRegion> tenRegions(HideStyle style) {
    std::vector<HideRegion> out;
    for (int i = 0; i < 10; ++i)
        out.push_back({makeUUID(), Rect(0.02 + 0.095 * i, 0.05 + 0.08 * i, 0.18, 0.15), style, 1.0});
    return out;
}

const ToolImage& display() {
    static const ToolImage image = ToolImageIO::load(KestBench::photo24MP(), 1600);
    return image;
}

void peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}

} // namespace

static void HidePreview(benchmark::State& state) {
    const ToolImage& image = display();
    const auto regions = tenRegions(static_cast<HideStyle>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(HideRenderer::render(image, regions));
    state.SetLabel(std::string(hideStyleRaw(static_cast<HideStyle>(state.range(0)))));
}
BENCHMARK(HidePreview)->Arg(int(HideStyle::pixelate))->Arg(int(HideStyle::blur))->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ten blurs made a quarter size and enlarged again, for comparison
// with the Gaussian at full size.
static void HidePreviewShrunkBlur(benchmark::State& state) {
    const ToolImage& image = display();
    const auto regions = tenRegions(HideStyle::blur);
    for (auto _ : state) {
        const vips::VImage whole = VisualKit::image(*image);
        for (const HideRegion& region : regions) {
            const auto at = HideGeometry::piece(region, image->width, image->height);
            vips::VImage piece = whole.extract_area(at->x, at->y, at->width, at->height)
                                     .resize(0.25)
                                     .gaussblur(at->sigma / 4)
                                     .resize(4.0);
            benchmark::DoNotOptimize(piece.copy_memory());
        }
    }
}
BENCHMARK(HidePreviewShrunkBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

static void HideExport(benchmark::State& state) {
    const fs::path& source = KestBench::photo24MP();
    auto regions = tenRegions(HideStyle::pixelate);
    for (int i = 0; i < 10; i += 2) regions[i].style = HideStyle::blur;
    for (auto _ : state) fs::remove(HideRenderer::export_(source, regions));
    peak(state);
}
BENCHMARK(HideExport)->Unit(benchmark::kMillisecond)->UseRealTime();
// The full-size read alone, the floor under the save's peak.
static void HideExportLoadFloor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ToolImageIO::load(KestBench::photo24MP()));
    peak(state);
}
BENCHMARK(HideExportLoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
