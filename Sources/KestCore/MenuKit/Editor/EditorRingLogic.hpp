#pragma once
// The ring in the middle of the menu editor: the real cursor menu in editor mode, which takes
// palette actions dropped on its slots or into its groups, reorders slices dragged round it and
// removes what is dragged off it. Every gesture ends in one of the callbacks; the faces come back
// through assignFaces once the owner's model has changed. Points are view points unless named
// model points (origin at the hub, y down).
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace KestCore::MenuKit {

class EditorRingLogic final : public MenuSurfaceState {
public:
    static constexpr std::size_t maxSlots = 12;
    static constexpr std::size_t maxChildren = 6;
    static constexpr double springStiffness = 340;
    static constexpr double springDamping = 30;
    static constexpr double dragStart = 5;         // travel before a press becomes a drag
    static constexpr double removalMargin = 40;    // past R: a top-level slice is removed
    static constexpr double childRemovalMargin = 30; // past the child ring (or R): a child is
    static constexpr double groupZoneStart = 0.28;
    static constexpr double groupZoneEnd = 0.72;
    static constexpr double groupZoneMargin = 4;
    static constexpr double smallestSpan = 0.0001;
    static constexpr double badgeMargin = 4;
    static constexpr double badgeHitRadius = 13;
    static constexpr double placeholderDropSyncing = 0.02;
    static constexpr double placeholderDropStepping = 0.01;
    // Drag texts longer than this are not palette drags.
    static constexpr std::size_t payloadLimit = 256;
    static constexpr std::string_view payloadPrefix = "kestrand-slice:";

    EditorRingLogic(MenuFaces faces, MenuLook look, std::shared_ptr<const MenuTextMeasuring> measurer,
                    MenuSurfaceHost* host = nullptr);

    // The palette id a drag's plain text carries: exactly the prefix, then a non-empty id.
    static std::optional<std::string> paletteID(std::string_view text);

    std::function<void(const std::string& paletteID, int slot, std::optional<int> group)> onInsert;
    std::function<void(int from, int to)> onMove;
    std::function<void(int index)> onRemove;
    std::function<void(int group, int child)> onRemoveChild;

    // The owner's faces; an unchanged pair does nothing.
    void assignFaces(MenuFaces faces);

    std::optional<int> previewSlot() const { return previewSlot_; }
    std::optional<int> previewGroup() const { return previewGroup_; }
    const std::optional<std::string>& draggingID() const { return draggingID_; }
    std::optional<std::pair<int, int>> draggingChild() const { return draggingChild_; }
    bool removing() const { return removing_; }
    // Model point of the pointer while a press drags.
    std::optional<Point> dragPoint() const { return dragPoint_; }
    const std::map<std::string, Spring>& weights() const { return weights_; }
    // The ring's outer radius for the larger face.
    double radius() const { return ringMetrics().outerRadius; }

    struct SlotAnswer {
        std::optional<int> slot;
        std::optional<int> group;
        bool removing = false;
        bool operator==(const SlotAnswer&) const = default;
    };
    // Where a drop at this model point would land; `external` for palette drags.
    SlotAnswer slotAt(Point modelPoint, bool external) const;

    // A palette drag over the view: true when a drop here would be taken (copy).
    bool externalHover(Point viewPoint);
    // A palette drop; true when it went to onInsert.
    bool externalDrop(const std::string& paletteID, Point viewPoint);
    // Called once the event loop has turned after a drop: a drop the owner refused left the gap
    // open with no faces change to close it.
    void dropSettled();
    // A drag leaving the view.
    void dragExited();

    // The primary button; a double click comes as a press with `doubleClick`.
    void press(Point viewPoint, bool doubleClick);
    void drag(Point viewPoint);
    void release(Point viewPoint);
    // The pointer moving with no button down.
    void hover(Point viewPoint);

    // Model point of the hovered slice's edit badge.
    std::optional<Point> badgeCenter() const;

    bool displaysPlaceholderOnly() const;

    std::vector<MenuSlice> displaySlices() const override;
    std::vector<double> displayWeights(const std::vector<MenuSlice>& slices) const override;
    bool stepExtra(double dt) override;

private:
    struct Press {
        MenuHit hit;
        Point at; // model point
        bool badge = false;
    };

    void syncWeights(bool animated);
    void setPreview(std::optional<int> slot, std::optional<int> group, bool removing);
    void refresh();
    std::optional<int> positionOf(const std::string& id) const;
    double childRingOuter() const;

    std::map<std::string, Spring> weights_;
    std::optional<int> previewSlot_;
    std::optional<int> previewGroup_;
    std::optional<std::string> draggingID_;
    std::optional<Point> dragPoint_;
    bool removing_ = false;
    std::optional<Press> down_;
    std::optional<std::pair<int, int>> draggingChild_;
    MenuFace syncedFace_ = MenuFace::front;
    std::uint64_t facesChanges_ = 0;
    std::optional<std::uint64_t> droppedAt_;
};

} // namespace KestCore::MenuKit
