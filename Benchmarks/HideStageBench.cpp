// What the redaction canvas costs:
// - HideStagePaint: the stage repainted at 2560 × 1440 with its scaled picture, its shadow and
//   50 region outlines (one selected, with handles); goal under 4 ms a frame.
// The drag-to-preview latency is HideRenderBench's HideDragToPreview.
// Run: cmake --build --preset release --target bench-HideStageBench && build/bench-HideStageBench
#include "Kestrand/Tools/Redact/HideStage.hpp"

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

} // namespace
