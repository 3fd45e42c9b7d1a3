// The redaction tool's renders: the live preview of a 1600-pixel display
// copy with ten regions at full strength (mosaic, blur, and for comparison a
// blur made by shrinking, blurring and enlarging), a region moved by one
// pointer step until the editor holds the new preview (HideDragToPreview: the
// render run in place of the worker, the result back through the main queue;
// goal under 100 ms), and the save of a
// 24-megapixel JPEG with ten regions, with the process's peak resident size
// (peakMiB), beside the read alone and the same save of a tiny picture (the
// floors under it); run one case per process to read it on its own, e.g.
// build/bench-HideRenderBench --benchmark_filter='^HideExport/'
#include "BenchPhoto.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Redact/HideEditor.hpp"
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

static void HideDragToPreview(benchmark::State& state) {
    const ToolImage& image = display();
    auto queue = std::make_shared<ManualMainQueue>();
    auto made = HideEditor::make(
        queue, [&](const fs::path&) { return HideEditor::Loaded{image, {6000, 4000}}; }, nullptr,
        [](std::function<void()> work) { work(); });
    HideEditor& editor = *made;
    editor.load("photo.jpg");
    queue->runPending();
    editor.frame = Rect(0, 0, 1600, 1067);
    // Ten regions drawn by pointer side by side, mosaic and blur in turn, at full strength.
    editor.setStrength(1, false);
    for (int i = 0; i < 10; ++i) {
        const Point a{20.0 + 150 * i, 40.0 + 90 * i};
        editor.setStyle(i % 2 ? HideStyle::blur : HideStyle::pixelate);
        editor.dragChanged(a, a);
        editor.dragChanged(a, {a.x + 120, a.y + 90});
        editor.dragEnded();
    }
    queue->runPending();
    const Point start{100, 100};
    int step = 0;
    for (auto _ : state) {
        const std::uint64_t asked = editor.generation() + 1;
        const double d = (step++ % 20) * 4.0;
        editor.dragChanged(start, {start.x + d, start.y + d});
        queue->runPending();
        if (editor.generation() != asked || !editor.preview()) state.SkipWithError("no preview");
    }
    editor.dragEnded();
}
BENCHMARK(HideDragToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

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
// The same save of a 60 × 40 JPEG: what the process holds whatever the picture
// (libraries, the image layer's threads), to take from HideExport's peak.
static void HideExportSmallFloor(benchmark::State& state) {
    KestBench::photo24MP(); // the image layer started the same way
    const fs::path source = "/tmp/kest-bench-photo/photo-60x40.jpg";
    if (!fs::exists(source)) (vips::VImage::black(60, 40, vips::VImage::option()->set("bands", 3)) + 128)
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .jpegsave(source.c_str());
    auto regions = tenRegions(HideStyle::pixelate);
    for (int i = 0; i < 10; i += 2) regions[i].style = HideStyle::blur;
    for (auto _ : state) fs::remove(HideRenderer::export_(source, regions));
    peak(state);
}
BENCHMARK(HideExportSmallFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
