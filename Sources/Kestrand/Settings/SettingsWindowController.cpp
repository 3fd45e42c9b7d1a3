/*
 * Owns the settings window: makes it at the first show, then hides and shows the same one, and
 * saves its frame when it is hidden. A close goes from the window's closeEvent to shouldClose,
 * where the stored close action lets it hide, starts the quit or opens a question that is answered
 * later. The page box lives here and is lent to the root, so the chosen page does not depend on
 * the window. Once the application is quitting, a close is no longer held back.
 */
#include "Kestrand/Settings/SettingsWindowController.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"
#include "Kestrand/ViewKit/WindowFrames.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Kestrand {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Before any window was shown: 860 × 620 at zoom 1; the smallest frame is not zoomed.
constexpr double baseWidth = 860, baseHeight = 620;
constexpr int minimumWidth = 760, minimumHeight = 520;

// The title bar's × on X11: the window manager's WM_DELETE_WINDOW message.
bool isCloseRequest(const QByteArray& eventType, void* message) {
    // Tested before the cast: the pointer is an xcb event only under this type name.
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as a window manager's messages are: 0xA1
    // & 0x7F = 0x21, the client message.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    // Asked of the X server once, since it costs a round trip, and kept. Without a connection or a
    // reply it stays NONE, and the last line then matches no message.
    static const xcb_atom_t deleteWindow = [] {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection) return xcb_atom_t(XCB_ATOM_NONE);
        // The length passed on is sizeof − 1 = 16, without the closing zero.
        static constexpr char name[] = "WM_DELETE_WINDOW";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // xcb leaves the reply to its caller to free; free accepts null.
        std::free(reply);
        return atom;
    }();
    return client->format == 32 && deleteWindow != XCB_ATOM_NONE && client->data.data32[0] == deleteWindow;
}

} // namespace

class SettingsWindowController::Window final : public QWidget {
public:
    explicit Window(SettingsWindowController& owner) : owner_(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (owner_.shouldClose()) event->accept();
        else event->ignore();
    }
    // While the question is open Qt drops the ×'s close of the window it blocks: the × brings
    // the question to the front instead of doing nothing.
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override {
        // With the question already open, ask only raises it. The event still goes on to Qt below.
        if (owner_.question_ && isCloseRequest(eventType, message)) owner_.ask();
        return QWidget::nativeEvent(eventType, message, result);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // A spontaneous hide comes from the window system, such as minimising; the frame is saved
        // when the application hides the window, which includes an accepted close.
        if (!event->spontaneous()) owner_.saveFrame();
    }

private:
    SettingsWindowController& owner_;
};

SettingsWindowController::SettingsWindowController(KestCore::SettingsStore& settings, MakeRoot makeRoot)
    : quit([] { QCoreApplication::quit(); }), settings_(settings), makeRoot_(std::move(makeRoot)) {
    // A session that ends asks every window to close first; none may refuse it.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(application, &QGuiApplication::commitDataRequest, &guard_,
                         [this](QSessionManager&) { applicationQuitting(); });
}

SettingsWindowController::~SettingsWindowController() {
    // The callback and the question's answer both capture this controller, so they go first, while
    // the settings and the window still exist.
    settings_.unsubscribe(settingsToken_);
    if (question_) delete question_.data();
    // A visible window is saved by hand: when QWidget's destructor hides it, the hideEvent
    // override above no longer applies. A hidden one was saved as it went.
    if (window_ && window_->isVisible()) saveFrame();
}

QWidget* SettingsWindowController::window() const { return window_.get(); }

void SettingsWindowController::show(std::optional<KestCore::SettingsPage> page) {
    // Set before the window is made, so a new root starts on this page instead of first building
    // another; an existing root follows through the box. Without a page the last one stays.
    if (page) box_.setPage(*page);
    if (!window_) makeWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
    KestCore::InteractionLog::event(
        [&] { return "settings show page=" + std::string(KestCore::settingsPageID(box_.page())); });
}

void SettingsWindowController::makeWindow() {
    const KestCore::AppSettings now = settings_.settings();
    const double zoom = std::clamp(now.theme.zoom, KestCore::ThemeSettings::zoomMin, KestCore::ThemeSettings::zoomMax);
    window_ = std::make_unique<Window>(*this);
    window_->setWindowTitle(qtext(KestCore::L10n::t("settings.title")));
    onLanguageChange(window_.get(), [window = window_.get()] {
        window->setWindowTitle(qtext(KestCore::L10n::t("settings.title")));
    });
    window_->setObjectName("KestrandSettings");
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    themed_ = new Themed(now.theme, makeRoot_(box_), window_.get());
    layout->addWidget(themed_);
    window_->setMinimumSize(minimumWidth, minimumHeight);
    // At a zoom of 1.25 this asks for 1075 × 775. A zoom of 0.8 would ask for 688 × 496, which Qt
    // raises to the minimum set above.
    window_->resize(static_cast<int>(std::lround(baseWidth * zoom)), static_cast<int>(std::lround(baseHeight * zoom)));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    // Comes after the default size and place, which stand when there is nothing to restore.
    WindowFrames::restore(*window_, frameName);
    // The theme follows the settings while the window lives.
    settingsToken_ = settings_.subscribe([this] {
        if (themed_) themed_->setTheme(settings_.settings().theme);
    });
}

void SettingsWindowController::saveFrame() {
    if (window_) WindowFrames::save(*window_, frameName);
}

bool SettingsWindowController::shouldClose() {
    // Tested first, so that neither the question nor a refused close can hold up a session that is
    // ending.
    if (quitting_) return true;
    switch (settings_.settings().closeAction) {
    // Accepting the close just hides the window: it is not set to be deleted on close, and the
    // next show reuses it.
    case KestCore::CloseAction::tray: return true;
    case KestCore::CloseAction::quit:
        if (quit) quit();
        return false;
    case KestCore::CloseAction::ask: ask(); return false;
    }
    // Reached by a value without a case; the window then stays open.
    return false;
}

// The question opens over the window and answers later; the window stays until then.
void SettingsWindowController::ask() {
    if (question_) {
        question_->raise();
        question_->activateWindow();
        return;
    }
    auto* alert = new QMessageBox(window_.get());
    question_ = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Kestrand"));
    alert->setText(qtext(KestCore::L10n::t("close.ask.title")));
    alert->setInformativeText(qtext(KestCore::L10n::t("close.ask.detail")));
    // One role for all three keeps them in this order whatever the desktop's button layout.
    QPushButton* hide = alert->addButton(qtext(KestCore::L10n::t("close.ask.tray")), QMessageBox::ActionRole);
    QPushButton* leave = alert->addButton(qtext(KestCore::L10n::t("close.ask.quit")), QMessageBox::ActionRole);
    QPushButton* cancel = alert->addButton(qtext(KestCore::L10n::t("common.cancel")), QMessageBox::ActionRole);
    alert->setDefaultButton(hide);
    // Escape counts as Cancel, while Enter takes the default, hiding to the tray.
    alert->setEscapeButton(cancel);
    alert->setCheckBox(new QCheckBox(qtext(KestCore::L10n::t("close.ask.remember")), alert));
    alert->setWindowModality(Qt::WindowModal);
    // The alert is the connection's context, so the captured buttons, its children, live as long
    // as the connection does.
    QObject::connect(alert, &QMessageBox::finished, alert, [this, alert, hide, leave] {
        const bool remember = alert->checkBox() && alert->checkBox()->isChecked();
        // Cancel matches neither branch: nothing is stored, even with the box ticked, and the
        // window stays.
        QAbstractButton* clicked = alert->clickedButton();
        if (clicked == hide) {
            if (remember)
                settings_.update([](KestCore::AppSettings& s) { s.closeAction = KestCore::CloseAction::tray; });
            // Hidden directly and not closed, because a close would pass through shouldClose and,
            // with the action still on ask, put the question again.
            if (window_) window_->hide();
        } else if (clicked == leave) {
            // Written before the quit, which may end the process.
            if (remember)
                settings_.update([](KestCore::AppSettings& s) { s.closeAction = KestCore::CloseAction::quit; });
            if (quit) quit();
        }
    });
    alert->open();
}

} // namespace Kestrand
