// The background window on the 24-MP bench photo (a 1200-pixel proxy), opened
// through the launcher: the padding slider dragged for two seconds at 60
// steps a second. Counts the previews that reached the stage each second
// (frames/s) and the most renders waiting or running at once (queued), goal
// never above two.
// Run: cmake --build --preset release --target bench-BackgroundPreviewBench && build/bench-BackgroundPreviewBench
#include "BenchPhoto.hpp"
#include "OffscreenApplication.hpp"

#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

namespace K = KestCore;
using namespace Kestrand;

// Keeps the event loop turning on the calling thread until the condition holds, so the condition
// must be one that handling events can bring about.
void pump(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

static void BackgroundPaddingDrag(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    // The queue is built on qApp, so this has to follow ensureApplication, and the kind is
    // registered before the launcher is asked to open it.
    static const bool ready = [] {
        K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        BackgroundToolView::registerKind();
        return true;
    }();
    (void)ready;
    ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::background, {KestBench::photo24MP()},
                                                      std::nullopt, std::nullopt, [](const K::ToolResult&) {});
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(1000, 700);
    window->show();
    BackgroundToolView* view = nullptr;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<BackgroundToolView*>(child)) view = found;
    K::BackgroundEditor& editor = *view->editor();
    // Waits for the first preview to arrive and its render to end, so that the work of opening the
    // window is not counted as frames of the drag.
    pump([&] { return editor.preview() && !editor.rendering(); });
    ToolSlider& padding = *view->sliders()[0];

    double framesPerSecond = 0, queued = 0, proxy = 0;
    for (auto _ : state) {
        int frames = 0, most = 0;
        K::ToolImage shown = editor.preview();
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < 120; ++step) {
            // Sweeps from 5 to 29.5 in halves, then jumps back to 5 at steps 50 and 100, so two
            // steps in a row never set the same value.
            padding.drag(5 + (step % 50) * 0.5);
            // Deadlines count from the start of the drag (16, 33, 50 ms and so on up to 2000), so
            // a late step does not push back the later ones. A step already past its deadline
            // skips this loop and handles no events.
            while (clock.elapsed() < (step + 1) * 1000 / 60) {
                QApplication::processEvents(QEventLoop::AllEvents, 2);
                most = std::max(most, int(editor.rendering()) + int(editor.renderWaiting()));
                // Several previews delivered within one round of events count as one frame, since
                // only the newest is compared and painted.
                if (editor.preview() != shown) {
                    shown = editor.preview();
                    view->stage()->repaint();
                    ++frames;
                }
            }
        }
        // Divides by the time really taken, not the nominal two seconds: 90 frames in 2000 ms give
        // 45.
        framesPerSecond = frames * 1000.0 / double(clock.elapsed());
        queued = most;
        // Lets the running render finish before the window closes; a preview that arrives here is
        // not counted.
        pump([&] { return !editor.rendering(); });
    }
    proxy = editor.proxy() ? std::max(editor.proxy()->width, editor.proxy()->height) : 0;
    state.counters["frames/s"] = framesPerSecond;
    state.counters["queued"] = queued;
    state.counters["proxy"] = proxy;
    window->close();
    QApplication::processEvents();
}
BENCHMARK(BackgroundPaddingDrag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
