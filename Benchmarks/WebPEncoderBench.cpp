// Compares whole runs of our encoder program, `kestrand-webp photo.jpg
// out.webp 75`, with `cwebp -q 75 photo.jpg -o out.webp` on the same
// 4000 × 3000 JPEG: wall time per run, and the child's peak memory
// (counter peak_MiB, from wait4). Target: ours within 1.15 times on time.
// Run: build/bench-WebPEncoderBench (needs cwebp; the JPEG is made once in /tmp).
#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Files/Paths.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace KestCore;

namespace {

const std::string& photo() {
    static const std::string path = [] {
        std::string p = "/tmp/kest-bench-webp-4000x3000.jpg";
        // Made in a child: a child's peak memory starts from its parent's, so
        // this process must stay small for the counters to mean anything.
        const pid_t maker = fork();
        if (maker != 0) {
            int status = 0;
            waitpid(maker, &status, 0);
            return p;
        }
        ImageLayer::start();
        vips::VImage xy = vips::VImage::xyz(4000, 3000);
        vips::VImage grain = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 6.0));
        vips::VImage picture = vips::VImage::bandjoin(
            {xy[0] / 20 + grain + 20, xy[1] / 17 + grain + 30, (xy[0] + xy[1]) / 58 + grain + 60});
        picture.cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        _exit(0);
    }();
    return path;
}

// Runs one program to its end; its peak resident size in KiB, or -1.
long runOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void encode(benchmark::State& state, const std::vector<std::string>& command, const std::string& output) {
    long peak = 0;
    for (auto _ : state) {
        ::unlink(output.c_str());
        const long kib = runOnce(command);
        if (kib < 0) {
            state.SkipWithError("the program failed or is missing");
            return;
        }
        peak = std::max(peak, kib);
    }
    state.counters["peak_MiB"] = double(peak) / 1024;
}

void BM_KestrandWebP(benchmark::State& state) {
    const std::string out = "/tmp/kest-bench-ours.webp";
    encode(state, {(Paths::executableFolder() / "kestrand-webp").string(), photo(), out, "75"}, out);
}

void BM_CWebP(benchmark::State& state) {
    const std::string out = "/tmp/kest-bench-cwebp.webp";
    encode(state, {"/usr/bin/cwebp", "-quiet", "-q", "75", photo(), "-o", out}, out);
}

} // namespace

BENCHMARK(BM_KestrandWebP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CWebP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
