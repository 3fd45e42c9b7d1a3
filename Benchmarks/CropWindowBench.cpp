// The crop window opened on a 24-megapixel JPEG through the launcher, until the fitted
// preview is painted (the display copy decoded on its worker, the canvas drawn once);
// goal under 300 ms. The input is made once in /tmp.
// Run: cmake --build --preset release --target bench-CropWindowBench && build/bench-CropWindowBench
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Crop/CropStage.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;

// The static is filled on the first call, so the JPEG is made at most once per process. A file
// already at that path is used as it stands: after a change to the picture's recipe, delete the
// old file or change its name.
const fs::path& photo() {
    static const fs::path path = [] {
        K::ImageLayer::start();
        const fs::path folder = "/tmp/kest-bench-crop";
        fs::create_directories(folder);
        const fs::path p = folder / "window-6000x4000.jpg";
        if (!fs::exists(p)) {
            vips::VImage xy = vips::VImage::xyz(6000, 4000);
            // The divisors keep each band within 8 bits, so the cast clips nothing: at the far
            // corner 5999 / 24, 3999 / 16 and 9998 / 40 all come to just under 250.
            vips::VImage::bandjoin({xy[0] / 24, xy[1] / 16, (xy[0] + xy[1]) / 40})
                .cast(VIPS_FORMAT_UCHAR)
                .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .jpegsave(p.c_str(), vips::VImage::option()->set("Q", 90));
        }
        return p;
    }();
    return path;
}

void CropWindowFirstPaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    // A static runs this once even if the benchmark function is entered again. It has to follow
    // ensureApplication, because the queue is built on qApp.
    static bool ready = [] {
        K::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
        Kestrand::CropToolView::registerKind();
        return true;
    }();
    (void)ready;
    const fs::path& file = photo();
    for (auto _ : state) {
        auto* window = Kestrand::ToolLauncher::open(K::ToolWindowKind::crop, {file}, std::nullopt, std::nullopt, {});
        Kestrand::CropToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<Kestrand::CropToolView*>(child)) view = found;
        if (!view) {
            state.SkipWithError("no crop view");
            break;
        }
        while (!view->model()->display() && view->model()->loading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // repaint() draws before it returns, which puts the paint inside the timed part; update()
        // would only queue it.
        view->stage()->repaint();
        state.PauseTiming();
        if (!view->model()->display()) state.SkipWithError("not decoded");
        window->close();
        QApplication::processEvents();
        // processEvents() alone can leave deleteLater() objects waiting, so their deletion is
        // forced here, before the clock resumes.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(CropWindowFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
