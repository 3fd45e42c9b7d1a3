/*
 * Turns mouse, key, modifier and scroll inputs into gesture outputs through one state variant. A
 * button press records which definitions are in scope; from there travel can begin a drag, elapsed
 * time can fire a hold, and a release close by can fire a click. Key chords are matched apart from
 * that press. A drag can be dismissed and taken up again by toggling its modifiers, and a spent
 * press stays inert until a mouse input replaces its state. The latest modifiers and pointer place
 * are kept between inputs, since a drag or hold may be decided by an input that carries neither.
 */
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

using namespace GestureInputs;
using namespace GestureOutputs;
using Outputs = std::vector<GestureOutput>;

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Clicks, holds and chords use this: one extra significant modifier held rules the match out.
bool exactly(GestureModifiers wanted, GestureModifiers held) { return wanted.significant() == held.significant(); }

// Drags use this looser test: Option+Shift held also covers a drag that wants only Option.
bool covered(GestureModifiers wanted, GestureModifiers held) {
    return held.significant().contains(wanted.significant());
}

bool holds(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Keys, modifier changes and ticks carry no point or delta, so they pass.
bool isFinite(const GestureInput& input) {
    return std::visit(
        [](const auto& in) {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, MouseDown> || std::is_same_v<T, MouseDragged> || std::is_same_v<T, MouseUp>)
                return finite(in.point);
            else if constexpr (std::is_same_v<T, Scroll>) return std::isfinite(in.delta);
            else return true;
        },
        input);
}

} // namespace

Outputs GestureRecognizer::handle(const GestureInput& input, double t, const GestureEnvironment& env) {
    // A NaN would slip through every comparison below and break cooldowns and sums.
    if (!std::isfinite(t) || !isFinite(input)) return {};
    // The first input while paused drops the state and cancels a running drag once; later ones
    // find Idle and give nothing.
    if (paused) {
        bool wasDragging = isDragging();
        state_ = Idle{};
        if (wasDragging) return {DragCancelled{}};
        return {};
    }
    return std::visit(
        [&](const auto& in) -> Outputs {
            using T = std::decay_t<decltype(in)>;
            if constexpr (std::is_same_v<T, MouseDown>) return mouseDown(in, t, env);
            else if constexpr (std::is_same_v<T, MouseDragged>) return mouseDragged(in, t);
            else if constexpr (std::is_same_v<T, MouseUp>) return mouseUp(in);
            else if constexpr (std::is_same_v<T, KeyDown>) return keyDown(in, t, env);
            else if constexpr (std::is_same_v<T, FlagsChanged>) return flagsChanged(in, t);
            else if constexpr (std::is_same_v<T, Scroll>) return scroll(in, t);
            else return fireHold(t);
        },
        input);
}

Outputs GestureRecognizer::mouseDown(const MouseDown& in, double t, const GestureEnvironment& env) {
    modifiers_ = in.modifiers;
    pointer_ = in.point;
    wheel_ = 0;
    Outputs out;
    // The state is replaced below, so a drag still running must be told of its end first.
    if (isDragging()) out.push_back(DragCancelled{});
    // Asked once per press and stored, so a change of front application midway does not alter this
    // press.
    bool excluded = env.excluded && env.excluded();
    std::optional<bool> overFileManager;
    Ids inScope;
    for (const auto& d : gestures) {
        if (!d.enabled || d.kind == GestureKind::keyChord || d.button != in.button) continue;
        if (d.scope == GestureScope::fileManagerOnly) {
            // Asked only when a file-manager definition comes up, then reused for the rest of the
            // list.
            if (!overFileManager) overFileManager = env.isFileManager && env.isFileManager(in.point);
            if (!*overFileManager) continue;
        }
        // Scope is settled by where the button went down; moving off that window later does not
        // drop the definition.
        inScope.push_back(d.id);
    }
    state_ = Pressed{in.button, in.point, t, std::move(inScope), excluded, false};
    // A hold time of zero is already due here, as t minus the press time is 0.
    auto hold = fireHold(t);
    out.insert(out.end(), hold.begin(), hold.end());
    return out;
}

Outputs GestureRecognizer::mouseDragged(const MouseDragged& in, double t) {
    modifiers_ = in.modifiers;
    pointer_ = in.point;
    if (auto* p = std::get_if<Pressed>(&state_)) {
        // Travel is measured by the press's drag definitions even when only clicks or holds are in play.
        std::optional<double> threshold;
        // The smallest threshold wins: with drags of 6 and 10 in scope, a move of 6 counts as
        // travel. Without a drag in scope 4 applies.
        for (const auto& d : gestures)
            if (d.kind == GestureKind::drag && holds(p->inScope, d.id))
                threshold = threshold ? std::min(*threshold, d.dragThreshold) : d.dragThreshold;
        // Travel is never taken back within a press, so returning to the origin restores neither
        // click nor hold.
        if (distance(p->origin, in.point) >= threshold.value_or(4.0)) p->travelled = true;
        // This may replace the Pressed state that p points into, so p must not be used after it.
        // fireHold() looks the state up again.
        Outputs out = tryBeginDrag();
        auto hold = fireHold(t);
        out.insert(out.end(), hold.begin(), hold.end());
        return out;
    }
    if (isDragging()) {
        // Mouse moves carry modifiers too, so a toggle can show up here first; its cancel then
        // takes the place of the move.
        Outputs out = handleModifierToggle(t);
        if (!out.empty()) return out;
        return {DragMoved{in.point}};
    }
    if (std::holds_alternative<Dismissed>(state_)) handleModifierToggle(t);
    return {};
}

Outputs GestureRecognizer::mouseUp(const MouseUp& in) {
    modifiers_ = in.modifiers;
    pointer_ = in.point;
    if (isDragging()) {
        state_ = Idle{};
        menuOpenInDragMode = false;
        return {DragEnded{in.point}};
    }
    if (auto* p = std::get_if<Pressed>(&state_)) {
        // Moved out first, because setting Idle destroys the press that p points to.
        Pressed press = std::move(*p);
        state_ = Idle{};
        if (press.excluded || in.button != press.button || press.travelled) return {};
        double moved = distance(press.origin, in.point);
        // The first match in list order wins. Each click also checks its own threshold: one of 3
        // refuses a release 3.5 away, even though that is under the default travel of 4.
        for (const auto& d : gestures) {
            if (d.enabled && d.kind == GestureKind::click && d.button == press.button && holds(press.inScope, d.id) &&
                exactly(d.modifiers, in.modifiers) && d.dragThreshold > moved)
                return {Triggered{d, in.point}};
        }
        return {};
    }
    // A release after a dismissed or spent press clears the way for the next one.
    state_ = Idle{};
    return {};
}

// The first flip passes since lastFlip_ starts at minus infinity. With a cooldown of 0.28 and a
// flip at 1.0, one at 1.2 is dropped and one at 1.3 passes; a dropped flip does not extend the
// wait.
Outputs GestureRecognizer::flipAt(double t) {
    if (t - lastFlip_ < flipCooldown) return {};
    lastFlip_ = t;
    return {Flip{}};
}

Outputs GestureRecognizer::keyDown(const KeyDown& in, double t, const GestureEnvironment& env) {
    modifiers_ = in.modifiers;
    bool dragging = isDragging();
    // Returns even when the cooldown swallows the flip, so these keys do not reach the chords
    // while the menu is open.
    if (menuOpenInDragMode && dragging && !in.isRepeat &&
        (in.keyCode == GestureDefinition::tabKey || (flipKeyCode && in.keyCode == *flipKeyCode)))
        return flipAt(t);
    if (dragging && in.keyCode == GestureDefinition::escapeKey) {
        // Spent rather than Idle: the button may still be down, and further moves must not start
        // another drag.
        state_ = Spent{};
        menuOpenInDragMode = false;
        return {DragCancelled{}};
    }
    // Dismissal already sent the cancel, so Escape only stops the drag from being taken up again.
    if (std::holds_alternative<Dismissed>(state_) && in.keyCode == GestureDefinition::escapeKey) {
        state_ = Spent{};
        return {};
    }
    // Stands after the Escape checks, so a repeating Escape still cancels while a held chord
    // triggers once.
    if (in.isRepeat) return {};
    if (env.excluded && env.excluded()) return {};
    for (const auto& d : gestures) {
        if (!d.enabled || d.kind != GestureKind::keyChord || d.keyCode != in.keyCode) continue;
        if (d.modifiers.significant().empty() || !exactly(d.modifiers, in.modifiers)) continue;
        // Only the first match counts, even when its scope refuses.
        const std::optional<Point> now = env.pointer ? env.pointer() : std::nullopt;
        // Without a finite current place, the point of the last mouse input is used.
        const Point at = now && std::isfinite(now->x) && std::isfinite(now->y) ? *now : pointer_;
        bool allowed = d.scope == GestureScope::anywhere || (env.isFileManager && env.isFileManager(at));
        if (allowed) return {Triggered{d, at}};
        return {};
    }
    return {};
}

Outputs GestureRecognizer::flagsChanged(const FlagsChanged& in, double t) {
    modifiers_ = in.modifiers;
    // Modifiers may come after the travel: press, move far enough, then hold Option, and an Option
    // drag begins.
    if (std::holds_alternative<Pressed>(state_)) return tryBeginDrag();
    if (isDragging() || std::holds_alternative<Dismissed>(state_)) return handleModifierToggle(t);
    return {};
}

Outputs GestureRecognizer::scroll(const Scroll& in, double t) {
    if (!menuOpenInDragMode || !isDragging()) {
        wheel_ = 0;
        return {};
    }
    // Fine wheel steps add up: three of 0.4 reach 1.2 and flip at a step of 1.0. Opposite turns
    // cancel out, and the sum restarts at zero even when the cooldown drops the flip.
    wheel_ += in.delta;
    if (std::abs(wheel_) < wheelStep) return {};
    wheel_ = 0;
    return flipAt(t);
}

Outputs GestureRecognizer::tryBeginDrag() {
    auto* p = std::get_if<Pressed>(&state_);
    if (!p || !p->travelled || p->excluded) return {};
    const GestureDefinition* winner = nullptr;
    for (const auto& d : gestures) {
        if (!d.enabled || d.kind != GestureKind::drag) continue;
        // A bare left drag would fire on every ordinary drag.
        if (d.modifiers.significant().empty() && d.button == GestureMouseButton::left) continue;
        if (!holds(p->inScope, d.id) || !covered(d.modifiers, modifiers_)) continue;
        // The most specific drag wins: with Option+Shift held, a drag wanting both beats one
        // wanting Option alone. The strict comparison leaves ties to the earlier definition.
        if (!winner || d.modifiers.significant().count() > winner->modifiers.significant().count()) winner = &d;
    }
    if (!winner) return {};
    // Copied before the assignment below destroys the press; winner points into gestures and stays
    // valid.
    Point origin = p->origin;
    state_ = Dragging{winner->id, p->button, origin, std::move(p->inScope), false};
    return {DragBegan{*winner, origin, pointer_}};
}

// Called on press, on moves and on ticks. A press at 10.0 with a hold time of 0.45 fires on a tick
// at 10.5, placed at the press origin. Spent then keeps the release from also clicking.
Outputs GestureRecognizer::fireHold(double t) {
    auto* p = std::get_if<Pressed>(&state_);
    if (!p || p->excluded || p->travelled) return {};
    for (const auto& d : gestures) {
        if (d.enabled && d.kind == GestureKind::hold && d.button == p->button && holds(p->inScope, d.id) &&
            exactly(d.modifiers, modifiers_) && d.holdTime <= t - p->at) {
            Point origin = p->origin;
            state_ = Spent{};
            return {Triggered{d, origin}};
        }
    }
    return {};
}

// Runs the toggle cycle for, say, an Option drag: letting go arms it, pressing Option again
// cancels and dismisses the drag, letting go once more returns to Pressed, and the next press of
// Option begins the drag anew from the old origin.
Outputs GestureRecognizer::handleModifierToggle(double t) {
    if (auto* w = std::get_if<Dismissed>(&state_)) {
        if (modifiers_.contains(w->waitModifiers)) return {};
        // Marked as travelled so that neither a click nor a hold can come of it, while a drag can
        // begin without further movement. Only presses that were not excluded get this far, hence
        // false.
        state_ = Pressed{w->button, w->origin, t, std::move(w->inScope), false, true};
        return {};
    }
    auto* g = std::get_if<Dragging>(&state_);
    if (!g) return {};
    const GestureDefinition* d = definition(g->id);
    // A drag without modifiers has nothing to toggle, and one whose definition has left the list
    // is no longer toggled.
    if (!d || d->modifiers.significant().empty()) return {};
    bool held = covered(d->modifiers, modifiers_);
    if (!g->armedToggle && !held) {
        g->armedToggle = true;
        return {};
    }
    if (g->armedToggle && held) {
        menuOpenInDragMode = false;
        state_ = Dismissed{g->button, g->origin, std::move(g->inScope), d->modifiers.significant()};
        return {DragCancelled{}};
    }
    return {};
}

// The list is public and may change during a drag, so callers must handle null.
const GestureDefinition* GestureRecognizer::definition(const std::string& id) const {
    for (const auto& d : gestures)
        if (d.id == id) return &d;
    return nullptr;
}

// Modifiers are left out because they may still change before the deadline; fireHold() checks them
// then. A press at 10.0 with holds of 0.5 and 0.8 gives 10.5.
std::optional<double> GestureRecognizer::nextDeadline() const {
    auto* p = std::get_if<Pressed>(&state_);
    if (!p || p->excluded || p->travelled) return std::nullopt;
    std::optional<double> earliest;
    for (const auto& d : gestures) {
        if (!d.enabled || d.kind != GestureKind::hold || d.button != p->button || !holds(p->inScope, d.id)) continue;
        double due = p->at + d.holdTime;
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

// Silent: a running drag gets no DragCancelled from here. The flip cooldown carries on.
void GestureRecognizer::reset() {
    state_ = Idle{};
    wheel_ = 0;
    menuOpenInDragMode = false;
}

std::optional<GestureDefinition> GestureRecognizer::activeDrag() const {
    auto* g = std::get_if<Dragging>(&state_);
    if (!g) return std::nullopt;
    if (const GestureDefinition* d = definition(g->id)) return *d;
    return std::nullopt;
}

GestureRecognizer::Phase GestureRecognizer::phase() const {
    // The numbers follow the order of alternatives in State, with Idle as 0, so reordering that
    // variant means changing these cases.
    switch (state_.index()) {
    case 1: return Phase::pressed;
    case 2: return Phase::dragging;
    case 3: return Phase::dismissed;
    case 4: return Phase::spent;
    default: return Phase::idle;
    }
}

} // namespace KestCore
