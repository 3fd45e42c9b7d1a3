#pragma once
// The floating panel of notification cards at the bottom-right of the screen under the pointer.
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QTimer;
class QWidget;

namespace Kestrand {

class ToastStack;
class X11Session;

class ToastPanelController {
public:
    // `x11`, when there is one, marks the panel as a notification for the desktop.
    explicit ToastPanelController(KestCore::ToastModel& model, X11Session* x11 = nullptr);
    ~ToastPanelController();
    ToastPanelController(const ToastPanelController&) = delete;
    ToastPanelController& operator=(const ToastPanelController&) = delete;

    KestCore::ToastModel& model() const { return model_; }
    const KestCore::ThemeSettings& theme() const { return theme_; }
    // Redraws the cards at once; the panel keeps its place until the model changes.
    void setTheme(KestCore::ThemeSettings theme);

    // Shows, places and sizes the panel, or hides it when there is nothing to show.
    void layout();

    QWidget* panel() const { return panel_.get(); }
    ToastStack* stack() const { return stack_; }
    bool ticking() const { return timer_ != nullptr; }
    // Tick timers alive in the process: none while no card shows.
    static int liveTimers();

    // Puts text on the desktop's clipboard.
    static std::function<void(const std::string&)> clipboardCopy();

private:
    void scheduleLayout();

    KestCore::ToastModel& model_;
    X11Session* x11_;
    KestCore::ThemeSettings theme_;
    std::unique_ptr<QWidget> panel_;
    ToastStack* stack_ = nullptr;
    std::unique_ptr<QTimer> timer_;
    std::unique_ptr<QObject> context_; // queued calls end with the controller
    std::size_t observer_ = 0;
    bool pending_ = false;
};

} // namespace Kestrand
