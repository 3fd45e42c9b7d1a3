// What a tool pays to show a photo: ToolImageIO::load of a 24-megapixel JPEG
// (6000 × 4000) capped at a 1600-pixel long side, against the full decode.
// Time per load, and the peak memory one load adds (measured in a fresh
// copy of this program: its highest resident size less what it held before).
// Run: build/bench-ToolImageBench (the JPEG is made once in /tmp).
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <benchmark/benchmark.h>

#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

using namespace KestCore;

namespace {

const std::string& photo() {
    static const std::string path = [] {
        ImageLayer::start();
        std::string p = "/tmp/kest-bench-6000x4000.jpg";
        if (fs::exists(p)) return p;
        vips::VImage xy = vips::VImage::xyz(6000, 4000);
        vips::VImage noise = vips::VImage::gaussnoise(6000, 4000) * 0.5;
        vips::VImage picture = vips::VImage::bandjoin({xy[0] / 24 + noise, xy[1] / 16 + noise, (xy[0] + xy[1]) / 40});
        picture.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        return p;
    }();
    return path;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return 0;
}

// A copy of this program started with KEST_TOOL_BENCH_PEAK loads the photo
// once and prints the KiB its peak grew by: one load alone in a fresh process.
const bool peakChild = [] {
    const char* asked = std::getenv("KEST_TOOL_BENCH_PEAK");
    if (!asked) return false;
    const std::string file = photo();
    const long before = statusKiB("VmHWM:");
    const std::optional<int> maxPixel =
        std::string(asked) == "full" ? std::nullopt : std::optional<int>(std::atoi(asked));
    const bool loaded = ToolImageIO::load(file, maxPixel) != nullptr;
    std::printf("%ld\n", statusKiB("VmHWM:") - before);
    std::fflush(stdout);
    std::_Exit(loaded ? 0 : 1);
}();

double peakMiB(std::optional<int> maxPixel) {
    ProcessRequest request;
    request.program = fs::read_symlink("/proc/self/exe");
    request.environment = {{"KEST_TOOL_BENCH_PEAK", maxPixel ? std::to_string(*maxPixel) : "full"}};
    request.standardOutput = ProcessStream::captured(64);
    const ProcessResult result = runProcess(request);
    if (!result.succeeded()) return -1;
    return std::stol(result.standardOutput) / 1024.0;
}

void load(benchmark::State& state, std::optional<int> maxPixel) {
    const std::string& file = photo();
    for (auto _ : state) {
        ToolImage image = ToolImageIO::load(file, maxPixel);
        if (!image) state.SkipWithError("the photo did not load");
        benchmark::DoNotOptimize(image);
    }
    state.counters["peakMiB"] = peakMiB(maxPixel);
}

} // namespace

static void LoadCappedAt1600(benchmark::State& state) { load(state, 1600); }
BENCHMARK(LoadCappedAt1600)->Unit(benchmark::kMillisecond)->UseRealTime();

static void LoadFullSize(benchmark::State& state) { load(state, std::nullopt); }
BENCHMARK(LoadFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();
