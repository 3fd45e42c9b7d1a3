// What it measures: QuickMenu::matches over the whole recipe catalogue, with each recipe's
// real availability, for 10, 1,000 and 10,000 dragged photos (PNG and JPEG mixed). A drag
// start has about 2 ms for this at 1,000 files.
// Run: build/bench-DeskBench
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/QuickMenu.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;

static void MatchesOverTheCatalogue(benchmark::State& state) {
    RecipeSetup::install();
    std::vector<fs::path> files;
    for (int n = 0; n < state.range(0); ++n)
        files.emplace_back("/home/user/Pictures/photo-" + std::to_string(n) + (n % 3 ? ".png" : ".JPG"));
    const std::vector<std::string> pins{"gray", "pack-zip"};
    for (auto _ : state) {
        auto found = QuickMenu::matches(files, pins, {});
        if (found.empty()) state.SkipWithError("nothing matched");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MatchesOverTheCatalogue)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
