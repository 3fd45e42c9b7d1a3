// Cost of two things the menu draws every frame while it animates. A tinted symbol image made
// cold (a key never seen: the glyph is drawn) against one taken from the cache, at 15 points
// and pixel ratio 2. And the shadow a ring of 12 panes casts together, 320 points across, at
// pixel ratio 1 and 2: blurred at the device's resolution, as the menu does, against a blur at
// a quarter of it scaled back up; and the blur alone. And one pass of the settings preview's
// paged menu.
// Run: cmake --build --preset release --target bench-MenuDrawBench && build/bench-MenuDrawBench
#include "KestCore/Desk/MenuEntry.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/Menu/Surface/DragMenu.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "OffscreenApplication.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Kestrand;

namespace {

void symbolCold(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    int shade = 0;
    for (auto _ : state) {
        // A colour not asked for before makes a new key each time.
        const QColor colour = QColor::fromRgb(QRgb(0xff000000u | unsigned(++shade)));
        benchmark::DoNotOptimize(MenuSymbols::image("photo.on.rectangle", 15, colour, QFont::DemiBold, 2));
    }
}
BENCHMARK(symbolCold)->Unit(benchmark::kMicrosecond);

void symbolHit(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    MenuSymbols::image("photo.on.rectangle", 15, Qt::white, QFont::DemiBold, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(MenuSymbols::image("photo.on.rectangle", 15, Qt::white, QFont::DemiBold, 2));
}
BENCHMARK(symbolHit)->Unit(benchmark::kMicrosecond);

// range(0): pixel ratio; range(1): 1 for full resolution, 4 for a quarter.
void ringShadow(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    PaneDrawing::setCompositorProbe([] { return true; });
    const double ratio = double(state.range(0));
    QImage target(QSize(460, 460) * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    QPainterPath panes;
    panes.setFillRule(Qt::WindingFill);
    for (int i = 0; i < 12; ++i) {
        const double angle = i * std::numbers::pi / 6;
        panes.addRoundedRect(QRectF(230 + 130 * std::sin(angle) - 30, 230 - 130 * std::cos(angle) - 26, 60, 52), 14,
                             14);
    }
    const PaneDrawing::Shadow shadow{{0, 7}, 22, QColor(0, 0, 0, 117), 1.0 / double(state.range(1))};
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter painter(&target);
        PaneDrawing::drawWithShadow(painter, panes.boundingRect().adjusted(-40, -44, 40, 44), shadow,
                                    [&](QPainter& layer) { layer.fillPath(panes, QColor(38, 40, 49)); });
    }
    state.SetLabel(state.range(1) == 1 ? "full resolution" : "quarter resolution");
    PaneDrawing::setCompositorProbe(nullptr);
}
BENCHMARK(ringShadow)->Args({1, 1})->Args({1, 4})->Args({2, 1})->Args({2, 4})->Unit(benchmark::kMillisecond);

// The blur alone on the ring's layer at pixel ratio 2 (936 pixels square): range(0) is the
// blur's sigma in pixels, 0 for only the alpha's way in and the tint's way out.
void blurOnly(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    QImage image(936, 936, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(200, 200, 500, 500, Qt::black);
    }
    for (auto _ : state) benchmark::DoNotOptimize(PaneDrawing::blurredShadow(image, double(state.range(0)), Qt::black));
}
BENCHMARK(blurOnly)->Arg(0)->Arg(22)->Unit(benchmark::kMillisecond);

// One drawing pass of the settings preview's paged menu: a full radial page of 12 entries
// with the page bar, one entry hot, at pixel ratio 1 (the cursor menu's frame has 4 ms), in a
// view of the menu's own size (0) and in a 420-point square that scales it up (1): outlines
// wider than one pixel take the slower stroker. The counter is the repaints that 100 hovers
// over the same point asked for: none.
void dragMenuPage(benchmark::State& state) {
    KestBench::ensureGuiApplication();
    const char* ids[] = {"jpg", "png", "webp", "resize", "gray", "ocr", "pdf-merge", "photos-pdf",
                         "rotate-left", "flip-h", "strip-exif", "square", "cutout"};
    std::vector<KestCore::MenuEntry> entries;
    for (const char* id : ids) {
        const KestCore::Recipe* recipe = KestCore::Recipe::find(id);
        entries.push_back({recipe ? recipe->name : id, "품질 90%",
                           KestCore::DropAction{recipe ? *recipe : KestCore::Recipe{id, id, "이미지"}, std::nullopt}});
    }
    const auto accent = KestCore::MenuKit::MenuColor::bytes(119, 100, 232);
    std::vector<KestCore::MenuKit::DragMenuItem> items;
    for (const auto& entry : entries) items.push_back({entry.label, entry.accessName()});
    // The widget's own state, without a widget: the drawing pass is the same static function.
    DragMenu::State menu(KestCore::MenuKit::CursorPages(KestCore::MenuKit::CursorLayout::radial, int(entries.size()), 12),
                         items, {"/tmp/a.png"});
    int repaints = 0;
    menu.redraw = [&] { ++repaints; };
    const auto bounds = menu.pages().bounds();
    const QSize size = state.range(0) ? QSize(420, 420) : QSize(int(std::ceil(bounds.width())), int(std::ceil(bounds.height())));
    menu.setViewSize({double(size.width()), double(size.height())});
    const auto hot = menu.toView(menu.regions()[3].label);
    menu.hover(hot);
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::white);
        QPainter painter(&target);
        benchmark::DoNotOptimize(DragMenu::draw(painter, menu, entries, accent, false, false));
    }
    const int asked = repaints;
    for (int i = 0; i < 100; ++i) menu.hover(hot);
    state.counters["repaints"] = repaints - asked;
}
BENCHMARK(dragMenuPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
