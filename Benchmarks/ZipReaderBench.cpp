// What it measures: DocZipReader reading the whole package named by
// KEST_BENCH_PACKAGE into memory, once per run, so that a wrapper can take
// the process's time and peak memory (the zip-reader case of Benchmarks/vs-peers.sh).
// Run: KEST_BENCH_PACKAGE=file.zip build/bench-ZipReaderBench
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace KestCore;

namespace {

void ReadPackage(benchmark::State& state) {
    const char* package = std::getenv("KEST_BENCH_PACKAGE");
    if (!package) {
        state.SkipWithError("set KEST_BENCH_PACKAGE to a package file");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        DocZipReader reader(package);
        for (const auto& name : reader.names()) bytes += reader.data(name)->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

} // namespace

BENCHMARK(ReadPackage)->Iterations(1)->Unit(benchmark::kMillisecond);
