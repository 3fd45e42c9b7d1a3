#pragma once
#include <cstdint>

namespace Kestrand {

// Whether the desktop's taskbar lists a top-level window (_NET_WM_STATE_SKIP_TASKBAR).
// A mapped window asks the window manager; an unmapped one carries the state
// into its next map. Goes through Qt's own X connection, which made the window,
// so the requests follow its creation; nothing on another platform.
void setTaskbarEntry(std::uint32_t window, bool shown, bool mapped);

} // namespace Kestrand
