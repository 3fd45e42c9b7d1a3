#include "Kestrand/Integration/X11WindowProbe.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace Kestrand {

namespace {

// Replies from xcb are allocated with malloc and belong to the caller, so they go back through
// free rather than delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// The 32-bit items of a property reply (atoms, windows, cardinals).
std::vector<std::uint32_t> items(const xcb_get_property_reply_t* reply) {
    // A property that is not set comes back with format 0, so it reads as empty, just like a
    // failed request.
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The length is in bytes: 12 bytes hold 3 items.
    const int count = xcb_get_property_value_length(reply) / 4;
    return {data, data + std::max(count, 0)};
}

// WM_CLASS is "instance\0class\0": the second string names the program.
std::string classText(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->format != 8) return {};
    const char* text = static_cast<const char*>(xcb_get_property_value(reply));
    const std::string both(text, static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply), 0)));
    // For "files\0Files\0" the split is at 5; the rest is "Files\0", which is then cut at its own
    // terminator to "Files". Text without any terminator gives an empty name.
    const std::size_t split = both.find('\0');
    if (split == std::string::npos) return {};
    std::string name = both.substr(split + 1);
    if (const std::size_t end = name.find('\0'); end != std::string::npos) name.resize(end);
    return name;
}

// Only sends the request; the caller fetches the reply with the cookie. `longs` limits the answer
// in units of four bytes, so 256 allows 1024 bytes of text and 1 for a window or cardinal allows a
// single item.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, std::uint32_t window, std::uint32_t property,
                                      std::uint32_t type, std::uint32_t longs) {
    return xcb_get_property(c, 0, window, property, type, 0, longs);
}

// What both listings ask of a client window: its process, its types, its states and its class.
struct ClientAtoms {
    std::uint32_t pid, type, state;
};
struct ClientAsked {
    xcb_get_property_cookie_t pid, type, state, wmClass;
};
struct ClientFacts {
    std::vector<std::uint32_t> pid, types, states;
    std::string wmClass;
};

ClientAsked askClient(xcb_connection_t* c, std::uint32_t window, const ClientAtoms& atoms) {
    return {askProperty(c, window, atoms.pid, XCB_ATOM_CARDINAL, 1), askProperty(c, window, atoms.type, XCB_ATOM_ATOM, 32),
            askProperty(c, window, atoms.state, XCB_ATOM_ATOM, 32),
            askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)};
}

ClientFacts readClient(xcb_connection_t* c, const ClientAsked& asked) {
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(c, asked.pid, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(c, asked.type, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, asked.state, nullptr));
    Reply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(c, asked.wmClass, nullptr));
    return {items(pid.get()), items(type.get()), items(state.get()), classText(wmClass.get())};
}

} // namespace

X11WindowProbe::X11WindowProbe(X11Session* session, std::int32_t ownPid) : session_(session), ownPid_(ownPid) {}

// The first use of a name waits for the server, later ones come from the cache. A failed request
// gives XCB_ATOM_NONE and is not stored, so the next call asks again.
std::uint32_t X11WindowProbe::atom(const char* name) {
    const auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    xcb_connection_t* c = session_->connection();
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    if (reply) atoms_.emplace(name, value);
    return value;
}

// Reads a window list from the root property called `name`. None means that there is no
// connection, no running window manager or no such property; an empty list means that the manager
// lists no windows.
std::optional<std::vector<std::uint32_t>> X11WindowProbe::clientList(const char* name) {
    if (!session_ || !session_->connected()) return std::nullopt;
    xcb_connection_t* c = session_->connection();
    const std::uint32_t root = session_->root();
    const std::uint32_t check = atom("_NET_SUPPORTING_WM_CHECK");
    // A window manager that left may leave its root properties behind; its check window,
    // naming itself, lives only as long as it does.
    Reply<xcb_get_property_reply_t> rootCheck(
        xcb_get_property_reply(c, askProperty(c, root, check, XCB_ATOM_WINDOW, 1), nullptr));
    const auto named = items(rootCheck.get());
    if (named.empty()) return std::nullopt;
    Reply<xcb_get_property_reply_t> ownCheck(
        xcb_get_property_reply(c, askProperty(c, named[0], check, XCB_ATOM_WINDOW, 1), nullptr));
    const auto self = items(ownCheck.get());
    // A stale root property can point at a window that is gone or whose id is now used by
    // something else; neither would name itself here.
    if (self.empty() || self[0] != named[0]) return std::nullopt;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, askProperty(c, root, atom(name), XCB_ATOM_WINDOW, 1 << 16), nullptr));
    // An unset property has no type, which tells it apart from a list that is set but empty.
    if (!list || list->type != XCB_ATOM_WINDOW) return std::nullopt;
    return items(list.get());
}

std::optional<std::vector<KestCore::WindowProbe::Window>> X11WindowProbe::windows() {
    auto stacking = clientList();
    if (!stacking) return std::nullopt;
    xcb_connection_t* c = session_->connection();
    const std::uint32_t root = session_->root();
    const ClientAtoms clientAtoms{atom("_NET_WM_PID"), atom("_NET_WM_WINDOW_TYPE"), atom("_NET_WM_STATE")};
    const std::uint32_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY"), extentsAtom = atom("_NET_FRAME_EXTENTS"),
                        hidden = atom("_NET_WM_STATE_HIDDEN");
    const std::uint32_t otherLayers[] = {atom("_NET_WM_WINDOW_TYPE_DESKTOP"), atom("_NET_WM_WINDOW_TYPE_DOCK"),
                                         atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
    // Every question for every window goes out before the first answer is read: one wait in all.
    struct Asked {
        std::uint32_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        ClientAsked client;
        xcb_get_property_cookie_t opacity, extents;
    };
    std::vector<Asked> asked;
    asked.reserve(stacking->size());
    // The list runs bottom to top.
    for (auto w = stacking->rbegin(); w != stacking->rend(); ++w)
        asked.push_back({*w, xcb_get_window_attributes(c, *w), xcb_get_geometry(c, *w),
                         xcb_translate_coordinates(c, *w, root, 0, 0), askClient(c, *w, clientAtoms),
                         askProperty(c, *w, opacityAtom, XCB_ATOM_CARDINAL, 1),
                         askProperty(c, *w, extentsAtom, XCB_ATOM_CARDINAL, 4)});
    std::vector<KestCore::WindowProbe::Window> out;
    for (const Asked& a : asked) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, a.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c, a.origin, nullptr));
        const ClientFacts client = readClient(c, a.client);
        Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, a.opacity, nullptr));
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, a.extents, nullptr));
        // A window that went away meanwhile, or one not shown (minimised windows are unmapped).
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        const auto& states = client.states;
        if (std::find(states.begin(), states.end(), hidden) != states.end()) continue;
        KestCore::WindowProbe::Window window;
        if (!client.pid.empty()) window.pid = static_cast<std::int32_t>(client.pid[0]);
        for (const std::uint32_t t : client.types)
            if (std::find(std::begin(otherLayers), std::end(otherLayers), t) != std::end(otherLayers)) window.layer = 1;
        if (const auto o = items(opacity.get()); !o.empty()) window.alpha = double(o[0]) / 0xffffffffu;
        double left = 0, right = 0, top = 0, bottom = 0;
        if (const auto e = items(extents.get()); e.size() == 4) {
            left = e[0];
            right = e[1];
            top = e[2];
            bottom = e[3];
        }
        window.x = origin->dst_x - left;
        window.y = origin->dst_y - top;
        window.width = geometry->width + left + right;
        window.height = geometry->height + top + bottom;
        window.windowClass = client.wmClass;
        out.push_back(std::move(window));
    }
    return out;
}

// Uses the session without testing it, so the caller has to know that it is connected. A window
// without a class, or one already gone, gives none.
std::optional<std::string> X11WindowProbe::windowClass(std::uint32_t window) {
    xcb_connection_t* c = session_->connection();
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, askProperty(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256), nullptr));
    std::string name = classText(reply.get());
    if (name.empty()) return std::nullopt;
    return name;
}

// None covers three cases: no window list, no window found at the point, and a window without a
// class.
std::optional<std::string> X11WindowProbe::ownerClass(KestCore::Point at) {
    const auto list = windows();
    if (!list) return std::nullopt;
    const auto* window = KestCore::WindowProbe::frontWindow(at, *list, ownPid_);
    if (!window || window->windowClass.empty()) return std::nullopt;
    return window->windowClass;
}

bool X11WindowProbe::isFileManager(KestCore::Point at) {
    const auto list = windows();
    // Without a window list the answer is yes, so a desktop that cannot be asked is not ruled out.
    // With a list, a point over no window gives no.
    if (!list) return true;
    const auto* window = KestCore::WindowProbe::frontWindow(at, *list, ownPid_);
    return window && KestCore::WindowProbe::isFileManagerClass(window->windowClass);
}

// Reads the active window straight from the root, without the check for a running window manager
// that clientList() makes.
std::optional<std::string> X11WindowProbe::frontmostClass() {
    if (!session_ || !session_->connected()) return std::nullopt;
    xcb_connection_t* c = session_->connection();
    Reply<xcb_get_property_reply_t> active(xcb_get_property_reply(
        c, askProperty(c, session_->root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1), nullptr));
    const auto window = items(active.get());
    // The property can be set and still hold no window, when nothing is active.
    if (window.empty() || window[0] == XCB_WINDOW_NONE) return std::nullopt;
    return windowClass(window[0]);
}

// Goes from front to back and keeps duplicates. Windows without a class are dropped, so positions
// here do not match those in the window list.
std::optional<std::vector<std::string>> X11WindowProbe::windowClasses() {
    const auto stacking = clientList();
    if (!stacking) return std::nullopt;
    xcb_connection_t* c = session_->connection();
    std::vector<xcb_get_property_cookie_t> asked;
    for (auto w = stacking->rbegin(); w != stacking->rend(); ++w)
        asked.push_back(askProperty(c, *w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256));
    std::vector<std::string> classes;
    for (const auto& cookie : asked) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
        if (std::string name = classText(reply.get()); !name.empty()) classes.push_back(std::move(name));
    }
    return classes;
}

std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>> X11WindowProbe::applications() {
    const auto clients = clientList("_NET_CLIENT_LIST");
    if (!clients) return std::nullopt;
    xcb_connection_t* c = session_->connection();
    const ClientAtoms clientAtoms{atom("_NET_WM_PID"), atom("_NET_WM_WINDOW_TYPE"), atom("_NET_WM_STATE")};
    const std::uint32_t normal = atom("_NET_WM_WINDOW_TYPE_NORMAL"), skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    // Every question for every window goes out before the first answer is read: one wait in all.
    std::vector<ClientAsked> asked;
    asked.reserve(clients->size());
    for (const std::uint32_t w : *clients) asked.push_back(askClient(c, w, clientAtoms));
    std::vector<KestCore::GesturePageRules::RunningApplication> out;
    for (const ClientAsked& a : asked) {
        const ClientFacts client = readClient(c, a);
        // A window without a type is an ordinary one; its first type is the one that counts.
        if (!client.types.empty() && client.types.front() != normal) continue;
        const auto& states = client.states;
        if (std::find(states.begin(), states.end(), skipTaskbar) != states.end()) continue;
        KestCore::GesturePageRules::RunningApplication app;
        app.id = client.wmClass;
        if (!client.pid.empty()) app.pid = static_cast<long>(client.pid[0]);
        // Our own windows are never the front window the gestures test.
        if (app.pid == ownPid_) continue;
        // One per process; windows that name no process are told apart by their class.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& other) {
            return app.pid ? other.pid == app.pid : !other.pid && other.id == app.id;
        });
        if (!seen) out.push_back(std::move(app));
    }
    return out;
}

// Tells whether another client already holds a grab on this button with these modifiers, first on
// the root and then on a window frame, as a manager may grab on either. False also covers the
// cases where this cannot be found out.
bool X11WindowProbe::takenByWindowManager(KestCore::GestureMouseButton button, KestCore::GestureModifiers modifiers) {
    if (!session_ || !session_->connected()) return false;
    using M = KestCore::GestureModifiers;
    const ModifierMap& map = session_->modifierMap();
    std::uint16_t mask = 0;
    if (modifiers.contains(M::shift())) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.contains(M::control())) mask |= XCB_MOD_MASK_CONTROL;
    // Alt and Super can sit on different modifier bits from one keyboard setup to another, so the
    // session's map is used first and Mod1 and Mod4 only when it has none. Control with option and
    // no mapped Alt gives 4 | 8 = 12.
    if (modifiers.contains(M::option())) mask |= map.alt ? map.alt : std::uint16_t(XCB_MOD_MASK_1);
    if (modifiers.contains(M::command())) mask |= map.super ? map.super : std::uint16_t(XCB_MOD_MASK_4);
    // Grabs use the server's button numbers: left is 1, right is 3, and `other` is tested as the
    // middle button, 2.
    std::uint8_t x = 2;
    if (button == KestCore::GestureMouseButton::left) x = 1;
    else if (button == KestCore::GestureMouseButton::right) x = 3;
    const std::uint32_t root = session_->root();
    if (session_->buttonGrabbedByAnother(root, x, mask)) return true;
    const auto clients = clientList("_NET_CLIENT_LIST");
    if (!clients || clients->empty()) return false;
    // The frame: the managed window's ancestor just below the root.
    xcb_connection_t* c = session_->connection();
    // One client stands for all of them, so the answer carries over to the rest as far as the
    // manager treats its frames alike.
    std::uint32_t frame = clients->front();
    // With client 30 inside 20 inside 10 below the root, `frame` goes from 30 to 20 to 10 and
    // stops there. If the manager adds no frame, the client's parent is the root at once and the
    // client itself is tested. The climb is limited to eight steps, each of which waits for a
    // reply.
    for (int depth = 0; depth < 8; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr));
        if (!tree || tree->parent == XCB_NONE) return false;
        if (tree->parent == root) break;
        frame = tree->parent;
    }
    return session_->buttonGrabbedByAnother(frame, x, mask);
}

// The three functions capture this probe, so it has to outlive whatever holds them.
KestCore::GestureMonitor::Probe X11WindowProbe::monitorProbe() {
    return {[this](KestCore::Point at) { return isFileManager(at); }, [this] { return frontmostClass(); },
            [this]() -> std::optional<KestCore::Point> {
                const auto pointer = session_ ? session_->queryPointer() : std::nullopt;
                if (!pointer) return std::nullopt;
                return KestCore::Point{double(pointer->x), double(pointer->y)};
            }};
}

} // namespace Kestrand
