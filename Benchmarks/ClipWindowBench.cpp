// The clip editor window as the launcher opens it (offscreen, mpv's own sound output choice),
// on a 10 s 1920×1080 H.264 file with sound made by ffmpeg:
// - ClipWindowFirstFrame: from the open to the first picture mpv gives the preview (the probe,
//   the first composition and the exact seek); goal under 300 ms. "addedMiB" is the resident
//   memory the window holds then over what the process held before it opened.
// - ClipWindowPausedCpu: process CPU seconds over 10 s of the open, paused window once its
//   thumbnails and levels are in; goal near 0. "heldMiB" is the window's resident memory then.
// Run: cmake --build --preset release --target bench-ClipWindowBench && build/bench-ClipWindowBench
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Clip/ClipToolView.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;

fs::path source() {
    static const fs::path made = [] {
        const fs::path folder = fs::temp_directory_path() / "kest-clip-window-bench";
        fs::create_directories(folder);
        const fs::path file = folder / "hd.mp4";
        if (!fs::exists(file)) {
            const std::string command =
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=10 -f lavfi -i sine=d=10 "
                "-c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p -c:a aac '" +
                file.string() + "'";
            if (std::system(command.c_str()) != 0) return fs::path();
        }
        return file;
    }();
    return made;
}

void setUp() {
    KestBench::ensureApplication<QApplication>();
    static bool ready = [] {
        K::MainQueue::install(std::make_shared<Kestrand::QtMainQueue>(qApp));
        // mpv starts only under the C numeric locale, as the application sets it.
        std::setlocale(LC_NUMERIC, "C");
        Kestrand::ClipToolView::registerKind();
        return true;
    }();
    (void)ready;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

struct Open {
    Kestrand::ToolWindowController* window = nullptr;
    Kestrand::ClipToolView* view = nullptr;
    explicit Open(const fs::path& file) {
        window = Kestrand::ToolLauncher::open(K::ToolWindowKind::clip, {file}, std::nullopt, std::nullopt, {});
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<Kestrand::ClipToolView*>(child)) view = found;
    }
    // Until `done`, at most 20 s.
    bool wait(const std::function<bool()>& done) const {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 20000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
        return done();
    }
    bool pictured() const { return view && view->player() && !view->player()->frame().isNull(); }
    bool complete() const {
        const K::ClipEditor& e = *view->editor();
        return pictured() && e.ready() && !e.thumbs().empty() && !e.levels().empty();
    }
    void close() {
        window->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void ClipWindowFirstFrame(benchmark::State& state) {
    setUp();
    const fs::path file = source();
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentMiB();
        state.ResumeTiming();
        Open open(file);
        if (!open.view || !open.view->player()) {
            state.SkipWithError("no clip view or no player");
            break;
        }
        const bool shown = open.wait([&] { return open.pictured(); });
        state.PauseTiming();
        added += residentMiB() - before;
        // The strip's workers end before the next round starts.
        open.wait([&] { return open.complete(); });
        open.close();
        if (!shown) state.SkipWithError("no picture");
        state.ResumeTiming();
    }
    state.counters["addedMiB"] = added / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(ClipWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void ClipWindowPausedCpu(benchmark::State& state) {
    setUp();
    const fs::path file = source();
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    const double before = residentMiB();
    Open open(file);
    if (!open.view || !open.wait([&] { return open.complete(); })) return state.SkipWithError("not loaded");
    // What a pending rebuild and the poster do settle first.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
    for (auto _ : state) {
        const double start = cpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["cpu_s"] = cpuSeconds() - start;
    }
    state.counters["heldMiB"] = residentMiB() - before;
    open.close();
}
BENCHMARK(ClipWindowPausedCpu)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
