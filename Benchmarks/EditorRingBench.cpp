// One frame step of the menu editor's ring: every weight spring advanced and the scene rebuilt,
// at 12 slices with a group open and a palette gap opening between two slices. The frame's
// budget is 8.3 ms (120 Hz); the goal for the step is under 1 ms.
// - EditorRingFrame/cache: labels already fitted for these slices (the usual frame).
// - EditorRingFrame/cold: a look change first (label cache emptied, scene rebuilt with fresh
//   labels), then the step: what the first frame after a slider move costs.
// Arg 1 measures with the application's font measurer, 0 with the tests' fixed-width one.
// Run: cmake --build --preset release --target bench-EditorRingBench && build/bench-EditorRingBench
#include "KestCore/MenuKit/Editor/EditorRingLogic.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include "BenchMeasurers.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;

MenuFaces twelve() {
    std::vector<MenuSlice> front;
    for (int i = 0; i < 12; ++i) {
        MenuSlice slice;
        slice.id = "preset-" + std::to_string(i);
        slice.label = i % 2 ? "PNG로 바꾸기" : "Convert to WebP";
        slice.caption = "무손실";
        slice.symbol = "photo";
        if (i == 4) {
            slice.children.emplace();
            for (int c = 0; c < 5; ++c) {
                MenuSlice child;
                child.id = "child-" + std::to_string(c);
                child.label = "하위 " + std::to_string(c);
                slice.children->push_back(child);
            }
        }
        front.push_back(slice);
    }
    return MenuFaces(front, {});
}

void frame(benchmark::State& run, bool cold) {
    double now = 10;
    // Eleven slices and the gap, so the palette drag is taken; the group is open.
    MenuFaces faces = twelve();
    faces.front.pop_back();
    EditorRingLogic ring(faces, MenuLook(), KestBench::menuMeasurer(run.range(0) != 0));
    ring.clock = [&now] { return now; };
    ring.ringCenter = Point{200, 200};
    ring.tracker.openNow(4);
    ring.groupChanged(std::nullopt);
    ring.externalHover({200 + 30, 200 - ring.radius() + 20});
    MenuLook looks[2];
    looks[1].labelScale = 1.1;
    int round = 0;
    for (auto _ : run) {
        // Keep the springs moving: each round opens the gap anew, outside the timing.
        run.PauseTiming();
        ring.dragExited();
        ring.externalHover({200 + 30, 200 - ring.radius() + 20});
        run.ResumeTiming();
        if (cold) ring.setLook(looks[++round % 2]);
        now += 1.0 / 120;
        benchmark::DoNotOptimize(ring.stepExtra(1.0 / 120));
    }
    run.counters["slices"] = static_cast<double>(ring.scene().slices.size());
}

void EditorRingFrameCache(benchmark::State& run) { frame(run, false); }
void EditorRingFrameCold(benchmark::State& run) { frame(run, true); }

} // namespace

BENCHMARK(EditorRingFrameCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditorRingFrameCold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
