// What it measures: one InterfaceSettings assignment (read of defaults.json, atomic
// write with fsync of the file and its folder) on tmpfs (/dev/shm) and on the disk
// that holds the system temporary folder, and MenuTheme::accentPaint on a cache hit,
// on a miss, and on hits from two threads at once. A settings slider assigns on every
// step, so a save above 16 ms shows as a stutter. SliderDrag is one drag of the size slider
// over 60 steps through the interface page's own write rule: it counts the saves and reports
// the longest one ("longest_ms").
// Run: build/bench-MenuModelBench
#include "KestCore/MenuKit/Model/MenuTheme.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace KestCore;
using namespace KestCore::MenuKit;
namespace fs = std::filesystem;

namespace {

const std::vector<QuickActionInputs>& noActions() {
    static const std::vector<QuickActionInputs> none;
    return none;
}

void saveIn(benchmark::State& state, const fs::path& root) {
    const fs::path folder = root / ("kest-bench-interface-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    InterfaceSettings settings(folder / "defaults.json", noActions);
    InterfaceConfig config = settings.config();
    int step = 0;
    for (auto _ : state) {
        // What a slider drag does: a new value each time.
        config.scale = 0.75 + 0.05 * (step++ % 12);
        settings.setConfig(config);
    }
    fs::remove_all(folder, ignored);
}

void SaveOnTmpfs(benchmark::State& state) { saveIn(state, "/dev/shm"); }
void SaveOnDisk(benchmark::State& state) { saveIn(state, fs::temp_directory_path()); }

void SliderDrag(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("kest-bench-drag-" + std::to_string(::getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    InterfaceSettings settings(folder / "defaults.json", noActions);
    InterfacePageModel page(settings);
    int saves = 0;
    const auto heard = settings.observe([&](const InterfaceConfig&, const InterfaceConfig&) { ++saves; });
    double longest = 0;
    constexpr int steps = 60;
    for (auto _ : state) {
        for (int step = 0; step < steps; ++step) {
            // Up the slider and back, 5 % a step, as a hand drags it.
            const int at = step % 24 < 12 ? step % 12 : 12 - step % 12;
            const auto begun = std::chrono::steady_clock::now();
            page.setScalePercent(InterfacePageModel::scaleLow + InterfacePageModel::percentStep * at);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
        }
    }
    state.counters["saves_per_drag"] = double(saves) / double(state.iterations());
    state.counters["longest_ms"] = longest;
    fs::remove_all(folder, ignored);
}

void AccentPaintHit(benchmark::State& state) {
    const MenuColor accent = MenuTheme::defaultAccent;
    MenuTheme::accentPaint(accent);
    for (auto _ : state) benchmark::DoNotOptimize(MenuTheme::accentPaint(accent));
}

void AccentPaintMiss(benchmark::State& state) {
    // Never the same key twice in a row, so every call computes and inserts.
    int i = 0;
    for (auto _ : state) {
        ++i;
        benchmark::DoNotOptimize(MenuTheme::accentPaint(MenuColor::bytes(i % 256, (i / 256) % 256, 40)));
    }
}

void AccentPaintContended(benchmark::State& state) {
    const MenuColor accent = state.thread_index() == 0 ? MenuTheme::defaultAccent : MenuTheme::success;
    MenuTheme::accentPaint(accent);
    for (auto _ : state) benchmark::DoNotOptimize(MenuTheme::accentPaint(accent));
}

} // namespace

BENCHMARK(SaveOnTmpfs)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveOnDisk)->Unit(benchmark::kMicrosecond);
BENCHMARK(SliderDrag)->Unit(benchmark::kMillisecond);
BENCHMARK(AccentPaintHit);
BENCHMARK(AccentPaintMiss);
BENCHMARK(AccentPaintContended)->Threads(1)->Threads(2)->UseRealTime();
