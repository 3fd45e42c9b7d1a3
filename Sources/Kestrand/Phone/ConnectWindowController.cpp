/*
 * Builds the window around a ConnectView when it is first asked for, then brings that same window
 * back on later calls. The view reads and drives the model directly, so the controller handles
 * only creation, placement and showing. The model is held by reference and must outlive the
 * controller.
 */
#include "Kestrand/Phone/ConnectWindowController.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace Kestrand {

namespace {

// Closing only hides: the session goes on until the user ends it.
class ConnectWindow final : public QWidget {
public:
    ConnectWindow() : QWidget(nullptr, Qt::Window) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event stops Qt's own close handling, so the widget and its view stay alive
        // for the next show().
        event->ignore();
        hide();
    }
};

} // namespace

ConnectWindowController::ConnectWindowController(KestCore::PhoneConnectModel& model,
                                                 std::function<KestCore::ThemeSettings()> theme,
                                                 ConnectView::Parts parts)
    : model_(model), theme_(std::move(theme)), parts_(std::move(parts)) {}

ConnectWindowController::~ConnectWindowController() = default;

void ConnectWindowController::show(bool startServer) {
    // Runs on every call that asks for it, even when the window exists, and before a new view
    // first reads the model.
    if (startServer) model_.start();
    if (!window_) {
        auto window = std::make_unique<ConnectWindow>();
        window->setWindowTitle(QString::fromStdString(KestCore::L10n::t("phone.title")));
        onLanguageChange(window.get(), [shown = window.get()] {
            shown->setWindowTitle(QString::fromStdString(KestCore::L10n::t("phone.title")));
        });
        window->setMinimumSize(760, 540);
        window->resize(820, 600);
        // The theme is read once, here.
        const KestCore::ThemeSettings theme = theme_ ? theme_() : KestCore::ThemeSettings{};
        view_ = new ConnectView(model_, parts_);
        auto* themed = new Themed(theme, view_, window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(themed);
        // Centres within the area free of panels: 1920x1040 at the origin puts an 820x600 window
        // at (550, 220). With no screen, placement is left to the window system.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        window_ = std::move(window);
    }
    window_->show();
    // show() alone does nothing for a window that is already visible but covered.
    window_->raise();
    window_->activateWindow();
}

} // namespace Kestrand
