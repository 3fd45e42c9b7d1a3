#pragma once
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScreen;

namespace Kestrand {

// Shows the cursor menu at the pointer, one at a time, in a floating window of its own, and
// decides when it goes away: a drag let go over nothing, a click elsewhere or a lone Alt. One
// panel serves the application's whole life. Main thread only.
class MenuPanel final : public QObject {
    Q_OBJECT

public:
    using MenuSlice = KestCore::MenuKit::MenuSlice;
    using MenuDrop = KestCore::MenuKit::MenuDrop;
    using Outcome = KestCore::MenuKit::MenuChoiceOutcome;
    using Files = std::vector<std::string>;

    enum class Mode { drag, click };
    static const char* modeName(Mode mode);

    // Gets the files out of a drop, at once or later, and hands them to `submit`; nothing (or
    // no files) there means reading failed or the drop was declined after all. False, or a
    // throw: the drop holds nothing usable now.
    using Submit = std::function<void(std::optional<Files>)>;
    using DropReceiver = std::function<bool(const MenuDrop&, Submit submit)>;

    // `x11` may be null; without it, or outside a plain X11 session, menus open by click only.
    MenuPanel(X11Session* x11, SessionKind session, QObject* parent = nullptr);
    ~MenuPanel() override;

    std::function<Outcome(const MenuSlice&, const Files&)> onChoose;
    std::function<void()> onCancel;
    std::function<void(const MenuSlice&)> onEdit;
    std::function<void()> onOpenResult;
    std::function<void()> onHandOff;
    std::function<void()> onClose;
    // Where the tray's icon is on screen, when a tray shows one: the menu keeps out of its panel.
    std::function<std::optional<QRect>()> trayIcon;
    // Unset, a drop's own file list is taken as it stands.
    DropReceiver dropReceiver;
    // The drags the menu's entries take (MenuSurfaceView::dropFilter); unset, every one.
    std::function<bool(const QMimeData&)> dropFilter;

    // `at` in the desktop's coordinates; without `screen` the one under the point is used.
    void present(KestCore::MenuKit::CursorLayout layout, KestCore::MenuKit::MenuFaces faces,
                 KestCore::MenuKit::MenuLook look, Files files, QPoint at, Mode mode, QScreen* screen = nullptr);
    // Closes the open menu; with notify, tells onClose afterwards. Nothing open: nothing told.
    void close(bool notify);

    QWidget* window() const { return window_; }
    MenuSurfaceView* view() const { return view_; }
    Mode mode() const { return mode_; }
    // A menu in that mode is open and shows no job's progress ring: a click gesture or a
    // cancelled drag may close it.
    bool idleIn(Mode mode) const;
    const Files& files() const { return files_; }
    bool chosen() const { return chosen_; }
    bool optionReleased() const { return optionReleased_; }
    bool releaseCheckPending() const { return release_.isActive(); }
    // Drags follow the pointer and clicks elsewhere are seen only on plain X11.
    bool globalInput() const;

    // How long after the button is seen up a drag menu checks whether anything was chosen,
    // and how long a drag held inside the window may put that off.
    std::chrono::milliseconds releaseDelay{160};
    std::chrono::milliseconds releasePostponeLimit{1000};

    static QScreen* screenContaining(QPoint point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wire(MenuSurfaceView* view);
    Outcome choose(const MenuSlice& slice, const std::optional<MenuDrop>& drop, QPointer<MenuSurfaceView> from);
    void submitted(const MenuSlice& slice, std::optional<Files> files, QPointer<MenuSurfaceView> from);
    void installClickMonitors();
    void removeMonitors();
    void startPolling();
    void pollTick();
    void releaseCheck();
    void cancelRelease();
    void dismissByUser();
    void modifierChanged(bool optionDown, std::uint32_t held);
    bool insideWindow(QPoint global) const;
    void updateInputShape();
    void updateShapeMask();
    std::optional<QPoint> pointer(bool* buttonDown) const;

    X11Session* x11_;
    SessionKind session_;
    QPointer<QWidget> window_;
    QPointer<MenuSurfaceView> view_;
    Mode mode_ = Mode::drag;
    Files files_;
    QTimer poll_;
    QTimer release_;
    // Once cancelled, a menu never schedules another release check.
    bool releaseCancelled_ = false;
    QElapsedTimer releaseSeen_;
    bool dragInside_ = false;
    bool postponed_ = false;
    bool monitoring_ = false;
    bool optionReleased_ = false;
    bool chosen_ = false;
    bool fallbackTold_ = false;
    std::optional<std::optional<std::vector<X11Session::InputRect>>> inputShape_;
    std::optional<std::uint64_t> maskGeneration_;
    bool cutToShapes_ = false; // no compositor: the window is cut to the frame's shapes
    QRegion mask_;
};

} // namespace Kestrand
