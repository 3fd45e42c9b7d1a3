#pragma once
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace KestCore {

struct AppSettings;

// What the monitor publishes about its tap.
enum class AccessibilityState { unknown, granted, denied, tapUnavailable };
// "unknown", "granted", "denied", "tapUnavailable".
std::string_view accessibilityStateName(AccessibilityState state);

// Whether the process may listen to global input, asked once and then
// re-checked every 2 s until it may. Checks and prompt are injected.
class AccessibilityPermission : public Observable {
public:
    AccessibilityPermission(std::shared_ptr<Clock> clock, std::function<bool()> check,
                            std::function<void()> prompt = {});

    bool trusted() const { return trusted_; }
    bool prompted() const { return prompted_; }
    bool polling() const { return timer_ != nullptr; }
    std::function<void(bool)> onChange;

    // Asks the check; a changed answer is stored and told. Trust stops polling.
    void refresh();
    // refresh(), at most one prompt per run when drags need the permission,
    // then polling while not trusted.
    void evaluate(bool needsDragPermission);
    // A repeating 2 s refresh; nothing when one runs.
    void startPolling();

private:
    std::shared_ptr<Clock> clock_;
    std::function<bool()> check_;
    std::function<void()> prompt_;
    bool trusted_ = false;
    bool prompted_ = false;
    std::unique_ptr<Timer> timer_;
};

// The session's listen-only input source. install() answers false when the
// session refuses it; while installed it hands its inputs to the monitor's
// receive().
class GestureTap {
public:
    virtual ~GestureTap();
    virtual bool install() = 0;
    virtual void remove() = 0;
};

// Global input through the tap into the recognizer, and the recognizer's
// outputs into callbacks. While no tap runs, the pointer poll feeds a second
// recognizer that knows only drag gestures. Main thread only.
class GestureMonitor : public Observable {
public:
    // What only the desktop can answer about a point and the front window.
    struct Probe {
        std::function<bool(Point)> isFileManager;          // top-left origin, global
        std::function<std::optional<std::string>()> frontmostApp; // its class name
        std::function<std::optional<Point>()> pointer;            // where it is now
    };

    GestureMonitor(std::shared_ptr<Clock> clock, std::shared_ptr<AccessibilityPermission> permission,
                   std::unique_ptr<GestureTap> tap, Probe probe);
    ~GestureMonitor();
    GestureMonitor(const GestureMonitor&) = delete;
    GestureMonitor& operator=(const GestureMonitor&) = delete;

    AccessibilityState state() const { return state_; }
    bool running() const { return running_; }
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    AccessibilityPermission& permission() { return *permission_; }
    // The hub tells the recognizer when its menu is open in drag mode.
    GestureRecognizer& recognizer() { return recognizer_; }
    const GestureRecognizer& recognizer() const { return recognizer_; }
    const GestureRecognizer& pollingDrag() const { return pollingDrag_; }
    const std::set<std::string>& excludedApps() const { return excludedApps_; }
    bool flipWithWheel() const { return flipWithWheel_; }
    // A hold deadline is waiting on the clock.
    bool holdScheduled() const { return holdTimer_ != nullptr; }
    // Key presses are listened to only while a chord or the flip key can use them.
    bool needsKeys() const;

    // Points are global, top-left origin.
    std::function<void(const GestureDefinition&, Point)> onDragBegan;
    std::function<void(Point)> onDragMoved;
    std::function<void(Point)> onDragEnded;
    std::function<void()> onDragCancelled;
    std::function<void(const GestureDefinition&, Point)> onTrigger;
    std::function<void()> onFlip;

    void installTap();
    void removeTap();
    void configure(const AppSettings& settings);
    // Trusted: installs the tap; otherwise denied and polling for trust.
    void retryPermission();
    // The hub starts without trust.
    void markDenied();

    // One input from the tap, at the clock's time; scroll is dropped while
    // flipWithWheel is off.
    void receive(const GestureInput& input);
    // The input at `time` (seconds on the clock) into the recognizer, then the hold timer.
    void feed(const GestureInput& input, double time);
    // The pointer poll's view of the left button, every poll turn.
    void pollDrag(bool pressed, Point at, GestureModifiers modifiers);

    // The trace form of an output, after "gesture ".
    static std::string describe(const GestureOutput& output);

private:
    double now() const;
    GestureEnvironment environment() const;
    bool overFileManager(Point at) const;
    void scheduleHold();
    void dispatch(const GestureOutput& output);
    void setState(AccessibilityState state);

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<AccessibilityPermission> permission_;
    std::unique_ptr<GestureTap> tap_;
    Probe probe_;
    AccessibilityState state_ = AccessibilityState::unknown;
    bool running_ = false;
    bool paused_ = false;
    GestureRecognizer recognizer_;
    GestureRecognizer pollingDrag_;
    bool pollPressed_ = false;
    std::set<std::string> excludedApps_;
    bool flipWithWheel_ = true;
    std::unique_ptr<Timer> holdTimer_;
};

} // namespace KestCore
