#include "Kestrand/Settings/ModifierToggles.hpp"

#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace Kestrand {

namespace {

using M = KestCore::GestureModifiers;

struct Toggle {
    M modifier;
    const char* symbol;
    const char* spoken;
};
// This order is both the order on screen and the index into buttons_, which the loops below rely
// on.
constexpr std::array<Toggle, 4> toggles{{{M::control(), "Ctrl", "Control"},
                                         {M::option(), "Alt", "Alt"},
                                         {M::shift(), "Shift", "Shift"},
                                         {M::command(), "Super", "Super"}}};

} // namespace

ModifierToggles::ModifierToggles(M modifiers, QWidget* parent) : QWidget(parent), modifiers_(modifiers) {
    auto* row = hbox(this, 4);
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        const auto toggle = toggles[i];
        auto* button = new PressableButton(
            0.96,
            [this, toggle](QPainter& painter, const QRectF& box) {
                const bool on = modifiers_.contains(toggle.modifier);
                const QColor primary = palette().color(QPalette::WindowText);
                QColor fill = on ? themeOf(this).accent : primary;
                if (!on) fill.setAlphaF(0.07);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath shape;
                shape.addRoundedRect(box, 6, 6);
                painter.fillPath(shape, fill);
                // Sized as the rest of the page's text, in pixels: a point size grows with the display's dpi.
                painter.setFont(menuFont(13 * themeOf(this).uiZoom, QFont::DemiBold));
                painter.setPen(on ? QColor(Qt::white) : primary);
                painter.drawText(box, Qt::AlignCenter, QString::fromLatin1(toggle.symbol));
            },
            this);
        button->setCheckable(true);
        button->setAccessibleName(QString::fromLatin1(toggle.spoken));
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this, [this, toggle] {
            modifiers_ = KestCore::GesturePageRules::toggled(modifiers_, toggle.modifier);
            refresh();
            if (onChange) onChange(modifiers_);
        });
        buttons_[i] = button;
        row->addWidget(button);
    }
    refresh();
    themeChanged();
}

// Each toggle as wide and high as its word needs at the theme's zoom, never smaller than 44 × 24.
void ModifierToggles::themeChanged() {
    // Must be the font the paint callback uses, or the words may not fit. A word 40 pixels wide
    // gives a button of 52; one of 20 gives 32, raised to 44.
    const QFontMetrics metrics(menuFont(13 * themeOf(this).uiZoom, QFont::DemiBold));
    for (std::size_t i = 0; i < toggles.size(); ++i)
        buttons_[i]->setFixedSize(std::max(44, metrics.horizontalAdvance(QString::fromLatin1(toggles[i].symbol)) + 12),
                                  std::max(24, metrics.height() + 4));
}

bool ModifierToggles::event(QEvent* event) {
    // The theme is looked up from this widget, so a new parent can bring another zoom.
    if (event->type() == QEvent::ParentChange) themeChanged();
    return QWidget::event(event);
}

void ModifierToggles::setModifiers(M modifiers) {
    modifiers_ = modifiers;
    refresh();
}

void ModifierToggles::refresh() {
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        const bool on = modifiers_.contains(toggles[i].modifier);
        buttons_[i]->setChecked(on);
        buttons_[i]->setAccessibleDescription(QString::fromStdString(KestCore::L10n::t(on ? "common.on" : "common.off")));
        // setChecked does nothing when the flag is already right, as after a click, so the repaint
        // is asked for here.
        buttons_[i]->update();
    }
}

} // namespace Kestrand
