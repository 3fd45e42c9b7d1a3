// What the photo estimate of the compression question costs: the full decode
// of the first photo and one in-memory JPEG test encode, for a 24-megapixel
// (6000 × 4000) and a 50-megapixel (8660 × 5773) JPEG. Reported per photo:
// the time of decode plus encode, the peak memory both add (in a fresh copy
// of this program), and the longest gap a 1 ms owner-thread loop saw while
// the work ran on a worker, which is what a window's event loop would see.
// Run: build/bench-CompressionEstimateBench (the photos are made once in /tmp).
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/ToolKit/Dialogs/CompressionEstimate.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

using namespace KestCore;

namespace {

std::string photo(int width, int height) {
    ImageLayer::start();
    const std::string path =
        "/tmp/kest-bench-compress-" + std::to_string(width) + "x" + std::to_string(height) + ".jpg";
    if (fs::exists(path)) return path;
    vips::VImage xy = vips::VImage::xyz(width, height);
    vips::VImage noise = vips::VImage::gaussnoise(width, height) * 0.5;
    vips::VImage picture = vips::VImage::bandjoin({xy[0] / 34 + noise, xy[1] / 23 + noise, (xy[0] + xy[1]) / 57});
    picture.cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(path.c_str(), vips::VImage::option()->set("Q", 92));
    return path;
}

std::int64_t estimateOnce(const std::string& file) {
    const ToolImage sample = ToolImageIO::load(file);
    return sample ? CompressionEstimate::images({file}, 80, sample) : -1;
}

long peakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A copy started with KEST_COMPRESS_BENCH_PEAK=WxH estimates once and prints how far its peak grew.
const bool peakChild = [] {
    const char* asked = std::getenv("KEST_COMPRESS_BENCH_PEAK");
    if (!asked) return false;
    int width = 0, height = 0;
    std::sscanf(asked, "%dx%d", &width, &height);
    const std::string file = photo(width, height);
    const long before = peakKiB();
    const bool made = estimateOnce(file) > 0;
    std::printf("%ld\n", peakKiB() - before);
    std::fflush(stdout);
    std::_Exit(made ? 0 : 1);
}();

double peakMiB(int width, int height) {
    ProcessRequest request;
    request.program = fs::read_symlink("/proc/self/exe");
    request.environment = {{"KEST_COMPRESS_BENCH_PEAK", std::to_string(width) + "x" + std::to_string(height)}};
    request.standardOutput = ProcessStream::captured(64);
    const ProcessResult result = runProcess(request);
    return result.succeeded() ? std::stol(result.standardOutput) / 1024.0 : -1;
}

void estimate(benchmark::State& state, int width, int height) {
    const std::string file = photo(width, height);
    double longestGapMs = 0;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        std::atomic<std::int64_t> result = 0;
        startThread([&] {
            result = estimateOnce(file);
            done = true;
        });
        auto last = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        if (result <= 0) state.SkipWithError("the photo did not load");
    }
    state.counters["peakMiB"] = peakMiB(width, height);
    state.counters["ownerGapMs"] = longestGapMs;
}

} // namespace

BENCHMARK_CAPTURE(estimate, photo24MP, 6000, 4000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(estimate, photo50MP, 8660, 5773)->Unit(benchmark::kMillisecond)->Iterations(3);
