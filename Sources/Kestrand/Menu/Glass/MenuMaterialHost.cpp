#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"

#include <QResizeEvent>

namespace Kestrand::MenuGlass {

MenuMaterialFrame::MenuMaterialFrame(QWidget* surface) : surface_(surface) {
    // The host stands where the surface stood; the surface then fills the host.
    setGeometry(surface->geometry());
    surface->setParent(this);
    surface->setGeometry(rect());
    surface->show();
}

void MenuMaterialFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    surface_->setGeometry(rect());
}

} // namespace Kestrand::MenuGlass
