// What opening a tool window costs: the time from the launcher's call to the window's first
// paint, with the placeholder view that a kind without a tool shows, on Qt's offscreen
// platform (no window manager, no compositor: the display's own share is not in it). Aim: well
// under 300 ms. And the resident memory that one open window adds, from twenty kept open.
// Run: cmake --build --preset release --target bench-ToolWindowBench && build/bench-ToolWindowBench
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <vector>

using namespace Kestrand;

namespace {

void ensureApplication() {
    static QApplication* application = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Saved frames go to a folder of the run's own, never the user's defaults.
        const std::string data = "/tmp/kest-toolwindow-bench-" + std::to_string(::getpid());
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    (void)application;
}

// Notes the first paint a window receives.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            painted = true;
        return false;
    }

private:
    QWidget* window_;
};

ToolWindowController* openPainted() {
    ToolWindowController* window =
        ToolLauncher::open(KestCore::ToolWindowKind::crop, {"/tmp/a.png"}, std::nullopt, std::nullopt, {});
    FirstPaint paint(window);
    while (!paint.painted) QApplication::processEvents();
    return window;
}

void closeAll(const std::vector<ToolWindowController*>& windows) {
    for (ToolWindowController* window : windows) window->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

long residentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void openToFirstPaint(benchmark::State& state) {
    ensureApplication();
    closeAll({openPainted()}); // fonts and styles loaded once, as in a running application
    for (auto _ : state) {
        ToolWindowController* window = openPainted();
        state.PauseTiming();
        closeAll({window});
        state.ResumeTiming();
    }
}
BENCHMARK(openToFirstPaint)->Unit(benchmark::kMillisecond);

void memoryPerWindow(benchmark::State& state) {
    ensureApplication();
    closeAll({openPainted()});
    constexpr int count = 20;
    for (auto _ : state) {
        // Memory freed by earlier windows goes back first, or new ones would reuse it unseen.
        ::malloc_trim(0);
        const long before = residentKiB();
        std::vector<ToolWindowController*> windows;
        for (int i = 0; i < count; ++i) windows.push_back(openPainted());
        state.counters["KiB_per_window"] = double(residentKiB() - before) / count;
        state.PauseTiming();
        closeAll(windows);
        state.ResumeTiming();
    }
}
BENCHMARK(memoryPerWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
