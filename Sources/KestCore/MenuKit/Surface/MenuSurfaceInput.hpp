#pragma once
// What keys, the pointer, the wheel and drops do to a menu surface, as its view forwards them.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <cstdint>

namespace KestCore::MenuKit {

class MenuSurfaceInput {
public:
    explicit MenuSurfaceInput(MenuSurfaceState& state) : s_(state) {}

    // Each as MenuSurfaceState's call of the same name.
    bool handleKey(std::uint16_t code);
    void moveFocus(int step);
    void mouseMoved(Point viewPoint);
    MenuSurfaceState::Activation mouseUp(Point viewPoint);
    void secondaryClick(Point viewPoint);
    bool scrollWheel(double dx, double dy, bool hasMomentum);
    bool dragMoved(Point viewPoint);
    MenuSurfaceState::DropResult drop(Point viewPoint, MenuDrop dropped);

private:
    MenuSurfaceState& s_;
};

} // namespace KestCore::MenuKit
