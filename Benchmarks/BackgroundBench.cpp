// The background tool's costs:
// - BackgroundExport: the 24-MP bench photo (6000 × 4000 JPEG) framed with padding 0.3
//   and shadow 1 and written beside itself; goal under 3 s, and peakMiB (the process's
//   peak resident size; run this case alone to read it) under three times the canvas's
//   RGBA size (9600 × 7600 × 4 = 278 MiB × 3).
// - BackgroundPreview: a 1200-pixel proxy of it rendered with the same style, as every
//   slider step does; goal under 40 ms.
// Run: build/bench-BackgroundBench [--benchmark_filter=Export]
#include "Kestrand/Tools/Background/BackgroundRenderer.hpp"

#include "BenchPhoto.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

BackgroundStyle framing() {
    BackgroundStyle style;
    style.padding = 0.3;
    style.shadow = 1;
    style.radius = 0.03;
    return style;
}

} // namespace

static void BackgroundExport(benchmark::State& state) {
    const fs::path& photo = KestBench::photo24MP();
    for (auto _ : state) {
        const fs::path written = Kestrand::BackgroundRenderer::export_(photo, framing());
        state.PauseTiming();
        fs::remove(written);
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BackgroundExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BackgroundPreview(benchmark::State& state) {
    static const ToolImage proxy = ToolImageIO::load(KestBench::photo24MP(), 1200);
    for (auto _ : state) benchmark::DoNotOptimize(Kestrand::BackgroundRenderer::render(proxy, framing(), nullptr));
}
BENCHMARK(BackgroundPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
