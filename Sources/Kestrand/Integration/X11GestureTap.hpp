#pragma once
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include <QObject>

#include <cstdint>
#include <optional>
#include <set>

namespace Kestrand {

// The X server's raw events as gesture inputs. Raw events carry no position and no modifier
// state, so both come from a pointer query the caller makes.
class RawGestureTranslator {
public:
    struct Key {
        bool modifier = false;              // one of the server's modifier keys
        std::optional<std::uint16_t> code;  // the stored form of the key; none outside the table
    };

    // `readKeys`: presses of other keys than modifiers may become inputs (a key chord or the
    // flip key is configured). None when the event means nothing to gestures.
    std::optional<KestCore::GestureInput> translate(const X11Session::RawEvent& event, KestCore::Point at,
                                                    KestCore::GestureModifiers modifiers, const Key& key,
                                                    bool readKeys);
    bool buttonHeld() const { return !buttons_.empty(); }
    // Forgets held buttons and keys, as when the tap is removed.
    void reset();

private:
    std::set<std::uint32_t> buttons_;
    std::set<std::uint32_t> keysDown_;
    // The last drag given, so that the many motions of one turn (one position) give one input.
    std::optional<KestCore::GestureInputs::MouseDragged> lastDrag_;
};

// The listen-only tap of an X11 desktop: raw XInput 2.2 events on the root into the monitor.
// Motion is selected only while a button is held; key presses only while a key chord or the
// flip key is configured, or (modifiers only) while a button is held. Key codes stay in memory.
class X11GestureTap final : public KestCore::GestureTap {
public:
    struct Counts {
        std::uint64_t events = 0;  // raw events received
        std::uint64_t queries = 0; // pointer queries made for them
        std::uint64_t inputs = 0;  // inputs given to the monitor
    };

    // Without a session, or on another desktop than plain X11, install() refuses.
    X11GestureTap(X11Session* session, SessionKind kind);
    ~X11GestureTap() override;
    X11GestureTap(const X11GestureTap&) = delete;
    X11GestureTap& operator=(const X11GestureTap&) = delete;

    // The monitor that owns this tap: inputs go to its receive(), and its configuration decides
    // whether keys are listened to. Call once, right after making the monitor.
    void attach(KestCore::GestureMonitor& monitor);
    bool install() override;
    void remove() override;

    bool installed() const { return subscription_ != 0; }
    // The raw event kinds this tap has selected now (X11Session::RawEvents).
    std::uint32_t selectedEvents() const { return selected_; }
    const Counts& counts() const { return counts_; }

private:
    void receive(const X11Session::RawEvent& event);
    void updateSelection();

    X11Session* session_;
    SessionKind kind_;
    KestCore::GestureMonitor* monitor_ = nullptr;
    KestCore::Observable::Token monitorWatch_ = 0;
    X11Session::RawSubscription subscription_ = 0;
    std::uint32_t selected_ = 0;
    RawGestureTranslator translator_;
    std::optional<X11Session::Pointer> pointer_;
    std::uint64_t pointerTurn_ = 0;
    Counts counts_;
    QObject context_; // posted calls end with the tap
};

} // namespace Kestrand
