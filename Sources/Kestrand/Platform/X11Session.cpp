#include "Kestrand/Platform/X11Session.hpp"

#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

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
    // Shift, Lock and Control rows: their keys count as modifiers whatever they are bound to.
    for (int modifier = 0; modifier < 3; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            if (const xcb_keycode_t code = codes[modifier * perModifier + i])
                modifierKeys_[code] |= modifier == 0   ? ModifierFlags::shift
                                       : modifier == 2 ? ModifierFlags::control
                                                       : 0;
    // Rows 0..2 are Shift, Lock and Control; Mod1..Mod5 follow.
    for (int modifier = 3; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (!code || !symbols) continue;
            modifierKeys_.try_emplace(code, 0);
            for (int column = 0; column < 2; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                const std::uint16_t bit = static_cast<std::uint16_t>(1u << modifier);
                if (sym == altLeft || sym == altRight) {
                    modifiers_.alt |= bit;
                    modifierKeys_[code] |= ModifierFlags::option;
                    altKeys_.insert(code);
                }
                if (sym == superLeft || sym == superRight) {
                    modifiers_.super |= bit;
                    modifierKeys_[code] |= ModifierFlags::command;
                }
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
    if (compositorSelection_ == XCB_ATOM_NONE) {
        // Not only-if-exists: the name then stays valid when a compositor starts later.
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen_);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr);
        if (!atom) return false;
        compositorSelection_ = atom->atom;
        std::free(atom);
    }
    const xcb_atom_t selection = compositorSelection_;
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

bool X11Session::hasXFixes() {
    if (xfixes_) return *xfixes_;
    xfixes_ = false;
    if (!connection_) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (!extension || !extension->present) return false;
    // Regions need version 2; the server only answers a client that said which it speaks.
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr);
    if (!version) return false;
    xfixes_ = version->major_version >= 2;
    std::free(version);
    return *xfixes_;
}

bool X11Session::setInputShape(std::uint32_t window, const std::optional<std::vector<InputRect>>& rects) {
    if (!window || !hasXFixes()) return false;
    if (!rects) {
        xcb_xfixes_set_window_shape_region(connection_, window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_XFIXES_REGION_NONE);
    } else {
        std::vector<xcb_rectangle_t> boxes;
        for (const InputRect& r : *rects) boxes.push_back({r.x, r.y, r.width, r.height});
        const xcb_xfixes_region_t region = xcb_generate_id(connection_);
        xcb_xfixes_create_region(connection_, region, static_cast<std::uint32_t>(boxes.size()), boxes.data());
        xcb_xfixes_set_window_shape_region(connection_, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
        xcb_xfixes_destroy_region(connection_, region);
    }
    xcb_flush(connection_);
    return true;
}

std::optional<std::uint8_t> X11Session::xinputOpcode() {
    if (xinput_) return *xinput_;
    xinput_.emplace(std::nullopt);
    if (!connection_) return std::nullopt;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
    if (!version) return std::nullopt;
    // Raw events reach a client while another one holds a grab only from 2.1 on.
    if (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1))
        xinput_.emplace(extension->major_opcode);
    std::free(version);
    return *xinput_;
}

void X11Session::selectRawEvents(bool on) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    if (on)
        select.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS |
                      XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    xcb_input_xi_select_events(connection_, root_, 1, &select.head);
    xcb_flush(connection_);
}

bool X11Session::watchRawInput(RawInputHandler handler) {
    if (!handler || !xinputOpcode()) return false;
    if (!rawHandlerInstalled_) {
        addEventHandler(XCB_GE_GENERIC, [this](const xcb_generic_event_t& event) { readRawEvent(event); });
        rawHandlerInstalled_ = true;
    }
    // Keys already down when the watch starts count as held.
    heldKeys_.clear();
    if (xcb_query_keymap_reply_t* keymap =
            xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr)) {
        for (const auto& [code, flag] : modifierKeys_)
            if (keymap->keys[code / 8] & (1u << (code % 8))) heldKeys_.insert(code);
        std::free(keymap);
    }
    rawHandler_ = std::move(handler);
    selectRawEvents(true);
    return true;
}

void X11Session::stopRawInput() {
    if (!rawHandler_) return;
    rawHandler_ = nullptr;
    heldKeys_.clear();
    selectRawEvents(false);
}

std::uint32_t X11Session::heldModifiers() const {
    std::uint32_t flags = 0;
    for (const std::uint8_t code : heldKeys_) flags |= modifierKeys_.at(code);
    return flags;
}

void X11Session::readRawEvent(const xcb_generic_event_t& event) {
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (!rawHandler_ || !xinput_ || !*xinput_ || generic.extension != **xinput_) return;
    RawInput input;
    switch (generic.event_type) {
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        // Left and right buttons only: the wheel's steps arrive as presses of 4 to 7.
        const auto button = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail;
        if (button != 1 && button != 3) return;
        input.kind = RawInput::Kind::buttonPress;
        break;
    }
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto detail = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).detail;
        if (detail > 255 || !modifierKeys_.contains(static_cast<std::uint8_t>(detail))) return;
        const auto code = static_cast<std::uint8_t>(detail);
        const bool press = generic.event_type == XCB_INPUT_RAW_KEY_PRESS;
        if (press) heldKeys_.insert(code);
        else heldKeys_.erase(code);
        input.kind = press ? RawInput::Kind::modifierPress : RawInput::Kind::modifierRelease;
        input.optionKey = altKeys_.contains(code);
        break;
    }
    default: return;
    }
    input.modifiers = heldModifiers();
    // The handler may stop the watch.
    const RawInputHandler handler = rawHandler_;
    handler(input);
}

std::uint32_t X11Session::atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t found = reply->atom;
    std::free(reply);
    return found;
}

void X11Session::setWindowType(std::uint32_t window, const char* typeName) {
    if (!connection_ || !window) return;
    const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t value = atom(typeName);
    if (type == XCB_ATOM_NONE || value == XCB_ATOM_NONE) return;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &value);
    xcb_flush(connection_);
}

void X11Session::setPopupMenuType(std::uint32_t window) { setWindowType(window, "_NET_WM_WINDOW_TYPE_POPUP_MENU"); }

void X11Session::setNotificationType(std::uint32_t window) {
    setWindowType(window, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    if (!connection_ || !window) return;
    const xcb_atom_t desktop = atom("_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    xcb_flush(connection_);
}

} // namespace Kestrand
