// What the menu editor page costs, offscreen, over an editor model of three profiles and 200
// palette presets:
// - DonutEditorPageShow: the page made (profiles, ring, palette list, look controls) in a
//   1000 × 720 window, shown and painted once; goal under 16 ms.
// - DonutEditorPageSearchKeystroke: one search keystroke from the model change (the field's
//   text edited) to the repainted palette list; goal under 16 ms.
// Run: cmake --build --preset release --target bench-DonutEditorPageBench && build/bench-DonutEditorPageBench
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"

#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace KestCore::MenuKit;

std::shared_ptr<DonutEditorModel> model() {
    std::vector<MenuSlice> palette;
    for (int i = 0; i < 200; ++i) {
        MenuSlice slice;
        slice.id = "preset-" + std::to_string(i);
        slice.label = (i % 3 ? "PNG로 바꾸기 " : "Convert to WebP ") + std::to_string(i);
        slice.caption = i % 2 ? "무손실 · 메타데이터 유지" : "Lossy 80";
        slice.symbol = "photo";
        palette.push_back(slice);
    }
    std::vector<MenuProfileDraft> drafts;
    for (int p = 0; p < 3; ++p) {
        std::vector<MenuSlice> front(palette.begin() + p * 8, palette.begin() + p * 8 + 8);
        drafts.push_back({"profile-" + std::to_string(p), "프로필 " + std::to_string(p), {"jpg", "png", "webp", "heic"},
                          MenuFaces(front, {})});
    }
    return std::make_shared<DonutEditorModel>(drafts, palette, MenuLook());
}

void DonutEditorPageShow(benchmark::State& run) {
    KestBench::ensureApplication<QApplication>();
    auto shared = model();
    for (auto _ : run) {
        Kestrand::DonutEditorView view(shared);
        view.resize(1000, 720);
        view.show();
        const QImage painted = view.grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
}
BENCHMARK(DonutEditorPageShow)->Unit(benchmark::kMillisecond);

void DonutEditorPageSearchKeystroke(benchmark::State& run) {
    KestBench::ensureApplication<QApplication>();
    auto shared = model();
    Kestrand::DonutEditorView view(shared);
    view.resize(1000, 720);
    view.show();
    view.grab();
    const char* texts[] = {"p", "pn", "png", "pn"};
    int round = 0;
    for (auto _ : run) {
        QLineEdit* search = view.controls().search;
        search->setText(texts[++round % 4]);
        Q_EMIT search->textEdited(search->text());
        const QImage painted = view.controls().palette->viewport()->grab().toImage();
        benchmark::DoNotOptimize(painted.constBits());
    }
    run.counters["rows"] = view.controls().palette->model()->rowCount();
}
BENCHMARK(DonutEditorPageSearchKeystroke)->Unit(benchmark::kMicrosecond);

} // namespace
