/*
 * Follows drags by polling and brings up the surfaces that can take the dragged files.
 * `DragObserver` holds the drag's state and touches the outside only through the functions in its
 * `Parts`; `DragWatch` fills these in from the X11 session, the drag board and the panels, and
 * drives `tick` from a clock. A drag starts by request or, with the notch as primary surface, from
 * a plain left-button drag, and ends on the first tick without a held button. The clock stops when
 * the observer can rest, and `wake` starts it again.
 */
#include "Kestrand/Shell/DragObserver.hpp"

#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Menu/Panel/DragResolver.hpp"
#include "Kestrand/Platform/DragBoard.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/DropReceipt.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/Shelf.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/FixedPanelsPlanner.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

namespace Kestrand {

namespace {

// Both sides count y from the top: the other platform's flip is the identity here.
KestCore::Point topLeft(QPoint at) { return {double(at.x()), double(at.y())}; }

// X's held-button bits for buttons 1 to 3 (the wheel's 4 and 5 are never held).
constexpr std::uint16_t button1 = 0x100, buttons123 = 0x700;

} // namespace

DragObserver::DragObserver(Parts parts) : parts_(std::move(parts)) {}

// Stores the board's change count as the baseline. A count that differs from it later means the
// board has changed since, which is how a new drag is told from old contents.
void DragObserver::notePasteboard() { previous_ = parts_.changeCount ? parts_.changeCount() : 0; }

// Asks for the pointer afresh instead of using `last_`, which may be a tick old. A failed read
// counts as not held.
bool DragObserver::held() const {
    if (!parts_.pointer) return false;
    const std::optional<Pointer> now = parts_.pointer();
    return now && now->anyButton;
}

void DragObserver::tick() {
    ++ticks_;
    // Only an explicit false from `buttonsHeld`, after a read that showed no button down, lets the
    // tick reuse the last pointer and save a query.
    const bool resting = last_ && !last_->anyButton && parts_.buttonsHeld && parts_.buttonsHeld() == false;
    std::optional<Pointer> read = last_;
    if (!resting) {
        read = parts_.pointer ? parts_.pointer() : std::nullopt;
        ++pointerReads_;
        last_ = read;
    }
    const Pointer now = read.value_or(Pointer{});
    if (read && parts_.pollDrag) parts_.pollDrag(now.left, now.at, now.modifiers);
    const bool paused = parts_.gesturesPaused && parts_.gesturesPaused();
    if (now.anyButton && !paused) {
        updateRequestedDrag();
        openIslandForPlainDrag(now);
    } else {
        // The baseline moves along on every tick without a held button. If the count is 7 at the
        // last such tick and a drag raises it to 8, then 8 differs from 7 and the files are read.
        // Paused gestures take this branch too, so pausing in mid-drag ends the drag.
        if (pending_ || cursorShown_) endDrag();
        suppressed_.reset();
        previous_ = parts_.changeCount ? parts_.changeCount() : 0;
    }
    if (parts_.updateSurfaces) parts_.updateSurfaces();
}

// True when another tick would find nothing to do: buttons known to be up, no drag requested or
// shown, no catcher open and the surfaces settled. Before the first successful pointer read it is
// false.
bool DragObserver::canRest() const {
    if (!last_ || last_->anyButton || !parts_.buttonsHeld || parts_.buttonsHeld() != false) return false;
    if (pending_ || cursorShown_ || catcher_) return false;
    return !parts_.surfacesAtRest || parts_.surfacesAtRest();
}

// Records the request and tries it at once; if the files are not known yet, later ticks try again
// while a button is held.
void DragObserver::requestDrag(QPoint at, bool back) {
    QScreen* screen = parts_.screenAt ? parts_.screenAt(at) : nullptr;
    if (!screen) return;
    if (parts_.wake) parts_.wake();
    pending_ = Pending{at, screen, back};
    updateRequestedDrag();
}

void DragObserver::updateRequestedDrag() {
    if (!pending_ || !pending_->screen || cursorShown_) return;
    const std::uint64_t board = parts_.changeCount ? parts_.changeCount() : 0;
    KestCore::InteractionLog::event([&] {
        return "requested drag board=" + std::to_string(board) + " previous=" + std::to_string(previous_) +
               " resolver=" + (catcher_ ? "true" : "false");
    });
    Files files;
    // An unchanged count leaves `files` empty, so old board contents are not taken for this drag
    // and the catcher opens below. A missing value means wait for the next tick; an empty list
    // also leads to the catcher.
    if (board != previous_) {
        std::optional<Files> read = parts_.files ? parts_.files() : Files{};
        // The offer is still on its way: the panel would come for nothing.
        if (!read) return;
        files = std::move(*read);
    }
    if (!files.empty()) {
        shown(files, pending_->at);
        return;
    }
    // The flag keeps this to one catcher for each drag, though the method runs again on every
    // tick.
    if (!catcher_ && parts_.showCatcher) {
        parts_.showCatcher(pending_->screen);
        catcher_ = true;
    }
}

// Needs `pending_` with a live screen, which both callers check first. Setting `cursorShown_`
// keeps later ticks from showing the same drag twice.
void DragObserver::shown(const Files& files, QPoint at) {
    QScreen* screen = pending_->screen;
    if (parts_.startSurfaces) parts_.startSurfaces(files, screen);
    cursorShown_ = true;
    // The catcher is hidden, not closed, because `resolved` is called from the widget inside it
    // and closing would destroy that widget during its own call. `catcher_` stays true so that
    // `endDrag` closes it.
    if (catcher_ && parts_.hideCatcher) parts_.hideCatcher();
    if (parts_.notchPrimary && parts_.notchPrimary()) {
        if (parts_.updateSurfaces) parts_.updateSurfaces();
    } else if (parts_.presentDragMenu) {
        parts_.presentDragMenu(files, at, screen, pending_->back);
    }
}

// Takes the files the catcher has read from the drag. An answer that comes after the release or
// after the files were shown is dropped. `held` has also proved that `parts_.pointer` is set, so
// it can be called below without a test.
void DragObserver::resolved(const Files& files) {
    if (!pending_ || !pending_->screen || cursorShown_ || !held() || files.empty()) return;
    const std::optional<Pointer> now = parts_.pointer();
    shown(files, now ? now->at : pending_->at);
}

void DragObserver::openIslandForPlainDrag(const Pointer& pointer) {
    if (!parts_.notchPrimary || !parts_.notchPrimary() || !pointer.left || cursorShown_ || pending_) return;
    const std::uint64_t board = parts_.changeCount ? parts_.changeCount() : 0;
    // After a cancel at count 12 the surfaces stay closed while the count is 12; a new count or a
    // tick without a held button lifts this.
    if (board == previous_ || suppressed_ == board) return;
    const std::optional<Files> files = parts_.files ? parts_.files() : std::nullopt;
    if (!files || files->empty()) return;
    QScreen* screen = parts_.screenAt ? parts_.screenAt(pointer.at) : nullptr;
    if (!screen) return;
    KestCore::InteractionLog::event([&] { return "island plain drag files=" + std::to_string(files->size()); });
    // No request is pending on this path, so this flag alone makes the release call `endDrag`.
    cursorShown_ = true;
    if (parts_.startSurfaces) parts_.startSurfaces(*files, screen);
}

void DragObserver::endDrag() {
    if (catcher_ && parts_.closeCatcher) parts_.closeCatcher();
    catcher_ = false;
    if (parts_.endSurfaces) parts_.endSurfaces();
    pending_.reset();
    cursorShown_ = false;
}

// The button is usually still down here, so the count is remembered; otherwise the next tick would
// open the island again for the same drag.
void DragObserver::cancel() {
    suppressed_ = parts_.changeCount ? parts_.changeCount() : 0;
    endDrag();
    // The surfaces still have the drag's end to show.
    if (parts_.wake) parts_.wake();
}

DragWatch::DragWatch(Parts parts) : parts_(std::move(parts)), self_(std::make_shared<DragWatch*>(this)) {
    if (parts_.x11 && parts_.x11->connected()) board_ = std::make_unique<DragBoard>(*parts_.x11);
    DragObserver::Parts seams;
    // Without a watching board these functions stay empty, and the observer then reads no pointer
    // and sees no drags.
    if (board_ && board_->watching()) {
        // A button mask of 0x200 is button 2 alone: it sets `anyButton` but not `left`.
        seams.pointer = [x11 = parts_.x11]() -> std::optional<DragObserver::Pointer> {
            const std::optional<X11Session::Pointer> read = x11->queryPointer();
            if (!read) return std::nullopt;
            // The server's own modifier mapping, already in the stored flags' bits.
            return DragObserver::Pointer{(read->buttonMask & buttons123) != 0, (read->buttonMask & button1) != 0,
                                         QPoint(read->x, read->y),
                                         KestCore::GestureModifiers{static_cast<std::int64_t>(read->modifiers)}};
        };
        seams.changeCount = [board = board_.get()] { return board->changeCount(); };
        // A press whose event is still on its way is seen one tick later, long before a drag
        // has moved far enough to matter.
        seams.buttonsHeld = [board = board_.get()] { return board->buttonsHeld(); };
        board_->onActivity = [this] { wake(); };
        seams.files = [board = board_.get()]() -> std::optional<Files> {
            const QMimeData* offer = board->contents();
            // No offer yet is passed on as a missing value, not an empty list, so that the
            // observer waits instead of opening the catcher.
            if (!offer) return std::nullopt;
            return BrowserDrop::candidates(*offer);
        };
    }
    seams.gesturesPaused = [settings = parts_.settings] { return settings && settings->settings().gesturesPaused; };
    seams.notchPrimary = [interface = parts_.interface] {
        return interface && interface->config().notchPrimary.value_or(false);
    };
    seams.pollDrag = [monitor = parts_.monitor](bool pressed, QPoint at, KestCore::GestureModifiers modifiers) {
        if (monitor) monitor->pollDrag(pressed, topLeft(at), modifiers);
    };
    seams.screenAt = [](QPoint at) -> QScreen* {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->geometry().contains(at)) return screen;
        // A point in a gap between screens of different sizes lies on none of them and gets the
        // primary screen.
        return QGuiApplication::primaryScreen();
    };
    seams.startSurfaces = [panels = parts_.panels](const Files& files, QScreen* screen) {
        if (panels) panels->start(files, screen);
    };
    seams.endSurfaces = [panels = parts_.panels] {
        if (panels) panels->context().end();
    };
    seams.updateSurfaces = [this] {
        if (parts_.panels) parts_.panels->update();
        if (parts_.receipt && parts_.desk) parts_.receipt->update(*parts_.desk);
    };
    // The receipt is shown only for jobs just put on the desk, whose change wakes the ticks.
    seams.surfacesAtRest = [this] {
        return (!parts_.panels || parts_.panels->atRest()) && (!parts_.receipt || !parts_.receipt->panel());
    };
    seams.wake = [this] { wake(); };
    seams.presentDragMenu = parts_.presentDragMenu;
    seams.showCatcher = [this](QScreen* screen) { showCatcher(screen); };
    seams.hideCatcher = [this] {
        if (catcher_) catcher_->hide();
    };
    seams.closeCatcher = [this] {
        if (catcher_) catcher_->close();
        catcher_.reset();
    };
    observer_ = std::make_unique<DragObserver>(std::move(seams));
    // Taken before the first tick, so that what is already on the board does not pass for a new
    // drag.
    observer_->notePasteboard();

    // What the surfaces follow besides the pointer.
    if (parts_.desk) deskToken_ = parts_.desk->subscribe([this] { wake(); });
    if (parts_.interface)
        interfaceObservation_ =
            parts_.interface->observe([this](const KestCore::InterfaceConfig&, const KestCore::InterfaceConfig&) { wake(); });
    if (parts_.panels) parts_.panels->onChange = [this] { wake(); };
    // `screens_` is the context object of these connections, so they end with it. Screens added
    // later get the same watch through `screenAdded`.
    const auto watchScreen = [this](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, &screens_, [this] { wake(); });
        QObject::connect(screen, &QScreen::availableGeometryChanged, &screens_, [this] { wake(); });
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::screenAdded, &screens_, [this, watchScreen](QScreen* screen) {
            watchScreen(screen);
            wake();
        });
        QObject::connect(app, &QGuiApplication::screenRemoved, &screens_, [this] { wake(); });
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, &screens_, [this] { wake(); });
    }
}

// Dropping the cell first makes a queued drop find nothing. The callbacks that hold a bare `this`
// are then taken off the panels, the board and the desk, which may outlive the watch.
DragWatch::~DragWatch() {
    self_.reset();
    tick_.reset();
    if (parts_.panels) parts_.panels->onChange = nullptr;
    if (board_) board_->onActivity = nullptr;
    if (parts_.desk && deskToken_) parts_.desk->unsubscribe(deskToken_);
    catcher_.reset();
}

void DragWatch::start() {
    started_ = true;
    wake();
}

// Can be called at any time: before `start` or while a tick is running it does nothing, so the
// many sources of change need not check.
void DragWatch::wake() {
    if (!started_ || tick_ || !parts_.clock) return;
    tick_ = parts_.clock->every(KestCore::Seconds(tickSeconds), [this] {
        observer_->tick();
        // Cancelling from inside its own call is allowed.
        if (observer_->canRest()) tick_.reset();
    });
}

void DragWatch::showCatcher(QScreen* screen) {
    const bool translucent = PaneDrawing::compositorRunning();
    catcher_ = std::make_unique<Shelf>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                    Qt::WindowDoesNotAcceptFocus);
    Shelf& panel = *catcher_;
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
    if (translucent) panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setFocusPolicy(Qt::NoFocus);
    panel.setWindowTitle(QStringLiteral("Kestrand · 파일 놓기"));
    // Exactly at the top centre, on every desktop, over the bars, on no taskbar.
    panel.setAllowsScreenTop(true);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    DragResolver::Intake intake{BrowserDrop::types(), BrowserDrop::candidates,
                                [](const QMimeData& data, const std::function<void(Files)>& submit) {
                                    return BrowserDrop::receiveQueued(data, submit, BrowserDrop::Desk::standard());
                                },
                                BrowserDrop::Desk::standard().alert};
    const std::weak_ptr<DragWatch*> weak = self_;
    // The first callback runs at once, while the drag is still held, and feeds the observer; the
    // second delivers dropped files and is put off to the event loop.
    layout->addWidget(new DragResolver([this](Files files) { observer_->resolved(files); },
                                       [weak](Files files) {
                                           // After the drop has ended (the panel may be gone by
                                           // then), and only while the watch is here.
                                           QTimer::singleShot(0, qApp, [weak, files = std::move(files)] {
                                               if (auto self = weak.lock(); self && (*self)->parts_.presentCursor)
                                                   (*self)->parts_.presentCursor(files);
                                           });
                                       },
                                       std::move(intake), &panel));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const KestCore::NotchPlacement placement = FixedPanels::placement(*screen);
        const KestCore::Size size = KestCore::dragCatcherSize(placement);
        const KestCore::Rect frame = placement.anchoredRect(size.width, size.height);
        panel.setGeometry(QRect(int(frame.minX()), int(frame.minY()), int(frame.width()), int(frame.height())));
    }
    // Without a compositor the window is cut to the capsule it draws.
    if (!translucent) {
        // The radius is half the height, so a 200×40 window gets round ends of radius 20. The mask
        // uses the panel's size and so has to follow `setGeometry`.
        QPainterPath capsule;
        const QRectF bounds(QPointF(0, 0), QSizeF(panel.size()));
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        panel.setMask(PaneDrawing::shapeMask({capsule}));
    }
    panel.show();
    panel.raise();
}

} // namespace Kestrand
