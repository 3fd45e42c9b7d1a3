/*
 * Keeps a tray icon and its pop-up menu alive while shown, and holds neither while hidden. Rows
 * are made from `actions` just before the menu opens, and each carries its id as data. A chosen
 * row goes back by that id to MenuBarMenu, which runs the matching action.
 */
#include "Kestrand/Integration/SystemMenuBar.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace Kestrand {

SystemMenuBar::SystemMenuBar() { actions.quit = [] { QCoreApplication::quit(); }; }

SystemMenuBar::~SystemMenuBar() = default;

void SystemMenuBar::setVisible(bool visible) {
    if (!visible) {
        // The icon goes before the menu because setContextMenu takes no ownership: the icon keeps
        // a plain pointer to it.
        if (item_) item_->hide();
        item_.reset();
        menu_.reset();
        return;
    }
    if (item_) return;
    item_ = std::make_unique<QSystemTrayIcon>();
    item_->setToolTip(QStringLiteral("Kestrand"));
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_.get(), &QMenu::aboutToShow, [this] { rebuild(); });
    item_->setContextMenu(menu_.get());
    // A plain click has no menu of its own on every tray host: it opens the application.
    QObject::connect(item_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            KestCore::MenuBarMenu::choose("open", actions);
    });
    refreshIcon();
    item_->show();
}

void SystemMenuBar::refreshIcon() {
    if (!item_) return;
    // An unset isPaused counts as not paused.
    const bool paused = actions.isPaused && actions.isPaused();
    symbol_ = paused ? "pause.circle" : "circle.circle";
    const char32_t glyph = paused ? IconTable::glyph("pause.circle") : IconTable::glyph("circle.circle");
    item_->setIcon(SymbolIcons::icon(glyph, QColor(0x3a, 0x3a, 0x3c)));
}

void SystemMenuBar::rebuild() {
    if (!menu_) return;
    // Clearing deletes the old rows along with their connections, so the action pointer captured
    // below cannot outlive its row.
    menu_->clear();
    for (const KestCore::MenuBarMenu::Entry& entry : KestCore::MenuBarMenu::items(actions)) {
        if (entry.title.empty()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(entry.title));
        action->setData(QString::fromStdString(entry.id));
        // A key of "q" gives the sequence "Ctrl+q".
        if (!entry.key.empty()) action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(entry.key)));
        QObject::connect(action, &QAction::triggered, [this, action] { choose(*action); });
    }
}

void SystemMenuBar::choose(const QAction& action) {
    const QVariant id = action.data();
    if (id.typeId() != QMetaType::QString) return;
    // The choice may have switched the pause state, so the symbol is read again.
    if (KestCore::MenuBarMenu::choose(id.toString().toStdString(), actions)) refreshIcon();
}

} // namespace Kestrand
