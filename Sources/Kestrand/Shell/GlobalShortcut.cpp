#include "Kestrand/Shell/GlobalShortcut.hpp"

#include "Kestrand/Platform/MacKeyCodes.hpp"
#include "Kestrand/Platform/X11Session.hpp"

#include "KestCore/SystemKit/InteractionLog.hpp"

#include <algorithm>

namespace Kestrand {

namespace {
constexpr std::uint16_t uKey = 0x20; // the key labelled U
} // namespace

GlobalShortcut::GlobalShortcut(X11Session& x11, Action action)
    : x11_(x11), action_(std::move(action)), self_(std::make_shared<GlobalShortcut*>(this)) {
    if (!x11_.connected()) return;
    const std::weak_ptr<GlobalShortcut*> weak = self_;
    x11_.addEventHandler(XCB_KEY_PRESS, [weak](const xcb_generic_event_t& event) {
        auto self = weak.lock();
        if (!self || !*self) return;
        GlobalShortcut& shortcut = **self;
        const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
        // Only a press of our own grab: the root, our key, our modifiers whatever the locks.
        const std::uint16_t locks = XCB_MOD_MASK_LOCK | shortcut.x11_.modifierMap().numLock;
        if (press.event != shortcut.x11_.root()) return;
        if (std::find(shortcut.codes_.begin(), shortcut.codes_.end(), press.detail) == shortcut.codes_.end()) return;
        if ((press.state & ~locks & 0xff) != shortcut.modifiers_) return;
        KestCore::InteractionLog::event([] { return std::string("shortcut pressed"); });
        if (shortcut.action_) shortcut.action_(press.time);
    });
    // A new keyboard layout may move the key: grab it again where it is now.
    x11_.addEventHandler(XCB_MAPPING_NOTIFY, [weak](const xcb_generic_event_t&) {
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->ungrab();
        (*self)->grab();
    });
    grab();
}

GlobalShortcut::~GlobalShortcut() {
    *self_ = nullptr;
    ungrab();
}

void GlobalShortcut::grab() {
    const std::uint16_t alt = x11_.modifierMap().alt;
    const std::optional<std::uint32_t> keysym = MacKeyCodes::keysym(uKey);
    if (!alt || !keysym) return;
    modifiers_ = static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | alt);
    for (std::uint8_t code : x11_.keyCodes(*keysym)) {
        if (!x11_.grabKey(code, modifiers_)) {
            // Held by another client: no hot key at all rather than half of one.
            ungrab();
            KestCore::InteractionLog::event([] { return std::string("shortcut taken"); });
            return;
        }
        codes_.push_back(code);
    }
    if (!codes_.empty()) KestCore::InteractionLog::event([] { return std::string("shortcut registered"); });
}

void GlobalShortcut::ungrab() {
    for (std::uint8_t code : codes_) x11_.ungrabKey(code, modifiers_);
    codes_.clear();
}

} // namespace Kestrand
