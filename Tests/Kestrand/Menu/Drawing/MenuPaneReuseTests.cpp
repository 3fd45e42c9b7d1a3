// test-label: menudraw
// A pane drawn again and again from its kept image must look as when painted afresh, and
// must never show an old image once its style, place, opacity or shape has changed; a kept
// shadow likewise follows its caster.
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/ImageDifference.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

using namespace Kestrand::MenuDrawing;
using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

struct Pane {
    QPainterPath path;
    MenuPaneStyle style;
    QTransform transform;
    double alpha = 1;
};

QPainterPath roundedBox(double width) {
    QPainterPath path;
    path.addRoundedRect(QRectF(-width / 2, -30, width, 60), 12, 12);
    return path;
}

Pane plainPane() {
    Pane pane;
    pane.path = roundedBox(100);
    pane.style.dark = true;
    pane.style.solid = MenuColor::bytes(40, 44, 52);
    pane.style.fillTop = MenuColor::bytes(90, 140, 230);
    pane.style.fillBody = MenuColor::bytes(60, 110, 210);
    pane.transform = QTransform::fromTranslate(80.25, 60.5);
    return pane;
}

// `times` frames of the same pane, as an animation that has come to rest paints them.
QImage frames(const Pane& pane, double ratio, int times) {
    QImage image(QSize(160, 120) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (int i = 0; i < times; ++i) {
        image.fill(QColor(128, 128, 128));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(pane.transform);
        Pass pass;
        pass.painter = &painter;
        pass.theme = {pane.style.dark, MenuTheme::defaultAccent};
        paint(pass, pane.path, pane.style, pane.alpha);
    }
    return image;
}

using KestTest::largestDifference;

// What blending through one more layer may round differently; an old image differs by far more.
constexpr int tolerance = 4;

} // namespace

TEST(MenuPaneReuse, KeptImageLooksAsPaintedAfresh) {
    for (const double ratio : {1.0, 2.0}) {
        const Pane pane = plainPane();
        const QImage first = frames(pane, ratio, 1);
        // The first frame paints straight; later ones come from the kept image.
        EXPECT_LE(largestDifference(first, frames(pane, ratio, 4)), tolerance) << "ratio " << ratio;
    }
}

TEST(MenuPaneReuse, AChangedPaneIsNeverShownFromAnOldImage) {
    struct Case {
        std::string what;
        void (*change)(Pane&);
    };
    const Case cases[] = {
        {"wash", [](Pane& p) { p.style.colour = 1; }},
        {"lift", [](Pane& p) { p.style.lift = 1; }},
        {"scheme", [](Pane& p) { p.style.dark = false; }},
        {"opacity", [](Pane& p) { p.alpha = 0.4; }},
        {"place", [](Pane& p) { p.transform.translate(-20, 0); }},
        {"scale", [](Pane& p) { p.transform.scale(1.3, 1.3); }},
        {"shape", [](Pane& p) { p.path = roundedBox(70); }},
    };
    for (const Case& c : cases) {
        Pane pane = plainPane();
        const QImage before = frames(pane, 2, 4);
        c.change(pane);
        // The same changed pane painted by itself, with nothing kept for it yet.
        const QImage fresh = frames(pane, 2, 1);
        ASSERT_GT(largestDifference(before, fresh), 8) << c.what << " changes nothing that shows";
        EXPECT_LE(largestDifference(frames(pane, 2, 1), fresh), tolerance) << c.what;
        EXPECT_LE(largestDifference(frames(pane, 2, 3), fresh), tolerance) << c.what;
    }
}

namespace {

// `times` frames of one disc's shadow under a compositor, the disc at `at`.
QImage shadowFrames(QPointF at, double alpha, double ratio, int times) {
    Kestrand::PaneDrawing::setCompositorProbe([] { return true; });
    QImage image(QSize(200, 160) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainterPath disc;
    disc.addEllipse(QPointF(0, 0), 30, 30);
    const ShadowEntry entry{disc, QTransform::fromTranslate(at.x(), at.y()), alpha};
    for (int i = 0; i < times; ++i) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        Pass pass;
        pass.painter = &painter;
        pass.theme = {false, MenuTheme::defaultAccent};
        castShadow(pass, MenuMaterial(), {&entry, 1}, 1);
    }
    Kestrand::PaneDrawing::setCompositorProbe(nullptr);
    return image;
}

} // namespace

TEST(MenuPaneReuse, AShadowFollowsItsCasterOnceItMoves) {
    struct Case {
        std::string what;
        QPointF at;
        double alpha;
    };
    const Case cases[] = {{"moved", {120, 80}, 1}, {"fainter", {80, 70}, 0.3}};
    for (const double ratio : {1.0, 2.0})
        for (const Case& c : cases) {
            const QImage before = shadowFrames({80, 70}, 1, ratio, 4);
            const QImage fresh = shadowFrames(c.at, c.alpha, ratio, 1);
            ASSERT_GT(largestDifference(before, fresh), 8) << c.what << " changes nothing that shows";
            EXPECT_LE(largestDifference(shadowFrames(c.at, c.alpha, ratio, 3), fresh), tolerance)
                << c.what << " at ratio " << ratio;
        }
    // Kept or not, the shadow is the same one.
    EXPECT_LE(largestDifference(shadowFrames({60, 60}, 1, 2, 1), shadowFrames({60, 60}, 1, 2, 4)), tolerance);
}
