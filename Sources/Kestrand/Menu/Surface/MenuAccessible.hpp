#pragma once
// The cursor menu for screen readers: the view is a group, and each item, open-group child,
// the hub and the face flip are buttons inside it, built from the menu's state.

namespace Kestrand {

class MenuSurfaceView;

// Lets Qt describe every menu view through the factory here. Idempotent; the view calls it
// when it is made.
void installMenuAccessibility();

// The view's children moved or changed (a flip, a group opened or closed).
void announceMenuLayoutChanged(MenuSurfaceView* view);
// The menu has just been shown to the user.
void announceMenuShown(MenuSurfaceView* view);

} // namespace Kestrand
