// The image edit window on the 24-megapixel bench photo, opened through the
// launcher: one slider step (black and white switched, the settings stored)
// until the 1400-pixel preview is rendered on its worker and the canvas has
// painted it, goal under 50 ms; and a two-second slider drag at 60 steps a
// second, counting the writes of defaults.json (writes), goal at most 8.
// Run: cmake --build --preset release --target bench-ImageEditPreviewBench && build/bench-ImageEditPreviewBench
#include "BenchPhoto.hpp"
#include "OffscreenApplication.hpp"

#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/Tools/ImageEdit/ImageEditToolView.hpp"

#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

namespace K = KestCore;
using namespace Kestrand;

struct Opened {
    ToolWindowController* window = nullptr;
    ImageEditToolView* view = nullptr;
    std::shared_ptr<K::ImageEditSettingsStore> store;
};

void pump(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

Opened open() {
    KestBench::ensureApplication<QApplication>();
    static const bool ready = [] {
        // The bench's own defaults, never the user's.
        const std::string home = "/tmp/kest-bench-imageedit-home";
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        ImageEditToolView::registerKind();
        return true;
    }();
    (void)ready;
    Opened out;
    out.window = ToolLauncher::open(K::ToolWindowKind::imageEdit, {KestBench::photo24MP()}, std::nullopt,
                                    std::nullopt, [](const K::ToolResult&) {});
    out.window->setAttribute(Qt::WA_DontShowOnScreen);
    out.window->resize(960, 680);
    out.window->show();
    for (QWidget* child : out.window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<ImageEditToolView*>(child)) out.view = found;
    pump([&] { return out.view->editor()->preview() != nullptr; });
    return out;
}

void close(Opened& opened) {
    opened.window->close();
    QApplication::processEvents();
}

} // namespace

static void ImageEditPreviewStep(benchmark::State& state) {
    Opened opened = open();
    K::ImageEditor& editor = *opened.view->editor();
    ToolPreviewCanvas& canvas = *opened.view->canvas();
    for (auto _ : state) {
        K::ImageEditSettings s = editor.settings();
        s.grayscale = !s.grayscale;
        const K::ToolImage before = editor.preview();
        editor.setSettings(s);
        pump([&] { return editor.preview() != before; });
        canvas.repaint();
    }
    close(opened);
}
BENCHMARK(ImageEditPreviewStep)->Unit(benchmark::kMillisecond)->UseRealTime();

static void ImageEditSliderDrag(benchmark::State& state) {
    Opened opened = open();
    K::ImageEditor& editor = *opened.view->editor();
    const auto path = K::UserDefaults::defaultPath();
    double writes = 0;
    for (auto _ : state) {
        const auto stamp = [&] {
            std::error_code ignored;
            return std::filesystem::last_write_time(path, ignored);
        };
        int changes = 0;
        auto last = stamp();
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < 120; ++step) {
            K::ImageEditSettings s = editor.settings();
            s.quality = 10 + step % 90;
            editor.setSettings(s);
            while (clock.elapsed() < (step + 1) * 1000 / 60) {
                QApplication::processEvents(QEventLoop::AllEvents, 2);
                if (const auto now = stamp(); now != last) ++changes, last = now;
            }
        }
        writes = changes;
    }
    state.counters["writes"] = writes;
    close(opened);
}
BENCHMARK(ImageEditSliderDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
