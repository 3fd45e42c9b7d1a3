#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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

private:
    void readEvents();
    void readModifierMapping();

    xcb_connection_t* connection_ = nullptr;
    int screen_ = 0;
    std::uint32_t root_ = 0;
    ModifierMap modifiers_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint8_t, std::vector<EventHandler>> handlers_;
};

} // namespace Kestrand
