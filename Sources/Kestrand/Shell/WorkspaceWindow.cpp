#include "Kestrand/Shell/WorkspaceWindow.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace Kestrand {

WorkspaceWindow::WorkspaceWindow() {
    setWindowTitle(QString::fromStdString(KestCore::L10n::t("shell.workspace.title")));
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
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (onClose) onClose();
    else hide();
}

} // namespace Kestrand
