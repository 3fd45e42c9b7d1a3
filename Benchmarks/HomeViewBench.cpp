// What the home page costs on its first show: collect mode on with 20 queued pictures
// and a history of 2,000 entries (the compact list shows five of them).
// - BM_HomeFirstShow: the page made, shown and painted once, with an empty thumbnail
//   cache each time, so every picture is asked for; goal under 100 ms. The pictures are
//   made off the main thread: counter waitingAfterShow is how many of the 20 were still
//   pending once the page had painted (the rest the workers finished meanwhile).
// - BM_HomeQueueChange: one move in the 20-file queue, the list rebuilt and painted.
// Run: cmake --build --preset release --target bench-HomeViewBench && build/bench-HomeViewBench
// (the pictures and the settings file live in a temporary folder, removed at the end).
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"

#include "KestCore/Engines/Visual/Raster/ImageSource.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace KestCore;

constexpr int queued = 20, entryCount = 2000;

const fs::path& folder() {
    static const fs::path path = fs::temp_directory_path() / ("kest-home-bench-" + std::to_string(::getpid()));
    return path;
}

// 20 different 1200 × 900 PNGs, so that no picture stands in for another in the cache.
std::vector<fs::path> pictures() {
    static const std::vector<fs::path> made = [] {
        fs::create_directories(folder());
        std::atexit([] { fs::remove_all(folder()); });
        ImageLayer::start();
        std::vector<fs::path> out;
        for (int i = 0; i < queued; ++i) {
            const fs::path file = folder() / ("picture-" + std::to_string(i) + ".png");
            vips::VImage xy = vips::VImage::xyz(1200, 900);
            vips::VImage picture = vips::VImage::bandjoin({xy[0] / 5 + i * 9, xy[1] / 4, (xy[0] + xy[1]) / 9});
            picture.cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .pngsave(file.c_str());
            if (fs::exists(file)) out.push_back(file);
        }
        return out;
    }();
    return made;
}

std::vector<HistoryEntry> entries() {
    std::vector<HistoryEntry> out;
    for (int i = 0; i < entryCount; ++i) {
        HistoryEntry entry;
        entry.id = makeUUID();
        entry.date = ReferenceDate::now() - std::chrono::minutes(i * 7);
        entry.title = "JPG → PNG";
        entry.presetName = "PNG";
        entry.outcome = JobState::completed;
        entry.inputs = {"/in/photo-" + std::to_string(i) + ".jpg"};
        entry.outputs.push_back(OutputRecord::recording(pictures()[std::size_t(i) % pictures().size()]));
        out.push_back(std::move(entry));
    }
    return out;
}

class NoTap final : public GestureTap {
public:
    bool install() override { return true; }
    void remove() override {}
};

struct Home {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    GestureMonitor monitor{clock, std::make_shared<AccessibilityPermission>(clock, [] { return true; }),
                           std::make_unique<NoTap>(), GestureMonitor::Probe{}};
    std::unique_ptr<SettingsStore> settings;
    CollectModel collect;
    HistoryModel history;
    Kestrand::HomeView* view = nullptr;

    Home() {
        KestBench::ensureApplication<QApplication>();
        AppSettings stored;
        stored.collectMode = true;
        AppSettingsFile::save(stored, folder() / "settings.json");
        settings = std::make_unique<SettingsStore>(folder() / "settings.json", [] { return Json::object(); });
        collect.change([](CollectQueue& queue) { queue.add(pictures()); });
        history.setEntries(entries());
    }
    void open() {
        view = new Kestrand::HomeView(*settings, collect, monitor, history, Kestrand::HomeActions{});
        view->resize(560, 900);
        view->show();
        view->widget()->repaint();
        QApplication::processEvents();
    }
    void close() {
        delete view;
        view = nullptr;
    }
};

int waiting() {
    int count = 0;
    for (const fs::path& file : pictures())
        count += Kestrand::FileThumbnails::shared().waiting(QString::fromStdString(file.string()));
    return count;
}

void BM_HomeFirstShow(benchmark::State& state) {
    if (pictures().size() != queued) return state.SkipWithError("the pictures could not be made");
    Home home;
    double pending = 0;
    for (auto _ : state) {
        home.open();
        state.PauseTiming();
        pending += waiting();
        home.close();
        // Let the pictures asked for finish, then forget them for the next round.
        while (waiting() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        Kestrand::FileThumbnails::shared().clear();
        state.ResumeTiming();
    }
    state.counters["waitingAfterShow"] = pending / static_cast<double>(state.iterations());
}

void BM_HomeQueueChange(benchmark::State& state) {
    if (pictures().size() != queued) return state.SkipWithError("the pictures could not be made");
    Home home;
    home.open();
    std::size_t at = 0;
    for (auto _ : state) {
        home.collect.change([&](CollectQueue& queue) { queue.moveDown(at++ % (queued - 1)); });
        home.view->widget()->repaint();
        QApplication::processEvents();
    }
    home.close();
}

} // namespace

BENCHMARK(BM_HomeFirstShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeQueueChange)->Unit(benchmark::kMillisecond);
