#include "Kestrand/Platform/X11Session.hpp"

#include <QSocketNotifier>

#include <cstdlib>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace Kestrand {

namespace {
constexpr std::uint32_t altLeft = 0xffe9, altRight = 0xffea, superLeft = 0xffeb, superRight = 0xffec;
} // namespace

std::uint32_t ModifierMap::flags(std::uint16_t xMask) const {
    std::uint32_t flags = 0;
    if (xMask & XCB_MOD_MASK_SHIFT) flags |= ModifierFlags::shift;
    if (xMask & XCB_MOD_MASK_CONTROL) flags |= ModifierFlags::control;
    if (xMask & alt) flags |= ModifierFlags::option;
    if (xMask & super) flags |= ModifierFlags::command;
    return flags;
}

X11Session::X11Session(bool connect) {
    if (!connect) return;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_ && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) root_ = screens.data->root;
    readModifierMapping();
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

X11Session::~X11Session() {
    notifier_.reset();
    if (connection_) xcb_disconnect(connection_);
}

void X11Session::readModifierMapping() {
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
    if (!reply) return;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // Rows 0..2 are Shift, Lock and Control; Mod1..Mod5 follow.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (!code || !symbols) continue;
            for (int column = 0; column < 2; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                const std::uint16_t bit = static_cast<std::uint16_t>(1u << modifier);
                if (sym == altLeft || sym == altRight) modifiers_.alt |= bit;
                if (sym == superLeft || sym == superRight) modifiers_.super |= bit;
            }
        }
    }
    if (symbols) xcb_key_symbols_free(symbols);
    std::free(reply);
}

std::optional<X11Session::Pointer> X11Session::queryPointer() const {
    if (!connection_) return std::nullopt;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (!reply) return std::nullopt;
    Pointer pointer{reply->root_x, reply->root_y, reply->mask, modifiers_.flags(reply->mask)};
    std::free(reply);
    return pointer;
}

bool X11Session::compositorRunning() const {
    if (!connection_) return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

void X11Session::addEventHandler(std::uint8_t responseType, EventHandler handler) {
    handlers_[responseType & 0x7f].push_back(std::move(handler));
}

void X11Session::readEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto found = handlers_.find(event->response_type & 0x7f);
        if (found != handlers_.end())
            for (const EventHandler& handler : found->second) handler(*event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection_)) notifier_->setEnabled(false);
}

} // namespace Kestrand
