#pragma once
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Menu/Panel/MenuPanel.hpp"

class QMimeData;

// The cursor menu's drops taken as every drop target of the application takes
// them: files, browser pictures and confirmed links.
namespace Kestrand::MenuDropIntake {

// The drags an entry answers "copy" to.
bool accepts(const QMimeData& data);

// Reads the drop's data (the view's copy in MenuDrop::native) through
// BrowserDrop::receiveQueued: questions and alerts come after the drop ended;
// a declined or failed drop hands `submit` nothing.
MenuPanel::DropReceiver receiver(std::function<BrowserDrop::Desk()> desk = BrowserDrop::Desk::standard);

// Both of the above on `panel`.
void install(MenuPanel& panel);

} // namespace Kestrand::MenuDropIntake
