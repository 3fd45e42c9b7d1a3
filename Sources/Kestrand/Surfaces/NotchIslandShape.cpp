/*
 * Works out the island's outline and paints its docked background. The closed shape and the open
 * rim both pass their radii through effectiveRadii, so they follow the same curve for any
 * rectangle. Shape animates the two requested radii and builds a path from their current values on
 * demand. For painting, dockedLayers turns the notch inset and height into gradient stops, and
 * paintDocked applies them to the shape and then the rim.
 */
#include "Kestrand/Surfaces/NotchIslandShape.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace Kestrand::NotchIsland {

namespace {

// A quarter circle as one cubic curve.
constexpr double k = 0.55228475;

constexpr double response = 0.32, dampingFraction = 0.86;

QColor srgb(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

} // namespace

// The ear is limited first and the bottom radius gets what is left. For 200 by 32 with radii 20
// and 24, the ear becomes min(20, 50, 16) = 16 and the bottom min(24, 84, 16) = 16, so the two
// curves just meet on the side. Negative requests become 0.
Radii effectiveRadii(const QRectF& rect, double earRadius, double bottomRadius) {
    double width = rect.width(), height = rect.height();
    double ear = std::max(0.0, std::min({earRadius, width * 0.25, height * 0.5}));
    double inner = std::max(0.0, width - 2 * ear) * 0.5;
    double bottom = std::max(0.0, std::min({bottomRadius, inner, height - ear}));
    return {ear, bottom};
}

QPainterPath shapePath(const QRectF& rect, double earRadius, double bottomRadius) {
    auto [e, b] = effectiveRadii(rect, earRadius, bottomRadius);
    double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX, minY);
    path.lineTo(maxX, minY);
    // The curve leaves the top edge level and arrives at the side upright, as if around a centre
    // outside the body, which makes the ear concave. With no ear the side simply starts at the
    // corner.
    if (e > 0) path.cubicTo(maxX - k * e, minY, maxX - e, minY + (1 - k) * e, maxX - e, minY + e);
    path.lineTo(maxX - e, maxY - b);
    if (b > 0) {
        path.cubicTo(maxX - e, maxY - b + k * b, maxX - e - b + k * b, maxY, maxX - e - b, maxY);
        path.lineTo(minX + e + b, maxY);
        path.cubicTo(minX + e + b - k * b, maxY, minX + e, maxY - b + k * b, minX + e, maxY - b);
    } else {
        path.lineTo(minX + e, maxY);
    }
    path.lineTo(minX + e, minY + e);
    if (e > 0) path.cubicTo(minX + e, minY + (1 - k) * e, minX + k * e, minY, minX, minY);
    path.closeSubpath();
    return path;
}

QPainterPath rimPath(const QRectF& rect, double earRadius, double bottomRadius) {
    auto [e, b] = effectiveRadii(rect, earRadius, bottomRadius);
    double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath path;
    // Starts at the foot of the left ear and is never closed, so no line is stroked along the top
    // edge or the ears.
    path.moveTo(minX + e, minY + e);
    path.lineTo(minX + e, maxY - b);
    if (b > 0) {
        path.cubicTo(minX + e, maxY - b + k * b, minX + e + b - k * b, maxY, minX + e + b, maxY);
        path.lineTo(maxX - e - b, maxY);
        path.cubicTo(maxX - e - b + k * b, maxY, maxX - e, maxY - b + k * b, maxX - e, maxY - b);
    } else {
        path.lineTo(maxX - e, maxY);
    }
    path.lineTo(maxX - e, minY + e);
    return path;
}

Shape::Shape(double earRadius, double bottomRadius)
    : ear_(earRadius, response, dampingFraction), bottom_(bottomRadius, response, dampingFraction) {}

// The springs hold the radii as requested; limiting happens when a path is built, so the same
// animation suits a rectangle that is changing size too.
void Shape::animateTo(double earRadius, double bottomRadius) {
    ear_.animateTo(earRadius);
    bottom_.animateTo(bottomRadius);
}

void Shape::jumpTo(double earRadius, double bottomRadius) {
    ear_.jumpTo(earRadius);
    bottom_.jumpTo(bottomRadius);
}

// Each spring keeps its own copy of the callback, so it can run for both radii in one step and
// should be cheap.
void Shape::setOnChange(std::function<void()> onChange) {
    ear_.setOnChange([onChange](double) { if (onChange) onChange(); });
    bottom_.setOnChange([onChange](double) { if (onChange) onChange(); });
}

void Shape::setClock(SpringAnimator::Clock clock) {
    // The first spring gets a copy because the second takes the original; swapping the two would
    // hand on an emptied clock.
    ear_.setClock(clock);
    bottom_.setClock(std::move(clock));
}

DockedLayers dockedLayers(bool glass, double notchInset, double height) {
    DockedLayers layers;
    // An inset of 32 in a height of 160 gives 0.2. A height under 1 counts as 1, which avoids
    // dividing by zero.
    double t = std::min(std::max(notchInset, 0.0) / std::max(height, 1.0), 0.85);
    layers.notchFraction = t;
    double o1 = glass ? 0.92 : 0.98, o2 = glass ? 0.96 : 1.0;
    const QColor black(0, 0, 0);
    // The limits keep the stops in rising order from t = 0 to 0.85. At t = 0.2 they fall at 0,
    // 0.17, 0.28 and 1, so the fill is still black just above the housing's lower edge.
    layers.fill = {{0, black},
                   {std::max(0.85 * t, 0.01), black},
                   {std::min(t + 0.08, 0.99), srgb(0.055, 0.067, 0.114, o1)},
                   {1, srgb(0.024, 0.031, 0.059, o2)}};
    layers.rim = {{0, srgb(1, 1, 1, 0)},
                  {std::max(t, 0.02), srgb(1, 1, 1, 0.08)},
                  {std::min(t + 0.2, 0.95), srgb(1, 1, 1, 0.22)},
                  {1, srgb(1, 1, 1, 0.10)}};
    return layers;
}

void paintDocked(QPainter& painter, const QRectF& rect, const DockedLayers& layers, double earRadius,
                 double cornerRadius) {
    // No glass layer: X11 has no system glass to carry it (ColorScheme::systemReducesTransparency).
    QPainterPath shape = shapePath(rect, earRadius, cornerRadius);
    shape.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim runs along the shape's edge, so the clip cuts away the outer half of its stroke and
    // nothing spills outside the island.
    painter.setClipPath(shape);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setStops(layers.fill);
    painter.fillPath(shape, fill);
    QLinearGradient rim(rect.topLeft(), rect.bottomLeft());
    rim.setStops(layers.rim);
    QPen pen(QBrush(rim), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(rimPath(rect, earRadius, cornerRadius), pen);
    painter.restore();
}

} // namespace Kestrand::NotchIsland
