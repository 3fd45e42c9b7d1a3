/*
 * Keeps one main window alive across closing and showing, and keeps its taskbar state with it. A
 * close request is always refused and becomes a call to onClose or a hide. setTaskbarEntry()
 * records the wish, and setVisible() applies it again before the window is mapped.
 */
#include "Kestrand/Shell/WorkspaceWindow.hpp"

#include "Kestrand/Platform/TaskbarEntry.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace Kestrand {

WorkspaceWindow::WorkspaceWindow() {
    setWindowTitle(QString::fromStdString(KestCore::L10n::t("shell.workspace.title")));
    onLanguageChange(this, [this] { setWindowTitle(QString::fromStdString(KestCore::L10n::t("shell.workspace.title"))); });
    resize(contentSize);
    setMinimumSize(minimumContentSize);
    // Its own background, as the studio view above it draws on it.
    setAutoFillBackground(true);
}

void WorkspaceWindow::centre() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QRect frame(QPoint(), QWidget::size());
    frame.moveCenter(available.center());
    move(frame.topLeft());
}

void WorkspaceWindow::present() {
    // A plain show() would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void WorkspaceWindow::setTaskbarEntry(bool shown) {
    if (shown == taskbarEntry_) return;
    taskbarEntry_ = shown;
    // Before the native window exists the wish is only remembered, since winId() would create one;
    // setVisible() applies it later.
    if (testAttribute(Qt::WA_WState_Created))
        Kestrand::setTaskbarEntry(static_cast<std::uint32_t>(winId()), shown, isVisible());
}

void WorkspaceWindow::setVisible(bool visible) {
    // Each map starts from the property: a skipped entry is put back before it.
    if (visible && !isVisible() && !taskbarEntry_)
        Kestrand::setTaskbarEntry(static_cast<std::uint32_t>(winId()), false, false);
    QMainWindow::setVisible(visible);
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (onClose) onClose();
    else hide();
}

} // namespace Kestrand
