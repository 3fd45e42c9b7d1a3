// Cost of painting the expanded island offscreen: the floating pane, 16 square action tiles in
// two rows with one hot (its glow is blurred once and kept), and the more circle. range(0): the
// device pixel ratio; range(1): 1 when the other tiles are dimmed, as while one is hot, each
// then faded as one picture; range(2): see below. Goal: under 4 ms per frame.
//
// One idle pass of the fixed surfaces' controller with all four panels shown (the island with a
// queue job, no drag), as the 0.12 s tick runs it: goal under 1 ms. Its counter calls_per_tick
// counts geometry, opacity, content, show and hide calls over the measured passes: it must be 0.
// The island's drag face as the panel opens: each frame places 16 tiles, the more and the collapse
// controls through the layouts for the panel's size on a 60 Hz spring toward 568 × 136 and
// paints the view offscreen. Goal: under 4 ms per frame.
// Run: cmake --build --preset release --target bench-SurfacesBench && build/bench-SurfacesBench
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/DragBoard.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/DragObserver.hpp"
#include "Kestrand/Shell/DropReceipt.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/IslandPane.hpp"
#include "Kestrand/Surfaces/IslandTiles.hpp"
#include "OffscreenApplication.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Desk/DragContext.hpp"

#include <cmath>

#include <cstdlib>
#include <fstream>
#include <vector>

using namespace Kestrand;

namespace {

void expandedIsland(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    const int ratio = int(state.range(0));
    const bool dimOthers = state.range(1) == 1;
    // range(2) 1: the hot tile's picture and glow are painted anew each frame, as on the first
    // frame a tile turns hot.
    const bool coldHot = state.range(2) == 1;
    const char* ids[] = {"image-jpg",    "image-png", "image-tiff",  "webp",      "pdf-merge", "photos-pdf",
                         "resize",       "ocr",       "video-muted", "video-720", "pdf-split", "gray",
                         "rotate-right", "pack-zip",  "image-pdf",   "svgz"};
    std::vector<IslandSquareTile> tiles;
    for (int i = 0; i < 16; ++i) {
        KestCore::DropAction action;
        action.recipe.id = ids[i];
        action.recipe.name = "변환";
        action.recipe.ext = "png";
        const bool hot = i == 5;
        tiles.push_back({action, 54, hot, dimOthers && !hot, QColor(114, 94, 243), i, true, true});
    }
    const IslandPane pane{false, 28, false, 0, 0};
    QImage target(QSize(568, 168) * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    int frame = 0;
    for (auto _ : state) {
        if (coldHot) tiles[5].accent = QColor::fromRgb(QRgb(0xff000000u | unsigned(++frame)));
        target.fill(Qt::transparent);
        QPainter painter(&target);
        pane.paint(painter, QRectF(0, 0, 568, 168));
        for (int i = 0; i < 16; ++i)
            tiles[i].paint(painter, QPointF(26 + 27 + (i % 8) * 66.0, 24 + 27 + (i / 8) * 66.0));
        IslandMoreCircle{"ellipsis", false, QColor(114, 94, 243), 38, true}.paint(painter, QPointF(540, 84));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(expandedIsland)
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Unit(benchmark::kMillisecond);

void idleSurfacesPass(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    KestCore::RecipeSetup::install();
    char folder[] = "/tmp/kest-surfaces-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path defaults = std::filesystem::path(folder) / "defaults.json";
    std::ofstream(defaults) << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록",
      "scale": 1, "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"],
      "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}})";
    {
        KestCore::InterfaceSettings settings(defaults, recipeCatalogue());
        KestCore::Desk desk({std::make_shared<KestCore::ManualMainQueue>(), defaults, {}, {}});
        auto clock = std::make_shared<KestCore::ManualClock>();
        FixedPanels::Parts parts;
        parts.desk = &desk;
        parts.settings = &settings;
        parts.clock = clock;
        FixedPanels panels(std::move(parts));
        KestCore::JobSnapshot running;
        running.title = "PNG로 변환";
        running.state = KestCore::JobState::running;
        panels.queueUpdated(running, &running);
        panels.update();
        QApplication::processEvents();
        panels.update();
        const auto calls = [&] {
            const FixedPanels::Counts& c = panels.counts();
            return c.created + c.removed + c.contents + c.frames + c.shown + c.hidden + c.opacities;
        };
        const std::uint64_t before = calls();
        for (auto _ : state) {
            panels.update();
            clock->advance(KestCore::Seconds(0.12));
        }
        state.counters["calls_per_tick"] = double(calls() - before) / double(state.iterations());
        if (calls() != before) state.SkipWithError("an idle pass changed a panel");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(idleSurfacesPass)->Unit(benchmark::kMicrosecond);

// The drag watch's tick at rest: one pointer query, the surfaces' pass and the receipt's, on an
// X display (Benchmarks/drag-tick.sh runs it in Xvfb, also under a motion flood).
void dragWatchIdleTick(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    KestCore::RecipeSetup::install();
    X11Session x11(true);
    if (!x11.connected()) {
        state.SkipWithError("needs an X display");
        return;
    }
    char folder[] = "/tmp/kest-surfaces-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path defaults = std::filesystem::path(folder) / "defaults.json";
    std::ofstream(defaults) << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록",
      "scale": 1, "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"],
      "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}})";
    {
        KestCore::InterfaceSettings settings(defaults, recipeCatalogue());
        KestCore::Desk desk({std::make_shared<KestCore::ManualMainQueue>(), defaults, {}, {}});
        auto clock = std::make_shared<KestCore::ManualClock>();
        FixedPanels::Parts parts;
        parts.desk = &desk;
        parts.settings = &settings;
        parts.clock = clock;
        parts.content = FixedView::factory();
        FixedPanels panels(std::move(parts));
        DropReceipt receipt(clock);
        DragWatch::Parts watching;
        watching.x11 = &x11;
        watching.panels = &panels;
        watching.receipt = &receipt;
        watching.desk = &desk;
        watching.interface = &settings;
        watching.clock = clock;
        DragWatch watch(std::move(watching));
        for (int settle = 0; settle < 3; ++settle) {
            watch.observer().tick();
            QApplication::processEvents();
        }
        const auto calls = [&] {
            const FixedPanels::Counts& c = panels.counts();
            return c.created + c.removed + c.contents + c.frames + c.shown + c.hidden + c.opacities;
        };
        const std::uint64_t before = calls();
        const std::uint64_t reads = watch.board() ? watch.board()->reads() : 0;
        for (auto _ : state) watch.observer().tick();
        state.counters["calls_per_tick"] = double(calls() - before) / double(state.iterations());
        if (calls() != before) state.SkipWithError("an idle tick changed a panel");
        if (watch.board() && watch.board()->reads() != reads) state.SkipWithError("an idle tick read the drag board");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(dragWatchIdleTick)->Unit(benchmark::kMicrosecond);

void islandOpening(benchmark::State& state) {
    KestBench::ensureApplication<QApplication>();
    KestCore::RecipeSetup::install();
    char folder[] = "/tmp/kest-surfaces-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path root(folder), defaults = root / "defaults.json";
    std::ofstream(defaults) << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록",
      "scale": 1, "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"],
      "enabled": ["Dynamic Island"]}})";
    {
        KestCore::InterfaceSettings settings(defaults, recipeCatalogue());
        KestCore::Desk desk({std::make_shared<KestCore::ManualMainQueue>(), defaults, {}, {}});
        KestCore::DragContext context;
        std::vector<std::filesystem::path> files;
        for (int at = 0; at < 2; ++at) {
            files.push_back(root / ("사진 " + std::to_string(at) + ".png"));
            std::ofstream(files.back()) << "x";
        }
        context.start(files, settings.config().favorites, desk.profiles(), {});
        context.setIslandExpandedMore(true);
        if (context.actions().size() < 16) state.SkipWithError("fewer than 16 actions for a PNG");
        FixedContentRequest request;
        request.surface = KestCore::FixedSurface::island;
        request.context = &context;
        request.desk = &desk;
        request.settings = &settings;
        request.expanded = true;
        request.islandSize = QSize(568, 136);
        request.navigate = [](const std::string&) {};
        request.pickFor = [](const KestCore::Recipe&) {};
        request.onMoreToggle = [] {};
        FixedView view(request, nullptr, "다크");
        QImage target(QSize(568, 136), QImage::Format_ARGB32_Premultiplied);
        // A spring of response 0.28 s and damping 0.78 sampled at 60 Hz, restarted once settled;
        // the tiles' own springs run on the same frames, so each cycle paints them on their way in.
        const double omega = 2 * M_PI / 0.28, zeta = 0.78, wd = omega * std::sqrt(1 - zeta * zeta);
        int frame = 0;
        view.setMotionClock([&frame] { return frame / 60.0; });
        for (auto _ : state) {
            QCoreApplication::processEvents();
            const double t = (frame++ % 30) / 60.0;
            const double progress = 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
            view.resize(int(300 + 268 * progress), int(76 + 60 * progress));
            view.refresh();
            target.fill(Qt::transparent);
            view.render(&target);
            benchmark::DoNotOptimize(target.constBits());
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(islandOpening)->Unit(benchmark::kMillisecond);

} // namespace
