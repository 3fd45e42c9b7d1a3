// What the annotate canvas costs:
// - AnnotateStagePenStep: one step of a pen drag on a 1400 × 900 stage holding 200 items
//   (pen strokes, arrows, boxes, highlights, texts, markers, all drawn through the editor):
//   the editor takes the new point and the stage repaints (picture, shadow, items, the
//   growing stroke, the selection frame). Goal under 8 ms a step.
// Run: cmake --build --preset release --target bench-AnnotateStageBench && build/bench-AnnotateStageBench
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"

#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

namespace K = KestCore;

K::AnnotateEditor::Loaded photo(const K::fs::path&) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 2400;
    buffer->height = 1600;
    buffer->data.resize(std::size_t(buffer->width) * buffer->height * 4);
    for (std::size_t i = 0; i < buffer->data.size(); ++i) buffer->data[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 7);
    return {buffer, {6000, 4000}};
}

// 200 items made as the pointer makes them, at stage points inside `f`.
void populate(K::AnnotateEditor& editor, const QRectF& f) {
    for (int i = 0; i < 200; ++i) {
        const double x = f.left() + std::fmod(i * 37.0, f.width() - 200) + 40;
        const double y = f.top() + std::fmod(i * 23.0, f.height() - 150) + 40;
        const K::Point a{x, y};
        editor.setColor(i % 8);
        editor.setWidth(i % 3);
        switch (i % 10) {
        case 0: {
            editor.setMode(K::AnnotateMode::pen);
            K::Point at = a;
            for (int p = 0; p < 400; ++p) {
                at = {x + p * 0.4, y + 30 * std::sin(p * 0.05)};
                editor.dragChanged(a, at);
            }
            editor.dragEnded(a, at);
            break;
        }
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: {
            const K::AnnotateMode modes[] = {K::AnnotateMode::arrow, K::AnnotateMode::arrow, K::AnnotateMode::box,
                                             K::AnnotateMode::box, K::AnnotateMode::highlight};
            editor.setMode(modes[i % 10 - 1]);
            const K::Point b{x + 120, y + 60};
            editor.dragChanged(a, a);
            editor.dragChanged(a, b);
            editor.dragEnded(a, b);
            break;
        }
        case 6:
        case 7: {
            // On a grid of their own: a click on a text would edit it instead of adding one.
            const int t = i / 10 * 2 + i % 10 - 6;
            const K::Point c{f.left() + 40 + (t % 4) * 300.0, f.top() + 40 + (t / 4) * 75.0};
            editor.setMode(K::AnnotateMode::text);
            editor.dragChanged(c, c);
            editor.dragEnded(c, c);
            editor.setEditText("주석 note 注釈");
            editor.commitText();
            break;
        }
        default:
            editor.setMode(K::AnnotateMode::marker);
            editor.dragChanged(a, a);
            editor.dragEnded(a, a);
            break;
        }
    }
}

void AnnotateStagePenStep(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    auto queue = std::make_shared<K::ManualMainQueue>();
    auto editor = K::AnnotateEditor::make(std::make_shared<Kestrand::AnnotateTextMeasurer>(), queue, photo,
                                          [](std::function<void()> work) { work(); });
    Kestrand::AnnotateStage stage(editor);
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.resize(1400, 900);
    stage.show();
    editor->load("photo.jpg");
    queue->runPending();
    QApplication::processEvents();
    const QRectF f = stage.fitted();
    populate(*editor, f);
    if (editor->doc().items.size() != 200) state.SkipWithError("the editor did not keep 200 items");
    editor->setMode(K::AnnotateMode::pen);
    stage.repaint(); // the layer keeps the items' pictures from here on
    const K::Point from{f.center().x(), f.center().y()};
    int step = 0;
    for (auto _ : state) {
        // Samples 3 points apart (2.7 make a unit's 0.8 here), each kept; every 200 the stroke starts again.
        if (step == 200) {
            state.PauseTiming();
            editor->dragEnded(from, from);
            editor->undo(false, false);
            step = 0;
            state.ResumeTiming();
        }
        ++step;
        editor->dragChanged(from, {from.x + 3.0 * step, from.y + 40 * std::sin(step * 0.1)});
        stage.repaint();
    }
    state.counters["items"] = double(editor->doc().items.size());
}
BENCHMARK(AnnotateStagePenStep)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
