/*
 * Passes mouse and key input to gesture recognizers and hands what they find to callbacks. Events
 * arrive through receive(); while the tap is not running, pollDrag() rebuilds left-button drags
 * from polled state with a recognizer of its own. Both paths end in dispatch(). The shared
 * permission object decides about the tap: its onChange installs or removes it. A timer sends
 * ticks to the main recognizer, so a deadline can pass without new input.
 */
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"

#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/AppSettings.hpp"

#include <algorithm>
#include <chrono>

namespace KestCore {

namespace {

// Callback points use the application's coordinates. The desktop's and the
// toolkit's both put the origin at the top left, so no flip is needed here.
Point toAppPoint(Point point) { return point; }

std::string pointText(Point p) {
    std::string out = "{";
    out += Numbers::text(p.x);
    out += ", ";
    out += Numbers::text(p.y);
    out += "}";
    return out;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

// Joins several lambdas into one visitor, so std::visit picks the lambda by the alternative's
// type. An alternative that no lambda accepts fails to compile.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string_view accessibilityStateName(AccessibilityState state) {
    switch (state) {
    case AccessibilityState::unknown: return "unknown";
    case AccessibilityState::granted: return "granted";
    case AccessibilityState::denied: return "denied";
    case AccessibilityState::tapUnavailable: return "tapUnavailable";
    }
    // Reached only by a value outside the enumeration.
    return "unknown";
}

// ---- AccessibilityPermission ----

AccessibilityPermission::AccessibilityPermission(std::shared_ptr<Clock> clock, std::function<bool()> check,
                                                 std::function<void()> prompt)
    : clock_(std::move(clock)), check_(std::move(check)), prompt_(std::move(prompt)) {
    // Without a check the permission counts as not given. The first answer is stored without a
    // notification.
    trusted_ = check_ && check_();
}

// Asks again and announces only a changed answer. Once permission is given the timer stops, so a
// later withdrawal is noticed only when something calls refresh() again.
void AccessibilityPermission::refresh() {
    bool now = check_ && check_();
    if (now != trusted_) {
        trusted_ = now;
        notifyChanged();
        if (onChange) onChange(now);
    }
    if (trusted_) timer_.reset();
}

void AccessibilityPermission::evaluate(bool needsDragPermission) {
    refresh();
    if (!trusted_ && needsDragPermission && !prompted_) {
        // The prompt appears at most once per object, however often evaluate() runs; afterwards
        // polling waits for the user's answer.
        prompted_ = true;
        if (prompt_) prompt_();
    }
    if (trusted_) timer_.reset();
    else startPolling();
}

void AccessibilityPermission::startPolling() {
    // A running timer is kept, so repeated calls do not stack timers.
    if (timer_ || !clock_) return;
    timer_ = clock_->every(Seconds(2.0), [this] { refresh(); });
}

// ---- GestureMonitor ----

GestureTap::~GestureTap() = default;

GestureMonitor::GestureMonitor(std::shared_ptr<Clock> clock, std::shared_ptr<AccessibilityPermission> permission,
                               std::unique_ptr<GestureTap> tap, Probe probe)
    : clock_(std::move(clock)), permission_(std::move(permission)), tap_(std::move(tap)), probe_(std::move(probe)),
      recognizer_(GestureDefinition::defaults()) {
    // Without a permission object, one that always says no stands in, so the rest of the class
    // need not test for null.
    if (!permission_) permission_ = std::make_shared<AccessibilityPermission>(clock_, [] { return false; });
    // The callback captures `this` in an object that others may share, so the destructor has to
    // clear it.
    permission_->onChange = [this](bool trusted) {
        if (trusted) {
            installTap();
        } else {
            removeTap();
            setState(AccessibilityState::denied);
        }
    };
}

GestureMonitor::~GestureMonitor() {
    // The permission may outlive the monitor, and its callback would then reach a destroyed
    // object.
    permission_->onChange = nullptr;
    holdTimer_.reset();
    if (running_ && tap_) tap_->remove();
}

// Silent when nothing changes; callers that need a notification anyway call notifyChanged()
// themselves.
void GestureMonitor::setState(AccessibilityState state) {
    if (state_ == state) return;
    state_ = state;
    notifyChanged();
}

void GestureMonitor::setPaused(bool paused) {
    paused_ = paused;
    recognizer_.paused = paused;
    notifyChanged();
}

// Keys matter only for a flip key or an enabled chord; disabled chords do not count.
bool GestureMonitor::needsKeys() const {
    if (recognizer_.flipKeyCode) return true;
    return std::any_of(recognizer_.gestures.begin(), recognizer_.gestures.end(),
                       [](const GestureDefinition& g) { return g.enabled && g.kind == GestureKind::keyChord; });
}

void GestureMonitor::installTap() {
    // A tap already in place is not installed a second time.
    if (running_) {
        setState(AccessibilityState::granted);
        return;
    }
    if (!tap_ || !tap_->install()) {
        setState(AccessibilityState::tapUnavailable);
        return;
    }
    running_ = true;
    // Set directly rather than through setState(): after removeTap() the state may still be
    // granted, and setState() would then not announce that the tap runs again.
    state_ = AccessibilityState::granted;
    notifyChanged();
}

// Leaves state_ to the caller. The hold timer goes too, so no pending tick fires after the tap is
// gone.
void GestureMonitor::removeTap() {
    if (running_ && tap_) tap_->remove();
    running_ = false;
    holdTimer_.reset();
    notifyChanged();
}

void GestureMonitor::markDenied() { setState(AccessibilityState::denied); }

void GestureMonitor::retryPermission() {
    permission_->refresh();
    if (permission_->trusted()) {
        // refresh() may already have installed the tap through onChange; this second call then
        // only confirms the state.
        installTap();
    } else {
        setState(AccessibilityState::denied);
        permission_->startPolling();
    }
}

void GestureMonitor::configure(const AppSettings& settings) {
    // The polling recognizer gets drags only, since polling supplies just the left button, the
    // position and the modifiers.
    pollingDrag_.gestures.clear();
    for (const auto& g : settings.gestures)
        if (g.kind == GestureKind::drag) pollingDrag_.gestures.push_back(g);
    pollingDrag_.paused = settings.gesturesPaused;
    recognizer_.gestures = settings.gestures;
    recognizer_.flipKeyCode = settings.flipKeyCode;
    // A desktop id ("gnumeric") and the window's class ("Gnumeric") name the same program.
    excludedApps_.clear();
    for (const std::string& app : settings.excludedApps) excludedApps_.insert(Unicode::foldCase(app));
    flipWithWheel_ = settings.flipWithWheel;
    // Comes last, so its notification finds all the new settings in place.
    setPaused(settings.gesturesPaused);
}

double GestureMonitor::now() const {
    return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

bool GestureMonitor::overFileManager(Point at) const {
    return probe_.isFileManager && probe_.isFileManager(at);
}

// The answers are worked out when the recognizer asks, not when this is built. An unknown front
// program is not excluded, and both sides are case-folded so that the names match.
GestureEnvironment GestureMonitor::environment() const {
    return {[this] {
                if (!probe_.frontmostApp) return false;
                auto front = probe_.frontmostApp();
                return front && excludedApps_.count(Unicode::foldCase(*front)) > 0;
            },
            [this](Point at) { return overFileManager(at); }, probe_.pointer};
}

void GestureMonitor::receive(const GestureInput& input) {
    // Wheel input counts only when flipping by wheel is switched on.
    if (std::holds_alternative<GestureInputs::Scroll>(input) && !flipWithWheel_) return;
    if (auto down = std::get_if<GestureInputs::MouseDown>(&input); down && down->button == GestureMouseButton::left) {
        InteractionLog::event([&] {
            return "tap down mods=" + Numbers::decimal(down->modifiers.rawValue) +
                   " finder=" + boolText(overFileManager(down->point));
        });
    }
    feed(input, now());
}

void GestureMonitor::feed(const GestureInput& input, double time) {
    auto outputs = recognizer_.handle(input, time, environment());
    // The timer is set to the recognizer's new deadline before any callback runs, so callbacks
    // meet a consistent monitor.
    scheduleHold();
    for (const auto& output : outputs) dispatch(output);
}

// Replaces the timer after every input, because each one can move or cancel the deadline. With a
// deadline at 10.45 and the time at 10.00 it waits 0.45 seconds; a deadline already past still
// waits 0.01.
void GestureMonitor::scheduleHold() {
    holdTimer_.reset();
    auto deadline = recognizer_.nextDeadline();
    if (!deadline) return;
    double delay = std::max(*deadline - now(), 0.01);
    holdTimer_ = clock_->after(Seconds(delay), [this] { feed(GestureInputs::Tick{}, now()); });
}

void GestureMonitor::pollDrag(bool pressed, Point at, GestureModifiers modifiers) {
    // The tap now delivers the events. A drag begun by polling is dropped once, so that it is not
    // handled by both recognizers.
    if (running_) {
        if (pollPressed_) {
            pollingDrag_.reset();
            pollPressed_ = false;
        }
        return;
    }
    if (!pressed && !pollPressed_) return;
    if (pressed != pollPressed_) {
        InteractionLog::event([&] {
            return std::string("poll ") + (pressed ? "down" : "up") + " mods=" + Numbers::decimal(modifiers.rawValue) +
                   " finder=" + boolText(overFileManager(at));
        });
    }
    // The change since the last poll picks the event: up, down, down, up gives nothing, MouseDown,
    // MouseDragged and MouseUp.
    GestureInput input = GestureInputs::MouseDragged{at, modifiers};
    if (pressed && !pollPressed_) input = GestureInputs::MouseDown{GestureMouseButton::left, at, modifiers};
    else if (!pressed) input = GestureInputs::MouseUp{GestureMouseButton::left, at, modifiers};
    pollPressed_ = pressed;
    for (const auto& output : pollingDrag_.handle(input, now(), environment())) dispatch(output);
}

// All branches have to return the same type for std::visit, which is why the fixed words are
// wrapped in std::string.
std::string GestureMonitor::describe(const GestureOutput& output) {
    return std::visit(
        Overloaded{
            [](const GestureOutputs::DragBegan& o) {
                return "dragBegan id=" + o.definition.id + " origin=" + pointText(o.origin) +
                       " point=" + pointText(o.point);
            },
            [](const GestureOutputs::DragMoved& o) { return "dragMoved point=" + pointText(o.point); },
            [](const GestureOutputs::DragEnded& o) { return "dragEnded point=" + pointText(o.point); },
            [](const GestureOutputs::Triggered& o) {
                return "triggered id=" + o.definition.id + " point=" + pointText(o.point);
            },
            [](const GestureOutputs::DragCancelled&) { return std::string("dragCancelled"); },
            [](const GestureOutputs::Flip&) { return std::string("flip"); },
        },
        output);
}

// Logs the output before its callback runs, except for drag moves. An output whose callback is not
// set is otherwise dropped.
void GestureMonitor::dispatch(const GestureOutput& output) {
    if (!std::holds_alternative<GestureOutputs::DragMoved>(output))
        InteractionLog::event([&] { return "gesture " + describe(output); });
    std::visit(Overloaded{
                   [this](const GestureOutputs::DragBegan& o) {
                       // Passes the current point, not the origin where the button went down; only
                       // the log shows both.
                       if (onDragBegan) onDragBegan(o.definition, toAppPoint(o.point));
                   },
                   [this](const GestureOutputs::DragMoved& o) {
                       if (onDragMoved) onDragMoved(toAppPoint(o.point));
                   },
                   [this](const GestureOutputs::DragEnded& o) {
                       if (onDragEnded) onDragEnded(toAppPoint(o.point));
                   },
                   [this](const GestureOutputs::Triggered& o) {
                       if (onTrigger) onTrigger(o.definition, toAppPoint(o.point));
                   },
                   [this](const GestureOutputs::DragCancelled&) {
                       if (onDragCancelled) onDragCancelled();
                   },
                   [this](const GestureOutputs::Flip&) {
                       if (onFlip) onFlip();
                   },
               },
               output);
}

} // namespace KestCore
