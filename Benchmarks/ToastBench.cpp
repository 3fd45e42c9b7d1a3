// Cost of one update of the notification panel with five cards: every card's progress moves,
// then the panel is laid out and painted, as the kernel's updates do about every 100 ms. With
// a compositor (each card casts its shadow) and without one (opaque fill and window mask).
// Goal: under 2 ms per update. The idle panel's counter says how many tick timers live once
// the last card went: it must be 0.
// Run: cmake --build --preset release --target bench-ToastBench && build/bench-ToastBench
#include "Kestrand/Feedback/ToastCard.hpp"
#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "OffscreenApplication.hpp"

#include "KestCore/SystemKit/Feedback/ToastModel.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <string>

using namespace Kestrand;
using namespace KestCore;

namespace {

// range(0): 1 with a compositor, 0 without; range(1): 1 to paint after the layout, 0 not to.
void fiveCardsUpdate(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const bool compositor = state.range(0) == 1;
    PaneDrawing::setCompositorProbe([compositor] { return compositor; });
    ThemeSettings theme;
    theme.followSystemMotion = false;
    theme.reduceMotion = true; // each update measured without the slide running beside it
    ToastModel model;
    ToastPanelController controller(model);
    controller.setTheme(theme);
    for (int i = 0; i < 5; ++i)
        model.begin("JOB" + std::to_string(i), "PNG " + std::to_string(i + 2), "To JPEG", false);
    controller.layout();
    QImage target(QSize(348, 600), QImage::Format_ARGB32_Premultiplied);
    double fraction = 0;
    for (auto _ : state) {
        fraction = fraction >= 0.99 ? 0 : fraction + 0.001;
        for (int i = 0; i < 5; ++i) model.progress("JOB" + std::to_string(i), fraction);
        controller.layout();
        if (state.range(1) == 0) continue;
        target.fill(Qt::transparent);
        controller.panel()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    for (int i = 0; i < 5; ++i) model.close("JOB" + std::to_string(i));
    controller.layout();
    state.counters["idleTimers"] = ToastPanelController::liveTimers();
    PaneDrawing::setCompositorProbe(nullptr);
}
BENCHMARK(fiveCardsUpdate)->Args({1, 1})->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);

// One running card painted alone, straight into an image: what each of the five costs.
void oneCardPaint(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    ToastModel model;
    ToastItem item;
    item.id = "JOB";
    item.source = "PNG 3";
    item.target = "To JPEG";
    item.outcome = ToastOutcome::Running{0.42};
    ToastCard card(model, item, ThemeSettings{});
    QImage target(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        card.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(oneCardPaint)->Unit(benchmark::kMicrosecond);

} // namespace
