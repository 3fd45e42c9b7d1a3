#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Kestrand {

class X11Session;

// The system-wide Ctrl+Alt+U: a grab on the X root for the key that types
// "u", whatever the layout. When another client holds the combination there
// is no hot key, and nothing is said.
class GlobalShortcut {
public:
    // `action` gets the key press's server time.
    using Action = std::function<void(std::uint32_t time)>;

    GlobalShortcut(X11Session& x11, Action action);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    bool registered() const { return !codes_.empty(); }

private:
    void grab();
    void ungrab();

    X11Session& x11_;
    Action action_;
    std::uint16_t modifiers_ = 0;
    std::vector<std::uint8_t> codes_;
    // The session keeps its handlers for its lifetime; they go quiet with us.
    std::shared_ptr<GlobalShortcut*> self_;
};

} // namespace Kestrand
