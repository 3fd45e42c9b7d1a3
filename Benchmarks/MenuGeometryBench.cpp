// Cost of the ring menu's geometry: building a 12-item ring with each group open and its
// envelope (done on every change of items, look or open group), `hit` and `probe` per pointer
// event (the menu polls at 120 per second, so each should stay far under 10 µs), and per
// item the wedge, its tight box and the QPainterPath a view draws. Beside the ring: the
// settings page's layout sketches and preview pages, one 120 Hz frame of the menu's springs,
// and the group tracker's share of a pointer event.
// Run: cmake --build --preset release --target bench-MenuGeometryBench && build/bench-MenuGeometryBench
#include "KestCore/MenuKit/Geometry/CursorLayout.hpp"
#include "KestCore/MenuKit/Geometry/GroupTracker.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

const RingMetrics metrics;

// Pointer positions sweeping out through hole, ring, corridor, fan and beyond.
std::vector<Point> pointerTrail() {
    std::vector<Point> trail;
    for (int i = 0; i < 4096; ++i) trail.push_back(MenuAngle::point(i * 0.037, 20 + (i % 256)));
    return trail;
}

void ringBuild(benchmark::State& state) {
    const std::optional<int> open = state.range(0) < 0 ? std::nullopt : std::optional<int>(state.range(0));
    for (auto _ : state) {
        RingArrangement ring = RingArrangement::byCount(12, metrics, RingArrangement::Sweep::full, open, 6);
        benchmark::DoNotOptimize(ring.bounds());
    }
}
BENCHMARK(ringBuild)->Arg(-1)->Arg(0)->Arg(5)->Arg(11);

void ringEnvelopeAllGroups(benchmark::State& state) {
    std::map<int, int> groups;
    for (int i = 0; i < 12; ++i) groups[i] = 6;
    for (auto _ : state) {
        Rect box = RingArrangement::envelope(12, groups, metrics, RingArrangement::Sweep::full);
        benchmark::DoNotOptimize(box);
    }
}
BENCHMARK(ringEnvelopeAllGroups);

void ringHit(benchmark::State& state) {
    RingArrangement ring = RingArrangement::byCount(12, metrics, RingArrangement::Sweep::full, 3, 6);
    const auto trail = pointerTrail();
    for (auto _ : state)
        for (Point p : trail) benchmark::DoNotOptimize(ring.hit(p));
    state.SetItemsProcessed(state.iterations() * trail.size());
}
BENCHMARK(ringHit);

void ringProbe(benchmark::State& state) {
    RingArrangement ring = RingArrangement::byCount(12, metrics, RingArrangement::Sweep::full, 3, 6);
    std::vector<bool> groups(12, true);
    const auto trail = pointerTrail();
    for (auto _ : state)
        for (Point p : trail) benchmark::DoNotOptimize(ring.probe(p, groups));
    state.SetItemsProcessed(state.iterations() * trail.size());
}
BENCHMARK(ringProbe);

void wedgeBoxAndQtPath(benchmark::State& state) {
    const double span = MenuAngle::full / 12;
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i) {
            Path wedge = MenuPaths::wedge(54, 150, i * span - span / 2, span, 3, 10);
            benchmark::DoNotOptimize(wedge.boundingBox());
            QPainterPath drawn = Kestrand::MenuDrawing::toQPainterPath(wedge);
            benchmark::DoNotOptimize(drawn);
        }
    }
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(wedgeBoxAndQtPath);

// Every region of one layout at its largest count.
void previewRegions(benchmark::State& state) {
    const auto layout = static_cast<CursorLayout>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(regions(layout, maxCount(layout)));
    state.SetLabel(std::string(KestCore::rawValue(layout)));
}
BENCHMARK(previewRegions)->DenseRange(0, 7);

// A drag panel rebuilds its pages whenever its item count changes.
void previewPages(benchmark::State& state) {
    for (auto _ : state) {
        CursorPages pages(CursorLayout::grid, 40, std::nullopt, 3, 3);
        benchmark::DoNotOptimize(pages.bounds());
    }
}
BENCHMARK(previewPages);

// One 120 Hz frame: a hover pop per item of a full ring and the child reveal.
void springFrame(benchmark::State& state) {
    std::vector<Spring> springs(13, Spring(0, 420, 26));
    for (Spring& spring : springs) spring.target = 1;
    for (auto _ : state) {
        for (Spring& spring : springs) {
            spring.step(1.0 / 120);
            if (spring.isSettled()) spring.target = 1 - spring.target;
        }
        benchmark::DoNotOptimize(springs.data());
    }
}
BENCHMARK(springFrame);

// The tracker's share of one pointer event, over two groups, their corridor, a child and the hole.
void groupTrackerUpdate(benchmark::State& state) {
    GroupTracker tracker;
    const GroupProbe probes[] = {GroupProbe::itemAt(0, true, 10), GroupProbe::itemAt(0, true, 14),
                                 GroupProbe::corridor(),          GroupProbe::childAt(2),
                                 GroupProbe::itemAt(1, true, 3),  GroupProbe::hole()};
    double t = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.update(probes[i], t));
        i = (i + 1) % std::size(probes);
        t += 1.0 / 120;
    }
}
BENCHMARK(groupTrackerUpdate);

} // namespace
