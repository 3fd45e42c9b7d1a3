// Cost of one whole frame of the cursor menu drawn into an image, as the view paints it while
// anything animates (a frame every 8 ms at 120 a second): a full ring of 12 slices with a
// group of 6 open, a child hovered and every shadow cast, at pixel ratio 1 and 2; a
// honeycomb of 18 and a grid of 16 tiles with a tile hovered; the ring half way through its
// collapse into the progress ring; the ring in the middle of a flip, two faces at once; and
// the ring while the pointer sweeps across it.
// Shadows are drawn as under a compositor. Targets: 4 ms at ratio 1, 8 ms at ratio 2.
// Run: cmake --build --preset release --target bench-MenuFrameBench && build/bench-MenuFrameBench
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "../Tests/Support/StillMenuHost.hpp"
#include "OffscreenApplication.hpp"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <set>

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;

namespace {

constexpr int side = 560;

// `count` entries gathered from the sample menus, the first group given six children; the
// back face holds the rest, so that the menu can flip.
MenuFaces faces(size_t count) {
    std::vector<MenuSlice> all;
    std::set<std::string> ids;
    for (const auto& sample : MenuSamples::all())
        for (const auto* face : {&sample.faces.front, &sample.faces.back})
            for (const MenuSlice& slice : *face)
                if (ids.insert(slice.id).second) all.push_back(slice);
    for (size_t i = 0; all.size() < count + 6; ++i) {
        MenuSlice extra = all[i % all.size()];
        extra.id += "." + std::to_string(i);
        extra.children.reset();
        all.push_back(extra);
    }
    MenuFaces out;
    bool grouped = false;
    for (size_t i = 0; i < count; ++i) {
        MenuSlice slice = all[i];
        if (slice.children && !grouped) {
            while (slice.children->size() < 6) {
                MenuSlice child = all[count + slice.children->size()];
                child.children.reset();
                child.id += ".child";
                slice.children->push_back(child);
            }
            grouped = true;
        } else {
            slice.children.reset();
        }
        out.front.push_back(slice);
    }
    for (size_t i = count; i < all.size(); ++i) {
        MenuSlice slice = all[i];
        slice.children.reset();
        out.back.push_back(slice);
    }
    return out;
}

struct Scene {
    double now = 100;
    KestTest::StillMenuHost host{{side, side}, true};
    std::unique_ptr<State> state;
    QImage image;

    Scene(CursorLayout layout, size_t count, double ratio) {
        KestBench::ensureGuiApplication();
        Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
        state = std::make_unique<State>(layout, faces(count), MenuLook{}, "PNG 3개", State::Mode::click,
                                        std::make_shared<Kestrand::MenuFontMeasurer>(), &host);
        state->clock = [this] { return now; };
        image = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
    }
    const MenuArrangement& arrangement() const { return *state->scene().arrangement; }
    void settle() {
        for (int i = 0; i < 90; ++i) {
            now += 1.0 / 120;
            state->tick();
        }
    }
    void hover(Point model) {
        state->mouseMoved(state->toView(model));
        settle();
    }
    // Opens the group by dwelling on it, then rests on its second child.
    void openGroup() {
        const auto& slices = state->scene().slices;
        for (size_t i = 0; i < slices.size(); ++i)
            if (slices[i].children) {
                hover(arrangement().items()[i].anchor);
                break;
            }
        if (arrangement().children().size() > 1) hover(arrangement().children()[1].anchor);
    }
    void frame() {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Kestrand::MenuDrawing::drawFrame(painter, *state, {});
    }
};

void run(benchmark::State& bench, Scene& scene) {
    for (auto _ : bench) {
        scene.frame();
        benchmark::DoNotOptimize(scene.image.constBits());
    }
    bench.counters["items"] = double(scene.arrangement().items().size());
    bench.counters["children"] = double(scene.arrangement().children().size());
}

// range(0): pixel ratio.
void radialFull(benchmark::State& bench) {
    Scene scene(CursorLayout::radial, 12, double(bench.range(0)));
    scene.openGroup();
    run(bench, scene);
}
BENCHMARK(radialFull)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// range(0): pixel ratio; range(1): 1 for the honeycomb of 18, 0 for the grid of 16.
void tiles(benchmark::State& bench) {
    const bool honeycomb = bench.range(1) == 1;
    Scene scene(honeycomb ? CursorLayout::honeycomb : CursorLayout::grid, honeycomb ? 18 : 16, double(bench.range(0)));
    bench.SetLabel(honeycomb ? "honeycomb 18" : "grid 16");
    scene.hover(scene.arrangement().items()[2].anchor);
    run(bench, scene);
}
BENCHMARK(tiles)->Args({1, 1})->Args({2, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);

// Half way through the collapse into the progress ring.
void radialCollapse(benchmark::State& bench) {
    Scene scene(CursorLayout::radial, 12, double(bench.range(0)));
    scene.hover(scene.arrangement().items()[0].anchor);
    scene.state->beginProgress(MenuHit::itemAt(0));
    scene.now += scene.state->progress->timeline.collapse / 2;
    run(bench, scene);
}
BENCHMARK(radialCollapse)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// 0.12 s into a flip: the old face folding away over the new one unfolding.
void radialFlip(benchmark::State& bench) {
    Scene scene(CursorLayout::radial, 12, double(bench.range(0)));
    scene.hover(scene.arrangement().items()[0].anchor);
    scene.state->flip();
    scene.now += 0.12;
    if (!scene.state->flipState()) bench.SkipWithError("the menu did not flip");
    run(bench, scene);
}
BENCHMARK(radialFlip)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The pointer sweeping across the ring, a step of the springs per frame: most entries
// stand still while two of them pop and settle.
void radialMoving(benchmark::State& bench) {
    Scene scene(CursorLayout::radial, 12, double(bench.range(0)));
    scene.openGroup();
    size_t k = 0;
    for (auto _ : bench) {
        const auto& items = scene.arrangement().items();
        scene.state->mouseMoved(scene.state->toView(items[(k++ / 8) % items.size()].anchor));
        scene.now += 1.0 / 120;
        scene.state->tick();
        scene.frame();
    }
}
BENCHMARK(radialMoving)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
