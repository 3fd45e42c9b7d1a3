#pragma once
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"
#include "KestCore/SystemKit/Gestures/WindowProbe.hpp"
#include "Kestrand/Platform/X11Session.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Kestrand {

// What the window manager tells about the desktop's windows, read through our own X
// connection on each ask (main thread). Points and bounds are root pixels, top-left origin.
class X11WindowProbe {
public:
    explicit X11WindowProbe(X11Session* session, std::int32_t ownPid);

    // The managed windows front to back, hidden, minimised and unmapped ones left out; docks,
    // desktops and notifications keep a layer other than 0. None when no window manager keeps
    // a list (none runs, or it left).
    std::optional<std::vector<KestCore::WindowProbe::Window>> windows();
    // The class of the window under `at` that belongs to another program.
    std::optional<std::string> ownerClass(KestCore::Point at);
    // Over a file manager's window; an unreadable list counts as over one, so that gestures
    // meant for the file manager keep working without a window manager.
    bool isFileManager(KestCore::Point at);
    // The class of the active window.
    std::optional<std::string> frontmostClass();
    // The classes of every managed window front to back, minimised and hidden ones too; none
    // as for windows().
    std::optional<std::vector<std::string>> windowClasses();

    // The programs with a window in the task bar, in the window manager's order: ordinary
    // windows without skip-taskbar, one per process and none of ours, each by its class (the id
    // the front-window test compares), without a name. None as for windows().
    std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>> applications();
    // The window manager takes presses of this button with these modifiers for itself, as
    // openbox's Alt + drag that moves windows. Window managers grab such drags on the root
    // window or on the frames they put around windows: both are asked, a frame through the
    // first window they manage.
    bool takenByWindowManager(KestCore::GestureMouseButton button, KestCore::GestureModifiers modifiers);

    // The monitor's view of the desktop through this probe, which must outlive it.
    KestCore::GestureMonitor::Probe monitorProbe();

private:
    std::uint32_t atom(const char* name);
    std::optional<std::vector<std::uint32_t>> clientList(const char* list = "_NET_CLIENT_LIST_STACKING");
    std::optional<std::string> windowClass(std::uint32_t window);

    X11Session* session_;
    std::int32_t ownPid_;
    std::map<std::string, std::uint32_t> atoms_;
};

} // namespace Kestrand
