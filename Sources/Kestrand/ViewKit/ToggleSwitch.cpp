/*
 * Paints a capsule switch and wraps it in a checkable button. paintToggleSwitch() keeps no state:
 * it takes the track, flags and colours from its caller, so it can draw on another widget's
 * painter as well. ToggleSwitch supplies them from its own button state and palette, with the
 * track at zoom 1 against its right edge.
 */
#include "Kestrand/ViewKit/ToggleSwitch.hpp"

#include <QPainter>

#include <cmath>

namespace Kestrand {

namespace {

constexpr int symbolSide = 16, gap = 8;

} // namespace

// Whole pixels at each zoom: 1.25 gives 40 × 23, the height rounded from 22.5.
QSizeF toggleTrackSize(double zoom) { return {std::round(32 * zoom), std::round(18 * zoom)}; }

void paintToggleSwitch(QPainter& painter, const QRectF& track, bool on, bool enabled, bool focused, const QColor& accent,
                       const QColor& ink, bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor off = ink;
    off.setAlphaF(dark ? 0.28 : 0.16);
    QColor fill = on ? accent : off;
    // Halves whatever opacity the fill already has, so a disabled off track in the dark goes from
    // 0.28 to 0.14.
    if (!enabled) fill.setAlphaF(fill.alphaF() * 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 pixels clear of the track. In a 32 × 18 track it is 14 wide and starts 2
    // from the left when off, 16 when on.
    const double knob = track.height() - 4;
    const double x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (focused) {
        QColor ring = accent;
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The radius grows with the rectangle, so the ring stays a capsule: 20 high, radius 10
        // around an 18-high track.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
    painter.restore();
}

ToggleSwitch::ToggleSwitch(const QString& title, const QIcon& symbol, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setIcon(symbol);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
}

QSize ToggleSwitch::sizeHint() const {
    const QSizeF track = toggleTrackSize(1);
    // Must agree with the text offset in paintEvent(): 16 for the symbol and 4 after it, or
    // nothing without one.
    const int lead = icon().isNull() ? 0 : symbolSide + gap / 2;
    return {lead + fontMetrics().horizontalAdvance(text()) + gap + int(track.width()),
            std::max({fontMetrics().height(), int(track.height()), symbolSide}) + 4};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int x = 0;
    if (!icon().isNull()) {
        icon().paint(&painter, QRect(0, (height() - symbolSide) / 2, symbolSide, symbolSide));
        x = symbolSide + gap / 2;
    }
    const QColor ink = palette().color(QPalette::WindowText);
    painter.setPen(ink);
    const QSizeF size = toggleTrackSize(1);
    painter.drawText(QRect(x, 0, width() - x - gap - int(size.width()), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    const QRectF track(QPointF(width() - size.width(), (height() - size.height()) / 2), size);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    paintToggleSwitch(painter, track, isChecked(), isEnabled(), hasFocus(), palette().color(QPalette::Highlight), ink,
                      dark);
}

} // namespace Kestrand
