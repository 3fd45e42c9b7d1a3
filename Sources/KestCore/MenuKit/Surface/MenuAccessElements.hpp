#pragma once
// What a screen reader is told about a cursor menu. The menu is drawn as one view, so the
// view describes itself as a group and lists one pressable element per thing a pointer could
// press: the items, the open group's children, the hub and the face flip.
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/MenuKit/Geometry/MenuShapes.hpp"
#include "KestCore/MenuKit/Model/MenuSlice.hpp"

#include <optional>
#include <string>
#include <vector>

namespace KestCore::MenuKit {

class MenuSurfaceState;

struct MenuAccessElement {
    // What the press action runs on the state.
    enum class Press { activate, flip };

    std::string label;
    std::optional<std::string> help;
    bool enabled = true;
    // View coordinates, width and height never negative.
    Rect frame;
    Press press = Press::activate;
    // The hit activate presses; unused for the flip.
    MenuHit hit;
    // The slice the show-menu action asks to edit; none means the element has no menu action.
    std::optional<MenuSlice> editSlice;

    bool operator==(const MenuAccessElement&) const = default;
};

// "파일 작업 메뉴, PNG 3개, 앞면 · JPG로 변환, …": the summary, the face on show and every
// slice of the scene.
std::string menuAccessLabel(const MenuSurfaceState& state);

// Items, the open group's children, the hub, then the flip when the menu can turn over, all
// from the current scene. `flipHint` is the hint the hub shows for a flip.
std::vector<MenuAccessElement> menuAccessElements(const MenuSurfaceState& state, const std::string& flipHint);

// The same operation the pointer would run, refused like the pointer's while a job's ring
// shows; the activation's result is not needed.
void pressAccessElement(MenuSurfaceState& state, const MenuAccessElement& element);
// False when the element has no menu action. An item's action calls onEdit when it is set.
bool showAccessElementMenu(MenuSurfaceState& state, const MenuAccessElement& element);

} // namespace KestCore::MenuKit
