// What it measures: building the format registry from its table (done once per
// process), and the two lookups every file of every job goes through.
// Run: build/bench-FormatRegistryBench
#include "KestCore/Kernel/Model/FormatRegistry.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;

static void BuildRegistry(benchmark::State& state) {
    for (auto _ : state) {
        FormatRegistry registry(FormatRegistry::builtIn());
        benchmark::DoNotOptimize(registry);
    }
}
BENCHMARK(BuildRegistry);

static void ParseTable(benchmark::State& state) {
    const std::string audio =
        "mp3 m4a aac wav|wave flac ogg oga opus aiff|aif|aifc wma ac3 eac3 amr !ape wv tta !dsf !dff dts caf "
        "au|snd mka w64 m4r m4b mp2 !mpc spx !ra voc gsm !shn !tak rf64 !awb";
    for (auto _ : state) benchmark::DoNotOptimize(FormatRegistry::family(FormatFamily::audio, audio));
}
BENCHMARK(ParseTable);

static const char* samples[] = {"JPEG", ".Tif", "tar.gz", "png", "xyz", "M4R", "heic", "docx"};

static void Normalize(benchmark::State& state) {
    const auto& registry = FormatRegistry::shared();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(registry.normalize(samples[i++ % 8]));
}
BENCHMARK(Normalize);

static void Canonical(benchmark::State& state) {
    const auto& registry = FormatRegistry::shared();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(registry.canonical(samples[i++ % 8]));
}
BENCHMARK(Canonical);
