// Silence removal on a long recording: the levels of a 3-hour file (540,000 windows of 0.02 s)
// with a pause of 0.3…2 s every few seconds, an edit of 1,000 pieces over it; silentRanges and
// removeSilence timed apart and together. Goal: removeSilence under 50 ms.
// build/bench-ClipModelBench
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Clip/ClipSilence.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace KestCore;

namespace {

constexpr double window = 0.02;

const std::vector<float>& threeHours() {
    static const std::vector<float> levels = [] {
        std::vector<float> out(540'000);
        std::mt19937 random(3);
        std::uniform_int_distribution<int> speech(100, 400), pause(15, 100);
        for (std::size_t i = 0; i < out.size();) {
            for (int n = speech(random); n > 0 && i < out.size(); --n) out[i++] = 0.2f;
            for (int n = pause(random); n > 0 && i < out.size(); --n) out[i++] = 0.001f;
        }
        return out;
    }();
    return levels;
}

ClipEdit thousandPieces() {
    ClipEdit e;
    e.sourceDuration = 10'800;
    for (int i = 0; i < 1000; ++i)
        e.pieces.push_back(ClipPiece{makeUUID(), i * 10.8, (i + 1) * 10.8, i % 3 ? 1.0 : 1.5, 1, false, 0});
    return e;
}

} // namespace

static void ClipSilentRanges(benchmark::State& state) {
    const auto& levels = threeHours();
    for (auto _ : state) benchmark::DoNotOptimize(ClipSilence::silentRanges(levels, window, -40, 0.3));
}
BENCHMARK(ClipSilentRanges)->Unit(benchmark::kMillisecond);

static void ClipRemoveSilence(benchmark::State& state) {
    const auto ranges = ClipSilence::silentRanges(threeHours(), window, -40, 0.3);
    const ClipEdit edit = thousandPieces();
    std::size_t pieces = 0;
    for (auto _ : state) {
        ClipEdit copy = edit;
        copy.removeSilence(ranges, 0.08, 0.15);
        pieces = copy.pieces.size();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["ranges"] = double(ranges.size());
    state.counters["pieces"] = double(pieces);
}
BENCHMARK(ClipRemoveSilence)->Unit(benchmark::kMillisecond);
