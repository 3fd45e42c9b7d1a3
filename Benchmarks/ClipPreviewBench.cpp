// What the clip preview costs (mpv with ao=null, software render, offscreen):
// - ClipRebuild/1, /5, /20: from a new edit of 20 pieces (load and an exact seek to the
//   middle) to the first picture, on 1-, 5- and 20-minute 640×360 sources made by ffmpeg
//   (key frames every 10 s); goal under 150 ms.
// - ClipRender960: mpv drawing the paused picture again at 960×540 (the size alternates by a
//   line so that every round draws); ClipPaint960: the video view painting that picture;
//   goal for both together under 4 ms a frame.
// - ClipPausedCpu: process CPU seconds over 10 s of a paused preview's event loop; goal near 0.
// - ClipProxy/1080, /2160: the proxy of a 10 s testsrc2 source at 1920×1080 and 3840×2160
//   (25 fps, H.264 with sound); counters x_realtime (source seconds per second) and MB_per_min.
// Run: cmake --build --preset release --target bench-ClipPreviewBench && build/bench-ClipPreviewBench
#include "Kestrand/Tools/Clip/ClipPreviewViews.hpp"
#include "Kestrand/Tools/Clip/MpvPreview.hpp"

#include "KestCore/ToolKit/Clip/ClipProxy.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;

fs::path source(int minutes) {
    static std::map<int, fs::path> made;
    if (made.count(minutes)) return made[minutes];
    const fs::path folder = fs::temp_directory_path() / "kest-clip-preview-bench";
    fs::create_directories(folder);
    const fs::path file = folder / ("s" + std::to_string(minutes) + ".mp4");
    if (!fs::exists(file)) {
        const std::string d = std::to_string(minutes * 60);
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=640x360:r=25:d=" + d +
                                    " -f lavfi -i sine=d=" + d + " -c:v libx264 -preset ultrafast -g 250 -c:a aac '" +
                                    file.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return made[minutes] = file;
}

std::unique_ptr<Kestrand::MpvPreview> player() {
    KestBench::ensureApplication<QApplication>();
    std::setlocale(LC_NUMERIC, "C");
    auto out = std::make_unique<Kestrand::MpvPreview>("null");
    out->setFrameSize(QSize(960, 540));
    return out;
}

void pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

K::ClipComposed twentyPieces(const fs::path& file, double duration, int shift) {
    K::ClipComposed out;
    out.source = file;
    out.hasVideo = true;
    out.edit.sourceDuration = duration;
    const double step = duration / 20;
    for (int i = 0; i < 20; ++i)
        out.edit.pieces.push_back(
            K::ClipPiece{"", i * step + 0.5 + shift * 0.01, (i + 1) * step - 0.5, 1, 1, false, 0});
    return out;
}

void ClipRebuild(benchmark::State& state) {
    const int minutes = int(state.range(0));
    const fs::path file = source(minutes);
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    auto preview = player();
    int frames = 0;
    QObject::connect(preview.get(), &Kestrand::MpvPreview::frameChanged, [&] { ++frames; });
    int round = 0;
    for (auto _ : state) {
        const K::ClipComposed c = twentyPieces(file, minutes * 60.0, ++round % 2);
        const int before = frames;
        QElapsedTimer timer;
        timer.start();
        preview->load(c);
        preview->seek(c.edit.outputDuration() / 2 + (round % 7));
        pumpUntil([&] { return frames > before && preview->listTime(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Lets the picture of this round settle before the next edit.
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void settle(Kestrand::MpvPreview&) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void ClipRender960(benchmark::State& state) {
    const fs::path file = source(1);
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    auto preview = player();
    preview->load(twentyPieces(file, 60, 0));
    preview->seek(10);
    settle(*preview);
    int line = 0;
    for (auto _ : state) preview->setFrameSize(QSize(960, 540 + (++line % 2) * 2));
}

void ClipPaint960(benchmark::State& state) {
    const fs::path file = source(1);
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    std::shared_ptr<Kestrand::MpvPreview> preview = player();
    preview->load(twentyPieces(file, 60, 0));
    preview->seek(10);
    Kestrand::ClipVideoView view(preview);
    view.resize(960, 540);
    settle(*preview);
    QImage target(960, 540, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) view.render(&target);
}

double cpuSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void ClipPausedCpu(benchmark::State& state) {
    const fs::path file = source(1);
    if (file.empty()) return state.SkipWithError("ffmpeg could not make the source");
    auto preview = player();
    preview->load(twentyPieces(file, 60, 0));
    preview->seek(10);
    settle(*preview);
    for (auto _ : state) {
        const double before = cpuSeconds();
        // The loop sleeps until something wakes it.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        state.counters["cpu_s"] = cpuSeconds() - before;
    }
}

void ClipProxy(benchmark::State& state) {
    const int lines = int(state.range(0));
    const fs::path folder = fs::temp_directory_path() / "kest-clip-preview-bench";
    fs::create_directories(folder);
    const fs::path file = folder / ("p" + std::to_string(lines) + ".mp4");
    const std::string size = lines == 1080 ? "1920x1080" : "3840x2160";
    if (!fs::exists(file)) {
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=" + size +
                                    ":r=25:d=10 -f lavfi -i sine=d=10 -c:v libx264 -preset veryfast -c:a aac '" +
                                    file.string() + "'";
        if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg could not make the source");
    }
    const fs::path out = folder / "proxies";
    double seconds = 0, bytes = 0;
    for (auto _ : state) {
        fs::remove_all(out);
        fs::create_directories(out);
        K::CancelToken cancel;
        const auto start = std::chrono::steady_clock::now();
        const auto proxy = K::ClipProxy::make(file, out, cancel);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = double(fs::file_size(proxy));
    }
    state.counters["x_realtime"] = 10.0 * double(state.iterations()) / seconds;
    state.counters["MB_per_min"] = bytes / 1e6 * 6;
    fs::remove_all(out);
}

} // namespace

BENCHMARK(ClipProxy)->Arg(1080)->Arg(2160)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(ClipRebuild)->Arg(1)->Arg(5)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(ClipRender960)->Unit(benchmark::kMillisecond);
BENCHMARK(ClipPaint960)->Unit(benchmark::kMillisecond);
BENCHMARK(ClipPausedCpu)->Unit(benchmark::kSecond)->Iterations(1);
