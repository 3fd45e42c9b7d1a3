#pragma once
// The on/off switch of the application's settings: a capsule track in the accent when on, a
// white knob. The settings pages and the home page draw it the same way.
#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace Kestrand {

// The switch's track at its size for `zoom`.
QSizeF toggleTrackSize(double zoom);
// `ink` is the text colour the off track is a faint tint of.
void paintToggleSwitch(QPainter& painter, const QRectF& track, bool on, bool enabled, bool focused, const QColor& accent,
                       const QColor& ink, bool dark);

// A switch with its title (and an optional symbol) before it; the whole of it toggles.
// Its accent is the palette's highlight.
class ToggleSwitch final : public QAbstractButton {
public:
    ToggleSwitch(const QString& title, const QIcon& symbol, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace Kestrand
