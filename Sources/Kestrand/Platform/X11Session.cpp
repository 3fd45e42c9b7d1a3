/*
 * Keeps one xcb connection and offers it as blocking queries and event callbacks. The socket
 * notifier starts readEvents, which hands queued events to the handlers stored under their type;
 * XInput events pass on through readRawEvent to the raw subscribers. The modifier mapping is read
 * at construction and again after a mapping change, and the pointer query, key grabs and click
 * menu watch all rely on it. Extension support is asked once and remembered, and its check comes
 * before the first request to that extension.
 */
#include "Kestrand/Platform/X11Session.hpp"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace Kestrand {

namespace {
constexpr std::uint32_t altLeft = 0xffe9, altRight = 0xffea, superLeft = 0xffeb, superRight = 0xffec;
constexpr std::uint32_t numLockKey = 0xff7f;
} // namespace

// Lock, NumLock and button bits in the mask are dropped. With alt at 8, a mask of 9 (Shift and
// Mod1) gives 1 | 4 = 5. A modifier without a bit on this server has mask 0 and is not reported.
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
    // xcb_connect returns an object even when it fails, and that object must be released too.
    // connection_ stays null then, which is what the other methods test.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // xcb_connect stored the preferred screen's number in screen_; the setup lists screens in that
    // order. If the list ends early, root_ stays 0, which grabKey and watchSelectionOwner refuse.
    for (int i = 0; i < screen_ && screens.rem; ++i) xcb_screen_next(&screens);
    if (screens.rem) root_ = screens.data->root;
    readModifierMapping();
    // A new layout moves keys and modifier bits; handlers added later see the new map.
    addEventHandler(XCB_MAPPING_NOTIFY, [this](const xcb_generic_event_t&) {
        // Everything derived from the old mapping goes first, because readModifierMapping adds
        // bits to what is there and stale ones would survive. The symbol table is rebuilt on the
        // next call of symbols().
        keySymbols_.reset();
        modifiers_ = {};
        modifierKeys_.clear();
        altKeys_.clear();
        readModifierMapping();
    });
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    readLater_ = [this] {
        // The notifier is the timer's context object, so a read still pending when the session is
        // destroyed is dropped with it.
        QTimer::singleShot(0, notifier_.get(), [this] {
            readPosted_ = false;
            readEvents();
        });
    };
}

struct X11Session::KeySymbols {
    xcb_key_symbols_t* symbols = nullptr;
    ~KeySymbols() {
        if (symbols) xcb_key_symbols_free(symbols);
    }
};

X11Session::~X11Session() {
    // The notifier goes first, while the socket it watches is still open; the symbol table, made
    // from the connection, also goes before the disconnect.
    notifier_.reset();
    keySymbols_.reset();
    if (connection_) xcb_disconnect(connection_);
}

// The reply is a table of eight rows, one per modifier bit, with perModifier key codes in each and
// 0 for an empty slot. With 4 codes per row, Mod4 is row 6 and starts at codes[24]. Without a
// reply the maps stay as they are.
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
            // Registers the key even if no symbol below matches, so that modifierKeyFlags answers
            // 0 for a key such as NumLock instead of taking it for an ordinary key.
            modifierKeys_.try_emplace(code, 0);
            // Columns 0 and 1 are the unshifted and shifted symbols; a key counts if either one
            // matches.
            for (int column = 0; column < 2; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                // The row number is also the bit number in an X modifier mask: row 3 (Mod1) gives
                // 8, row 6 (Mod4) gives 64. Bits are added with |=, so a modifier found on two
                // rows is recognised by either.
                const std::uint16_t bit = static_cast<std::uint16_t>(1u << modifier);
                if (sym == altLeft || sym == altRight) {
                    modifiers_.alt |= bit;
                    modifierKeys_[code] |= ModifierFlags::option;
                    altKeys_.insert(code);
                }
                if (sym == numLockKey) modifiers_.numLock |= bit;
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
    // The server's mask holds buttons and modifiers together; it is kept whole as buttonMask and
    // also translated to the stored flags.
    Pointer pointer{reply->root_x, reply->root_y, reply->mask, modifiers_.flags(reply->mask)};
    std::free(reply);
    readSoon();
    return pointer;
}

// Waiting for a reply can move events from the socket into xcb's queue, where the socket
// notifier never sees them: a query outside the event read asks for a read on the next turn.
void X11Session::readSoon() const {
    // No read is posted while readEvents runs, since its loop polls until the queue is empty, nor
    // while one is already posted, so several queries in a turn share one read. readLater_ is
    // empty in an unconnected session.
    if (reading_ || readPosted_ || rawSubscribers_.empty() || !readLater_) return;
    readPosted_ = true;
    readLater_();
}

// The server refuses a conflicting grab with an access error, and that alone counts as taken;
// another error, such as one for a window that is gone, answers false. A grab this connection
// already held on the same combination would be replaced by the trial and then released with it.
bool X11Session::buttonGrabbedByAnother(std::uint32_t window, std::uint8_t button, std::uint16_t modifiers) const {
    if (!connection_) return false;
    const xcb_void_cookie_t cookie =
        xcb_grab_button_checked(connection_, 0, window, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button, modifiers);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        const bool taken = error->error_code == XCB_ACCESS;
        std::free(error);
        return taken;
    }
    xcb_ungrab_button(connection_, button, window, modifiers);
    xcb_flush(connection_);
    return false;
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
    // The atom is remembered but the owner is asked anew on each call, so a compositor that starts
    // or quits shows in the next answer. This waits for the server.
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
    // The high bit marks events sent by another client through SendEvent; masking it here and in
    // readEvents files both forms under one key. Handlers of one type run in the order they were
    // added.
    handlers_[responseType & 0x7f].push_back(std::move(handler));
}

// Drains xcb's queue, calling the handlers synchronously. The turn is counted before the first
// event, so handlers see the number of the read they run in. A handler must not add another for
// its own event type, as that can move the vector being walked. The event is freed after the last
// handler, so none may keep a reference to it.
void X11Session::readEvents() {
    ++readTurn_;
    reading_ = true;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const auto found = handlers_.find(event->response_type & 0x7f);
        if (found != handlers_.end())
            for (const EventHandler& handler : found->second) handler(*event);
        std::free(event);
    }
    reading_ = false;
    // A broken socket stays readable and would wake the notifier endlessly.
    if (xcb_connection_has_error(connection_)) notifier_->setEnabled(false);
}

bool X11Session::hasXFixes() {
    if (xfixes_) return *xfixes_;
    // Stored before the checks, so that each early return below leaves a remembered no and the
    // server is not asked again.
    xfixes_ = false;
    if (!connection_) return false;
    // xcb owns this reply and keeps it cached; it must not be freed, unlike the version reply
    // below.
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

// An absent list sets no region, which restores the default input shape, while an empty list
// creates a region without rectangles, which takes no input. The requests are unchecked: true
// means they were sent, not that the server accepted them.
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
        // The server copied the region into the window's shape, so it can go at once.
        xcb_xfixes_destroy_region(connection_, region);
    }
    xcb_flush(connection_);
    return true;
}

std::optional<std::uint8_t> X11Session::xinputOpcode() {
    if (xinput_) return *xinput_;
    // The outer optional tells whether the server was asked, the inner one holds the opcode.
    // Emplacing an empty inner value records "asked, not available"; assigning nullopt would clear
    // the outer one and cause a new query on each call.
    xinput_.emplace(std::nullopt);
    if (!connection_) return std::nullopt;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    xcb_input_xi_query_version_reply_t* version =
        xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
    if (!version) return std::nullopt;
    // Raw events on the root reach every client that selects them, grabs or not, from 2.2 on.
    if (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2))
        xinput_.emplace(extension->major_opcode);
    std::free(version);
    return *xinput_;
}

bool X11Session::hasRawInput() { return xinputOpcode().has_value(); }

// Brings the root's selection in line with the union of the subscribers' wishes: 9 and 24 together
// give 25. A selection replaces the former one, so a union of 0 turns raw events off. selected_
// changes after the server has accepted, so a refused union is tried again on the next call.
bool X11Session::selectRawEvents() {
    std::uint32_t wanted = 0;
    for (const RawSubscriber& s : rawSubscribers_) wanted |= s.events;
    if (wanted == selected_) return true;
    // The request expects the mask words directly behind their header; the 1 in the header is the
    // number of 32-bit words that follow.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    if (wanted & RawEvents::buttonPress) select.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (wanted & RawEvents::buttonRelease) select.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (wanted & RawEvents::motion) select.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    if (wanted & RawEvents::keyPress) select.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
    if (wanted & RawEvents::keyRelease) select.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    // Checked: a refused selection must not look like a running tap.
    if (xcb_generic_error_t* error =
            xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &select.head))) {
        std::free(error);
        return false;
    }
    selected_ = wanted;
    return true;
}

X11Session::RawSubscription X11Session::subscribeRawInput(std::uint32_t events, RawEventHandler handler) {
    if (!handler || !xinputOpcode()) return 0;
    // One dispatcher serves all subscribers and stays installed after the last has left;
    // readRawEvent returns early while the list is empty.
    if (!rawHandlerInstalled_) {
        addEventHandler(XCB_GE_GENERIC, [this](const xcb_generic_event_t& event) { readRawEvent(event); });
        rawHandlerInstalled_ = true;
    }
    const RawSubscription id = nextRawSubscription_++;
    rawSubscribers_.push_back({id, events, std::make_shared<RawEventHandler>(std::move(handler))});
    if (!selectRawEvents()) {
        // The new entry is still the last one, since waiting for the check runs no handlers.
        rawSubscribers_.pop_back();
        return 0;
    }
    return id;
}

void X11Session::setRawEvents(RawSubscription subscription, std::uint32_t events) {
    for (RawSubscriber& s : rawSubscribers_)
        if (s.id == subscription) s.events = events;
    // An unknown subscription leaves the union as it was, so nothing is sent. That also covers an
    // unconnected session, which has no subscribers and a selection of 0.
    selectRawEvents();
}

void X11Session::unsubscribeRawInput(RawSubscription subscription) {
    const auto gone = std::remove_if(rawSubscribers_.begin(), rawSubscribers_.end(),
                                     [&](const RawSubscriber& s) { return s.id == subscription; });
    if (gone == rawSubscribers_.end()) return;
    rawSubscribers_.erase(gone, rawSubscribers_.end());
    if (connection_) selectRawEvents();
}

std::optional<std::uint32_t> X11Session::modifierKeyFlags(std::uint32_t keyCode) const {
    // X key codes fit in 8 bits. Without this test the cast below would turn 293 into 37 and
    // answer for a different key.
    if (keyCode > 255) return std::nullopt;
    const auto found = modifierKeys_.find(static_cast<std::uint8_t>(keyCode));
    if (found == modifierKeys_.end()) return std::nullopt;
    return found->second;
}

std::uint32_t X11Session::keysym(std::uint32_t keyCode) {
    xcb_key_symbols_t* table = keyCode > 255 ? nullptr : symbols();
    if (!table) return 0;
    return xcb_key_symbols_get_keysym(table, static_cast<xcb_keycode_t>(keyCode), 0);
}

// Builds the table on first use. The session keeps ownership, and a mapping change frees the
// table, so callers should fetch it for each use and not store the pointer.
xcb_key_symbols_t* X11Session::symbols() {
    if (!connection_) return nullptr;
    if (!keySymbols_) {
        keySymbols_ = std::make_unique<KeySymbols>();
        keySymbols_->symbols = xcb_key_symbols_alloc(connection_);
    }
    return keySymbols_->symbols;
}

std::vector<std::uint8_t> X11Session::keyCodes(std::uint32_t keysym) {
    std::vector<std::uint8_t> found;
    xcb_key_symbols_t* table = symbols();
    if (!table) return found;
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(table, keysym);
    if (!codes) return found;
    // One symbol can sit on several keys; the list ends with a 0 code and is the caller's to free.
    for (const xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) found.push_back(*code);
    std::free(codes);
    return found;
}

// The server matches a grab's modifiers exactly, so each lock state needs its own mask. With
// NumLock on bit 16 the variants are 0, 2, 16 and 18; without a NumLock bit just 0 and 2.
std::vector<std::uint16_t> X11Session::lockVariants() const {
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (modifiers_.numLock) {
        variants.push_back(modifiers_.numLock);
        variants.push_back(static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | modifiers_.numLock));
    }
    return variants;
}

bool X11Session::grabKey(std::uint8_t keyCode, std::uint16_t modifiers) {
    if (!connection_ || !root_) return false;
    std::vector<std::uint16_t> held;
    for (std::uint16_t lock : lockVariants()) {
        const std::uint16_t mask = static_cast<std::uint16_t>(modifiers | lock);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 0, root_, mask, keyCode, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            // Takes back the variants already made, so a failure leaves nothing half grabbed. For
            // modifiers 64 the masks are 64, 66, 80 and 82; if 80 is refused, 64 and 66 are
            // released.
            for (std::uint16_t made : held) xcb_ungrab_key(connection_, keyCode, root_, made);
            xcb_flush(connection_);
            readSoon();
            return false;
        }
        held.push_back(mask);
    }
    readSoon();
    return true;
}

void X11Session::ungrabKey(std::uint8_t keyCode, std::uint16_t modifiers) {
    if (!connection_ || !root_) return;
    // The masks are computed again from the current NumLock bit, so they equal those of grabKey as
    // long as the modifier mapping has not changed in between.
    for (std::uint16_t lock : lockVariants())
        xcb_ungrab_key(connection_, keyCode, root_, static_cast<std::uint16_t>(modifiers | lock));
    xcb_flush(connection_);
}

void X11Session::requestActivation(std::uint32_t window, std::uint32_t time) {
    if (!connection_ || !window) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // from a pager or a user's direct action: not stolen focus
    message.data.data32[1] = time;
    // Sent to the root, although the message names the target window: the window manager listens
    // there with these masks and decides whether to follow the request.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

bool X11Session::watchRawInput(RawInputHandler handler) {
    if (!handler || !xinputOpcode()) return false;
    // One watch at a time. The former ends only after the checks above, so a refused call leaves
    // it running.
    stopRawInput();
    // Modifier keys already down when the watch starts count as held.
    auto held = std::make_shared<std::set<std::uint8_t>>();
    if (xcb_query_keymap_reply_t* keymap =
            xcb_query_keymap_reply(connection_, xcb_query_keymap(connection_), nullptr)) {
        // The keymap has one bit per key code: code 133 is bit 5 of byte 16.
        for (const auto& [code, flag] : modifierKeys_)
            if (keymap->keys[code / 8] & (1u << (code % 8))) held->insert(code);
        std::free(keymap);
    }
    menuWatch_ = subscribeRawInput(
        RawEvents::buttonPress | RawEvents::keys, [this, held, handler = std::move(handler)](const RawEvent& event) {
            RawInput input;
            if (event.kind == RawEvent::Kind::buttonPress) {
                // Left and right buttons only: the wheel's steps arrive as presses of 4 to 7.
                if (event.detail != 1 && event.detail != 3) return;
                input.kind = RawInput::Kind::buttonPress;
            } else {
                // Ordinary keys end here, so typing does not reach the handler.
                if (!modifierKeyFlags(event.detail)) return;
                const auto code = static_cast<std::uint8_t>(event.detail);
                const bool press = event.kind == RawEvent::Kind::keyPress;
                if (press) held->insert(code);
                else held->erase(code);
                input.kind = press ? RawInput::Kind::modifierPress : RawInput::Kind::modifierRelease;
                input.optionKey = altKeys_.contains(code);
            }
            // The flags come from the keys still held, not from the event alone: with both Shift
            // keys down, releasing one keeps shift set. Control and Alt together give 2 | 4 = 6.
            for (const std::uint8_t code : *held) input.modifiers |= modifierKeys_.at(code);
            handler(input);
        });
    return menuWatch_ != 0;
}

// menuWatch_ is cleared before the call; with no watch running, id 0 matches no subscriber and
// nothing happens.
void X11Session::stopRawInput() { unsubscribeRawInput(std::exchange(menuWatch_, 0)); }

void X11Session::readRawEvent(const xcb_generic_event_t& event) {
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    // Other extensions' events share this response type, so the opcode must match before the event
    // is read as an XInput one.
    if (rawSubscribers_.empty() || !xinput_ || !*xinput_ || generic.extension != **xinput_) return;
    RawEvent raw;
    switch (generic.event_type) {
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        raw.kind = generic.event_type == XCB_INPUT_RAW_BUTTON_PRESS ? RawEvent::Kind::buttonPress
                                                                    : RawEvent::Kind::buttonRelease;
        // Press and release have the same layout, so one cast serves both; the key events below
        // work the same way.
        raw.detail = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail;
        raw.time = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).time;
        break;
    case XCB_INPUT_RAW_MOTION:
        raw.kind = RawEvent::Kind::motion;
        raw.time = reinterpret_cast<const xcb_input_raw_motion_event_t&>(event).time;
        break;
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
        raw.kind =
            generic.event_type == XCB_INPUT_RAW_KEY_PRESS ? RawEvent::Kind::keyPress : RawEvent::Kind::keyRelease;
        raw.detail = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).detail;
        raw.time = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event).time;
        break;
    default: return;
    }
    // A handler may subscribe or unsubscribe (itself or another): walk a copy, and skip the
    // ones that left meanwhile.
    const std::uint32_t kind = RawEvents::of(raw.kind);
    const std::vector<RawSubscriber> subscribers = rawSubscribers_;
    for (const RawSubscriber& s : subscribers) {
        if (!(s.events & kind)) continue;
        // Checks the live list for the events too, not just the id, because an earlier handler may
        // have narrowed this subscription through setRawEvents. One added during the walk hears
        // from the next event on.
        const bool still = std::any_of(rawSubscribers_.begin(), rawSubscribers_.end(), [&](const RawSubscriber& now) {
            return now.id == s.id && (now.events & kind);
        });
        // The copied entry shares ownership of the function, which therefore outlives its own
        // unsubscription while it runs.
        if (still) (*s.handler)(raw);
    }
}

std::uint32_t X11Session::internAtom(const char* name) {
    return connection_ ? atom(name) : std::uint32_t(XCB_ATOM_NONE);
}

bool X11Session::watchSelectionOwner(std::uint32_t selection,
                                     std::function<void(std::uint32_t, std::uint32_t)> changed) {
    if (!connection_ || !root_ || selection == XCB_ATOM_NONE || !hasXFixes()) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    // The server assigns each extension its event numbers at run time, so the type is an offset
    // from the extension's first one.
    const std::uint8_t type = static_cast<std::uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    // Each watch adds its own handler under the same event type, so it must filter by its
    // selection.
    addEventHandler(type, [selection, changed = std::move(changed)](const xcb_generic_event_t& event) {
        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notify.selection == selection && notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER)
            changed(notify.owner, notify.selection_timestamp);
    });
    const xcb_void_cookie_t cookie = xcb_xfixes_select_selection_input_checked(
        connection_, root_, selection, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

// Needs a connection, which callers check first. Each call waits for the server, and a name not
// yet known there is created.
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
    // Either atom is NONE if its request failed; the property is then left untouched.
    if (type == XCB_ATOM_NONE || value == XCB_ATOM_NONE) return;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &value);
    xcb_flush(connection_);
}

void X11Session::setPopupMenuType(std::uint32_t window) { setWindowType(window, "_NET_WM_WINDOW_TYPE_POPUP_MENU"); }

void X11Session::setNotificationType(std::uint32_t window) {
    setWindowType(window, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    // setWindowType returns without telling whether it did anything, so the check is repeated
    // before atom() uses the connection.
    if (!connection_ || !window) return;
    const xcb_atom_t desktop = atom("_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    const std::uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    xcb_flush(connection_);
}

} // namespace Kestrand
