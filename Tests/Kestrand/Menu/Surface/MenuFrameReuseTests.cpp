// test-label: menuframe
// Frames drawn one after another reuse the images of what stood still; after the pointer
// moves on, a frame must still look as one drawn with nothing kept (on a thread of its own,
// whose kept images start empty).
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/ImageDifference.hpp"
#include "Support/StillMenuHost.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;

constexpr int side = 480;
// What blending through one more layer may round differently; a stale part differs by far more.
constexpr int tolerance = 4;

struct Rig {
    double now = 100;
    KestTest::StillMenuHost host;
    std::unique_ptr<State> state;

    explicit Rig(CursorLayout layout, bool dark = true) : host({side, side}, dark) {
        const MenuSamples::Sample& sample = MenuSamples::image();
        state = std::make_unique<State>(layout, sample.faces, MenuLook{}, sample.summary, State::Mode::click,
                                        std::make_shared<Kestrand::MenuFontMeasurer>(), &host);
        state->clock = [this] { return now; };
    }
    void hoverItem(size_t i) {
        state->mouseMoved(state->toView(state->scene().arrangement->items()[i].anchor));
        for (int k = 0; k < 72; ++k) {
            now += 1.0 / 120;
            state->tick();
        }
    }
    QImage draw(double dpr) {
        QImage image(int(side * dpr), int(side * dpr), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(120, 124, 130));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Kestrand::MenuDrawing::drawFrame(painter, *state, {});
        return image;
    }
    // The last of `times` frames.
    QImage frames(double dpr, int times) {
        QImage last;
        for (int i = 0; i < times; ++i) last = draw(dpr);
        return last;
    }
    QImage cold(double dpr) {
        QImage image;
        std::thread fresh([&] { image = draw(dpr); });
        fresh.join();
        return image;
    }
};

using KestTest::largestDifference;

class CompositorFor {
public:
    explicit CompositorFor(bool running) {
        Kestrand::PaneDrawing::setCompositorProbe([running] { return running; });
    }
    ~CompositorFor() { Kestrand::PaneDrawing::setCompositorProbe(nullptr); }
};

} // namespace

TEST(MenuFrameReuse, FramesAfterThePointerMovesLookAsDrawnAfresh) {
    struct Case {
        std::string what;
        CursorLayout layout;
        double dpr;
    };
    const Case cases[] = {{"ring", CursorLayout::radial, 1},
                          {"ring at ratio 2", CursorLayout::radial, 2},
                          {"grid", CursorLayout::grid, 1},
                          {"honeycomb at ratio 2", CursorLayout::honeycomb, 2}};
    CompositorFor shadows(true);
    for (const Case& c : cases) {
        Rig rig(c.layout);
        rig.hoverItem(0);
        const QImage first = rig.frames(c.dpr, 4);
        EXPECT_LE(largestDifference(first, rig.cold(c.dpr)), tolerance) << c.what << ", resting";
        // Another entry takes the hover: the old one's pane, ink and shadow all change back.
        rig.hoverItem(2);
        const QImage moved = rig.frames(c.dpr, 3);
        ASSERT_GT(largestDifference(first, moved), 20) << c.what << ": the hover changed nothing";
        EXPECT_LE(largestDifference(moved, rig.cold(c.dpr)), tolerance) << c.what << ", after the move";
    }
}

TEST(MenuFrameReuse, TheOtherSchemeAtTheSamePlacesTakesNothingKept) {
    // Panes, labels and shadows land exactly where the dark menu's did; only their colours differ.
    CompositorFor shadows(true);
    for (const CursorLayout layout : {CursorLayout::radial, CursorLayout::grid}) {
        Rig dark(layout, true), light(layout, false);
        dark.hoverItem(1);
        light.hoverItem(1);
        const QImage before = dark.frames(2, 4);
        const QImage after = light.frames(2, 3);
        ASSERT_GT(largestDifference(before, after), 20);
        EXPECT_LE(largestDifference(after, light.cold(2)), tolerance) << int(layout);
    }
}
