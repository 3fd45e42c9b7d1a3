#pragma once
// Files dragged anywhere on the desktop open the island or the cursor menu while the drag is
// under way. A 0.12 s tick reads the buttons, the pointer and the drag selection's change count:
// a new count while a button is held is a new drag; a drag that was shown, ended or cancelled is
// not opened again until the button is let go. Main thread only.
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace KestCore {
class Desk;
class GestureMonitor;
class InterfaceSettings;
class SettingsStore;
} // namespace KestCore

namespace Kestrand {

class DragBoard;
class DropReceipt;
class FixedPanels;
class Shelf;
class X11Session;

class DragObserver {
public:
    using Files = std::vector<std::filesystem::path>;
    struct Pointer {
        bool anyButton = false;
        bool left = false;
        QPoint at; // desktop coordinates, y growing downward
        KestCore::GestureModifiers modifiers;
    };
    // What the tick reads and drives; the desktop binds them (DragWatch), tests fakes.
    struct Parts {
        // None: the desktop tells nothing (no X11 session).
        std::function<std::optional<Pointer>()> pointer;
        // Whether a button is held, as input events have told it; none (or unset) where nothing
        // is heard. While it says no and the last reading held none, the tick asks the server
        // nothing: at rest its answer would be the same.
        std::function<std::optional<bool>()> buttonsHeld;
        std::function<std::uint64_t()> changeCount;
        // The files the current drag would yield; none while its offer is still being read.
        std::function<std::optional<Files>()> files;
        std::function<bool()> gesturesPaused;
        std::function<bool()> notchPrimary;
        std::function<void(bool pressed, QPoint at, KestCore::GestureModifiers modifiers)> pollDrag;
        // The first screen holding the point, else the main one; none without screens.
        std::function<QScreen*(QPoint)> screenAt;
        std::function<void(const Files&, QScreen*)> startSurfaces;
        std::function<void()> endSurfaces;
        // The surfaces and the drop receipt follow the desk: every tick.
        std::function<void()> updateSurfaces;
        // Whether the surfaces and the receipt would stay as they are without ticks; unset: they would.
        std::function<bool()> surfacesAtRest;
        // Ticks are wanted again: a drag was asked for or cancelled.
        std::function<void()> wake;
        std::function<void(const Files&, QPoint at, QScreen*, bool back)> presentDragMenu;
        // The drop-catching panel: made and shown on that screen, put away (kept), closed.
        std::function<void(QScreen*)> showCatcher;
        std::function<void()> hideCatcher;
        std::function<void()> closeCatcher;
    };

    explicit DragObserver(Parts parts);

    // The change count at the start: a drag under way then is not a new one.
    void notePasteboard();
    void tick();
    // A drag gesture asked for the menu or the island at `at`.
    void requestDrag(QPoint at, bool back);
    // The system side cancelled the drag: it stays shut until the button is let go.
    void cancel();
    // The drop-catching panel found the drag's files.
    void resolved(const Files& files);

    // Whether ticks would change nothing until a press, a drag request or a change of what the
    // surfaces follow: the events and the last reading hold no button, no drag is under way and
    // the surfaces are at rest. Never where input events tell nothing.
    bool canRest() const;

    bool cursorShown() const { return cursorShown_; }
    bool pending() const { return pending_.has_value(); }
    bool catcherShown() const { return catcher_; }
    std::uint64_t previousChange() const { return previous_; }
    std::optional<std::uint64_t> suppressedChange() const { return suppressed_; }
    std::uint64_t ticks() const { return ticks_; }
    // Ticks that read the pointer.
    std::uint64_t pointerReads() const { return pointerReads_; }

private:
    struct Pending {
        QPoint at;
        QPointer<QScreen> screen;
        bool back = false;
    };
    bool held() const;
    void updateRequestedDrag();
    void openIslandForPlainDrag(const Pointer& pointer);
    void shown(const Files& files, QPoint at);
    void endDrag();

    Parts parts_;
    std::optional<Pending> pending_;
    bool cursorShown_ = false;
    bool catcher_ = false;
    std::uint64_t previous_ = 0;
    std::optional<std::uint64_t> suppressed_;
    std::uint64_t ticks_ = 0;
    std::uint64_t pointerReads_ = 0;
    // The tick's last reading of the pointer.
    std::optional<Pointer> last_;
};

// The observer bound to the desktop: the X server's pointer and drag selection (X11 sessions
// only), the fixed surfaces, the drop receipt, the gesture monitor and the drop-catching panel,
// ticking every 0.12 s once started.
class DragWatch {
public:
    using Files = DragObserver::Files;
    struct Parts {
        X11Session* x11 = nullptr; // null or unconnected outside an X11 session
        FixedPanels* panels = nullptr;
        DropReceipt* receipt = nullptr;
        KestCore::Desk* desk = nullptr;
        KestCore::GestureMonitor* monitor = nullptr;
        KestCore::SettingsStore* settings = nullptr;
        KestCore::InterfaceSettings* interface = nullptr;
        std::shared_ptr<KestCore::Clock> clock;
        std::function<void(const Files&, QPoint at, QScreen*, bool back)> presentDragMenu;
        // Files dropped on the drop-catching panel, on the next turn.
        std::function<void(const Files&)> presentCursor;
    };
    static constexpr double tickSeconds = 0.12;

    explicit DragWatch(Parts parts);
    ~DragWatch();
    DragWatch(const DragWatch&) = delete;
    DragWatch& operator=(const DragWatch&) = delete;

    // Ticks from now on, while anything may change: at rest they stop, and a press, a new drag
    // selection, a drag request or a change of the desk, the settings, the queue or the screens
    // starts them again.
    void start();
    void wake();
    bool ticking() const { return tick_ != nullptr; }
    DragObserver& observer() { return *observer_; }
    DragBoard* board() const { return board_.get(); }
    Shelf* catcher() const { return catcher_.get(); }

private:
    void showCatcher(QScreen* screen);

    Parts parts_;
    std::unique_ptr<DragBoard> board_;
    std::unique_ptr<DragObserver> observer_;
    std::unique_ptr<Shelf> catcher_;
    std::unique_ptr<KestCore::Timer> tick_;
    bool started_ = false;
    std::uint64_t deskToken_ = 0;
    std::shared_ptr<const void> interfaceObservation_;
    // The screens' signals end with it.
    QObject screens_;
    // Held weakly by work queued for a later turn.
    std::shared_ptr<DragWatch*> self_;
};

} // namespace Kestrand
