#pragma once
// What every window of the application draws with, pop-ups and Qt's own
// dialogs included: the application's scheme as the default palette, and
// check boxes, radio buttons and fields whose edges show in both schemes.
#include <QProxyStyle>

namespace Kestrand {

// Qt's style, with a ring in the text colour around every check box, radio indicator and text
// field: its own outline is a shade of the window colour, which on a dark card vanishes and on
// a light one stays under 3:1.
class ApplicationStyle final : public QProxyStyle {
public:
    ApplicationStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Installs the style and gives every window without colours of its own those of the widget
// that opened it, else ColorScheme::app(), so that menus, pickers' lists and message boxes
// follow the scheme like the windows they come from. After the QApplication exists; later
// calls do nothing.
void useApplicationLook();

} // namespace Kestrand
