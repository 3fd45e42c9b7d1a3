/*
 * Builds the screen reader's view of the menu from the surface state and runs presses back on that
 * state. Each element carries its frame in view coordinates and either a hit or a flip, so a press
 * needs no second hit test. The list is a snapshot of the current scene, while pressing and
 * editing act on the state as it is at that moment.
 */
#include "KestCore/MenuKit/Surface/MenuAccessElements.hpp"

#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

namespace KestCore::MenuKit {

namespace {

std::string faceName(MenuFace face) { return face == MenuFace::back ? "뒷면" : "앞면"; }

// The outline's box in view coordinates. A slice faded out to nothing has no outline; it keeps
// a point-sized box at its anchor, so that no infinite edge reaches the toolkit.
Rect viewFrame(const MenuSurfaceState& state, const Path& path, Point anchor) {
    const Rect box = path.boundingBox();
    if (box.isNull()) {
        const Point at = state.toView(anchor);
        return Rect(at, Size{});
    }
    return Rect::spanning(state.toView({box.minX(), box.minY()}), state.toView({box.maxX(), box.maxY()}));
}

// A disabled slice is still listed, with the reason it is disabled as its help. The slice is
// stored whole, so the edit action later hands over what was listed.
MenuAccessElement sliceElement(const MenuSurfaceState& state, const MenuSlice& slice, const MenuShape& shape,
                               MenuHit hit) {
    MenuAccessElement element;
    element.label = slice.label;
    element.help = slice.enabled ? slice.caption : slice.disabledReason;
    element.enabled = slice.enabled;
    element.frame = viewFrame(state, shape.path, shape.anchor);
    element.hit = hit;
    element.editSlice = slice;
    return element;
}

} // namespace

std::string menuAccessLabel(const MenuSurfaceState& state) {
    std::string label = "파일 작업 메뉴, " + state.summary() + ", " + faceName(state.face()) + " · ";
    const auto& slices = state.scene().slices;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (i > 0) label += ", ";
        label += slices[i].label;
    }
    return label;
}

std::vector<MenuAccessElement> menuAccessElements(const MenuSurfaceState& state, const std::string& flipHint) {
    const auto& scene = state.scene();
    std::vector<MenuAccessElement> elements;
    // Without an arrangement there are no shapes to take frames from, so not even the hub is
    // listed.
    if (!scene.arrangement) return elements;
    const MenuArrangement& arrangement = *scene.arrangement;

    // The arrangement may hold fewer shapes than slices while weights animate; only pairs count.
    const auto& items = arrangement.items();
    // The index pairs a slice with its shape and also becomes the hit: six slices with five shapes
    // give hits 0 to 4. Hits are positions, so the list has to be built again when the slices
    // change.
    for (std::size_t i = 0; i < items.size() && i < scene.slices.size(); ++i)
        elements.push_back(sliceElement(state, scene.slices[i], items[i], MenuHit::itemAt(static_cast<int>(i))));
    const auto& children = arrangement.children();
    for (std::size_t i = 0; i < children.size() && i < scene.children.size(); ++i)
        elements.push_back(sliceElement(state, scene.children[i], children[i], MenuHit::childAt(static_cast<int>(i))));

    const Path hub = arrangement.hubPath().value_or(MenuPaths::circle(arrangement.hubRadius(), Point{}));
    const Rect hubFrame = viewFrame(state, hub, Point{});

    // The press stays at its default, activate, so closing goes through the hub's hit. With no
    // slice to edit, the hub offers no menu action.
    MenuAccessElement close;
    close.label = "닫기";
    close.help = state.summary();
    close.frame = hubFrame;
    close.hit = MenuHit::hole();
    elements.push_back(std::move(close));

    // Shares the hub's frame and is told apart by its press kind alone. The label names the face
    // that would come up, not the one on show.
    if (state.canFlip()) {
        MenuAccessElement flip;
        flip.label = (state.face() == MenuFace::back ? "앞면" : "뒷면") + std::string(" 보기");
        flip.help = flipHint;
        flip.frame = hubFrame;
        flip.press = MenuAccessElement::Press::flip;
        elements.push_back(std::move(flip));
    }
    return elements;
}

void pressAccessElement(MenuSurfaceState& state, const MenuAccessElement& element) {
    if (element.press == MenuAccessElement::Press::flip) {
        state.flip();
        return;
    }
    // A pointer or a key can choose nothing while a job's ring shows; neither can a press.
    if (state.progress) return;
    state.activate(element.hit);
}

// The result says whether the element has a menu action, not whether a handler ran: a slice gives
// true even with onEdit unset.
bool showAccessElementMenu(MenuSurfaceState& state, const MenuAccessElement& element) {
    if (!element.editSlice) return false;
    if (state.onEdit) state.onEdit(*element.editSlice);
    return true;
}

} // namespace KestCore::MenuKit
