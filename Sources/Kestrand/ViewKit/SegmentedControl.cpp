/*
 * Shows a row of options of which one is checked, chosen by click or arrow key. Each option is a
 * checkable button in an exclusive group, its id being its index, so the group alone holds the
 * selection. Clicks and keys end in the `chosen_` callback, while a selection set from code stays
 * silent.
 */
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace Kestrand {

namespace {

// Paints only its own label and, when checked, the raised pill; the track behind it belongs to the
// control.
class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent), style_(*this, 0.98) {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus); // the control takes the keys
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Must precede the drawing, since it scales and dims what the painter draws afterwards.
        style_.apply(painter);
        const bool dark = studioDark(*this);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dark ? QColor(255, 255, 255, 46) : QColor(255, 255, 255));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
        }
        painter.setPen(dark ? QColor(242, 244, 248) : QColor(17, 20, 24));
        QFont f = font();
        f.setWeight(isChecked() ? QFont::DemiBold : QFont::Medium);
        painter.setFont(f);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    PressableButtonStyle style_;
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& options, QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    auto* row = hbox(this, 0);
    group_.setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        auto* segment = new Segment(options[i], this);
        group_.addButton(segment, i);
        row->addWidget(segment);
    }
    // Checked before the connection below; with no options nothing is checked and current() is -1.
    if (!options.isEmpty()) group_.button(0)->setChecked(true);
    // idClicked comes from the user's click only, never from setChecked.
    QObject::connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        setFocus(Qt::MouseFocusReason);
        if (chosen_) chosen_(id);
    });
}

int SegmentedControl::current() const { return group_.checkedId(); }

void SegmentedControl::setCurrent(int index) {
    QAbstractButton* button = group_.button(index);
    if (!button) return;
    // Silences the group, not the button; the exclusive group still unchecks the previous segment.
    const QSignalBlocker quiet(group_);
    button->setChecked(true);
}

// The path for keys: reports a real change only. An index past either end has no button, so the
// selection stops there and doesn't wrap.
void SegmentedControl::choose(int index) {
    if (index == current() || !group_.button(index)) return;
    setCurrent(index);
    if (chosen_) chosen_(index);
}

// Arrows follow the screen, not the index: from segment 1, Right goes to 2, but to 0 in a
// right-to-left layout. Other keys go on to the base class.
void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (event->key() == Qt::Key_Right) choose(current() + (rtl ? -1 : 1));
    else if (event->key() == Qt::Key_Left) choose(current() + (rtl ? 1 : -1));
    else return QWidget::keyPressEvent(event);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = studioDark(*this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(255, 255, 255, 20) : QColor(0, 0, 0, 15));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 1.5 pen, so the whole ring falls inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }
}

} // namespace Kestrand
