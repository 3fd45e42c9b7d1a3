// What the drag-mode gallery costs:
// - GalleryFirstPaint: the page made (nine buttons with their silhouettes and one live menu
//   preview) in a 680 × 800 window, shown and painted once; goal under 100 ms.
// - GalleryIdle: the shown page left alone for 0.5 s of event loop with no pretend run going;
//   counter cpu_per_s = process CPU seconds per wall second, goal near 0.
// Both over a real desk and interface store in a temporary defaults file.
// Run: cmake --build --preset release --target bench-GalleryBench && build/bench-GalleryBench
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"
#include "Kestrand/Menu/Gallery/MenuPreview.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Rig {
    fs::path folder;
    fs::path defaults;
    QObject context;
    std::unique_ptr<KestCore::Desk> desk;
    std::unique_ptr<KestCore::InterfaceSettings> settings;

    Rig() {
        KestCore::RecipeSetup::install();
        folder = fs::temp_directory_path() / ("kest-gallery-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        defaults = folder / "defaults.json";
        KestCore::Json record = KestCore::InterfaceConfig{}.toJson();
        record["notchPrimary"] = false;
        record["layout"] = "Radial";
        std::ofstream(defaults) << KestCore::Json{{"interface.v1", record}}.dump();
        desk = std::make_unique<KestCore::Desk>(
            KestCore::Desk::Setup{std::make_shared<Kestrand::QtMainQueue>(&context), defaults, {}, {}});
        settings = std::make_unique<KestCore::InterfaceSettings>(defaults, Kestrand::recipeCatalogue());
    }
    ~Rig() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

static void GalleryFirstPaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    Rig rig;
    for (auto _ : state) {
        QWidget window;
        window.resize(680, 800);
        auto* page = new Kestrand::DragModePicker(*rig.settings, *rig.desk, {rig.defaults}, &window);
        page->resize(680, 800);
        window.show();
        const QImage painted = window.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(GalleryFirstPaint)->Unit(benchmark::kMillisecond);

static void GalleryIdle(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    Rig rig;
    QWidget window;
    window.resize(680, 800);
    auto* page = new Kestrand::DragModePicker(*rig.settings, *rig.desk, {rig.defaults}, &window);
    page->resize(680, 800);
    window.show();
    window.grab();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        cpu += processSeconds() - before;
        wall += double(clock.nsecsElapsed()) / 1e9;
        if (page->preview() && page->preview()->timerRunning()) state.SkipWithError("a pretend run is going");
        if (page->preview() && page->preview()->surface()->framesRunning()) state.SkipWithError("the menu keeps drawing");
    }
    state.counters["cpu_per_s"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(GalleryIdle)->Unit(benchmark::kMillisecond)->Iterations(4);
