/*
 * Shows or hides a window's taskbar entry on X11 through the skip-taskbar state in _NET_WM_STATE.
 * The caller says whether the window is mapped, and that picks the way: the window manager is
 * asked by message for a mapped window, and the property is rewritten directly for an unmapped
 * one. Without an X11 connection or a window id nothing happens.
 */
#include "Kestrand/Platform/TaskbarEntry.hpp"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Kestrand {

namespace {

// Waits for the server's answer. A failed request gives a null reply and so XCB_ATOM_NONE, on
// which the caller stops.
xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

} // namespace

void setTaskbarEntry(std::uint32_t window, bool shown, bool mapped) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window) return;
    const xcb_atom_t state = intern(connection, "_NET_WM_STATE");
    const xcb_atom_t skip = intern(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
    if (mapped) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = state;
        message.data.data32[0] = shown ? 0 : 1; // remove, add
        message.data.data32[1] = skip;
        message.data.data32[3] = 1; // an application asks
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen) return;
        // The event goes to the root window, where the window manager listens with these masks;
        // message.window tells it which window is meant.
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Qt merges its own states into what the property holds when it maps the window.
        std::vector<xcb_atom_t> atoms;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four, so 12 bytes are three atoms. They are
            // copied before the reply is freed.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        // Removing the atom before adding it keeps a single entry, however often the window is
        // hidden.
        std::erase(atoms, skip);
        if (!shown) atoms.push_back(skip);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    // xcb buffers requests, so without this the change could stay unsent.
    xcb_flush(connection);
}

} // namespace Kestrand
