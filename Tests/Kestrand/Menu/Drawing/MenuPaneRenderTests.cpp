// test-label: menudraw
// One pane painted as a menu paints it, with its shadow, in both schemes; the pictures stay
// under build/test-artefacts/menudraw/ to be looked at.
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

using namespace Kestrand;
using namespace Kestrand::MenuDrawing;
using namespace KestCore;
using namespace KestCore::MenuKit;
namespace fs = std::filesystem;

namespace {

fs::path artefact(const std::string& name) {
    return KestTest::artefact("menudraw", name);
}

// Shadows need a compositor; these tests say whether there is one.
class CompositorFor {
public:
    explicit CompositorFor(bool running) {
        PaneDrawing::setCompositorProbe([running] { return running; });
    }
    ~CompositorFor() { PaneDrawing::setCompositorProbe(nullptr); }
};

// A grey backdrop, so that both the shadow's darkening and the rim's light show on it.
class PaneWidget final : public QWidget {
public:
    PaneWidget(bool dark, std::function<void(QPainter&)> draw) : dark_(dark), draw_(std::move(draw)) {
        resize(320, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), dark_ ? QColor(92, 96, 104) : QColor(200, 202, 206));
        draw_(painter);
    }

private:
    bool dark_;
    std::function<void(QPainter&)> draw_;
};

const QRectF paneRect(60, 50, 200, 90);

QPainterPath panePath() {
    QPainterPath path;
    path.addRoundedRect(paneRect, 22, 22);
    return path;
}

void drawMenuPane(QPainter& painter, bool dark) {
    Pass pass;
    pass.painter = &painter;
    pass.theme = {dark, MenuTheme::defaultAccent};
    const MenuMaterial material;
    const ShadowEntry entry{panePath(), QTransform(), 1};
    castShadow(pass, material, {&entry, 1}, 1);
    const MenuPaneStyle style =
        paneStyle(pass, MenuLook(), material, material.hubScrim, menuInk(MenuInk::hubFill, dark));
    paint(pass, panePath(), style, 1);
}

int grey(const QImage& image, double x, double y) { return qGray(image.pixel(int(x), int(y))); }

} // namespace

TEST(MenuPaneRender, RimSheenAndShadowBelowInBothSchemes) {
    CompositorFor compositor(true);
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PaneWidget widget(dark, [dark](QPainter& painter) { drawMenuPane(painter, dark); });
        const QImage image = widget.grab().toImage();
        image.save(QString::fromStdString(artefact(dark ? "pane-dark.png" : "pane-light.png").string()));
        const QImage backdrop = PaneWidget(dark, [](QPainter&) {}).grab().toImage();
        const double x = paneRect.center().x();
        // The shadow falls below the pane and not above it.
        const int below = grey(backdrop, x, paneRect.bottom() + 6) - grey(image, x, paneRect.bottom() + 6);
        const int above = grey(backdrop, x, paneRect.top() - 14) - grey(image, x, paneRect.top() - 14);
        EXPECT_GT(below, dark ? 15 : 8);
        EXPECT_LE(std::abs(above), 3);
        EXPECT_GT(below, 4 * std::abs(above));
        const int topEdge = grey(image, x, paneRect.top() + 0.5), bottomEdge = grey(image, x, paneRect.bottom() - 0.5);
        if (dark) {
            // The rim band lights the pane's top edge against the pane just inside it.
            EXPECT_GT(topEdge, grey(image, x, paneRect.top() + 8) + 15);
            // The sheen: lighter at the top than in the middle, darker at the bottom.
            EXPECT_GT(grey(image, x, paneRect.top() + 8), grey(image, x, paneRect.center().y()));
            EXPECT_LT(grey(image, x, paneRect.bottom() - 8), grey(image, x, paneRect.center().y()));
        } else {
            // White light on a white pane: the band shows where its light is strong (the top)
            // against where the dark hairline under it comes through (the bottom).
            EXPECT_GT(topEdge, bottomEdge + 8);
            EXPECT_GT(grey(image, x, paneRect.center().y()), 235);
        }
    }
}

TEST(MenuPaneRender, NoCompositorNoShadow) {
    CompositorFor compositor(false);
    PaneWidget widget(true, [](QPainter& painter) { drawMenuPane(painter, true); });
    const QImage image = widget.grab().toImage();
    const QImage backdrop = PaneWidget(true, [](QPainter&) {}).grab().toImage();
    const double x = paneRect.center().x();
    EXPECT_EQ(image.pixel(int(x), int(paneRect.bottom() + 6)), backdrop.pixel(int(x), int(paneRect.bottom() + 6)));
}

TEST(MenuPaneRender, ShadowLayerFollowsThePainterTransformAndPixelRatio) {
    // The silhouette drawn through the layer lands where the painter would have drawn it
    // directly: under a scale and a shift, at a pixel ratio of 2.
    auto render = [](bool compositor) {
        CompositorFor running(compositor);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(100, 75);
        painter.scale(0.5, 0.5);
        Pass pass;
        pass.painter = &painter;
        pass.theme = {true, MenuTheme::defaultAccent};
        pass.unit = 0.5;
        QPainterPath disc;
        disc.addEllipse(QPointF(0, 0), 60, 60);
        const ShadowEntry entry{disc, QTransform::fromTranslate(-20, 0), 1};
        castShadow(pass, MenuMaterial(), {&entry, 1}, 1);
        painter.end();
        return image;
    };
    const QImage direct = render(false), layered = render(true);
    // Centre of the disc at (100 - 10, 75) device-independent, so (180, 150) in pixels.
    for (QPoint p : {QPoint(180, 150), QPoint(180, 150 - 55), QPoint(180 + 55, 150), QPoint(180 - 55, 150)})
        EXPECT_LE(std::abs(qGray(direct.pixel(p)) - qGray(layered.pixel(p))), 3) << p.x() << "," << p.y();
    // Outside the disc only the layered one has a shadow, below it.
    EXPECT_EQ(qGray(direct.pixel(180, 150 + 70)), 255);
    EXPECT_LT(qGray(layered.pixel(180, 150 + 70)), 245);
}

TEST(MenuShadowPlan, KeepsVisibleEntriesAndScalesWithTheUnit) {
    Pass pass;
    pass.theme = {false, MenuTheme::defaultAccent};
    pass.unit = 2;
    pass.alpha = 0.7;
    QPainterPath box;
    box.addRect(0, 0, 10, 10);
    const ShadowEntry entries[] = {
        {box, QTransform::fromTranslate(100, 0), 1},
        {box, QTransform(), 0.01}, // too faint
        {QPainterPath(), QTransform(), 1},
        {box, QTransform::fromTranslate(0, 50), 0.5},
    };
    MenuMaterial material;
    material.shadow = 2;
    ShadowPlan plan = planShadow(pass, material, entries, 1);
    ASSERT_TRUE(plan.draws);
    EXPECT_EQ(plan.entries.size(), 2u);
    EXPECT_EQ(plan.bounds, QRectF(0 - 40, 0 - 44, 110 + 80, 60 + 88));
    EXPECT_EQ(plan.offset, QPointF(0, 14));
    EXPECT_EQ(plan.blur, 44);
    EXPECT_NEAR(plan.colour.alphaF(), 0.38, 0.005);
    EXPECT_EQ(plan.layerAlpha, 0.7);
    EXPECT_EQ(plan.silhouette, QColor(Qt::white));
    pass.theme.dark = true;
    material.shadow = 5;
    EXPECT_EQ(planShadow(pass, material, entries, 1).colour.alphaF(), 1);
    // No shadow while a host takes the panes, for no strength, or with nothing that shows.
    pass.hosted = true;
    EXPECT_FALSE(planShadow(pass, material, entries, 1).draws);
    pass.hosted = false;
    EXPECT_FALSE(planShadow(pass, material, entries, 0).draws);
    EXPECT_FALSE(planShadow(pass, material, std::span(entries + 1, 2), 1).draws);
}

TEST(PaneDrawingBlur, SpreadsLikeAGaussianAndKeepsTheTotal) {
    QImage dot(101, 101, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    for (int y = 45; y < 56; ++y)
        for (int x = 45; x < 56; ++x) dot.setPixel(x, y, qRgba(0, 0, 0, 255));
    const double sigma = 6;
    const QImage blurred = PaneDrawing::blurredShadow(dot, sigma, QColor(255, 0, 0, 255));
    double total = 0, spread = 0;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x) {
            const double a = qAlpha(blurred.pixel(x, y));
            total += a;
            spread += a * ((x - 50) * (x - 50));
        }
    EXPECT_NEAR(total, 121 * 255, 121 * 255 * 0.03);
    // Variance grows by sigma squared (the square's own is 10).
    EXPECT_NEAR(std::sqrt(spread / total - 10), sigma, 0.6);
    // Tinted: premultiplied red of the blurred alpha.
    const QRgb centre = blurred.pixel(50, 50);
    EXPECT_EQ(qRed(centre), qAlpha(centre));
    EXPECT_EQ(qGreen(centre), 0);
}

TEST(PaneDrawingLayer, StaysNearTheDeviceForFarCasters) {
    PaneDrawing::Shadow shadow{{0, 7}, 22, Qt::black};
    const PaneDrawing::ShadowLayer far =
        PaneDrawing::planLayer(QTransform(), QRectF(-1e7, -1e7, 2e7, 2e7), QSize(300, 200), 2, shadow);
    EXPECT_LE(far.area.width(), 300 + 2 * 60);
    EXPECT_EQ(far.imageSize, far.area.size() * 2);
    EXPECT_NEAR(far.sigma, 11 * 2, 1e-9);
    struct Case {
        QTransform world;
        QRectF bounds;
        PaneDrawing::Shadow shadow;
    };
    const Case nothing[] = {
        {QTransform(), QRectF(5000, 5000, 10, 10), shadow},
        {QTransform::fromScale(NAN, 1), QRectF(0, 0, 10, 10), shadow},
        {QTransform(), QRectF(0, 0, 10, 10), {{0, NAN}, 22, Qt::black}},
        {QTransform(), QRectF(0, 0, 10, 10), {{0, 7}, INFINITY, Qt::black}},
    };
    for (const Case& c : nothing)
        EXPECT_TRUE(PaneDrawing::planLayer(c.world, c.bounds, QSize(300, 200), 1, c.shadow).area.isEmpty());
    // A huge blur or offset still makes an image no larger than a few devices.
    const PaneDrawing::ShadowLayer wild = PaneDrawing::planLayer(QTransform(), QRectF(-1e9, -1e9, 2e9, 2e9),
                                                                 QSize(300, 200), 1, {{1e9, -1e9}, 1e9, Qt::black});
    EXPECT_LE(wild.area.width(), 3 * 300 + 2 * 800);
    EXPECT_LE(wild.area.height(), 3 * 200 + 2 * 800);
}

TEST(MenuPaneRender, AHugePaneIsPaintedWithinTheDevice) {
    CompositorFor compositor(true);
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    Pass pass;
    pass.painter = &painter;
    pass.theme = {true, MenuTheme::defaultAccent};
    QPainterPath huge;
    huge.addRoundedRect(QRectF(-1e8, 100, 2e8, 1e8), 20, 20);
    const ShadowEntry entry{huge, QTransform(), 1};
    castShadow(pass, MenuMaterial(), {&entry, 1}, 1);
    paint(pass, huge, paneStyle(pass, MenuLook(), MenuMaterial(), 0.5, menuInk(MenuInk::hubFill, true)), 1);
    painter.end();
    EXPECT_LT(qGray(image.pixel(150, 150)), 60); // the pane
    EXPECT_LT(qGray(image.pixel(150, 96)), 250); // its shadow's soft upper edge reaches just above it
    EXPECT_EQ(qGray(image.pixel(150, 20)), 255);
}

TEST(PaneDrawingBlur, AnImageStillHeldIsNeverWrittenOver) {
    QImage dot(40, 40, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(20, 20, qRgba(0, 0, 0, 255));
    const QImage first = PaneDrawing::blurredShadow(dot, 0, QColor(255, 0, 0));
    const QImage kept = first.copy();
    const QImage second = PaneDrawing::blurredShadow(dot, 0, QColor(0, 0, 255));
    EXPECT_EQ(first, kept);
    EXPECT_NE(first, second);
    EXPECT_EQ(qBlue(second.pixel(20, 20)), 255);
}

TEST(MenuPaneRender, ALayerMayCastAShadowOfItsOwn) {
    CompositorFor compositor(true);
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const PaneDrawing::Shadow shadow{{0, 6}, 8, QColor(0, 0, 0, 200)};
    PaneDrawing::drawWithShadow(painter, QRectF(20, 20, 160, 160), shadow, [&](QPainter& outer) {
        outer.fillRect(QRectF(30, 30, 60, 60), Qt::red);
        PaneDrawing::drawWithShadow(outer, QRectF(100, 100, 60, 60), shadow,
                                    [](QPainter& inner) { inner.fillRect(QRectF(110, 110, 40, 40), Qt::blue); });
    });
    painter.end();
    EXPECT_EQ(image.pixel(60, 60), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(130, 130), qRgb(0, 0, 255));
    // Each square's shadow below it.
    EXPECT_LT(qGray(image.pixel(60, 93)), 200);
    EXPECT_LT(qGray(image.pixel(130, 153)), 200);
}
