// Keyboard focus and the key bindings of a menu surface, and what the pointer, the wheel and
// drops do, as the view forwards them.
#include "KestCore/MenuKit/Surface/MenuSurfaceInput.hpp"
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

bool MenuSurfaceInput::handleKey(std::uint16_t code) {
    if (s_.progress) return false;
    // Checked first, so a flip key on an arrow wins over moving the focus.
    if (code == s_.look_.flipKeyCode) {
        s_.flip();
        return true;
    }
    switch (code) {
    case keyReturn:
    case keyEnter: {
        if (s_.hit_.kind == MenuHit::Kind::hole || s_.hit_.kind == MenuHit::Kind::outside) {
            moveFocus(+1);
            return true;
        }
        // A group open on the focused item (say by resting the pointer on it) is entered, not
        // closed: Return then means the same on an open group as on a closed one.
        const auto openHere = [this] {
            const auto i = s_.hit_.item();
            return i && *i < static_cast<int>(s_.scene_.slices.size()) && s_.scene_.slices[*i].children &&
                   s_.tracker.open() == *i && !s_.scene_.children.empty();
        };
        if (!openHere()) s_.activate(s_.hit_);
        if (openHere()) {
            s_.focusedByKeyboard_ = true;
            s_.setHit(MenuHit::childAt(0));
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
        if (const auto open = s_.tracker.open()) {
            s_.tracker.close();
            s_.groupChanged(open);
            s_.focusedByKeyboard_ = true;
            s_.setHit(MenuHit::itemAt(*open));
        } else if (s_.onCancel) {
            s_.onCancel();
        }
        return true;
    default: return false;
    }
}

void MenuSurfaceInput::moveFocus(int step) {
    s_.focusedByKeyboard_ = true;
    const int n = static_cast<int>(s_.scene_.slices.size());
    const int m = static_cast<int>(s_.scene_.children.size());
    if (const auto i = s_.hit_.item(); i && n > 0) s_.setHit(MenuHit::itemAt(wrapped(*i, step, n)));
    else if (const auto i = s_.hit_.child(); i && m > 0) s_.setHit(MenuHit::childAt(wrapped(*i, step, m)));
    else if (n > 0) s_.setHit(MenuHit::itemAt(step <= 0 ? n - 1 : 0));
}

// --- Pointer, wheel and drops

void MenuSurfaceInput::mouseMoved(Point viewPoint) {
    if (MenuSurfaceState::tracksPointer(s_.mode_)) s_.pointerMoved(viewPoint);
}

Activation MenuSurfaceInput::mouseUp(Point viewPoint) {
    if (!s_.progress) {
        if (MenuSurfaceState::activatesOnMouseUp(s_.mode_)) return s_.activate(viewPoint);
        return Activation::nothing();
    }
    if (s_.resultIsClickable() && s_.progressContains(s_.toModel(viewPoint))) {
        // The click finishes the menu; the frame loop must not report it a second time.
        s_.progress->finishedReported = true;
        if (s_.onOpenResult) s_.onOpenResult();
        if (s_.onFinished) s_.onFinished();
    }
    return Activation::nothing();
}

void MenuSurfaceInput::secondaryClick(Point viewPoint) {
    if (s_.progress || !MenuSurfaceState::editsOnSecondaryClick(s_.mode_)) return;
    const auto under = s_.slice(s_.scene_.arrangement->hit(s_.toModel(viewPoint)));
    if (under && s_.onEdit) s_.onEdit(*under);
}

bool MenuSurfaceInput::scrollWheel(double dx, double dy, bool hasMomentum) {
    if (!s_.look_.wheelFlip || !MenuSurfaceState::wheelFlips(s_.mode_)) return false;
    const double d = std::abs(dy) > std::abs(dx) ? dy : dx;
    const double now = s_.clock();
    // A fling's momentum events would flip the menu over and over.
    if (std::abs(d) > wheelThreshold && !hasMomentum && now - s_.lastWheelFlip > wheelSpacing) {
        s_.lastWheelFlip = now;
        s_.flip();
    }
    return true;
}

bool MenuSurfaceInput::dragMoved(Point viewPoint) {
    s_.pointerMoved(viewPoint);
    // A source told "copy" records a copy; only what a drop here would choose earns it.
    if (s_.progress || s_.closingSince) return false;
    const auto under = s_.hoveredSlice();
    return under && under->enabled && !under->children;
}

MenuSurfaceState::DropResult MenuSurfaceInput::drop(Point viewPoint, MenuDrop dropped) {
    MenuSurfaceState::DropResult result;
    result.activation = s_.activate(viewPoint, std::optional<MenuDrop>(std::move(dropped)));
    result.accepted = result.activation.kind == Activation::Kind::chosen;
    return result;
}

} // namespace KestCore::MenuKit
