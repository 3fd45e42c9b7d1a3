// What a settings page costs when it opens: made over a settings store, shown at the size of
// the settings window's pane and painted once (construction and first paint together).
// - BM_GeneralPageOpen: the general page's eight cards; goal under 50 ms.
// Run: cmake --build --preset release --target bench-SettingsPagesBench && build/bench-SettingsPagesBench
// (the settings file lives in a temporary folder, removed at the end).
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void BM_GeneralPageOpen(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const fs::path folder = fs::temp_directory_path() / ("kest-pages-bench-" + std::to_string(::getpid()));
    KestCore::SettingsStore store(folder / "settings.json", [] { return KestCore::Json::object(); }, false);
    Kestrand::GeneralPage::Parts parts; // no system calls: the page alone is measured
    for (auto _ : state) {
        Kestrand::Themed window(KestCore::ThemeSettings(), new Kestrand::GeneralPage(store, {}, parts));
        window.resize(620, 760);
        QPixmap picture(window.size());
        window.render(&picture);
        benchmark::DoNotOptimize(picture.cacheKey());
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_GeneralPageOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace
