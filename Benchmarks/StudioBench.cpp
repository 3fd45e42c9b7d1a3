// What the studio costs: from the request to show it to its first painted frame, over the
// full recipe catalogue (availability asked of every recipe), and one keystroke of the
// conversion section's search.
// - BM_StudioFirstFrameCold: the process's first studio (fonts, icon font and catalogue
//   first read); one iteration per run, so run it several times. Goal under 300 ms.
// - BM_StudioFirstFrameWarm: the same once all of that was read. Goal under 300 ms.
// - BM_StudioShownKeystroke: `shown` rebuilt for one more typed letter with 1,000 files
//   collected on the desk (three kinds of picture). Goal under 16 ms.
// - BM_StudioDeskChange: one change of the desk (the page text) while the conversion
//   section shows its cards and dock with 1,000 pictures collected: what each job progress
//   report costs the main thread there; argument 1 also repaints the window. Goal well
//   under 16 ms.
// - BM_QueueDrawerChange: one desk change while the queue drawer lists 1,000 finished jobs
//   (the cost each progress report of a running job adds on the main thread); at 200
//   reports a second the goal is under 5 % of a core, i.e. under 0.25 ms.
// - BM_ConversionGridResize: the window widened or narrowed by a frame of a drag with the
//   largest group's cards in the grid: columns and rows placed anew and painted. Goal under 16 ms.
// - BM_QueueDrawerChange/1 against /0 (the placeholder drawer): the drawer's own share.
// - BM_QueueDrawerReports: 1,000 finished jobs listed and 2 running jobs reporting 100
//   times a second each; mainCorePercent is the main thread's CPU over wall time, the
//   whole studio's included. The drawer's share (/1 against /0) must stay under 5 %.
// - BM_FolderSectionsDeskChange: one desk change while the watch-folder section shows (the
//   studio's own refresh included); argument 1 made the engines section before, which then
//   looks again over the whole catalogue's tools at each progress report. Goal: what the
//   engines section adds (/1 against /0) under 0.25 ms.
// Run: cmake --build --preset release --target bench-StudioBench && build/bench-StudioBench
// (the defaults file lives in a temporary folder, removed at the end).
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/Desk/StudioModel.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = [] {
        const fs::path made = fs::temp_directory_path() / ("kest-studio-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("kest-studio-bench-" + std::to_string(::getpid()))); });
        return made;
    }();
    return path;
}

struct Bench {
    QObject context;
    std::unique_ptr<KestCore::Desk> desk;
    std::unique_ptr<KestCore::InterfaceSettings> settings;

    Bench() {
        KestBench::ensureApplication<QApplication>();
        KestCore::RecipeSetup::install();
        desk = std::make_unique<KestCore::Desk>(
            KestCore::Desk::Setup{std::make_shared<Kestrand::QtMainQueue>(&context), folder() / "defaults.json", {}, {}});
        settings = std::make_unique<KestCore::InterfaceSettings>(folder() / "defaults.json", Kestrand::recipeCatalogue());
    }
    // Made, shown and painted once; closed after.
    void showOnce() {
        QMainWindow window;
        Kestrand::Studio::Parts parts;
        parts.defaults = folder() / "defaults.json";
        window.setCentralWidget(new Kestrand::Studio(*desk, *settings, std::move(parts), &window));
        window.resize(1080, 700);
        window.show();
        window.repaint();
        QApplication::processEvents();
    }
};

Bench& bench() {
    static Bench made;
    return made;
}

void BM_StudioFirstFrameCold(benchmark::State& state) {
    for (auto _ : state) bench().showOnce();
}

void BM_StudioFirstFrameWarm(benchmark::State& state) {
    bench().showOnce();
    for (auto _ : state) bench().showOnce();
}

void BM_StudioShownKeystroke(benchmark::State& state) {
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i)
        files.push_back(folder() / ("photo-" + std::to_string(i) + (i % 3 == 0 ? ".png" : i % 3 == 1 ? ".jpg" : ".JPEG")));
    const KestCore::StudioModel::Catalogue catalogue(KestCore::Recipe::catalog());
    const std::string typed = "이미지 변환";
    std::size_t shown = 0, at = 1;
    for (auto _ : state) {
        // One more letter each time, as typed (whole UTF-8 scalars).
        std::size_t cut = at;
        while (cut < typed.size() && (static_cast<unsigned char>(typed[cut]) & 0xC0) == 0x80) ++cut;
        shown += catalogue.shown("이미지", typed.substr(0, cut), files).size();
        at = cut >= typed.size() ? 1 : cut + 1;
    }
    benchmark::DoNotOptimize(shown);
    state.counters["recipes"] = static_cast<double>(catalogue.recipes().size());
}

void BM_StudioDeskChange(benchmark::State& state) {
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) files.push_back(folder() / ("shot-" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
    KestCore::Desk& desk = *bench().desk;
    desk.collect(files);
    QMainWindow window;
    Kestrand::Studio::Parts parts;
    parts.defaults = folder() / "defaults.json";
    window.setCentralWidget(new Kestrand::Studio(desk, *bench().settings, std::move(parts), &window));
    window.resize(1080, 700);
    window.show();
    QApplication::processEvents();
    int turn = 0;
    for (auto _ : state) {
        desk.setPages(++turn % 2 ? "1-3" : "2");
        if (state.range(0)) window.repaint();
        QApplication::processEvents();
    }
}

void BM_QueueDrawerChange(benchmark::State& state) {
    bench();
    QObject context;
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder() / "drawer-defaults.json",
                         [](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                            const KestCore::RunOptions&, const KestCore::CancelQuery&,
                            const KestCore::ProgressSink&) { return files.front(); },
                         {}}};
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) files.push_back(folder() / ("job-" + std::to_string(i) + ".png"));
    desk.submit(files, *KestCore::Recipe::find("webp"), desk.options());
    auto finished = [&desk] {
        for (const auto& job : desk.jobs())
            if (!job.done) return false;
        return true;
    };
    while (!finished()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QMainWindow window;
    Kestrand::Studio::Parts parts;
    parts.defaults = folder() / "drawer-defaults.json";
    // Argument 0: the studio's placeholder drawer, so the difference is the drawer's own cost.
    if (state.range(0))
        parts.queueDrawer = [](QWidget* host) -> QWidget* {
            return new Kestrand::QueueDrawer(*static_cast<Kestrand::Studio*>(host), host);
        };
    auto* studio = new Kestrand::Studio(desk, *bench().settings, std::move(parts), &window);
    window.setCentralWidget(studio);
    window.resize(1080, 700);
    window.show();
    studio->setShowQueue(true);
    QApplication::processEvents();
    int turn = 0;
    for (auto _ : state) {
        desk.setPages(++turn % 2 ? "1-3" : "2");
        QApplication::processEvents();
    }
    state.counters["jobs"] = static_cast<double>(desk.jobs().size());
    desk.stopAll();
}

void BM_QueueDrawerReports(benchmark::State& state) {
    bench();
    QObject context;
    std::atomic<bool> reporting{false};
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder() / "reports-defaults.json",
                         [&reporting](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files,
                                      const KestCore::RunOptions&, const KestCore::CancelQuery& cancelled,
                                      const KestCore::ProgressSink& report) {
                             if (files.front().filename().string().starts_with("job-")) return files.front();
                             // Reports every 10 ms until stopped, as a long conversion would.
                             for (int step = 0; !cancelled(); ++step) {
                                 if (reporting) report((step % 1000) / 1000.0);
                                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             }
                             throw KestCore::CancelledError();
                         },
                         {}}};
    std::vector<fs::path> files;
    for (int i = 0; i < 1000; ++i) files.push_back(folder() / ("job-" + std::to_string(i) + ".png"));
    const KestCore::Recipe recipe = *KestCore::Recipe::find("webp");
    desk.submit(files, recipe, desk.options());
    while (desk.pending() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    desk.submit({folder() / "slow-1.png", folder() / "slow-2.png"}, recipe, desk.options());
    QMainWindow window;
    Kestrand::Studio::Parts parts;
    parts.defaults = folder() / "reports-defaults.json";
    if (state.range(0))
        parts.queueDrawer = [](QWidget* host) -> QWidget* {
            return new Kestrand::QueueDrawer(*static_cast<Kestrand::Studio*>(host), host);
        };
    auto* studio = new Kestrand::Studio(desk, *bench().settings, std::move(parts), &window);
    window.setCentralWidget(studio);
    window.resize(1080, 700);
    window.show();
    studio->setShowQueue(true);
    QApplication::processEvents();
    reporting = true;
    const auto threadCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + now.tv_nsec / 1e9;
    };
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // One second of the main loop while the reports come in.
        const double cpuBefore = threadCpu();
        const auto started = std::chrono::steady_clock::now();
        QEventLoop second;
        QTimer::singleShot(1000, &second, &QEventLoop::quit);
        second.exec();
        cpu += threadCpu() - cpuBefore;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    reporting = false;
    state.counters["mainCorePercent"] = 100 * cpu / wall;
    desk.stopAll();
}

void BM_ConversionGridResize(benchmark::State& state) {
    KestCore::Desk& desk = *bench().desk;
    desk.setFiles({});
    QMainWindow window;
    Kestrand::Studio::Parts parts;
    parts.defaults = folder() / "defaults.json";
    auto* studio = new Kestrand::Studio(desk, *bench().settings, std::move(parts), &window);
    window.setCentralWidget(studio);
    window.resize(1080, 700);
    window.show();
    QApplication::processEvents();
    // The group with the most cards, each of them in the grid.
    std::map<std::string, int> counts;
    for (const auto& recipe : studio->catalogue().recipes()) ++counts[recipe.group];
    const auto largest = std::max_element(counts.begin(), counts.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    studio->setGroup(largest->first);
    desk.setPages("2");
    QApplication::processEvents();
    int turn = 0;
    for (auto _ : state) {
        // One frame of a drag of the window's edge: new width, new columns, painted.
        window.resize(++turn % 2 ? 900 : 1400, 700);
        window.repaint();
        QApplication::processEvents();
    }
    state.counters["cards"] = static_cast<double>(studio->shown().size());
}

void BM_FolderSectionsDeskChange(benchmark::State& state) {
    KestCore::Desk& desk = *bench().desk;
    QMainWindow window;
    Kestrand::Studio::Parts parts;
    parts.defaults = folder() / "defaults.json";
    parts.watcher = std::make_shared<KestCore::FolderWatcher>(std::make_shared<KestCore::ManualClock>());
    window.setCentralWidget(new Kestrand::Studio(desk, *bench().settings, std::move(parts), &window));
    window.resize(1080, 700);
    window.show();
    // Argument 0: the watch section alone; 1: the engines section made before it.
    std::vector<std::string_view> sections{KestCore::DeskSections::watchFolder};
    if (state.range(0)) sections.insert(sections.begin(), KestCore::DeskSections::engines);
    for (std::string_view section : sections) {
        desk.setSection(std::string(section));
        QApplication::processEvents();
    }
    int turn = 0;
    for (auto _ : state) {
        desk.setPages(++turn % 2 ? "1-3" : "2");
        QApplication::processEvents();
    }
    desk.setSection(std::string(KestCore::DeskSections::convert));
}

} // namespace

BENCHMARK(BM_StudioFirstFrameCold)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudioFirstFrameWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudioShownKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudioDeskChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConversionGridResize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueDrawerChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueDrawerReports)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderSectionsDeskChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
