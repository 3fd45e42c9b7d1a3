#include "Kestrand/ViewKit/ApplicationLook.hpp"

#include "Kestrand/ViewKit/ColorScheme.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyleOption>

#include <memory>
#include <utility>

namespace Kestrand {

// Over the style the desktop would give the application.
ApplicationStyle::ApplicationStyle() = default;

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

namespace {

constexpr const char* followed = "kestSchemeFollowed";

// A window's colours: those of the widget that opened it (a picker's list, a page's menu or
// question), else the application's scheme.
void paintWindow(QWidget& window) {
    window.setPalette(window.parentWidget() ? window.parentWidget()->palette()
                                            : ColorScheme::palette(ColorScheme::app()));
}

// The application's own palette stays the desktop's: the scheme is read from it where the
// desktop says nothing else. Windows that bring no colours of their own get the scheme instead,
// as they are first polished and again whenever the scheme changes.
class WindowColours final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() && !window->testAttribute(Qt::WA_SetPalette)) {
                window->setProperty(followed, true);
                paintWindow(*window);
            }
        }
        return false;
    }
};

} // namespace

void useApplicationLook() {
    static bool installed = false;
    if (std::exchange(installed, true)) return;
    QApplication::setStyle(new ApplicationStyle);
    qApp->installEventFilter(new WindowColours(qApp));
    static std::shared_ptr<void> listening = ColorScheme::listen([] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->property(followed).toBool()) paintWindow(*window);
    });
}

} // namespace Kestrand
