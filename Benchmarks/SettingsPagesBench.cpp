// What a settings page costs when it opens: made over a settings store, shown at the size of
// the settings window's pane and painted once (construction and first paint together).
// - BM_GeneralPageOpen: the general page's eight cards; goal under 50 ms.
// - BM_PresetsSearchKeystroke: one keystroke in the presets page's search over 500 presets, the
//   list filtered again and the page painted; counter p95_ms over every keystroke, goal under 16 ms.
// Run: cmake --build --preset release --target bench-SettingsPagesBench && build/bench-SettingsPagesBench
// (the settings file lives in a temporary folder, removed at the end).
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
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

void BM_PresetsSearchKeystroke(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const char* const targets[] = {"png", "jpg", "webp", "pdf", "mp4", "heic", "txt", "docx"};
    std::vector<KestCore::Preset> presets;
    for (int i = 0; i < 500; ++i) {
        KestCore::Preset p;
        p.id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
        p.name = "Preset " + std::to_string(i) + " to " + targets[i % 8];
        p.shortName = p.name;
        p.icon = "photo";
        p.target = KestCore::FormatID(targets[i % 8]);
        presets.push_back(std::move(p));
    }
    KestCore::LibraryModel library(nullptr);
    library.setPresets(std::move(presets));
    auto* page = new Kestrand::PresetsPage(library, {});
    Kestrand::Themed window(KestCore::ThemeSettings(), page);
    window.resize(560, 620);
    QPixmap picture(window.size());
    // Typing, then deleting, a query that narrows step by step.
    const std::string query = "preset 4 to webp";
    std::vector<std::string> texts;
    for (std::size_t n = 1; n <= query.size(); ++n) texts.push_back(query.substr(0, n));
    for (std::size_t n = query.size(); n-- > 0;) texts.push_back(query.substr(0, n));
    std::vector<double> keystrokes;
    std::size_t at = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        page->controls().search->setText(QString::fromStdString(texts[at++ % texts.size()]));
        window.render(&picture);
        keystrokes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    state.counters["p95_ms"] = keystrokes[std::min(keystrokes.size() - 1, keystrokes.size() * 95 / 100)];
}
BENCHMARK(BM_PresetsSearchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(320);

} // namespace
