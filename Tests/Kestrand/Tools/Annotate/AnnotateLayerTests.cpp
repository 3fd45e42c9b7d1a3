// test-label: annotatecore
// The canvas's layer: what it paints matches drawing every item directly, and a repaint
// draws again only the items that changed.
#include "Kestrand/Tools/Annotate/AnnotateLayer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace KestCore;
using Kestrand::AnnotateLayer;

constexpr int side = 240;
constexpr double unit = 2;

// A ground of two halves, so a highlight's multiply shows against both.
QImage ground() {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 250));
    QPainter half(&image);
    half.fillRect(side / 2, 0, side / 2, side, QColor(40, 60, 90));
    return image;
}

// One item or more of each shape, overlapping on purpose: the last highlight crosses the arrow and
// the box, so its multiply depends on what was painted before it, and both highlights straddle the
// ground's edge at 120. Later tests pick items by index: 1 is the pen stroke, 3 the box, 5 the
// marker.
AnnotateDocument sample() {
    AnnotateDocument document;
    std::vector<Point> stroke;
    for (int i = 0; i < 300; ++i) stroke.push_back({20 + i * 0.6, 60 + 25 * std::sin(i * 0.05)});
    document.add(makeAnnotateItem(AnnotateShape::highlight, {{30, 20}, {210, 50}}, 2, 1));
    document.add(makeAnnotateItem(AnnotateShape::pen, std::move(stroke), 0, 2));
    document.add(makeAnnotateItem(AnnotateShape::arrow, {{20, 200}, {200, 120}}, 4, 1));
    document.add(makeAnnotateItem(AnnotateShape::box, {{40, 90}, {200, 180}}, 3, 0));
    document.add(makeAnnotateItem(AnnotateShape::text, {{30, 140}}, 6, 2, "주석 note"));
    document.add(makeAnnotateItem(AnnotateShape::marker, {{190, 200}}, 7, 1));
    document.add(makeAnnotateItem(AnnotateShape::highlight, {{100, 150}, {180, 230}}, 4, 1));
    return document;
}

// The largest difference in any channel between two pictures of one size.
int difference(const QImage& a, const QImage& b) {
    // Both pictures must have the same size and 32 bits a pixel, since the rows are read as QRgb
    // and the loops run to the bounds of `a`. The premultiplied values are compared as stored.
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            most = std::max({most, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                             std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
    return most;
}

// The reference picture. The clip is set before the transform, so it is in device pixels and does
// not scale or turn with the items.
QImage direct(const AnnotateDocument::Items& items, const QTransform& transform, std::optional<QRect> clip = {}) {
    QImage image = ground();
    QPainter painter(&image);
    if (clip) painter.setClipRect(*clip);
    painter.setTransform(transform);
    Kestrand::AnnotateRenderer::draw(items, painter, unit);
    return image;
}

// Takes the same steps as direct(), so a difference can only come from the layer. The caller
// passes the layer in because what it keeps from one paint is used in the next.
QImage layered(AnnotateLayer& layer, const AnnotateDocument::Items& items, const QTransform& transform,
               std::optional<QRect> clip = {}) {
    QImage image = ground();
    QPainter painter(&image);
    if (clip) painter.setClipRect(*clip);
    painter.setTransform(transform);
    layer.paint(items, painter, unit);
    return image;
}

TEST(AnnotateLayer, PaintsWhatDrawingEveryItemPaints) {
    const AnnotateDocument document = sample();
    struct Case {
        const char* what;
        QTransform transform;
        std::optional<QRect> clip;
    } cases[] = {
        {"picture pixels", QTransform(), std::nullopt},
        {"fitted, off the pixel grid", QTransform::fromScale(0.73, 0.73) * QTransform::fromTranslate(10.3, 5.6),
         std::nullopt},
        {"zoomed past the device", QTransform::fromScale(1.8, 1.8) * QTransform::fromTranslate(-40.5, -20), std::nullopt},
        {"clipped", QTransform(), QRect(50, 50, 100, 90)},
        {"turned: drawn directly", QTransform().rotate(12), std::nullopt},
    };
    // Each case starts with an empty layer and paints twice: the first call has to make the
    // pictures, the second can reuse them. Blending a kept picture rounds differently from drawing
    // straight onto the ground, hence the slack of 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnotateLayer layer;
        const QImage want = direct(document.items, c.transform, c.clip);
        EXPECT_LE(difference(layered(layer, document.items, c.transform, c.clip), want), 2) << "first paint";
        EXPECT_LE(difference(layered(layer, document.items, c.transform, c.clip), want), 2) << "from kept pictures";
    }
    // With no room for pictures every item is drawn as it stands.
    AnnotateLayer none(0);
    EXPECT_LE(difference(layered(none, document.items, QTransform()), direct(document.items, QTransform())), 2);
    EXPECT_EQ(none.bytes(), 0);
}

TEST(AnnotateLayer, ARepaintDrawsOnlyWhatChanged) {
    AnnotateDocument document = sample();
    const int count = int(document.items.size());
    AnnotateLayer layer;
    const QTransform fitted = QTransform::fromScale(0.8, 0.8) * QTransform::fromTranslate(12.25, 7.5);
    layered(layer, document.items, fitted);
    EXPECT_EQ(layer.drawnLast(), count);
    EXPECT_GT(layer.bytes(), 0);

    // The steps build on one another: document and transform carry over, and each paint is
    // measured against the one before it. The equal copy shows that items are compared by value,
    // not by address. The whole-pixel scroll takes the offset from (12.25, 7.5) to (9.25, 9.5),
    // which leaves the fractions as they were, so the pictures still fit. Half a pixel more makes
    // it 9.75, and everything is drawn again.
    struct Step {
        const char* what;
        std::function<void(AnnotateDocument&, QTransform&)> change;
        int drawn;
    } steps[] = {
        {"nothing changed", [](AnnotateDocument&, QTransform&) {}, 0},
        {"one item moved",
         [](AnnotateDocument& d, QTransform&) { d.update(d.items[3]->moved({4, 2}), true); }, 1},
        {"one item restyled", [](AnnotateDocument& d, QTransform&) { d.restyle(d.items[5]->id, 0, std::nullopt); },
         1},
        {"an equal copy of an item", [](AnnotateDocument& d, QTransform&) {
             d.items[1] = std::make_shared<const AnnotateItem>(*d.items[1]);
         }, 0},
        {"undone", [](AnnotateDocument& d, QTransform&) { d.undo(); }, 1},
        {"scrolled by whole pixels", [](AnnotateDocument&, QTransform& t) { t *= QTransform::fromTranslate(-3, 2); },
         0},
        {"scrolled by part of a pixel",
         [](AnnotateDocument&, QTransform& t) { t *= QTransform::fromTranslate(0.5, 0); }, count},
        {"zoomed", [](AnnotateDocument&, QTransform& t) { t *= QTransform::fromScale(1.1, 1.1); }, count},
        {"one item added",
         [](AnnotateDocument& d, QTransform&) {
             // The list now holds one item more than `count`, yet only the new one is drawn; the
             // others keep their pictures from the zoom step.
             d.add(makeAnnotateItem(AnnotateShape::box, {{10, 10}, {60, 40}}, 0, 1));
         }, 1},
    };
    QTransform transform = fitted;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(document, transform);
        // drawnLast() speaks of the latest paint, so it is read before anything else goes through
        // this layer.
        const QImage got = layered(layer, document.items, transform);
        EXPECT_EQ(layer.drawnLast(), step.drawn);
        // The count alone would not notice a stale picture, so every step is also compared with a
        // fresh direct drawing.
        EXPECT_LE(difference(got, direct(document.items, transform)), 2);
    }
}

TEST(AnnotateLayer, LetsGoOfItemsNoLongerListed) {
    AnnotateDocument document = sample();
    AnnotateLayer layer;
    layered(layer, document.items, QTransform());
    // The total with all items listed, taken before the removal so that the drop in bytes can be
    // seen.
    const std::int64_t all = layer.bytes();
    document.remove(document.items[1]->id);
    layered(layer, document.items, QTransform());
    EXPECT_LT(layer.bytes(), all);
    // Removing an item frees its picture without costing the others theirs.
    EXPECT_EQ(layer.drawnLast(), 0);
    // An empty list is a paint like any other: it leaves nothing in use, so everything kept is
    // released.
    layered(layer, {}, QTransform());
    EXPECT_EQ(layer.bytes(), 0);
    // Items that draw nothing, or nothing on the device, make no picture.
    AnnotateDocument idle;
    // Three ways to have nothing to show: a text without letters, a box with one corner, and a
    // marker at (5000, 5000), far off a device of 240 × 240. None may count as drawn or take up
    // bytes.
    idle.add(makeAnnotateItem(AnnotateShape::text, {{10, 10}}, 0, 1, ""));
    idle.add(makeAnnotateItem(AnnotateShape::box, {{10, 10}}, 0, 1));
    idle.add(makeAnnotateItem(AnnotateShape::marker, {{5000, 5000}}, 0, 1));
    layered(layer, idle.items, QTransform());
    EXPECT_EQ(layer.drawnLast(), 0);
    EXPECT_EQ(layer.bytes(), 0);
}

} // namespace
