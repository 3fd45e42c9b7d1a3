/*
 * Runs one menu window at a time, from placing it at the pointer to taking it down. present closes
 * the previous menu, resets the per-menu flags, builds view and window and starts the watchers;
 * close undoes this and may be called when nothing is open. In between, a timer follows the
 * pointer, the button and the window's shape, while event filters and raw X input catch clicks and
 * Alt. Choices from the view pass through choose, and those made by a drop go on through submitted
 * once their files are known. window_ and view_ are set and cleared together, and most steps
 * return early without them.
 */
#include "Kestrand/Menu/Panel/MenuPanel.hpp"

#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Menu/Glass/MenuMaterialHost.hpp"
#include "Kestrand/Menu/Surface/MenuFrameDrawing.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace Kestrand {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

// Eight milliseconds give up to 125 looks a second, which a drag menu needs because its highlight
// follows the polled pointer.
constexpr int pollMilliseconds = 8;
// Around the finished ring, how far past its radius a click still opens the result.
constexpr double resultReach = 6;
constexpr std::uint16_t button1Mask = 0x100;

Rect toRect(const QRect& r) { return Rect(r.x(), r.y(), r.width(), r.height()); }

// A few bands that together cover the disc.
std::vector<X11Session::InputRect> discBands(QPointF centre, double radius, double pixelRatio) {
    constexpr int bands = 6;
    std::vector<X11Session::InputRect> out;
    // The six bands have equal height. With a radius of 30 the step is 10 and the tops run from
    // -30 to 20.
    const double step = 2 * radius / bands;
    for (int i = 0; i < bands; ++i) {
        const double top = -radius + i * step, bottom = top + step;
        // The band's widest row is the one nearest the centre.
        const double nearest = (top <= 0 && bottom >= 0) ? 0 : std::min(std::fabs(top), std::fabs(bottom));
        // With a radius of 30, the top band from -30 to -20 has its nearest row at 20, so half is
        // the root of 900 - 400, about 22.4. The two middle bands touch the centre and get the
        // full 30. The max guards the root against a tiny negative from rounding.
        const double half = std::sqrt(std::max(0.0, radius * radius - nearest * nearest));
        // Edges are scaled to device pixels and rounded outwards, so neighbouring bands may
        // overlap by a pixel but leave no gap between them.
        const double x0 = std::floor((centre.x() - half) * pixelRatio);
        const double x1 = std::ceil((centre.x() + half) * pixelRatio);
        const double y0 = std::floor((centre.y() + top) * pixelRatio);
        const double y1 = std::ceil((centre.y() + bottom) * pixelRatio);
        out.push_back({static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                       static_cast<std::uint16_t>(std::max(0.0, x1 - x0)),
                       static_cast<std::uint16_t>(std::max(0.0, y1 - y0))});
    }
    return out;
}

} // namespace

const char* MenuPanel::modeName(Mode mode) { return mode == Mode::drag ? "drag" : "click"; }

MenuPanel::MenuPanel(X11Session* x11, SessionKind session, QObject* parent)
    : QObject(parent), x11_(x11), session_(session) {
    // Precise timers, because Qt's default coarse ones may be off by several percent.
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(pollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, [this] { pollTick(); });
    release_.setSingleShot(true);
    release_.setTimerType(Qt::PreciseTimer);
    connect(&release_, &QTimer::timeout, this, [this] { releaseCheck(); });
}

// The window isn't created as a child of the panel, so it has to be taken down here, along with
// the application's event filter and the raw input watch.
MenuPanel::~MenuPanel() {
    onClose = nullptr;
    close(false);
}

bool MenuPanel::globalInput() const {
    // The platform test matters even with a live X connection: under another Qt platform plugin
    // winId isn't an X window, and X pointer positions needn't match Qt's.
    return globalInputAvailable(session_) && x11_ && x11_->connected() && QGuiApplication::platformName() == "xcb";
}

bool MenuPanel::idleIn(Mode mode) const {
    if (!window_ || mode_ != mode) return false;
    return !view_ || !view_->state().progress;
}

QScreen* MenuPanel::screenContaining(QPoint point) {
    if (QScreen* screen = QGuiApplication::screenAt(point)) return screen;
    // A point in a gap between screens, or beyond them, belongs to none and falls back to the
    // primary one.
    return QGuiApplication::primaryScreen();
}

void MenuPanel::present(CursorLayout layout, MenuFaces faces, MenuLook look, Files files, QPoint at, Mode mode,
                        QScreen* screen) {
    // A menu still open goes first and silently: neither onClose nor onCancel hears that it was
    // replaced.
    close(false);
    const bool global = globalInput();
    if (!global && mode == Mode::drag) {
        // Without global input a drag menu could never see the button let go.
        if (!fallbackTold_) qInfo().noquote() << QString::fromStdString(KestCore::L10n::t("menu.panel.clickOnly"));
        fallbackTold_ = true;
        mode = Mode::click;
    }
    KestCore::InteractionLog::event(
        [&] { return std::string("menu present mode=") + modeName(mode) + " files=" + std::to_string(files.size()); });
    // These flags describe a single menu. A leftover chosen_ or releaseCancelled_ would keep a new
    // drag menu from closing on release, and a leftover inputShape_ would hide that the new window
    // still takes all input.
    mode_ = mode;
    files_ = std::move(files);
    chosen_ = false;
    releaseCancelled_ = false;
    dragInside_ = false;
    postponed_ = false;
    inputShape_.reset();
    maskGeneration_.reset();
    mask_ = QRegion();

    const std::string summary = MenuSurfaceState::summary(files_);
    auto* view = new MenuSurfaceView(layout, std::move(faces), std::move(look), summary,
                                     mode == Mode::drag ? MenuSurfaceState::Mode::drag : MenuSurfaceState::Mode::click);

    if (!global) {
        // Where the pointer is cannot be known: the middle of the screen the user works on.
        QScreen* active = nullptr;
        if (QWidget* last = QApplication::activeWindow()) active = last->screen();
        if (!active) active = screen ? screen : QGuiApplication::primaryScreen();
        if (active) at = active->availableGeometry().center();
        screen = active;
    } else if (!screen) {
        screen = screenContaining(at);
    }
    std::optional<Rect> visible;
    if (screen) visible = toRect(screen->availableGeometry());
    // The tray's panel is cut from the usable area before placing, so the menu is kept clear of it
    // rather than moved afterwards.
    if (visible && trayIcon)
        if (const std::optional<QRect> icon = trayIcon(); icon && icon->isValid())
            visible = clearOfTrayPanel(*visible, toRect(*icon));

    const auto placed =
        placeMenu(bodyBounds(view->state()), view->state().envelope(), Point{double(at.x()), double(at.y())}, visible);
    view->setGeometry(0, 0, int(placed.frame.width()), int(placed.frame.height()));
    // Placement may shift the menu to fit the screen, so the ring's centre within the frame comes
    // from the result and isn't assumed to be the middle.
    view->state().ringCenter = placed.ringCenter;
    view->update();
    view->dropFilter = dropFilter;
    wire(view);

    auto* window = new MenuGlass::MenuMaterialFrame(view);
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (global) {
        // Not a popup: that grabs the pointer, eats the first click outside and keeps clicks
        // from reaching what lies beneath a running job's ring.
        flags |= Qt::Tool | Qt::X11BypassWindowManagerHint;
        // Taking the focus in the middle of a drag would pull it away from the window the drag
        // comes from.
        if (mode == Mode::drag) flags |= Qt::WindowDoesNotAcceptFocus;
    } else {
        flags |= Qt::Window;
    }
    window->setWindowFlags(flags);
    // Translucency has to be set before the native window exists, since it decides which pixel
    // format that window gets.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAccessibleName(QString::fromUtf8("파일 작업 메뉴"));
    // A look that fixes the scheme fixes it for the whole window; else it keeps the desktop's.
    if (const auto fixed = ColorScheme::lookScheme(view->state().look().appearance))
        window->setPalette(ColorScheme::palette(*fixed));
    window->setGeometry(int(placed.frame.minX()), int(placed.frame.minY()), int(placed.frame.width()),
                        int(placed.frame.height()));
    // Both members must be set before the calls below: updateShapeMask does nothing without them,
    // and eventFilter compares against view_.
    window_ = window;
    view_ = view;
    view->installEventFilter(this);

    updateShapeMask();
    window->show();
    window->raise();
    // Done after show, when the native window exists, and only with global input, where its id
    // belongs to the X server.
    if (x11_ && global) x11_->setPopupMenuType(static_cast<std::uint32_t>(window->winId()));
    if (mode == Mode::click) {
        // A window that bypasses the window manager isn't given the keyboard by it, so a click
        // menu asks for the focus itself.
        if (QWindow* handle = window->windowHandle()) handle->requestActivate();
        view->setFocus(Qt::PopupFocusReason);
        // The menu opens under a pointer that may be at rest and send no move event, so the entry
        // beneath it is told of the position here.
        const QPoint inside = view->mapFromGlobal(QCursor::pos());
        if (!view->state().progress && !view->state().closingSince)
            view->state().pointerMoved({double(inside.x()), double(inside.y())});
        installClickMonitors();
    }
    view->state().beginAppear();
    startPolling();
    QAccessibleEvent created(view, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&created);
}

void MenuPanel::wire(MenuSurfaceView* view) {
    // The callbacks are kept by the view's state, so they hold the panel weakly. from remembers
    // which view a choice came from, as another menu may be open by the time the files of a drop
    // arrive.
    QPointer<MenuPanel> self(this);
    QPointer<MenuSurfaceView> from(view);
    auto& state = view->state();
    state.onChoose = [self, from](const MenuSlice& slice, const std::optional<MenuDrop>& drop) {
        return self ? self->choose(slice, drop, from) : Outcome::ignore;
    };
    state.onCancel = [self] {
        if (!self) return;
        // The menu is closed before the handler runs, so a handler that opens a new menu doesn't
        // have it closed again.
        self->close(false);
        if (self->onCancel) self->onCancel();
    };
    state.onEdit = [self](const MenuSlice& slice) {
        if (!self) return;
        // The slice may belong to the view that close takes down, so a copy is made for the
        // handler.
        const MenuSlice copy = slice;
        self->close(false);
        if (self->onEdit) self->onEdit(copy);
    };
    state.onOpenResult = [self] {
        if (self && self->onOpenResult) self->onOpenResult();
    };
    state.onHandOff = [self] {
        if (self && self->onHandOff) self->onHandOff();
    };
    state.onFinished = [self] {
        // A ring that has run to its end closes with notice, so onClose is told; cancelling and
        // editing close silently and use callbacks of their own.
        if (self) self->close(true);
    };
}

MenuPanel::Outcome MenuPanel::choose(const MenuSlice& slice, const std::optional<MenuDrop>& drop,
                                     QPointer<MenuSurfaceView> from) {
    chosen_ = true;
    cancelRelease();
    // Without a drop the files are those given to present, and the choice is settled at once.
    if (!drop) return onChoose ? onChoose(slice, files_) : Outcome::close;

    dragInside_ = false;
    QPointer<MenuPanel> self(this);
    // Files may come back while the view still handles the drop: they wait for the loop.
    Submit submit = [self, slice, from](std::optional<Files> files) {
        QTimer::singleShot(0, self, [self, slice, from, files = std::move(files)]() mutable {
            if (self) self->submitted(slice, std::move(files), from);
        });
    };
    bool accepted = false;
    try {
        accepted = dropReceiver ? dropReceiver(*drop, std::move(submit)) : !drop->paths.empty();
        // submit is still intact here, because it is moved from only when there is a receiver.
        if (!dropReceiver && accepted) submit(drop->paths);
    } catch (...) {
        accepted = false;
    }
    // The ring is shown before any job exists, while the files are still being read. submitted
    // later starts the job or ends the ring as failed.
    if (accepted) return Outcome::progress;
    // A refused drop counts as no choice, so the release check may close the menu again.
    chosen_ = false;
    return Outcome::ignore;
}

void MenuPanel::submitted(const MenuSlice& slice, std::optional<Files> files, QPointer<MenuSurfaceView> from) {
    // All three tests are needed: the view may have been deleted, replaced by a newer menu's, or
    // dismissed but not yet deleted.
    const bool current = from && from == view_ && !from->isDismissed();
    const bool usable = files && !files->empty();
    if (!current) {
        // The menu that took the drop is gone: the job still runs, nothing on screen is touched.
        if (usable && onChoose) onChoose(slice, *files);
        return;
    }
    // Missing or empty files never reach onChoose. A progress outcome needs nothing more here, as
    // the ring is already on show.
    const Outcome outcome = !usable ? Outcome::ignore : onChoose ? onChoose(slice, *files) : Outcome::close;
    if (outcome == Outcome::close) return close(true);
    // A ring with no job behind it must not end as if the job were handed off.
    if (outcome == Outcome::ignore && from && from == view_) from->state().complete(false);
}

// Say the button is seen up and the drop arrives 40 ms later: the 160 ms check is running, so it
// is stopped and no other follows. If the drop comes before the poll sees the button up, nothing
// is marked, and a refusal lets the next tick start the check.
void MenuPanel::cancelRelease() {
    // Only a check already under way stays spent; without one, a refused drop leaves the
    // menu free to close once the button is let go.
    if (release_.isActive() || postponed_) releaseCancelled_ = true;
    release_.stop();
    postponed_ = false;
}

void MenuPanel::startPolling() {
    // Any X connection is enough here, even where globalInput is false: a click menu in that
    // fallback still needs its mask and input shape kept up to date.
    if (!x11_ || !x11_->connected()) return;
    poll_.start();
}

std::optional<QPoint> MenuPanel::pointer(bool* buttonDown) const {
    if (x11_ && x11_->connected()) {
        if (const auto p = x11_->queryPointer()) {
            if (buttonDown) *buttonDown = p->buttonMask & button1Mask;
            // X answers in device pixels.
            const double ratio = window_ ? window_->devicePixelRatioF() : 1;
            // At a ratio of 2, a device x of 301 becomes 150.5 and rounds to 151.
            return QPoint(int(std::lround(p->x / ratio)), int(std::lround(p->y / ratio)));
        }
        // A failed query on a live connection gives no position and leaves buttonDown untouched.
        // Qt's own cursor position serves only when there is no connection.
        return std::nullopt;
    }
    if (buttonDown) *buttonDown = QGuiApplication::mouseButtons() & Qt::LeftButton;
    return QCursor::pos();
}

void MenuPanel::pollTick() {
    if (!window_ || !view_) return;
    // The mask comes before the early returns, since a click menu animates as well and its outline
    // changes with each frame.
    updateShapeMask();
    // A click menu without a job has nothing to learn from the pointer.
    if (mode_ == Mode::click && !view_->state().progress && !inputShape_) return;
    bool down = false;
    const auto global = pointer(&down);
    if (!global) return;
    const QPoint p = view_->mapFromGlobal(*global);
    auto& state = view_->state();
    // Has to run before the return for a ring, because it is the ring that lets clicks through to
    // what lies beneath.
    updateInputShape();
    if (state.progress) return;
    if (mode_ != Mode::drag) return;
    state.pointerMoved({double(p.x()), double(p.y())});
    // One release starts one check: the tick runs every 8 ms and would otherwise restart the delay
    // over and over, so that it never ran out.
    if (down || release_.isActive() || postponed_ || releaseCancelled_ || chosen_) return;
    KestCore::InteractionLog::event([] { return std::string("menu release seen"); });
    // Started once per release and not again when the check is put off, so the postpone limit
    // counts from the first sight of the raised button.
    releaseSeen_.start();
    release_.start(releaseDelay);
}

void MenuPanel::releaseCheck() {
    if (chosen_ || !window_) return;
    if (view_ && view_->state().progress) return;
    // A slow drag source may deliver the drop well after the button went up.
    if (dragInside_ && releaseSeen_.elapsed() < releasePostponeLimit.count()) {
        postponed_ = true;
        release_.start(std::chrono::milliseconds(releasePostponeLimit.count() - releaseSeen_.elapsed()));
        return;
    }
    postponed_ = false;
    close(false);
    if (onCancel) onCancel();
}

void MenuPanel::updateInputShape() {
    if (!x11_ || !window_ || !view_) return;
    const auto& state = view_->state();
    // Three cases are told apart: unset takes input everywhere, an empty list lets every click
    // through, and a filled list takes clicks only on its bands.
    std::optional<std::vector<X11Session::InputRect>> wanted;
    if (state.progress) {
        wanted.emplace();
        if (state.resultIsClickable()) {
            const Point c = state.toView(state.progress->center);
            *wanted = discBands({c.x, c.y}, state.progressRadius() + resultReach, window_->devicePixelRatioF());
        }
    }
    // The X request is sent only on a change. An unset inputShape_ means the window was never
    // narrowed, which equals an unset wanted.
    if (inputShape_ ? *inputShape_ == wanted : !wanted) return;
    x11_->setInputShape(static_cast<std::uint32_t>(window_->winId()), wanted);
    // Back to taking everything, as a new window does.
    if (wanted) inputShape_ = wanted;
    else inputShape_.reset();
}

void MenuPanel::updateShapeMask() {
    if (!window_ || !view_) return;
    auto& state = view_->state();
    // Doubling leaves the lowest bit free for the ring: generation 7 gives 14 without a ring and
    // 15 with one, and generation 8 starts at 16, so no two states share a value.
    const std::uint64_t generation = state.sceneGeneration() * 2 + (state.progress ? 1 : 0);
    if (maskGeneration_ != generation) {
        maskGeneration_ = generation;
        // Asked only here: the test costs two round trips to the X server.
        cutToShapes_ = !PaneDrawing::compositorRunning();
        if (!cutToShapes_) {
            window_->clearMask();
            mask_ = QRegion();
            return;
        }
    }
    // Between generations the last answer about the compositor stands. A scene not yet arranged
    // has no shapes to cut to, so the window is left as it is.
    if (!cutToShapes_ || !state.scene().arrangement) return;
    // Traced from the frame on show, not the resting shapes: a popped, shaken or growing entry
    // reaches past its resting outline and would lose its edge and warning outline.
    QRegion mask = PaneDrawing::shapeMask(MenuDrawing::frameShapes(state, state.clock(), false));
    // This runs on every tick, so an unchanged outline is kept from reaching the window again.
    if (mask == mask_) return;
    mask_ = std::move(mask);
    window_->setMask(mask_);
}

void MenuPanel::installClickMonitors() {
    if (monitoring_) return;
    monitoring_ = true;
    const std::uint32_t held =
        x11_ && x11_->connected() && x11_->queryPointer()
            ? x11_->queryPointer()->modifiers
            : (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier ? ModifierFlags::option : 0);
    // If Alt is already down when the menu opens, perhaps as part of the gesture that opened it,
    // it must come up once before a lone Alt can dismiss the menu.
    optionReleased_ = !(held & ModifierFlags::option);
    // The filter sees presses and keys that reach this application's own windows; the raw watch
    // below also hears those meant for other programs.
    qApp->installEventFilter(this);
    if (globalInput()) {
        QPointer<MenuPanel> self(this);
        x11_->watchRawInput([self](const X11Session::RawInput& input) {
            if (!self || !self->window_) return;
            if (input.kind == X11Session::RawInput::Kind::buttonPress) {
                bool down = false;
                const auto at = self->pointer(&down);
                // A press whose position can't be read counts as outside and dismisses the menu.
                if (at && self->insideWindow(*at)) return;
                self->dismissByUser();
                return;
            }
            if (input.optionKey || input.kind == X11Session::RawInput::Kind::modifierRelease)
                self->modifierChanged(input.modifiers & ModifierFlags::option, input.modifiers);
        });
    }
}

void MenuPanel::removeMonitors() {
    // close calls this for every menu, also for drag menus, which never install the monitors.
    if (!monitoring_) return;
    monitoring_ = false;
    qApp->removeEventFilter(this);
    if (x11_) x11_->stopRawInput();
}

bool MenuPanel::insideWindow(QPoint global) const { return window_ && window_->frameGeometry().contains(global); }

void MenuPanel::dismissByUser() {
    // A running job's ring stays through clicks elsewhere and Alt presses; it goes when its state
    // reports that it has finished.
    if (view_ && view_->state().progress) return;
    close(false);
    if (onCancel) onCancel();
}

void MenuPanel::modifierChanged(bool optionDown, std::uint32_t held) {
    if (view_ && view_->state().progress) return;
    if (!optionDown) {
        optionReleased_ = true;
        return;
    }
    const std::uint32_t four =
        ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;
    // Alt alone dismisses, while Alt with Shift, Control or the command key doesn't. Modifiers
    // outside these four are masked away and make no difference.
    if (optionReleased_ && (held & four) == ModifierFlags::option) dismissByUser();
}

// Serves two installations: on the view, for drags entering and leaving, and on the application,
// for presses and Alt while monitoring. It returns false throughout, so no event is held back from
// its receiver.
bool MenuPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::DragEnter: dragInside_ = true; break;
        case QEvent::DragLeave:
        case QEvent::Drop:
            dragInside_ = false;
            // A check put off for the drag runs now; after a drop the choice has cancelled it.
            if (postponed_)
                QTimer::singleShot(0, this, [this] {
                    // The filter sees a drop before the view handles it, so the check waits for
                    // the event loop and then looks again: a choice made in the meantime has
                    // cleared postponed_.
                    if (postponed_) {
                        release_.stop();
                        releaseCheck();
                    }
                });
            break;
        default: break;
        }
    }
    if (!monitoring_ || !window_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Each press reaches its native window first, before any widget in it.
        auto* native = qobject_cast<QWindow*>(watched);
        if (!native) break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) break;
        // A press in the menu's own window is left to the view.
        if (native == window_->windowHandle()) break;
        QPointer<MenuPanel> self(this);
        // Dismissal is put off to the event loop, so that the press is delivered before the menu
        // is taken down.
        QTimer::singleShot(0, this, [self] {
            if (self) self->dismissByUser();
        });
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Keys pass through the native window and then the focused widget. Counting only the first
        // keeps one press from being handled twice.
        if (!qobject_cast<QWindow*>(watched)) break;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Alt) break;
        const bool down = event->type() == QEvent::KeyPress;
        std::uint32_t held = 0;
        const auto mods = key->modifiers();
        if (mods & Qt::ShiftModifier) held |= ModifierFlags::shift;
        if (mods & Qt::ControlModifier) held |= ModifierFlags::control;
        if (mods & Qt::MetaModifier) held |= ModifierFlags::command;
        // The Alt bit follows the event's type and not its modifiers, which may describe the state
        // before this very key changed.
        if (down) held |= ModifierFlags::option;
        QPointer<MenuPanel> self(this);
        QTimer::singleShot(0, this, [self, down, held] {
            if (self && self->window_) self->modifierChanged(down, held);
        });
        break;
    }
    default: break;
    }
    return false;
}

void MenuPanel::close(bool notify) {
    poll_.stop();
    release_.stop();
    postponed_ = false;
    removeMonitors();
    // Timers and monitors are already off at this point. With no window open the call ends here,
    // so onClose isn't told twice about one menu.
    if (!window_) return;
    QPointer<QWidget> window = window_;
    QPointer<MenuSurfaceView> view = view_;
    // The members are cleared before the teardown, so code that runs during it and looks at the
    // panel finds no open menu.
    window_ = nullptr;
    view_ = nullptr;
    dragInside_ = false;
    if (view) {
        view->removeEventFilter(this);
        view->state().stopAnimating();
        view->dismiss();
    }
    if (window) {
        window->hide();
        // close is often called from a callback of the view itself, such as onFinished, so
        // deleting the window at once would destroy objects still in use further up the stack.
        window->deleteLater();
    }
    // Comes last, when the panel is ready for a new menu, so the handler may call present.
    if (notify && onClose) onClose();
}

} // namespace Kestrand
