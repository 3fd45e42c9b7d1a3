/*
 * Keeps one floating, frameless window in step with the model's notifications. Model changes queue
 * a single layout() on the event loop; that pass builds the window and its column on first need,
 * syncs the column and places both in the bottom-right corner of the chosen screen. While there
 * are items, a timer drives the model's tick; an empty list hides the window and drops the timer,
 * but the window itself is kept for the next item.
 */
#include "Kestrand/Feedback/ToastPanelController.hpp"

#include "Kestrand/Feedback/ToastStack.hpp"
#include "Kestrand/Platform/X11Session.hpp"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>

namespace Kestrand {

using namespace KestCore;

namespace {

std::atomic<int> timers{0};

// The tick timer, counted so that an idle application can be seen to have none.
class TickTimer : public QTimer {
public:
    TickTimer() { ++timers; }
    ~TickTimer() override { --timers; }
};

} // namespace

int ToastPanelController::liveTimers() { return timers.load(); }

std::function<void(const std::string&)> ToastPanelController::clipboardCopy() {
    return [](const std::string& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
    };
}

ToastPanelController::ToastPanelController(ToastModel& model, X11Session* x11)
    : model_(model), x11_(x11), context_(std::make_unique<QObject>()) {
    // A copy handler the model already has is kept; only an empty one gets the clipboard.
    if (!model_.copy) model_.copy = clipboardCopy();
    observer_ = model_.observe([this] { scheduleLayout(); });
}

// The observer's callback captures this, so it has to go before the members do.
ToastPanelController::~ToastPanelController() { model_.unobserve(observer_); }

void ToastPanelController::scheduleLayout() {
    // Many changes in one turn of the event loop are laid out once, after they all landed.
    if (pending_) return;
    pending_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            // Cleared before layout() runs, so that a change made during the pass queues another
            // one instead of being swallowed.
            pending_ = false;
            layout();
        },
        Qt::QueuedConnection);
}

void ToastPanelController::setTheme(ThemeSettings theme) {
    theme_ = std::move(theme);
    if (stack_) stack_->setTheme(theme_);
}

void ToastPanelController::layout() {
    if (model_.items().empty()) {
        if (stack_) stack_->sync();
        if (panel_) panel_->hide();
        // Destroyed rather than stopped: ticking() tests the pointer and liveTimers() counts
        // objects.
        timer_.reset();
        return;
    }
    if (!panel_) {
        auto panel =
            std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                   Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
        panel->setAttribute(Qt::WA_TranslucentBackground);
        panel->setFocusPolicy(Qt::NoFocus);
        panel->setWindowTitle(QStringLiteral("Kestrand"));
        // The panel owns the column as its child; stack_ only points to it.
        stack_ = new ToastStack(model_, theme_, panel.get());
        stack_->onSettled = [this] {
            if (!model_.items().empty()) scheduleLayout();
        };
        panel_ = std::move(panel);
        // winId() creates the native window, so the type is set before the first show().
        if (x11_) x11_->setNotificationType(static_cast<std::uint32_t>(panel_->winId()));
    }
    stack_->sync();

    // A Wayland client never learns where the pointer is: there the primary screen holds the panel.
    QScreen* screen = nullptr;
    if (QGuiApplication::platformName() != QLatin1String("wayland")) {
        const QPoint pointer = QCursor::pos();
        for (QScreen* candidate : QGuiApplication::screens())
            if (candidate->geometry().contains(pointer)) {
                screen = candidate;
                break;
            }
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;

    const QSize fitting = stack_->fittingSize();
    const QRect area = screen->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1 below: on an area 1920 wide from x
    // 0, a 348 wide panel starts at 1919 + 1 - 348 = 1572.
    const int height = std::min(fitting.height(), area.height());
    // When the column is taller than the screen the newest cards, at the bottom, stay in view.
    const QRect frame(area.right() + 1 - fitting.width(), area.bottom() + 1 - height, fitting.width(), height);
    panel_->setGeometry(frame);
    stack_->setGeometry(0, 0, frame.width(), frame.height());
    if (!panel_->isVisible()) panel_->show();
    panel_->raise();

    // Later layouts leave a running timer alone, so frequent changes can't keep postponing the
    // tick.
    if (!timer_) {
        timer_ = std::make_unique<TickTimer>();
        timer_->setInterval(500);
        QObject::connect(timer_.get(), &QTimer::timeout, context_.get(), [this] { model_.tick(); });
        timer_->start();
    }
}

} // namespace Kestrand
