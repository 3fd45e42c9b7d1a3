// Keyboard focus and the key bindings of a menu surface.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

namespace KestCore::MenuKit {

bool MenuSurfaceState::handleKey(std::uint16_t) { return false; }

void MenuSurfaceState::moveFocus(int) {}

} // namespace KestCore::MenuKit
