#pragma once
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

// Soft shadows under painted panes: the menu's panes, the notification cards and the fixed
// surfaces. What casts the shadow is drawn into an image of its own, whose alpha is
// blurred, tinted and drawn beneath it.
namespace Kestrand::PaneDrawing {

// A shadow only shows where a compositing manager blends the window with what lies
// behind; without one it would darken the window's own backdrop. The application hands
// in its X session's test; tests hand in their own. Unset, no compositor is assumed.
void setCompositorProbe(std::function<bool()> probe);
bool compositorRunning();

struct Shadow {
    QPointF offset;  // device-independent pixels, y growing downward
    double blur = 0; // the blur's extent; the Gaussian's sigma is half of it
    QColor colour;   // its alpha is the opacity of a fully opaque caster's shadow
    // Of the blurred image against the device's pixels: below 1 trades sharpness for speed.
    double resolution = 1;
};

// Where a layer of `bounds` (in the painter's coordinates) lands: the device-independent
// rectangle its image covers, padded for the blur and kept to the device (with room for
// the blur and the offset), and the image's size and blur in its own pixels.
struct ShadowLayer {
    QRect area; // device-independent pixels; empty when nothing would show
    double pixelRatio = 1;
    QSize imageSize;  // of the layer at the device's pixel ratio
    double sigma = 0; // of the blur, in pixels of the (possibly reduced) shadow image
    double shadowScale = 1;
};
ShadowLayer planLayer(const QTransform& world, const QRectF& bounds, const QSize& device, double pixelRatio,
                      const Shadow& shadow);

// Draws what `layer` paints (in the painter's coordinates, inside `bounds`) as one layer
// with `shadow` under it, at the painter's opacity. Without a compositor the layer is
// drawn alone. The painter's state is left as it was.
void drawWithShadow(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
                    const std::function<void(QPainter&)>& layer);

// A layer and its shadow as drawWithShadow draws them, kept to be drawn again while the
// painter's transform, the device and what the layer paints stay as they were.
struct ShadowedLayer {
    QImage shadow;
    QRectF shadowRect; // device-independent, under no transform
    bool scaled = false;
    QImage content;
    QPointF contentAt;
};
// Empty when nothing would show, or without a compositor (draw the layer alone then).
std::optional<ShadowedLayer> makeShadowed(QPainter& painter, const QRectF& bounds, const Shadow& shadow,
                                          const std::function<void(QPainter&)>& layer);
// At the painter's opacity; its state is left as it was.
void drawShadowed(QPainter& painter, const ShadowedLayer& made);

// `source`'s alpha blurred with a Gaussian of `sigma` pixels (three box passes each way)
// and filled with `tint`, as ARGB32 premultiplied of the same size.
QImage blurredShadow(const QImage& source, double sigma, const QColor& tint);
// The soft shadow `shape` casts: the shape filled into a clear mask of `area` (the shape
// with room for the blur to spread) at `scale` pixels a unit, blurred with a Gaussian of
// `sigma` units. Null when the mask cannot be made.
QImage castShadow(const QPainterPath& shape, const QRectF& area, double scale, double sigma, const QColor& tint);
// The same for a `size` rectangle in pixels, in a mask `pad` pixels wider on every side.
QImage rectShadow(QSize size, int pad, double sigma, const QColor& tint);

// Without a compositor a translucent window shows black wherever it paints nothing; the
// window is cut to what its panes cover instead: the union of `paths` (widget coordinates),
// by pixel centres. A pixel only partly covered would show its clear part black.
QRegion shapeMask(const std::vector<QPainterPath>& paths);

} // namespace Kestrand::PaneDrawing
