// Cost of the arrangement factory per cursor layout: `make` with a group open (done on every
// change of items, look or open group) and `envelope` over every group open in turn (done when
// a surface sizes its body), both for a full menu of 12 items with 6 children per group; and a
// tile menu's `probe` per pointer event (the menu polls at 120 per second).
// Run: cmake --build --preset release --target bench-MenuTilesBench && build/bench-MenuTilesBench
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

const RingMetrics ring;

CursorLayout layoutAt(int64_t i) { return KestCore::allCases<CursorLayout>()[static_cast<size_t>(i)]; }

void arrangementMake(benchmark::State& state) {
    const CursorLayout layout = layoutAt(state.range(0));
    state.SetLabel(std::string(KestCore::rawValue(layout)));
    const std::vector<double> weights(12, 1.0);
    for (auto _ : state) {
        auto made = MenuArrangements::make(layout, weights, ring, 1, 5, 6);
        benchmark::DoNotOptimize(made->bounds());
    }
}
BENCHMARK(arrangementMake)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void arrangementEnvelope(benchmark::State& state) {
    const CursorLayout layout = layoutAt(state.range(0));
    state.SetLabel(std::string(KestCore::rawValue(layout)));
    std::map<int, int> groups;
    for (int i = 0; i < 12; ++i) groups[i] = 6;
    for (auto _ : state) benchmark::DoNotOptimize(MenuArrangements::envelope(layout, 12, groups, ring, 1));
}
BENCHMARK(arrangementEnvelope)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void tileProbe(benchmark::State& state) {
    const CursorLayout layout = layoutAt(state.range(0));
    state.SetLabel(std::string(KestCore::rawValue(layout)));
    const auto made = MenuArrangements::make(layout, std::vector<double>(12, 1.0), ring, 1, 5, 6);
    const Rect box = made->bounds();
    std::vector<Point> trail;
    for (int i = 0; i < 1024; ++i)
        trail.push_back({box.minX() + box.width() * ((i * 37) % 1024) / 1024.0,
                         box.minY() + box.height() * ((i * 91) % 1024) / 1024.0});
    const std::vector<bool> groups(12, true);
    for (auto _ : state)
        for (Point p : trail) benchmark::DoNotOptimize(made->probe(p, groups));
    state.SetItemsProcessed(state.iterations() * trail.size());
}
BENCHMARK(tileProbe)->DenseRange(1, 5)->Arg(7);

} // namespace
