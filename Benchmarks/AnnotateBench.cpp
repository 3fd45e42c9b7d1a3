// The annotation layer's costs:
// - BM_AnnotateLayerPaint: 200 items (20 pen strokes of 2,000 points, arrows, boxes,
//   highlights, texts, markers) painted over a 1400 × 900 picture, as the canvas repaints
//   them through its layer (unchanged items kept as pictures). Goal under 8 ms.
// - BM_AnnotateUndoSnapshots: 200 recorded states of a 500-item document; bytes counts
//   what they hold shared (a pointer per item) against deep copies of every item.
// - BM_AnnotateExport: a 6000 × 4000 JPEG with 50 items written as its annotated copy;
//   peakMiB is the process's peak resident size (run this case alone to read it; goal under
//   2 × the picture's 92 MiB of RGBA beyond what the process held before).
// Run: build/bench-AnnotateBench [--benchmark_filter=Export]
#include "Kestrand/Tools/Annotate/AnnotateLayer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"

#include "KestCore/Engines/Visual/Raster/VisualSupport.hpp"

#include "BenchPhoto.hpp"
#include "OffscreenApplication.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <filesystem>

using namespace KestCore;
namespace fs = std::filesystem;

namespace {


AnnotateDocument::Items layer(int count, double width, double height) {
    AnnotateDocument document;
    for (int i = 0; i < count; ++i) {
        const double x = std::fmod(i * 97.0, width - 200) + 50, y = std::fmod(i * 61.0, height - 200) + 50;
        const int colour = i % 8, size = i % 3;
        switch (i % 10) {
        case 0: {
            std::vector<Point> stroke;
            for (int p = 0; p < 2000; ++p) stroke.push_back({x + p * 0.07, y + 40 * std::sin(p * 0.01)});
            document.add(makeAnnotateItem(AnnotateShape::pen, std::move(stroke), colour, size));
            break;
        }
        case 1:
        case 2: document.add(makeAnnotateItem(AnnotateShape::arrow, {{x, y}, {x + 140, y + 60}}, colour, size)); break;
        case 3:
        case 4: document.add(makeAnnotateItem(AnnotateShape::box, {{x, y}, {x + 120, y + 80}}, colour, size)); break;
        case 5: document.add(makeAnnotateItem(AnnotateShape::highlight, {{x, y}, {x + 150, y + 30}}, colour, size)); break;
        case 6:
        case 7: document.add(makeAnnotateItem(AnnotateShape::text, {{x, y}}, colour, size, "주석 note 注釈")); break;
        default: document.add(makeAnnotateItem(AnnotateShape::marker, {{x, y}}, colour, size)); break;
        }
    }
    return document.items;
}

// Arg 0: every item drawn each frame; 1: through the canvas's layer with nothing changed;
// 2: through the layer with one item moved before each frame (each kind in turn). The
// picture is held in the screen's format, as the canvas holds it.
void BM_AnnotateLayerPaint(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    const int mode = int(state.range(0));
    AnnotateDocument document;
    document.items = layer(200, 1400, 900);
    QImage picture(1400, 900, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(120, 140, 160));
    QImage frame(1400, 900, QImage::Format_ARGB32_Premultiplied);
    const double unit = Annotate::unit(1400, 900);
    Kestrand::AnnotateLayer kept;
    {
        QPainter painter(&frame);
        Kestrand::AnnotateRenderer::draw(document.items, painter, unit);
        kept.paint(document.items, painter, unit);
    }
    std::size_t step = 0;
    int drawn = 0;
    for (auto _ : state) {
        if (mode == 2) {
            const AnnotateItem& moving = *document.items[(step * 7) % document.items.size()];
            document.update(moving.moved({step % 2 ? -3.0 : 3.0, 0}), false);
            ++step;
        }
        QPainter painter(&frame);
        painter.drawImage(0, 0, picture);
        if (mode == 0)
            Kestrand::AnnotateRenderer::draw(document.items, painter, unit);
        else
            kept.paint(document.items, painter, unit);
        if (mode != 0) drawn += kept.drawnLast();
    }
    state.counters["drawnPerFrame"] = double(drawn) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["keptMiB"] = double(kept.bytes()) / (1 << 20);
}
BENCHMARK(BM_AnnotateLayerPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

std::size_t deepBytes(const AnnotateItem& item) {
    return sizeof(AnnotateItem) + item.points.capacity() * sizeof(Point) + item.text.capacity() + item.id.capacity();
}

void BM_AnnotateUndoSnapshots(benchmark::State& state) {
    const bool shared = state.range(0) == 1;
    AnnotateDocument document;
    for (const auto& item : layer(500, 4000, 3000)) document.items.push_back(item);
    std::size_t bytes = 0;
    for (auto _ : state) {
        AnnotateDocument copy = document;
        bytes = 0;
        std::vector<std::vector<AnnotateItem>> deep;
        for (int i = 0; i < 200; ++i) {
            if (shared) {
                copy.history.record(copy.items);
                bytes += copy.items.capacity() * sizeof(copy.items[0]);
            } else {
                std::vector<AnnotateItem> whole;
                for (const auto& item : copy.items) {
                    whole.push_back(*item);
                    bytes += deepBytes(*item);
                }
                deep.push_back(std::move(whole));
            }
        }
        benchmark::DoNotOptimize(copy.history.past.size() + deep.size());
    }
    state.counters["MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_AnnotateUndoSnapshots)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_AnnotateExport(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    const fs::path source = KestBench::photo24MP();
    const AnnotateDocument::Items items = layer(50, 6000, 4000);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        const fs::path written = Kestrand::AnnotateRenderer::export_(source, items);
        state.PauseTiming();
        fs::remove(written);
        state.ResumeTiming();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    state.counters["startMiB"] = double(before.ru_maxrss) / 1024;
    state.counters["peakMiB"] = double(after.ru_maxrss) / 1024;
}
BENCHMARK(BM_AnnotateExport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
