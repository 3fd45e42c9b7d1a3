/*
 * Turns the X server's raw button, motion and key events into gesture inputs and hands them to the
 * monitor. Each event passes through receive(), which adds the pointer's position and modifiers,
 * and then through the translator, which remembers what is held down. The held state in turn
 * decides which events are selected next, so every event ends in a check of the selection.
 * attach() has to come before install(), which refuses without a monitor.
 */
#include "Kestrand/Integration/X11GestureTap.hpp"

#include "Kestrand/Platform/MacKeyCodes.hpp"

#include <QTimer>

namespace Kestrand {

using KestCore::GestureInput;
using KestCore::GestureModifiers;
using KestCore::GestureMouseButton;
using KestCore::Point;
namespace Inputs = KestCore::GestureInputs;
using Kind = X11Session::RawEvent::Kind;

namespace {

// Details without a button here, such as the wheel's 4 to 7, never enter the held set and so
// cannot start a drag.
std::optional<GestureMouseButton> buttonOf(std::uint32_t detail) {
    switch (detail) {
    case 1: return GestureMouseButton::left;
    case 3: return GestureMouseButton::right;
    case 2:
    case 8:
    case 9: return GestureMouseButton::other;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<GestureInput> RawGestureTranslator::translate(const X11Session::RawEvent& event, Point at,
                                                            GestureModifiers modifiers, const Key& key,
                                                            bool readKeys) {
    std::optional<GestureInput> input;
    switch (event.kind) {
    case Kind::buttonPress:
        // The wheel's steps arrive as presses of 4 (away from the user) and 5; 6 and 7 are sideways.
        if (event.detail == 4 || event.detail == 5) {
            input = Inputs::Scroll{event.detail == 4 ? 1.0 : -1.0};
        } else if (const auto button = buttonOf(event.detail)) {
            // Held buttons are kept by raw number, not by meaning: with 2 and 8 both down,
            // releasing 8 still leaves a button held although both count as `other`.
            buttons_.insert(event.detail);
            input = Inputs::MouseDown{*button, at, modifiers};
        }
        break;
    case Kind::buttonRelease:
        if (const auto button = buttonOf(event.detail)) {
            buttons_.erase(event.detail);
            input = Inputs::MouseUp{*button, at, modifiers};
        }
        break;
    case Kind::motion: {
        if (buttons_.empty()) return std::nullopt;
        const Inputs::MouseDragged drag{at, modifiers};
        // Drags return here without reaching the reset at the end. Any other input clears the last
        // drag, so a later motion at the same position is given again.
        if (lastDrag_ == drag) return std::nullopt;
        lastDrag_ = drag;
        return drag;
    }
    case Kind::keyPress:
        if (key.modifier) {
            input = Inputs::FlagsChanged{modifiers};
        } else if (readKeys && key.code) {
            // A second press of a key with no release in between finds it already in the set and
            // counts as a repeat.
            const bool repeat = !keysDown_.insert(event.detail).second;
            input = Inputs::KeyDown{*key.code, modifiers, repeat};
        }
        break;
    case Kind::keyRelease:
        keysDown_.erase(event.detail);
        if (key.modifier) input = Inputs::FlagsChanged{modifiers};
        break;
    }
    if (input) lastDrag_.reset();
    return input;
}

void RawGestureTranslator::reset() {
    buttons_.clear();
    keysDown_.clear();
    lastDrag_.reset();
}

X11GestureTap::X11GestureTap(X11Session* session, SessionKind kind) : session_(session), kind_(kind) {}

X11GestureTap::~X11GestureTap() {
    // Unsubscribing goes through the session, so the session has to outlive an installed tap.
    remove();
    if (monitor_) monitor_->unsubscribe(monitorWatch_);
}

void X11GestureTap::attach(KestCore::GestureMonitor& monitor) {
    if (monitor_) monitor_->unsubscribe(monitorWatch_);
    monitor_ = &monitor;
    // A configuration that adds or drops the last key chord changes what is selected.
    monitorWatch_ = monitor.subscribe([this] { updateSelection(); });
}

bool X11GestureTap::install() {
    if (installed()) return true;
    // XWayland's server sees only the X programs' input, not the desktop's.
    if (!session_ || !session_->connected() || !globalInputAvailable(kind_) || !monitor_) return false;
    translator_.reset();
    selected_ = X11Session::RawEvents::buttonPress | X11Session::RawEvents::buttonRelease;
    if (monitor_->needsKeys()) selected_ |= X11Session::RawEvents::keys;
    subscription_ = session_->subscribeRawInput(selected_, [this](const X11Session::RawEvent& e) { receive(e); });
    // A subscription of 0 means that none was made, and installed() tests just that.
    if (!subscription_) selected_ = 0;
    return installed();
}

void X11GestureTap::remove() {
    if (!installed()) return;
    session_->unsubscribeRawInput(subscription_);
    subscription_ = 0;
    selected_ = 0;
    translator_.reset();
    pointer_.reset();
}

void X11GestureTap::updateSelection() {
    if (!installed()) return;
    using Events = X11Session::RawEvents;
    // At rest without key chords only presses and releases are wanted. The first button down adds
    // motion and keys, the latter for modifier changes during the drag, and the last button up
    // takes both away again.
    std::uint32_t wanted = Events::buttonPress | Events::buttonRelease;
    if (translator_.buttonHeld()) wanted |= Events::motion | Events::keys;
    if (monitor_ && monitor_->needsKeys()) wanted |= Events::keys;
    if (wanted == selected_) return;
    const bool motionAdded = (wanted & Events::motion) && !(selected_ & Events::motion);
    selected_ = wanted;
    session_->setRawEvents(subscription_, wanted);
    // Motion between the press and the server's taking the new selection sent no event; one
    // query after the selection went out shows where the pointer went meanwhile.
    if (motionAdded)
        QTimer::singleShot(0, &context_, [this] {
            // The button may have been released, or the tap removed, before the event loop got
            // here.
            if (!installed() || !translator_.buttonHeld()) return;
            // Dropping the stored position forces a fresh query even if the connection has not
            // been read since.
            pointer_.reset();
            receive({X11Session::RawEvent::Kind::motion, 0});
        });
}

void X11GestureTap::receive(const X11Session::RawEvent& event) {
    ++counts_.events;
    // One query per read of the connection, however many events it brought.
    if (!pointer_ || pointerTurn_ != session_->readTurn()) {
        pointer_ = session_->queryPointer();
        pointerTurn_ = session_->readTurn();
        ++counts_.queries;
    }
    if (!pointer_ || !monitor_) return;
    const bool readKeys = monitor_->needsKeys();
    RawGestureTranslator::Key key;
    if (event.kind == Kind::keyPress || event.kind == Kind::keyRelease) {
        key.modifier = session_->modifierKeyFlags(event.detail).has_value();
        // The key is looked up only when it can become an input; a modifier is fully described by
        // the queried flags.
        if (!key.modifier && readKeys) key.code = MacKeyCodes::fromKeysym(session_->keysym(event.detail));
    }
    const auto input = translator_.translate(event, {double(pointer_->x), double(pointer_->y)},
                                             GestureModifiers{pointer_->modifiers}, key, readKeys);
    // This follows translate(), which has just changed the held buttons, and runs even when the
    // event gave no input.
    updateSelection();
    if (!input) return;
    ++counts_.inputs;
    monitor_->receive(*input);
}

} // namespace Kestrand
