// What the settings window costs the first time it is asked for: the controller makes the
// window, its sidebar and the general page, shows it and paints it once (offscreen).
// - BM_SettingsWindowFirstShow: show(general) to the first painted picture; goal under 300 ms.
//   Counters: rss_added_MiB (resident memory added by the first window of the process) and
//   rss_each_MiB (by each later one, caches warm); first_ms is the first window's time alone.
// Run: cmake --build --preset release --target bench-SettingsWindowBench && build/bench-SettingsWindowBench
// (settings and library files live in a temporary folder, removed at the end).
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"

#include "KestCore/Kernel/Library/LibraryStore.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class NoTap final : public KestCore::GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_SettingsWindowFirstShow(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const fs::path folder = fs::temp_directory_path() / ("kest-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
    KestCore::SettingsStore store(folder / "settings.json", [] { return KestCore::Json::object(); }, false);
    auto clock = std::make_shared<KestCore::ManualClock>();
    KestCore::GestureMonitor monitor(clock, std::make_shared<KestCore::AccessibilityPermission>(clock, [] { return true; }),
                                     std::make_unique<NoTap>(), KestCore::GestureMonitor::Probe{});
    KestCore::HistoryModel history;
    KestCore::CollectModel collect;
    KestCore::LibraryModel library(std::make_shared<KestCore::LibraryStore>(folder / "library.json"));
    double first = -1, later = 0, firstMs = 0;
    int laterCount = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        const auto started = std::chrono::steady_clock::now();
        Kestrand::SettingsWindowController controller(store, [&](Kestrand::SettingsPageBox& box) -> QWidget* {
            Kestrand::SettingsRoot::Parts parts;
            parts.settings = &store;
            parts.library = &library;
            parts.monitor = &monitor;
            parts.history = &history;
            parts.collect = &collect;
            // No system calls: the window alone is measured.
            parts.general.loginStatus = [] { return Kestrand::AppPresence::LoginStatus::notRegistered; };
            return new Kestrand::SettingsRoot(std::move(parts), box);
        });
        controller.show(KestCore::SettingsPage::general);
        const QPixmap picture = controller.window()->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        const double added = residentMiB() - before;
        if (first < 0) {
            first = added;
            firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        }
        else {
            later += added;
            ++laterCount;
        }
        // Closing must not ask.
        controller.applicationQuitting();
    }
    state.counters["first_ms"] = firstMs;
    state.counters["rss_added_MiB"] = first;
    state.counters["rss_each_MiB"] = laterCount ? later / laterCount : 0;
    fs::remove_all(folder);
}
BENCHMARK(BM_SettingsWindowFirstShow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace
