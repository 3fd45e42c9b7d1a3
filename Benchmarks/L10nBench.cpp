// What it measures: a text lookup without arguments, a lookup with positional formatting, and
// the same lookups from 8 threads at once, which all pass through the one lock of L10n.
// Run: build/bench-L10nBench
#include "KestCore/Texts/L10n.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;

static void LookupPlain(benchmark::State& state) {
    if (state.thread_index() == 0) L10n::setLanguage("en");
    for (auto _ : state) benchmark::DoNotOptimize(L10n::t("common.cancel"));
}
BENCHMARK(LookupPlain);
BENCHMARK(LookupPlain)->Threads(8);

static void LookupFormatted(benchmark::State& state) {
    if (state.thread_index() == 0) L10n::setLanguage("en");
    for (auto _ : state) benchmark::DoNotOptimize(L10n::t("toast.failed", 10, 3));
}
BENCHMARK(LookupFormatted);
BENCHMARK(LookupFormatted)->Threads(8);
