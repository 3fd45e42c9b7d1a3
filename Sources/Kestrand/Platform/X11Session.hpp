#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <xcb/xcb.h>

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
    // Handlers by event response type (the high bit masked); later hot key,
    // raw input and selection code adds its own.
    void addEventHandler(std::uint8_t responseType, EventHandler handler);

    // Where `window` takes pointer input: nothing means all of it, an empty list none of it
    // (clicks fall through to what lies beneath), else those rectangles in window pixels.
    // Drawing is not clipped. False without the XFixes extension.
    bool setInputShape(std::uint32_t window, const std::optional<std::vector<InputRect>>& rects);
    // Marks `window` as a pop-up menu for compositors that style windows by type.
    void setPopupMenuType(std::uint32_t window);
    // Marks `window` as a notification shown on every desktop.
    void setNotificationType(std::uint32_t window);
    // Raw button presses and modifier key changes on the whole display, until stopRawInput().
    // False when the server has no XInput 2.
    bool watchRawInput(RawInputHandler handler);
    void stopRawInput();
    bool watchingRawInput() const { return static_cast<bool>(rawHandler_); }

private:
    void readEvents();
    void readModifierMapping();
    bool hasXFixes();
    std::uint32_t atom(const char* name);
    void setWindowType(std::uint32_t window, const char* typeName);
    std::optional<std::uint8_t> xinputOpcode();
    void selectRawEvents(bool on);
    void readRawEvent(const xcb_generic_event_t& event);
    std::uint32_t heldModifiers() const;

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
    std::set<std::uint8_t> heldKeys_;
    std::optional<bool> xfixes_;
    std::optional<std::optional<std::uint8_t>> xinput_;
    bool rawHandlerInstalled_ = false;
    RawInputHandler rawHandler_;
};

} // namespace Kestrand
