#pragma once
// The feedback every button and row of the application gives while it is held.
#include <QAbstractButton>
#include <QEasingCurve>
#include <QRectF>
#include <QVariantAnimation>

#include <functional>

class QPainter;

namespace Kestrand {

// The one ease-out curve of the interface: cubic-bezier(0, 0, 0.58, 1).
struct EaseOutControlPoints {
    qreal x1, y1, x2, y2;
};
inline constexpr EaseOutControlPoints easeOutControlPoints{0, 0, 0.58, 1};
QEasingCurve easeOut();

// Attached to one button: follows its pressed state with one animation and,
// inside the button's paintEvent, shapes the painter before the label draws.
class PressStyle {
public:
    PressStyle(QAbstractButton& button, qreal pressedScale, qreal pressedOpacity, int milliseconds);
    virtual ~PressStyle() = default;
    PressStyle(const PressStyle&) = delete;
    PressStyle& operator=(const PressStyle&) = delete;

    // Scale about the button's centre and opacity, for the pressed amount now.
    void apply(QPainter& painter) const;
    // 0 released, 1 fully pressed.
    qreal amount() const { return amount_; }
    qreal scaleNow() const;
    qreal opacityNow() const;
    // The running animation, for callers that step time themselves.
    QVariantAnimation& animation() { return animation_; }

protected:
    virtual bool scales() const = 0;

private:
    void follow(bool pressed);

    QAbstractButton& button_;
    qreal pressedScale_;
    qreal pressedOpacity_;
    qreal amount_ = 0;
    bool scaling_ = false;
    QVariantAnimation animation_;
};

// Buttons, chips, tiles and swatches: shrink to `scale` and dim to 0.82,
// or only dim when motion is reduced.
class PressableButtonStyle : public PressStyle {
public:
    PressableButtonStyle(QAbstractButton& button, qreal scale);

protected:
    bool scales() const override;
};

// List rows and navigation entries: dim to 0.7, never scale.
class PressableRowStyle : public PressStyle {
public:
    explicit PressableRowStyle(QAbstractButton& button);

protected:
    bool scales() const override { return false; }
};

// A button whose label is painted by a closure, in the button press style.
class PressableButton : public QAbstractButton {
public:
    using Label = std::function<void(QPainter&, const QRectF&)>;
    PressableButton(qreal scale, Label label, QWidget* parent = nullptr);
    void setLabel(Label label);
    PressableButtonStyle& pressStyle() { return style_; }
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PressableButtonStyle style_;
    Label label_;
};

} // namespace Kestrand
