// Cost of GestureRecognizer::handle per input over a replay of 10,000 inputs
// (Option drags with many moves, clicks, chords and wheel steps) with the
// built-in definitions; a 1 kHz mouse needs this far below a millisecond.
// Run: cmake --build --preset release --target bench-GestureRecognizerBench && build/bench-GestureRecognizerBench
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <benchmark/benchmark.h>

using namespace KestCore;
using namespace KestCore::GestureInputs;

namespace {

std::vector<std::pair<double, GestureInput>> replay() {
    const GestureModifiers opt = GestureModifiers::option();
    const GestureModifiers shiftOpt = GestureModifiers::shift() | opt;
    std::vector<std::pair<double, GestureInput>> inputs;
    double t = 0;
    while (inputs.size() < 10000) {
        inputs.push_back({t += 0.001, MouseDown{GestureMouseButton::left, {100, 100}, opt}});
        for (int i = 1; i <= 40; ++i) inputs.push_back({t += 0.001, MouseDragged{{100.0 + i, 100}, opt}});
        inputs.push_back({t += 0.001, Scroll{0.4}});
        inputs.push_back({t += 0.001, MouseUp{GestureMouseButton::left, {140, 100}, opt}});
        inputs.push_back({t += 0.001, MouseDown{GestureMouseButton::left, {10, 10}, shiftOpt}});
        inputs.push_back({t += 0.001, MouseUp{GestureMouseButton::left, {10, 10}, shiftOpt}});
        inputs.push_back({t += 0.001, KeyDown{49, GestureModifiers::control() | opt, false}});
    }
    return inputs;
}

void handleReplay(benchmark::State& state) {
    const auto inputs = replay();
    GestureEnvironment env{[] { return false; }, [](Point) { return true; }};
    GestureRecognizer recognizer(GestureDefinition::defaults());
    for (auto _ : state) {
        for (const auto& [t, input] : inputs) {
            auto out = recognizer.handle(input, t, env);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(handleReplay);

} // namespace
