#include "Kestrand/ViewKit/Shelf.hpp"

#include <QKeyEvent>

namespace Kestrand {

Shelf::Shelf(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

void Shelf::setAllowsScreenTop(bool allows) {
    if (allows == allowsScreenTop_) return;
    allowsScreenTop_ = allows;
    const bool shown = isVisible();
    setWindowFlag(Qt::X11BypassWindowManagerHint, allows);
    // Changing a window flag hides the window; a shown shelf stays shown.
    if (shown) show();
}

void Shelf::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Kestrand
