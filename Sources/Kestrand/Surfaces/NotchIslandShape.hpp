#pragma once
// The outline of the island that hangs from the top edge of the screen: docked to a camera
// housing its top keeps the full width and its upper corners flare out (the ears).
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include <QColor>
#include <QGradientStops>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QPainter;

namespace Kestrand::NotchIsland {

// The radii a rectangle can hold: ear e = max(0, min(ear, W/4, H/2)); bottom
// b = max(0, min(bottom, (W - 2e)/2, H - e)).
struct Radii {
    double ear = 0;
    double bottom = 0;
    bool operator==(const Radii&) const = default;
};
Radii effectiveRadii(const QRectF& rect, double earRadius, double bottomRadius);

// The closed outline: full-width top, concave ears, sides inset by the ear, rounded bottom.
QPainterPath shapePath(const QRectF& rect, double earRadius, double bottomRadius);
// The open outline of the two sides and the bottom, stopping where the ears begin.
QPainterPath rimPath(const QRectF& rect, double earRadius, double bottomRadius);

// The filled outline; its two radii move together through the interface's spring, so the
// outline morphs from one geometry to the other.
class Shape {
public:
    Shape(double earRadius, double bottomRadius);

    double earRadius() const { return ear_.value(); }
    double bottomRadius() const { return bottom_.value(); }
    bool isMoving() const { return ear_.isMoving() || bottom_.isMoving(); }

    void animateTo(double earRadius, double bottomRadius);
    void jumpTo(double earRadius, double bottomRadius);
    // Runs on every step of either radius.
    void setOnChange(std::function<void()> onChange);
    void setClock(SpringAnimator::Clock clock);

    QPainterPath path(const QRectF& rect) const { return shapePath(rect, earRadius(), bottomRadius()); }

private:
    SpringAnimator ear_;
    SpringAnimator bottom_;
};

// The highlight line's outline: a change of radius shows at once.
struct Rim {
    double earRadius = 0;
    double bottomRadius = 0;
    QPainterPath path(const QRectF& rect) const { return rimPath(rect, earRadius, bottomRadius); }
};

// How the docked island's background is painted: a black band behind the housing fading
// into a very dark blue, and a faint rim brightest a little below the housing.
struct DockedLayers {
    // The share of the height behind the housing, at most 0.85.
    double notchFraction = 0;
    QGradientStops fill;
    QGradientStops rim;
};
// `glass` is "transparency not reduced"; it picks the fill's opacities even where no glass
// layer is drawn, which is everywhere on Linux.
DockedLayers dockedLayers(bool glass, double notchInset, double height);

// Paints the docked background into `rect`: the filled shape, then the rim stroked 1 wide,
// both clipped to the shape.
void paintDocked(QPainter& painter, const QRectF& rect, const DockedLayers& layers, double earRadius,
                 double cornerRadius);

} // namespace Kestrand::NotchIsland
