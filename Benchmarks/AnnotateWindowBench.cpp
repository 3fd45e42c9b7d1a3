// The annotate window opened on a 24-megapixel JPEG through the launcher, until the fitted
// preview is painted (the display copy decoded on its worker, the canvas drawn once); goal
// under 300 ms. "addedMiB" is the resident memory the open window holds over what the
// process held before it opened, at its first paint.
// Run: cmake --build --preset release --target bench-AnnotateWindowBench && build/bench-AnnotateWindowBench
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "BenchPhoto.hpp"
#include "OffscreenApplication.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>

namespace {

namespace K = KestCore;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void AnnotateWindowFirstPaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    static bool ready = [] {
        K::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
        Kestrand::AnnotateToolView::registerKind();
        return true;
    }();
    (void)ready;
    const auto& file = KestBench::photo24MP();
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentMiB();
        state.ResumeTiming();
        auto* window = Kestrand::ToolLauncher::open(K::ToolWindowKind::annotate, {file}, std::nullopt, std::nullopt, {});
        Kestrand::AnnotateToolView* view = nullptr;
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<Kestrand::AnnotateToolView*>(child)) view = found;
        if (!view) {
            state.SkipWithError("no annotate view");
            break;
        }
        while (!view->editor()->display() && view->editor()->loading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        view->stage()->repaint();
        state.PauseTiming();
        added += residentMiB() - before;
        if (!view->editor()->display()) state.SkipWithError("not decoded");
        window->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["addedMiB"] = added / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(AnnotateWindowFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The editor's read alone (the display copy and the full size), on the main thread: what of
// the first paint is the decode.
void AnnotateWindowReadOnly(benchmark::State& state) {
    const auto& file = KestBench::photo24MP();
    for (auto _ : state) {
        const auto loaded = K::AnnotateEditor::standardLoad(file);
        if (!loaded.image) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(AnnotateWindowReadOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
