// What an open cursor menu costs while it watches the pointer, on a real X server: one
// query_pointer round trip; the processor time an idle open menu takes per second of wall time
// (its 120 polls, counters "core%"), target under 1 % of one core; and the time from present()
// to the end of the first painted frame, target under 16 ms.
// Run: cmake --build --preset release --target bench-PointerPollBench &&
//      xvfb-run -a -s "-screen 0 1440x900x24" build/bench-PointerPollBench
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"
#include "Kestrand/Platform/X11Session.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>

using namespace Kestrand;
using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

QApplication& application() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

X11Session& session() {
    application();
    static X11Session x11(true);
    return x11;
}

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void present(MenuPanel& panel) {
    panel.present(CursorLayout::radial, MenuSamples::image().faces, MenuLook{}, {"/tmp/a.png"}, {700, 450},
                  MenuPanel::Mode::click);
}

void queryPointerRoundTrip(benchmark::State& state) {
    if (!session().connected()) return state.SkipWithError("needs an X server (DISPLAY)");
    for (auto _ : state) benchmark::DoNotOptimize(session().queryPointer());
}
BENCHMARK(queryPointerRoundTrip)->Unit(benchmark::kMicrosecond);

// Each iteration: one second of an open, idle click menu after its appearance has settled;
// with argument 0 the same second with no menu, with 2 only an empty timer at the poll's rate.
void idleOpenMenu(benchmark::State& state) {
    if (!session().connected()) return state.SkipWithError("needs an X server (DISPLAY)");
    MenuPanel panel(&session(), SessionKind::x11);
    if (state.range(0) == 1) present(panel);
    // 2: a bare timer at the poll's rate, what the loop's wake-ups alone cost.
    QTimer bare;
    bare.setTimerType(Qt::PreciseTimer);
    if (state.range(0) == 2) bare.start(8);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 10);
    double busy = 0, wall = 0;
    for (auto _ : state) {
        const double cpu = processSeconds();
        QElapsedTimer clock;
        clock.start();
        QTimer stop;
        stop.setSingleShot(true);
        QEventLoop loop;
        QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
        stop.start(1000);
        loop.exec();
        busy += processSeconds() - cpu;
        wall += clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["core%"] = 100 * busy / wall;
    state.counters["frames"] = panel.view() && panel.view()->framesRunning();
    panel.close(false);
}
BENCHMARK(idleOpenMenu)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void presentToFirstFrame(benchmark::State& state) {
    if (!session().connected()) return state.SkipWithError("needs an X server (DISPLAY)");
    MenuPanel panel(&session(), SessionKind::x11);
    struct PaintSeen final : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) seen = true;
            return false;
        }
    } filter;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        present(panel);
        filter.seen = false;
        panel.view()->installEventFilter(&filter);
        // The paint runs inside one turn of the loop; the turn after it ends the frame.
        while (!filter.seen) QApplication::processEvents(QEventLoop::AllEvents, 1);
        QApplication::processEvents();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.PauseTiming();
        panel.close(false);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
// The part of present() that is the surface view's own making: scene, labels, fonts.
void makeView(benchmark::State& state) {
    application();
    for (auto _ : state) {
        MenuSurfaceView view(CursorLayout::radial, MenuSamples::image().faces, MenuLook{}, "PNG 1개",
                             MenuSurfaceState::Mode::click);
        benchmark::DoNotOptimize(view.state().envelope());
    }
}
BENCHMARK(makeView)->Unit(benchmark::kMillisecond);

BENCHMARK(presentToFirstFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
