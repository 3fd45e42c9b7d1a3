// The crop tool's saves on large inputs: a 24-megapixel JPEG cut by a
// rectangle and straightened from four corners, and new crop boxes on every
// page of a 200-page PDF. Each case reports the process's peak resident
// size (peakMiB); run one case per process to read it on its own, e.g.
// build/bench-CropRenderBench --benchmark_filter=CropRect
// The inputs are made once in /tmp (the PDF needs rsvg-convert and qpdf).
#include "BenchPhoto.hpp"

#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"
#include "KestCore/ToolKit/Crop/CropRenderer.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

const fs::path folder = "/tmp/kest-bench-crop";

const fs::path& document() {
    static const fs::path path = [] {
        fs::create_directories(folder);
        const fs::path p = folder / "pages-200.pdf";
        if (!fs::exists(p)) {
            const std::string page = (folder / "page.pdf").string();
            std::string command = "printf \"<svg xmlns='http://www.w3.org/2000/svg' width='612pt' height='792pt'>"
                                  "<rect x='50' y='50' width='200' height='100' fill='red'/></svg>\" > " +
                                  (folder / "page.svg").string() + " && rsvg-convert -f pdf -o " + page + " " +
                                  (folder / "page.svg").string() + " && qpdf --empty --pages";
            for (int i = 0; i < 200; ++i) command += " " + page;
            command += " -- " + p.string();
            if (std::system(command.c_str()) != 0) return fs::path();
        }
        return p;
    }();
    return path;
}

void peak(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakMiB"] = double(usage.ru_maxrss) / 1024;
}

} // namespace

static void CropRect(benchmark::State& state) {
    const fs::path& source = KestBench::photo24MP();
    for (auto _ : state) fs::remove(CropRenderer::save(source, Rect{1000, 800, 4000, 2600}, std::nullopt));
    peak(state);
}
BENCHMARK(CropRect)->Unit(benchmark::kMillisecond)->UseRealTime();

static void CropPerspective(benchmark::State& state) {
    const fs::path& source = KestBench::photo24MP();
    const std::vector<Point> quad{{400, 300}, {5600, 500}, {5400, 3700}, {600, 3500}};
    for (auto _ : state) fs::remove(CropRenderer::save(source, std::nullopt, quad));
    peak(state);
}
BENCHMARK(CropPerspective)->Unit(benchmark::kMillisecond)->UseRealTime();

static void CropPdfEveryPage(benchmark::State& state) {
    const fs::path& source = document();
    if (source.empty()) {
        state.SkipWithError("needs rsvg-convert and qpdf");
        return;
    }
    for (auto _ : state) fs::remove(CropRenderer::savePDF(source, Rect{0.1, 0.1, 0.5, 0.5}, std::nullopt));
    peak(state);
}
BENCHMARK(CropPdfEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();
