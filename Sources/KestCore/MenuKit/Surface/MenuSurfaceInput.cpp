// Keyboard focus and the key bindings of a menu surface, and what the pointer, the wheel and
// drops do, as the view forwards them.
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"

#include <cmath>

namespace KestCore::MenuKit {

using Activation = MenuSurfaceState::Activation;
using Mode = MenuSurfaceState::Mode;

namespace {

constexpr std::uint16_t keyReturn = KeyCode::returnKey;
constexpr std::uint16_t keyEnter = KeyCode::enter;
constexpr std::uint16_t keyLeft = KeyCode::left;
constexpr std::uint16_t keyRight = KeyCode::right;
constexpr std::uint16_t keyDown = KeyCode::down;
constexpr std::uint16_t keyUp = KeyCode::up;
constexpr std::uint16_t keyDelete = KeyCode::deleteBackward;
constexpr std::uint16_t keyEscape = KeyCode::escape;

// Smaller scroll deltas are jitter, and notches closer together are one gesture.
constexpr double wheelThreshold = 0.5;
constexpr double wheelSpacing = 0.35;

int wrapped(int i, int step, int count) { return ((i + step) % count + count) % count; }

} // namespace

// --- Keys

bool MenuSurfaceState::handleKey(std::uint16_t code) {
    if (progress) return false;
    // Checked first, so a flip key on an arrow wins over moving the focus.
    if (code == look_.flipKeyCode) {
        flip();
        return true;
    }
    switch (code) {
    case keyReturn:
    case keyEnter: {
        if (hit_.kind == MenuHit::Kind::hole || hit_.kind == MenuHit::Kind::outside) {
            moveFocus(+1);
            return true;
        }
        // A group open on the focused item (say by resting the pointer on it) is entered, not
        // closed: Return then means the same on an open group as on a closed one.
        const auto openHere = [this] {
            const auto i = hit_.item();
            return i && *i < static_cast<int>(scene_.slices.size()) && scene_.slices[*i].children &&
                   tracker.open() == *i && !scene_.children.empty();
        };
        if (!openHere()) activate(hit_);
        if (openHere()) {
            focusedByKeyboard_ = true;
            setHit(MenuHit::childAt(0));
        }
        return true;
    }
    case keyRight:
    case keyDown: moveFocus(+1); return true;
    case keyLeft:
    case keyUp: moveFocus(-1); return true;
    case keyDelete:
    case keyEscape:
        // An open group closes first; only then does the menu go.
        if (const auto open = tracker.open()) {
            tracker.close();
            groupChanged(open);
            focusedByKeyboard_ = true;
            setHit(MenuHit::itemAt(*open));
        } else if (onCancel) {
            onCancel();
        }
        return true;
    default: return false;
    }
}

void MenuSurfaceState::moveFocus(int step) {
    focusedByKeyboard_ = true;
    const int n = static_cast<int>(scene_.slices.size());
    const int m = static_cast<int>(scene_.children.size());
    if (const auto i = hit_.item(); i && n > 0) setHit(MenuHit::itemAt(wrapped(*i, step, n)));
    else if (const auto i = hit_.child(); i && m > 0) setHit(MenuHit::childAt(wrapped(*i, step, m)));
    else if (n > 0) setHit(MenuHit::itemAt(step <= 0 ? n - 1 : 0));
}

// --- Pointer, wheel and drops

void MenuSurfaceState::mouseMoved(Point viewPoint) {
    if (MenuSurfaceState::tracksPointer(mode_)) pointerMoved(viewPoint);
}

Activation MenuSurfaceState::mouseUp(Point viewPoint) {
    if (!progress) {
        if (MenuSurfaceState::activatesOnMouseUp(mode_)) return activate(viewPoint);
        return Activation::nothing();
    }
    if (resultIsClickable() && progressContains(toModel(viewPoint))) {
        // The click finishes the menu; the frame loop must not report it a second time.
        progress->finishedReported = true;
        if (onOpenResult) onOpenResult();
        if (onFinished) onFinished();
    }
    return Activation::nothing();
}

void MenuSurfaceState::secondaryClick(Point viewPoint) {
    if (progress || !MenuSurfaceState::editsOnSecondaryClick(mode_)) return;
    const auto under = slice(scene_.arrangement->hit(toModel(viewPoint)));
    if (under && onEdit) onEdit(*under);
}

bool MenuSurfaceState::scrollWheel(double dx, double dy, bool hasMomentum) {
    if (!look_.wheelFlip || !MenuSurfaceState::wheelFlips(mode_)) return false;
    const double d = std::abs(dy) > std::abs(dx) ? dy : dx;
    const double now = clock();
    // A fling's momentum events would flip the menu over and over.
    if (std::abs(d) > wheelThreshold && !hasMomentum && now - lastWheelFlip > wheelSpacing) {
        lastWheelFlip = now;
        flip();
    }
    return true;
}

bool MenuSurfaceState::dragMoved(Point viewPoint) {
    pointerMoved(viewPoint);
    // A source told "copy" records a copy; only what a drop here would choose earns it.
    if (progress || closingSince) return false;
    const auto under = hoveredSlice();
    return under && under->enabled && !under->children;
}

MenuSurfaceState::DropResult MenuSurfaceState::drop(Point viewPoint, MenuDrop dropped) {
    MenuSurfaceState::DropResult result;
    result.activation = activate(viewPoint, std::optional<MenuDrop>(std::move(dropped)));
    result.accepted = result.activation.kind == Activation::Kind::chosen;
    return result;
}

} // namespace KestCore::MenuKit
