// What it measures: the main-thread cost of one settings save (SettingsStore::saveNow: the
// record as JSON, an atomic replacement with fsync of the file and its folder), as the way out
// of the application pays it. Reports the median and the 95th percentile of 200 saves, each of
// a changed record; the target is a p95 under 10 ms on an SSD. The file sits in the temporary
// folder, so that is the disk measured.
// Run: build/bench-SettingsSaveBench
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {

void SaveNow(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("kest-bench-settings-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SettingsStore store(
        folder / "settings.json", [] { return Json::object(); }, true, std::make_shared<ManualClock>());
    std::vector<double> milliseconds;
    int limit = 100;
    for (auto _ : state) {
        store.update([&](AppSettings& settings) { settings.historyLimit = 100 + (limit++ % 500); });
        const auto start = std::chrono::steady_clock::now();
        store.saveNow();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (store.saveError()) state.SkipWithError(store.saveError()->c_str());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["medianMs"] = milliseconds[milliseconds.size() / 2];
    state.counters["p95Ms"] = milliseconds[milliseconds.size() * 95 / 100];
    fs::remove_all(folder);
}
BENCHMARK(SaveNow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

} // namespace
