#pragma once
#include "KestCore/SystemKit/Feedback/MenuBarMenu.hpp"

#include <memory>
#include <string_view>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace Kestrand {

// The application's tray icon and its menu, rebuilt each time it opens. It
// knows nothing of the rest of the system: the hub sets its actions and
// shows or hides it. Main thread only.
class SystemMenuBar {
public:
    SystemMenuBar();
    ~SystemMenuBar();
    SystemMenuBar(const SystemMenuBar&) = delete;
    SystemMenuBar& operator=(const SystemMenuBar&) = delete;

    KestCore::MenuBarMenu::Actions actions;

    // Showing makes the icon once; hiding forgets it, and a later show makes a new one.
    void setVisible(bool visible);
    // The pause state's symbol; nothing while hidden.
    void refreshIcon();
    // The symbol the icon shows now; empty while hidden.
    std::string_view symbol() const { return item_ ? symbol_ : std::string_view(); }
    QSystemTrayIcon* item() const { return item_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // The menu's rows again from the actions; the tray runs it as the menu opens.
    void rebuild();
    // A row's action, by the id the row carries.
    void choose(const QAction& action);

private:
    std::unique_ptr<QSystemTrayIcon> item_;
    std::unique_ptr<QMenu> menu_;
    std::string_view symbol_;
};

} // namespace Kestrand
