// What a settings page costs when it opens: made over a settings store, shown at the size of
// the settings window's pane and painted once (construction and first paint together).
// - BM_GeneralPageOpen: the general page's eight cards; goal under 50 ms.
// - BM_WatchKeystroke and BM_ThemeChangePreview (below): one edit until it is on screen, p95.
// - BM_PresetsSearchKeystroke: one keystroke in the presets page's search over 500 presets, the
//   list filtered again and the page painted; counter p95_ms over every keystroke, goal under 16 ms.
// Run: cmake --build --preset release --target bench-SettingsPagesBench && build/bench-SettingsPagesBench
// (the settings file lives in a temporary folder, removed at the end).
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/PresetsPage.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/Settings/ThemePage.hpp"
#include "Kestrand/Settings/WatchPage.hpp"
#include "Kestrand/Feedback/ToastCard.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QLineEdit>
#include <QPixmap>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>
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

// The p95 of the samples, in milliseconds, as a counter of the row.
void reportP95(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    const std::size_t at = std::min(samples.size() - 1, std::size_t(std::ceil(samples.size() * 0.95)) - 1);
    state.counters["p95_ms"] = samples[at];
    state.counters["median_ms"] = samples[samples.size() / 2];
}

// - BM_WatchKeystroke: one keystroke in a watch rule's output field, with 500 presets in the
//   library: library.json rewritten (atomically, with fsync) and the rule list repainted; goal p95
//   under 16 ms.
void BM_WatchKeystroke(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const fs::path folder = fs::temp_directory_path() / ("kest-watch-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "in");
    auto store = std::make_shared<KestCore::LibraryStore>(folder / "library.json");
    store->update([&](KestCore::Library& library) {
        const KestCore::Preset model = *std::find_if(library.presets.begin(), library.presets.end(),
                                                     [](const auto& p) { return p.kind == KestCore::PresetKind::convert; });
        library.presets.clear();
        for (int i = 0; i < 500; ++i) {
            KestCore::Preset copy = model;
            copy.id = KestCore::makeUUID();
            copy.name = "Preset " + std::to_string(i);
            library.presets.push_back(copy);
        }
        KestCore::WatchRule rule;
        rule.id = KestCore::makeUUID();
        rule.folder = (folder / "in").string();
        rule.presetID = library.presets.front().id;
        library.watchRules = {rule};
    });
    KestCore::LibraryModel model(store);
    auto* page = new Kestrand::WatchPage(model, {}, [](QWidget*, const fs::path&) { return std::optional<fs::path>(); });
    Kestrand::Themed window(KestCore::ThemeSettings(), page);
    window.resize(860, 720);
    window.show();
    QApplication::processEvents();
    QLineEdit* field = page->editor()->output();
    QPixmap picture(window.size());
    std::vector<double> samples;
    int typed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool erase = typed++ % 2;
        QKeyEvent press(QEvent::KeyPress, erase ? Qt::Key_Backspace : Qt::Key_X, Qt::NoModifier,
                        erase ? QString() : QStringLiteral("x"));
        QApplication::sendEvent(field, &press);
        QWidget* rows = page->rows().front()->parentWidget();
        rows->render(&picture);
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        QApplication::processEvents();
    }
    reportP95(state, std::move(samples));
    fs::remove_all(folder);
}
BENCHMARK(BM_WatchKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// - BM_ThemeChangePreview: a swatch pressed on the theme page until its sample card is painted
//   again; goal p95 under 16 ms.
void BM_ThemeChangePreview(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const fs::path folder = fs::temp_directory_path() / ("kest-theme-bench-" + std::to_string(::getpid()));
    KestCore::SettingsStore store(folder / "settings.json", [] { return KestCore::Json::object(); }, false);
    auto* page = new Kestrand::ThemePage(store, [](QWidget*, const QColor&) { return std::optional<QColor>(); });
    Kestrand::Themed window(KestCore::ThemeSettings(), page);
    window.resize(640, 1000);
    window.show();
    QApplication::processEvents();
    std::vector<double> samples;
    int pressed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Kestrand::SwatchButton* swatch = page->vivid(1 + pressed++ % 5);
        swatch->click();
        QPixmap picture(page->preview()->size());
        page->preview()->render(&picture);
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        QApplication::processEvents();
    }
    reportP95(state, std::move(samples));
    fs::remove_all(folder);
}
BENCHMARK(BM_ThemeChangePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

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
