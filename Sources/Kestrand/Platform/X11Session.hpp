#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <xcb/xcb.h>

typedef struct _XCBKeySymbols xcb_key_symbols_t;

class QSocketNotifier;

namespace Kestrand {

// Modifier flags in the stored form: option is Alt, command is Super.
namespace ModifierFlags {
inline constexpr std::uint32_t shift = 1, control = 2, option = 4, command = 8;
} // namespace ModifierFlags

// Which of the X server's Mod1..Mod5 bits carry Alt and Super, read from its
// modifier mapping: servers differ (Super is Mod4 on most, not on all).
struct ModifierMap {
    std::uint16_t alt = 0;   // X mask bits
    std::uint16_t super = 0; // X mask bits
    std::uint16_t numLock = 0; // X mask bits
    std::uint32_t flags(std::uint16_t xMask) const;
};

// Our own connection to the X server, beside Qt's, read on the main thread
// through a socket notifier. Without an X server (or outside x11/xwayland)
// it stays unconnected and every query answers nothing.
class X11Session {
public:
    struct Pointer {
        int x = 0, y = 0;             // root coordinates
        std::uint16_t buttonMask = 0; // X button and modifier state
        std::uint32_t modifiers = 0;  // ModifierFlags
    };
    using EventHandler = std::function<void(const xcb_generic_event_t&)>;
    // A press anywhere on the display, or a modifier key going down or up. Key codes stay in
    // here: only which modifiers are held afterwards is told.
    struct RawInput {
        enum class Kind { buttonPress, modifierPress, modifierRelease };
        Kind kind = Kind::buttonPress;
        std::uint32_t modifiers = 0; // ModifierFlags held after the event
        bool optionKey = false;      // the key was Alt_L or Alt_R
    };
    using RawInputHandler = std::function<void(const RawInput&)>;
    struct InputRect {
        std::int16_t x = 0, y = 0;
        std::uint16_t width = 0, height = 0;
        bool operator==(const InputRect&) const = default;
    };

    explicit X11Session(bool connect);
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool connected() const { return connection_ != nullptr; }
    xcb_connection_t* connection() const { return connection_; }
    std::uint32_t root() const { return root_; }
    std::optional<Pointer> queryPointer() const;
    const ModifierMap& modifierMap() const { return modifiers_; }
    // A compositing manager owns _NET_WM_CM_S<screen>: only then do
    // translucent panels show translucent.
    bool compositorRunning() const;
    // Another client (the window manager, typically) holds a passive grab of this button with
    // exactly these modifiers (X mask) on `window`: such presses never reach anyone else.
    // Asked by trying the same grab, which is let go at once.
    bool buttonGrabbedByAnother(std::uint32_t window, std::uint8_t button, std::uint16_t modifiers) const;
    // Handlers by event response type (the high bit masked); later hot key,
    // raw input and selection code adds its own.
    void addEventHandler(std::uint8_t responseType, EventHandler handler);

    // The atom of `name` (interned on the server); XCB_ATOM_NONE unconnected.
    std::uint32_t internAtom(const char* name);
    // Runs `changed` with the new owner's window and time stamp each time a client takes
    // ownership of `selection` (XFixes). False without XFixes or unconnected.
    bool watchSelectionOwner(std::uint32_t selection, std::function<void(std::uint32_t owner, std::uint32_t time)> changed);

    // Where `window` takes pointer input: nothing means all of it, an empty list none of it
    // (clicks fall through to what lies beneath), else those rectangles in window pixels.
    // Drawing is not clipped. False without the XFixes extension.
    bool setInputShape(std::uint32_t window, const std::optional<std::vector<InputRect>>& rects);
    // Marks `window` as a pop-up menu for compositors that style windows by type.
    void setPopupMenuType(std::uint32_t window);
    // Marks `window` as a notification shown on every desktop.
    void setNotificationType(std::uint32_t window);
    // Raw input on the whole display (XInput 2.2), shared by subscribers: each names the kinds it
    // wants and hears only those; the root selects their union. Key codes reach subscribers in
    // memory only.
    struct RawEvent {
        enum class Kind { buttonPress, buttonRelease, motion, keyPress, keyRelease };
        Kind kind = Kind::buttonPress;
        std::uint32_t detail = 0; // button number or key code; 0 for motion
        std::uint32_t time = 0;   // the server's time stamp, the one other clients see for it
    };
    // Sets of RawEvent kinds.
    struct RawEvents {
        static constexpr std::uint32_t buttonPress = 1, buttonRelease = 2, motion = 4, keyPress = 8, keyRelease = 16;
        static constexpr std::uint32_t keys = keyPress | keyRelease;
        static std::uint32_t of(RawEvent::Kind kind) { return 1u << static_cast<int>(kind); }
    };
    using RawEventHandler = std::function<void(const RawEvent&)>;
    using RawSubscription = std::uint64_t;
    // XInput 2.2 or later answers.
    bool hasRawInput();
    // 0 (never a subscription) when the server has no XInput 2.2.
    RawSubscription subscribeRawInput(std::uint32_t events, RawEventHandler handler);
    void setRawEvents(RawSubscription subscription, std::uint32_t events);
    // An unknown or ended subscription does nothing; allowed from inside a handler.
    void unsubscribeRawInput(RawSubscription subscription);
    // The union selected on the root now.
    std::uint32_t selectedRawEvents() const { return selected_; }
    // Counts the reads of the connection: events read in one turn share one.
    std::uint64_t readTurn() const { return readTurn_; }
    // The flags a modifier key carries (0 for Lock and the like); none for other keys.
    std::optional<std::uint32_t> modifierKeyFlags(std::uint32_t keyCode) const;
    // The key's unshifted keysym, 0 when it has none.
    std::uint32_t keysym(std::uint32_t keyCode);
    // The key codes that type `keysym` on the keyboard now.
    std::vector<std::uint8_t> keyCodes(std::uint32_t keysym);
    // A passive grab of the key with these X modifier bits on the root, made once as it is and
    // once each with Lock, NumLock and both, so that the locks do not hide it. Checked: false,
    // with nothing left grabbed, when another client holds any of them.
    bool grabKey(std::uint8_t keyCode, std::uint16_t modifiers);
    void ungrabKey(std::uint8_t keyCode, std::uint16_t modifiers);
    // Asks the window manager to activate `window` for a user action at `time` (_NET_ACTIVE_WINDOW).
    void requestActivation(std::uint32_t window, std::uint32_t time);

    // The click menu's watch: presses of the left and right buttons anywhere and modifier keys
    // going down or up, until stopRawInput(). Other subscribers are left alone. False when the
    // server has no XInput 2.2.
    bool watchRawInput(RawInputHandler handler);
    void stopRawInput();
    bool watchingRawInput() const { return menuWatch_ != 0; }

private:
    void readEvents();
    void readModifierMapping();
    std::vector<std::uint16_t> lockVariants() const;
    xcb_key_symbols_t* symbols();
    bool hasXFixes();
    std::uint32_t atom(const char* name);
    void setWindowType(std::uint32_t window, const char* typeName);
    std::optional<std::uint8_t> xinputOpcode();
    bool selectRawEvents();
    void readRawEvent(const xcb_generic_event_t& event);
    void readSoon() const;

    xcb_connection_t* connection_ = nullptr;
    int screen_ = 0;
    std::uint32_t root_ = 0;
    // The compositor's selection, interned on the first ask: drawing asks every frame.
    mutable xcb_atom_t compositorSelection_ = XCB_ATOM_NONE;
    ModifierMap modifiers_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint8_t, std::vector<EventHandler>> handlers_;
    // Modifier key codes and the flag each carries (0 for the ones that are none of the four).
    std::map<std::uint8_t, std::uint32_t> modifierKeys_;
    std::set<std::uint8_t> altKeys_;
    std::optional<bool> xfixes_;
    std::optional<std::optional<std::uint8_t>> xinput_;
    struct RawSubscriber {
        RawSubscription id;
        std::uint32_t events;
        std::shared_ptr<RawEventHandler> handler;
    };
    std::vector<RawSubscriber> rawSubscribers_;
    RawSubscription nextRawSubscription_ = 1;
    bool rawHandlerInstalled_ = false;
    std::uint32_t selected_ = 0;
    RawSubscription menuWatch_ = 0;
    std::uint64_t readTurn_ = 0;
    bool reading_ = false;
    mutable bool readPosted_ = false;
    std::function<void()> readLater_;
    struct KeySymbols;
    std::unique_ptr<KeySymbols> keySymbols_;
};

} // namespace Kestrand
