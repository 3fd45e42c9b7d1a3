/*
 * Turns a button's held state into one amount, from 0 released to 1 fully pressed, which an
 * animation moves on the pressed and released signals. Each animated value is stored and asks for
 * a repaint, and that paint turns the amount into scale and opacity. The style must therefore be
 * applied to the painter before the label draws.
 */
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QPainter>

namespace Kestrand {

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const auto& p = easeOutControlPoints;
    curve.addCubicBezierSegment(QPointF(p.x1, p.y1), QPointF(p.x2, p.y2), QPointF(1, 1));
    return curve;
}

PressStyle::PressStyle(QAbstractButton& button, qreal pressedScale, qreal pressedOpacity, int milliseconds)
    : button_(button), pressedScale_(pressedScale), pressedOpacity_(pressedOpacity) {
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(easeOut());
    animation_.setStartValue(0.0);
    animation_.setEndValue(0.0);
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, &button_, [this](const QVariant& value) {
        amount_ = value.toReal();
        button_.update();
    });
    QObject::connect(&button_, &QAbstractButton::pressed, &button_, [this] { follow(true); });
    QObject::connect(&button_, &QAbstractButton::released, &button_, [this] { follow(false); });
}

// Only the end depends on the direction: released at 0.4, the amount runs from 0.4 back to 0 over
// the full duration. The scaling flag is left alone on release, so a button that shrank grows back
// the same way.
void PressStyle::follow(bool pressed) {
    // From wherever the last change left it, so a quick tap does not jump.
    const qreal from = amount_;
    animation_.stop();
    // Looked up once per press: the desktop's flag may change while a window is open.
    if (pressed) scaling_ = scales();
    animation_.setStartValue(from);
    animation_.setEndValue(pressed ? 1.0 : 0.0);
    animation_.start();
}

// Linear between 1 and the pressed scale: with 0.96 and an amount of 0.5 this is 1 - 0.04 * 0.5 =
// 0.98.
qreal PressStyle::scaleNow() const { return scaling_ ? 1 + (pressedScale_ - 1) * amount_ : 1; }

qreal PressStyle::opacityNow() const { return 1 + (pressedOpacity_ - 1) * amount_; }

void PressStyle::apply(QPainter& painter) const {
    const qreal scale = scaleNow();
    if (scale != 1) {
        // Scaling happens about the origin, so the centre is moved there and back to stay in
        // place.
        const QPointF centre = QRectF(button_.rect()).center();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    // Multiplied, so an opacity already set on the painter still counts.
    painter.setOpacity(painter.opacity() * opacityNow());
}

PressableButtonStyle::PressableButtonStyle(QAbstractButton& button, qreal scale)
    : PressStyle(button, scale, 0.82, 120) {}

bool PressableButtonStyle::scales() const { return !ColorScheme::reducesMotion(); }

PressableRowStyle::PressableRowStyle(QAbstractButton& button) : PressStyle(button, 1, 0.7, 100) {}

PressableButton::PressableButton(qreal scale, Label label, QWidget* parent)
    : QAbstractButton(parent), style_(*this, scale), label_(std::move(label)) {}

void PressableButton::setLabel(Label label) {
    label_ = std::move(label);
    update();
}

void PressableButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style_.apply(painter);
    if (label_) label_(painter, QRectF(rect()));
}

} // namespace Kestrand
