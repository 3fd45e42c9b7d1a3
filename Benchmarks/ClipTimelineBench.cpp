// What the clip timeline costs to paint (offscreen): a 1-hour edit of 100 pieces (speeds, volumes,
// mutes, a gap every tenth) with 48 thumbnails and 0.02 s levels, at zoom 40 on a 1000-point
// view (a 40,000-point canvas), each paint exposing a 1000-point strip; goal under 4 ms a paint.
// - TimelinePaintKept: the same strip again, every piece's waveform picture kept.
// - TimelinePaintScrolled: the strip moves on by 1000 points each paint, so the pieces coming in
//   make their pictures, and a piece's picture is made again once the strip leaves its span.
// - TimelinePaintRescaled: the zoom alternates between 40 and 39.9 before each paint (not
//   timed), so every waveform picture of the strip is made again in the paint.
// Counter pictures_made: waveform pictures made (in all, or per paint).
// - TimelineTick: a playhead step on the shown strip, from the seek through its repaint;
//   counter strip_pt is the width repainted per tick (goal at most two strips of 12 points).
// Run: cmake --build --preset release --target bench-ClipTimelineBench && build/bench-ClipTimelineBench
#include "Kestrand/Tools/Clip/ClipTimeline.hpp"

#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <clocale>
#include <cmath>
#include <memory>

namespace {

namespace K = KestCore;

constexpr double hour = 3600;
constexpr int viewWidth = 1028, viewHeight = 118, strip = 1000;

K::MediaInfo video() {
    K::MediaInfo out;
    out.duration = hour;
    K::MediaStream stream;
    stream.kind = K::MediaStream::Kind::video;
    out.streams.push_back(stream);
    stream.kind = K::MediaStream::Kind::audio;
    out.streams.push_back(stream);
    return out;
}

// The editor with the hour loaded: levels and thumbnails as the media back end hands them over.
std::shared_ptr<K::ClipEditor> hourLong() {
    auto queue = std::make_shared<K::ManualMainQueue>();
    K::ClipEditor::Services services;
    services.queue = queue;
    services.clock = std::make_shared<K::ManualClock>();
    services.background = [](std::function<void()> work) { work(); };
    services.media.probe = [](const K::fs::path&, K::CancelToken&) { return video(); };
    services.media.compose = [](const K::ClipAsset& asset, const K::ClipEdit& edit, K::CancelToken&) {
        return K::ClipComposed{asset.url, edit, asset.info, std::nullopt, 0, true};
    };
    services.media.levels = [](const K::fs::path&, double window, K::CancelToken&) {
        std::vector<float> out(std::size_t(hour / window));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = float(0.3 + 0.29 * std::sin(double(i) * 0.37));
        return out;
    };
    services.media.thumbnails = [](const K::fs::path&, double duration, int count, int height, K::CancelToken&) {
        std::vector<K::MediaThumbnail> out;
        for (int i = 0; i < count; ++i) {
            auto image = std::make_shared<K::VisualKit::PixelBuffer>();
            image->width = height * 16 / 9;
            image->height = height;
            image->data.assign(std::size_t(image->width * image->height * 4), std::uint8_t(40 + i * 4));
            for (std::size_t a = 3; a < image->data.size(); a += 4) image->data[a] = 255;
            out.push_back({duration * (i + 0.5) / count, image});
        }
        return out;
    };
    auto editor = K::ClipEditor::make(std::move(services));
    editor->load("/hour.mp4", false);
    while (queue->pending()) queue->runPending();
    editor->changeEdit(
        [](K::ClipEdit& e) {
            e.magnet = false;
            e.pieces.clear();
            for (int i = 0; i < 100; ++i) {
                K::ClipPiece p{std::to_string(i), i * 36.0, i * 36.0 + 35, 1, 1, false, i % 10 == 9 ? 2.0 : 0.0};
                if (i % 5 == 1) p.speed = 2;
                if (i % 7 == 2) p.volume = 0.5;
                if (i % 11 == 3) p.muted = true;
                e.pieces.push_back(p);
            }
        },
        false);
    editor->setZoom(40);
    return editor;
}

struct Scene {
    std::shared_ptr<K::ClipEditor> editor = hourLong();
    std::unique_ptr<Kestrand::ClipTimeline> timeline;
    QImage target{strip, viewHeight, QImage::Format_ARGB32_Premultiplied};

    Scene() {
        KestBench::ensureApplication<QApplication>();
        std::setlocale(LC_NUMERIC, "C");
        timeline = std::make_unique<Kestrand::ClipTimeline>(editor);
        timeline->resize(viewWidth, viewHeight);
        timeline->show();
        QApplication::processEvents();
    }
    QWidget& canvas() const { return *timeline->canvas(); }
    void paint(int x) { canvas().render(&target, QPoint(), QRegion(x, 0, strip, canvas().height())); }
};

void TimelinePaintKept(benchmark::State& state) {
    Scene scene;
    const int x = scene.canvas().width() / 2;
    scene.paint(x);
    for (auto _ : state) scene.paint(x);
    state.counters["canvas_pt"] = scene.canvas().width();
    state.counters["pictures_made"] = double(scene.timeline->waveforms().builds());
}

void TimelinePaintScrolled(benchmark::State& state) {
    Scene scene;
    const int last = scene.canvas().width() - strip;
    int x = 0;
    for (auto _ : state) {
        scene.paint(x);
        x = x + strip > last ? 0 : x + strip;
    }
    state.counters["pictures_made"] =
        benchmark::Counter(double(scene.timeline->waveforms().builds()), benchmark::Counter::kAvgIterations);
}

void TimelinePaintRescaled(benchmark::State& state) {
    Scene scene;
    bool wide = false;
    for (auto _ : state) {
        scene.editor->setZoom(wide ? 40 : 39.9);
        wide = !wide;
        QApplication::processEvents();
        const int x = scene.canvas().width() / 2;
        QElapsedTimer timer;
        timer.start();
        scene.paint(x);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["pictures_made"] =
        benchmark::Counter(double(scene.timeline->waveforms().builds()), benchmark::Counter::kAvgIterations);
}

void TimelineTick(benchmark::State& state) {
    Scene scene;
    const int left = scene.canvas().width() / 2;
    scene.timeline->horizontalScrollBar()->setValue(left);
    QApplication::processEvents();
    struct Painted : QObject {
        double width = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) width += r.width();
            return false;
        }
    } painted;
    scene.canvas().installEventFilter(&painted);
    const K::TimelineGeometry g = scene.timeline->geometry();
    const double from = g.timeAt(left + 100);
    int step = 0;
    for (auto _ : state) {
        // 1/30 s a tick, within the shown strip.
        scene.editor->seek(from + (step++ % 600) / 30.0);
        QApplication::processEvents();
    }
    scene.canvas().removeEventFilter(&painted);
    state.counters["strip_pt"] = painted.width / double(state.iterations());
}

} // namespace

BENCHMARK(TimelinePaintKept)->Unit(benchmark::kMillisecond);
BENCHMARK(TimelinePaintScrolled)->Unit(benchmark::kMillisecond);
BENCHMARK(TimelinePaintRescaled)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TimelineTick)->Unit(benchmark::kMillisecond);
