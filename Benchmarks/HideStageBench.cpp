// What the redaction canvas costs:
// - HideStagePaint: the stage repainted at 2560 × 1440 with its scaled picture, its shadow and
//   50 region outlines (one selected, with handles); goal under 4 ms a frame.
// - HideDragToPreview: a region moved by one pointer step until the editor holds the new
//   preview of a 1600-pixel display copy (the render run in place of the worker, the result
//   handed back through the main queue); goal under 100 ms.
// Run: cmake --build --preset release --target bench-HideStageBench && build/bench-HideStageBench
#include "Kestrand/Tools/Redact/HideStage.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

namespace K = KestCore;

K::HideEditor::Loaded photo(const K::fs::path&) {
    auto buffer = std::make_shared<K::VisualKit::PixelBuffer>();
    buffer->width = 1600;
    buffer->height = 1067;
    buffer->data.resize(std::size_t(buffer->width) * buffer->height * 4);
    for (std::size_t i = 0; i < buffer->data.size(); ++i) buffer->data[i] = (i % 4 == 3) ? 255 : std::uint8_t(i * 7);
    return {buffer, {6000, 4000}};
}

struct Loaded {
    std::shared_ptr<K::ManualMainQueue> queue = std::make_shared<K::ManualMainQueue>();
    std::shared_ptr<K::HideEditor> editor =
        K::HideEditor::make(queue, photo, nullptr, [](std::function<void()> work) { work(); });
    Loaded() {
        editor->load("photo.jpg");
        queue->runPending();
    }
};

void HideStagePaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    Loaded loaded;
    Kestrand::HideStage stage(loaded.editor);
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.resize(2560, 1440);
    stage.show();
    QApplication::processEvents();
    // Fifty regions drawn by pointer, so the last one is selected.
    const QRectF f = stage.fitted();
    for (int i = 0; i < 50; ++i) {
        const K::Point a{f.left() + f.width() * (0.02 + 0.018 * i), f.top() + f.height() * (0.03 + 0.017 * i)};
        loaded.editor->dragChanged(a, a);
        loaded.editor->dragChanged(a, {a.x + 120, a.y + 60});
        loaded.editor->dragEnded();
    }
    loaded.queue->runPending();
    for (auto _ : state) stage.repaint();
}
BENCHMARK(HideStagePaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void HideDragToPreview(benchmark::State& state) {
    Loaded loaded;
    K::HideEditor& editor = *loaded.editor;
    editor.frame = K::Rect(0, 0, 1600, 1067);
    for (int i = 0; i < 10; ++i)
        editor.setStyle(i % 2 ? K::HideStyle::blur : K::HideStyle::pixelate),
            editor.dragChanged({20.0 + 150 * i, 40.0 + 90 * i}, {20.0 + 150 * i, 40.0 + 90 * i}),
            editor.dragChanged({20.0 + 150 * i, 40.0 + 90 * i}, {300.0 + 150 * i, 200.0 + 90 * i}), editor.dragEnded();
    editor.setStrength(1, false);
    loaded.queue->runPending();
    const K::Point start{100, 100};
    int step = 0;
    for (auto _ : state) {
        const std::uint64_t asked = editor.generation() + 1;
        const double d = (step++ % 20) * 4.0;
        editor.dragChanged(start, {start.x + d, start.y + d});
        loaded.queue->runPending();
        if (editor.generation() != asked || !editor.preview()) state.SkipWithError("no preview");
    }
    editor.dragEnded();
}
BENCHMARK(HideDragToPreview)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
