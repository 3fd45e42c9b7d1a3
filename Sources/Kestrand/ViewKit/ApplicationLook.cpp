#include "Kestrand/ViewKit/ApplicationLook.hpp"

#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace Kestrand {

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton && element != PE_FrameLineEdit) return;
    // Strong enough for 3:1 against the card in either scheme; a field's edge a little lighter.
    QColor ring = option->palette.color(QPalette::WindowText);
    const double strength = element == PE_FrameLineEdit ? 0.45 : 0.55;
    ring.setAlphaF(ring.alphaF() * (option->state & State_Enabled ? strength : strength / 2));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ring, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton) painter->drawEllipse(box);
    else painter->drawRoundedRect(box, 2, 2);
    painter->restore();
}

void useApplicationLook() {
    QApplication::setStyle(new ApplicationStyle);
    const auto follow = [] { QApplication::setPalette(ColorScheme::palette(ColorScheme::app())); };
    follow();
    static std::shared_ptr<void> listening = ColorScheme::listen(follow);
}

} // namespace Kestrand
