/*
 * Hosts one tool's view in a top-level window and ties it to a shared tool context. The
 * constructor sets title, size and close key, puts a handle into the context, joins the list of
 * live controllers and then places the window. While the window is active it sits as an event
 * filter on the whole application and offers keys and magnify gestures to the context's handlers.
 * Moves and resizes restart a timer that stores the frame per kind. Closing may be refused by the
 * context; once accepted it ends routing, stores the frame, informs the context and finally runs
 * onClose.
 */
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "Kestrand/Tools/Framework/ToolRouting.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"
#include "Kestrand/ViewKit/WindowFrames.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <vector>

namespace Kestrand {

using KestCore::ToolContext;
using KestCore::ToolWindowKind;

namespace {

// Every controller alive, for cascading over a window of the same kind.
std::vector<ToolWindowController*>& controllers() {
    // The pointers are not owned: the constructor adds each window and the destructor takes it
    // out, so place() can dereference every entry.
    static std::vector<ToolWindowController*> all;
    return all;
}

// Bits combine, so Ctrl+Shift gives control | shift. Qt modifiers without a counterpart here, such
// as the keypad flag, are dropped.
std::uint8_t modifiersOf(Qt::KeyboardModifiers modifiers) {
    using Key = KestCore::ToolKey;
    std::uint8_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= Key::shift;
    if (modifiers & Qt::ControlModifier) bits |= Key::control;
    if (modifiers & Qt::AltModifier) bits |= Key::alt;
    if (modifiers & Qt::MetaModifier) bits |= Key::super;
    return bits;
}

} // namespace

// The context shares ownership of this handle, so it can outlive the window; the QPointer turns
// null when the widget is destroyed. exists() already turns false once a close is accepted, even
// if the widget is still in memory. close() takes the normal closeEvent path and can therefore be
// refused.
class ToolWindowController::Handle : public KestCore::ToolWindowHandle {
public:
    explicit Handle(ToolWindowController* controller) : controller_(controller) {}
    bool exists() const override { return controller_ && !controller_->closed_; }
    void close() override {
        if (controller_) controller_->close();
    }

private:
    QPointer<ToolWindowController> controller_;
};

ToolWindowController::ToolWindowController(std::shared_ptr<ToolContext> context, QWidget* content)
    : QWidget(nullptr, Qt::Window), context(std::move(context)), handle_(std::make_shared<Handle>(this)) {
    // The parameter has been moved from and hides the member of the same name, so the body has to
    // write this->context throughout.
    const KestCore::ToolLook look = KestCore::toolLook(this->context->kind);
    setWindowTitle(QString::fromStdString(titleFor(this->context->kind, this->context->files)));
    onLanguageChange(this, [this] {
        setWindowTitle(QString::fromStdString(titleFor(this->context->kind, this->context->files)));
    });
    if (this->context->files.size() == 1)
        setWindowFilePath(QString::fromStdString(this->context->files.front().string()));
    setMinimumSize(look.minSize.width, look.minSize.height);
    auto* column = vbox(this, 0);
    if (content) column->addWidget(content);
    resize(look.size.width, look.size.height);
    this->context->window = handle_;

    // Qt would hand the first text field the focus, and typing would then be all the
    // tool's keys get; the window starts with the focus itself, a field takes it when clicked.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    // The menus' close-window key: Ctrl+W is never the tool's.
    auto* closing = new QShortcut(QKeySequence::Close, this);
    connect(closing, &QShortcut::activated, this, &QWidget::close);

    // A drag moves the window many times a second; the frame is written once it rests.
    saveSoon_.setSingleShot(true);
    saveSoon_.setInterval(300);
    connect(&saveSoon_, &QTimer::timeout, this, [this] { saveFrame(); });
    // Joining the list before place() means the cascade there meets this window too and has to
    // skip it.
    controllers().push_back(this);
    place();
}

ToolWindowController::~ToolWindowController() {
    stopRouting();
    // A window can be deleted without ever being closed, so the list entry is removed here; a
    // stale pointer would be dereferenced by the next place().
    std::erase(controllers(), this);
}

std::string ToolWindowController::titleFor(ToolWindowKind kind, const std::vector<KestCore::fs::path>& files) {
    std::string title = KestCore::toolLook(kind).title;
    if (files.empty()) return title;
    // X11 title bars have no subtitle line: the files follow the title.
    const std::string first = files.front().filename().string();
    if (files.size() == 1) return title + " — " + first;
    // The count leaves out the file already named: three files pass 2.
    return title + " — " + KestCore::L10n::t("tool.window.moreFiles", first, static_cast<int>(files.size() - 1));
}

std::string ToolWindowController::frameKey(ToolWindowKind kind) {
    return "KestrandTool." + std::string(KestCore::rawValue(kind));
}

void ToolWindowController::place() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For an 800×600 window on an area of 1920×1040 at the origin, the centre is (959, 519)
        // and the corner lands at (559, 219). This position stands unless the restore below
        // replaces it.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    WindowFrames::restore(*this, frameKey(context->kind));
    // Over another window of the same kind the new one steps down and right.
    for (bool moved = true; moved;) {
        // One pass is not enough, because a step can land on a window already compared. With
        // others listed at (124, 124) and (100, 100), a start at (100, 100) steps to (124, 124),
        // the second pass steps to (148, 148), and the third finds nothing and ends the loop.
        moved = false;
        for (ToolWindowController* other : controllers()) {
            if (other == this || other->closed_ || other->context->kind != context->kind || !other->isVisible())
                continue;
            if (other->pos() == pos()) {
                move(pos() + QPoint(cascade, cascade));
                moved = true;
            }
        }
    }
    // Set last, so the moves made while placing are not taken for the user's and saved.
    placed_ = true;
}

void ToolWindowController::saveFrame() {
    if (!placed_) return;
    // A close during the 300 ms wait saves at once; stopping the timer keeps it from saving the
    // same frame again.
    saveSoon_.stop();
    WindowFrames::save(*this, frameKey(context->kind));
}

void ToolWindowController::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // start() on a running timer begins the wait anew, so a continuous drag keeps putting the save
    // off.
    if (placed_ && isVisible()) saveSoon_.start();
}

void ToolWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (placed_ && isVisible()) saveSoon_.start();
}

bool ToolWindowController::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) startRouting();
    if (event->type() == QEvent::WindowDeactivate) stopRouting();
    return QWidget::event(event);
}

void ToolWindowController::startRouting() {
    // routing_ keeps install and remove paired, and closed_ stops a late activation from
    // installing the filter again after closing.
    if (routing_ || closed_) return;
    qApp->installEventFilter(this);
    routing_ = true;
}

void ToolWindowController::stopRouting() {
    if (!routing_) return;
    qApp->removeEventFilter(this);
    routing_ = false;
}

// Returning true swallows the event; false lets it go on to its receiver, which is also the
// outcome when the context has no handler or the handler declines.
bool ToolWindowController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::Wheel && type != QEvent::NativeGesture) return false;
    if (type == QEvent::KeyPress) {
        // An unhandled key climbs the parents, passing here again at each; it is the tool's once.
        QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (watched != first) return false;
    } else {
        const auto* input = static_cast<const QInputEvent*>(event);
        // An unhandled wheel or gesture event can come by again at a parent with the same
        // timestamp. Zero is excluded because it is also the starting value of lastMagnify_ and
        // identifies no event.
        if (input->timestamp() != 0 && input->timestamp() == lastMagnify_) return false;
    }
    const auto described = describeEvent(watched, event, this);
    if (!described) return false;
    switch (routeEvent(*described)) {
    case Route::pass: return false;
    case Route::magnify:
        // Noted before the handler runs, so a magnify it declines is not offered again on the way
        // up.
        lastMagnify_ = static_cast<const QInputEvent*>(event)->timestamp();
        return context->magnifyHandler && context->magnifyHandler(KestCore::ToolMagnify{described->magnification});
    case Route::key: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        return context->keyHandler && context->keyHandler(KestCore::ToolKey{
                                          *described->keyCode, modifiersOf(key.modifiers()), described->characters});
    }
    }
    return false;
}

void ToolWindowController::closeEvent(QCloseEvent* event) {
    // A repeated close is accepted without running the steps below a second time.
    if (closed_) return event->accept();
    // A window that has delivered its result closes without asking.
    if (context->completion && !context->confirmDiscard()) return event->ignore();
    event->accept();
    // Set before the callbacks, so a close() called from inside one of them takes the early exit
    // above.
    closed_ = true;
    stopRouting();
    saveFrame();
    context->closed();
    // The callback is moved out before it is called, so the member is already empty if closing is
    // entered again.
    if (auto done = std::exchange(onClose, nullptr)) done();
}

} // namespace Kestrand
