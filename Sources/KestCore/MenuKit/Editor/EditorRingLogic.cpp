/*
 * Turns presses, drags and palette drops on the editor ring into a preview of the change, and
 * reports the outcome through the owner's callbacks without editing the faces itself. slotAt names
 * the slot, group or removal under a point, setPreview stores that answer, syncWeights retargets
 * the springs, and displaySlices and displayWeights give the scene its list and widths. A pointer
 * gesture runs press, drag, release; a palette drag runs externalHover, externalDrop, dropSettled,
 * or dragExited when it leaves. assignFaces takes the changed faces back and closes the preview.
 */
#include "KestCore/MenuKit/Editor/EditorRingLogic.hpp"

#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace KestCore::MenuKit {

namespace {

// The same key names the gap in the display list and in weights_, which is how displayWeights
// finds the gap's spring.
const std::string placeholderKey(MenuSlice::placeholderID);

MenuSlice placeholder() {
    MenuSlice slice;
    slice.id = placeholderKey;
    return slice;
}

double distance(Point p) { return std::hypot(p.x, p.y); }

} // namespace

EditorRingLogic::EditorRingLogic(MenuFaces faces, MenuLook look, std::shared_ptr<const MenuTextMeasuring> measurer,
                                 MenuSurfaceHost* host)
    : MenuSurfaceState(CursorLayout::radial, std::move(faces), std::move(look), std::string(), Mode::editor,
                       std::move(measurer), host) {
    syncWeights(false);
    // Every weight jumped: nothing to animate, and no host yet to run frames for it (a loop
    // marked running without frames would never be started again).
    stopAnimating();
    // The base built its first scene with its own hooks.
    rebuildScene();
}

// The limit counts the prefix too: 256 less its 15 bytes leaves at most 241 bytes of id. The
// prefix alone gives none.
std::optional<std::string> EditorRingLogic::paletteID(std::string_view text) {
    if (text.size() > payloadLimit || !text.starts_with(payloadPrefix)) return std::nullopt;
    text.remove_prefix(payloadPrefix.size());
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// --- Weights and the display list

void EditorRingLogic::syncWeights(bool animated) {
    std::map<std::string, double> wanted;
    // The dragged slice folds away only while a gap or a removal is shown. Over a spot that offers
    // neither it keeps full weight.
    const bool hideDragged = previewSlot_ || removing_;
    for (const MenuSlice& slice : currentSlices())
        wanted[slice.id] = draggingID_ && slice.id == *draggingID_ && hideDragged ? 0.0 : 1.0;
    if (previewSlot_) wanted[placeholderKey] = 1.0;

    const bool jump = !animated || reduceMotion();
    // The face turned since the last sync: its slices are on show at full width already, and
    // must not grow from nothing on the first preview.
    const bool turned = face() != syncedFace_;
    syncedFace_ = face();
    for (const auto& [id, target] : wanted) {
        // An existing spring keeps its present value and only gets a new target, so a change in
        // mid-animation carries on without a jump. A new one starts at 0 and grows, unless the
        // change is to be immediate.
        auto found = weights_.find(id);
        if (found == weights_.end())
            found = weights_.emplace(id, Spring(jump || (turned && id != placeholderKey) ? target : 0.0, springStiffness, springDamping)).first;
        Spring& spring = found->second;
        spring.target = target;
        if (jump) spring.snap();
    }
    for (auto it = weights_.begin(); it != weights_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        // The closing gap keeps its spring until it falls below 0.02, so a preview that reopens
        // meanwhile goes on from that value. A slice that has left the face loses its spring at
        // once.
        if (it->first == placeholderKey) {
            it->second.target = 0;
            // Reduced motion closes the gap at once, like it opens it.
            if (jump) it->second.snap();
            if (it->second.value < placeholderDropSyncing) it = weights_.erase(it);
            else ++it;
        } else {
            it = weights_.erase(it);
        }
    }
    startAnimating();
}

std::vector<MenuSlice> EditorRingLogic::displaySlices() const {
    std::vector<MenuSlice> list = currentSlices();
    if (!previewSlot_) return list;
    // The gap opens before the slice at previewSlot among the others; the dragged one stays
    // in the list, fading to nothing.
    int seen = 0;
    // With A B C D on the face, B dragged and previewSlot 2, the count skips B: A is 0, C is 1, D
    // is 2, and the list becomes A B C gap D. A slot equal to the number of other slices falls
    // through to the end of the list.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (draggingID_ && list[i].id == *draggingID_) continue;
        if (seen == *previewSlot_) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), placeholder());
            return list;
        }
        ++seen;
    }
    list.push_back(placeholder());
    return list;
}

std::vector<double> EditorRingLogic::displayWeights(const std::vector<MenuSlice>& slices) const {
    std::vector<double> out;
    out.reserve(slices.size());
    for (const MenuSlice& slice : slices) {
        const auto found = weights_.find(slice.id);
        // A slice without a spring counts as full width, and a spring that swings below zero is
        // cut to 0 so no negative weight reaches the arrangement.
        out.push_back(found == weights_.end() ? 1.0 : std::max(0.0, found->second.value));
    }
    return out;
}

bool EditorRingLogic::stepExtra(double dt) {
    bool moving = false;
    for (auto& [id, spring] : weights_) {
        spring.step(dt);
        if (!spring.isSettled()) moving = true;
    }
    // An opening gap starts at 0, which is under the drop limit, so its spring may be erased only
    // when no preview wants it.
    if (!previewSlot_)
        if (auto found = weights_.find(placeholderKey);
            found != weights_.end() && found->second.value < placeholderDropStepping)
            weights_.erase(found);
    rebuildScene();
    return moving;
}

bool EditorRingLogic::displaysPlaceholderOnly() const {
    // An empty scene also answers true.
    for (const MenuSlice& slice : scene().slices)
        if (slice.id != placeholderKey) return false;
    return true;
}

// --- Faces

void EditorRingLogic::assignFaces(MenuFaces next) {
    const MenuFaces& now = faces();
    if (next.front == now.front && next.back == now.back) return;
    // Copied before setFaces replaces the list; the comparison below needs the old ids to tell
    // which slice was inserted.
    const std::vector<MenuSlice> before = currentSlices();
    setFaces(std::move(next));
    ++facesChanges_;
    if (auto found = weights_.find(placeholderKey); found != weights_.end()) {
        // The inserted slice opens on from where the gap was, not from nothing.
        const Spring gap = found->second;
        std::unordered_set<std::string> old;
        for (const MenuSlice& slice : before) old.insert(slice.id);
        for (const MenuSlice& slice : currentSlices())
            if (!old.contains(slice.id)) weights_[slice.id] = gap;
        weights_.erase(found);
    }
    // Cleared before syncWeights, which would otherwise ask for the gap again beside the slice
    // that has just taken its place.
    previewSlot_.reset();
    previewGroup_.reset();
    syncWeights(true);
    refresh();
}

void EditorRingLogic::refresh() {
    rebuildScene();
    if (host()) host()->requestRedraw();
}

void EditorRingLogic::setPreview(std::optional<int> slot, std::optional<int> group, bool removing) {
    // Pointer moves that give the same answer stop here, so targets and scene are touched only
    // when the preview changes.
    if (slot == previewSlot_ && group == previewGroup_ && removing == removing_) return;
    previewSlot_ = slot;
    previewGroup_ = group;
    removing_ = removing;
    syncWeights(true);
    refresh();
}

std::optional<int> EditorRingLogic::positionOf(const std::string& id) const {
    const auto& slices = currentSlices();
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].id == id) return static_cast<int>(i);
    return std::nullopt;
}

// --- Where a drop lands

EditorRingLogic::SlotAnswer EditorRingLogic::slotAt(Point p, bool external) const {
    const double r = radius();
    const double d = distance(p);
    // Up to 40 points outside the ring still counts as a slot. Beyond that an own slice is up for
    // removal, while a palette drag simply has no target.
    if (d > r + removalMargin) return {std::nullopt, std::nullopt, !external};

    const auto& slices = currentSlices();
    std::vector<int> others; // positions in the face
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (!draggingID_ || slices[i].id != *draggingID_) others.push_back(static_cast<int>(i));
    if (others.empty()) return {0, std::nullopt, false};

    // Equal weights are used instead of the animated ones, so the gap a preview opens does not
    // shift the sectors that decide the preview. The dragged slice is left out, so slots count the
    // others only.
    const RingArrangement ring(std::vector<double>(others.size(), 1.0), ringMetrics(), RingArrangement::Sweep::full,
                               std::nullopt, 0);
    const double angle = MenuAngle::angle(p);
    const auto index = ring.index(angle);
    if (!index) return {};
    const int i = *index;
    const double span = ring.spans()[i];
    // How far into the slice the pointer is, from 0 at its start to 1 at its end. The floor on the
    // span keeps the division away from zero.
    const double frac = MenuAngle::normalize(angle - ring.starts()[i]) / (span <= smallestSpan ? smallestSpan : span);

    // The index from the ring counts the others; others[i] turns it back into a position in the
    // face, which is what a group answer carries.
    const MenuSlice& under = slices[others[i]];
    // The middle of a group slice, 0.28 to 0.72 of its span, takes a palette drop into the group;
    // the parts beside it still mean a slot. Own slices skip this test, so they can't be dragged
    // into a group.
    if (external && under.children && frac >= groupZoneStart && frac <= groupZoneEnd && d <= r + groupZoneMargin)
        return {std::nullopt, others[i], false};
    // The nearer edge wins: with four others, 0.3 into slice 3 gives slot 3 and 0.7 gives slot 4,
    // which is the end of the list.
    return {frac < 0.5 ? i : i + 1, std::nullopt, false};
}

bool EditorRingLogic::externalHover(Point viewPoint) {
    const SlotAnswer answer = slotAt(toModel(viewPoint), true);
    // The slot limit applies only without a group answer, so a ring with 12 slices still takes a
    // drop into a group that has fewer than 6 children.
    if (!answer.group) {
        if (currentSlices().size() >= maxSlots || !answer.slot) {
            setPreview(std::nullopt, std::nullopt, false);
            return false;
        }
        setPreview(answer.slot, std::nullopt, false);
        return true;
    }
    const MenuSlice& group = currentSlices()[*answer.group];
    if (group.children->size() >= maxChildren) {
        setPreview(std::nullopt, std::nullopt, false);
        return false;
    }
    setPreview(std::nullopt, answer.group, false);
    return true;
}

bool EditorRingLogic::externalDrop(const std::string& id, Point viewPoint) {
    // Run again so that the preview read below belongs to the drop point and has passed the
    // limits; a refused point leaves both empty and the drop returns false.
    externalHover(viewPoint);
    if (const auto group = previewGroup_) {
        setPreview(std::nullopt, std::nullopt, false);
        // Noted before the callback, because the owner may call assignFaces from inside it and
        // that change must count as the answer to this drop.
        droppedAt_ = facesChanges_;
        if (onInsert) onInsert(id, 0, group);
        return true;
    }
    if (const auto slot = previewSlot_) {
        // The gap stays open until the faces change.
        droppedAt_ = facesChanges_;
        if (onInsert) onInsert(id, *slot, std::nullopt);
        return true;
    }
    return false;
}

void EditorRingLogic::dropSettled() {
    // Taking the mark out makes a second call do nothing. A count that has moved on since the drop
    // means assignFaces has already closed the preview.
    const auto at = std::exchange(droppedAt_, std::nullopt);
    if (!at || *at != facesChanges_) return;
    if (!previewSlot_ && !previewGroup_) return;
    previewSlot_.reset();
    previewGroup_.reset();
    syncWeights(true);
    refresh();
}

void EditorRingLogic::dragExited() {
    if (!previewSlot_ && !previewGroup_ && !removing_) return;
    previewSlot_.reset();
    previewGroup_.reset();
    removing_ = false;
    syncWeights(true);
    refresh();
}

// --- Press, drag and release

std::optional<Point> EditorRingLogic::badgeCenter() const {
    const MenuHit h = hit();
    const auto& shapes = scene().arrangement->items();
    // The index is checked against the present shapes before use. The badge sits 4 points outside
    // the ring for a top-level slice, and 4 outside the open fan for a child.
    if (const auto i = h.item(); i && *i < static_cast<int>(shapes.size()) && shapes[*i].midAngle)
        return MenuAngle::point(*shapes[*i].midAngle, radius() + badgeMargin);
    if (const auto c = h.child()) {
        const auto* ring = dynamic_cast<const RingArrangement*>(scene().arrangement.get());
        const auto& children = scene().arrangement->children();
        if (ring && ring->fan() && *c < static_cast<int>(children.size()) && children[*c].midAngle)
            return MenuAngle::point(*children[*c].midAngle, ring->fan()->outer + badgeMargin);
    }
    return std::nullopt;
}

double EditorRingLogic::childRingOuter() const {
    const auto* ring = dynamic_cast<const RingArrangement*>(scene().arrangement.get());
    return ring && ring->fan() ? ring->fan()->outer : radius();
}

void EditorRingLogic::press(Point viewPoint, bool doubleClick) {
    const Point p = toModel(viewPoint);
    // Tested before the slices because the badge overlaps them: centred at R + 4 with a reach of
    // 13, it covers R - 9 to R + 17. The press keeps the hovered hit, since the point itself may
    // lie off the slice.
    if (const auto badge = badgeCenter(); badge && std::hypot(p.x - badge->x, p.y - badge->y) <= badgeHitRadius) {
        down_ = Press{hit(), p, true};
        return;
    }
    down_ = Press{scene().arrangement->hit(p), p, false};
    // A double click acts on the press. Dropping down_ afterwards leaves the release nothing to
    // do, so it does not also toggle a group.
    if (doubleClick) {
        if (const auto under = slice(down_->hit); under && onEdit) onEdit(*under);
        down_.reset();
    }
}

void EditorRingLogic::drag(Point viewPoint) {
    if (!down_ || down_->badge) return;
    const Point p = toModel(viewPoint);
    dragPoint_ = p;
    if (!draggingID_ && !draggingChild_) {
        // Measured from the press point, so a shaky click of up to 5 points stays a click.
        if (std::hypot(p.x - down_->at.x, p.y - down_->at.y) <= dragStart) return;
        const auto open = tracker.open();
        // A child needs the open group to be named, so the pair is fixed here. For a top-level
        // hit, positionOf rejects the placeholder, which is in the scene but not in the face.
        if (const auto c = down_->hit.child(); c && open) {
            draggingChild_ = std::pair{*open, *c};
        } else if (const auto i = down_->hit.item();
                   i && *i < static_cast<int>(scene().slices.size()) && positionOf(scene().slices[*i].id)) {
            draggingID_ = scene().slices[*i].id;
        } else {
            return;
        }
    }
    if (draggingID_) {
        const SlotAnswer answer = slotAt(p, false);
        if (answer.removing) setPreview(std::nullopt, std::nullopt, true);
        else setPreview(answer.slot, std::nullopt, false);
    } else {
        // Children have no slots to preview; the drag only decides whether the release removes the
        // child.
        removing_ = distance(p) > childRingOuter() + childRemovalMargin;
    }
    if (host()) host()->requestRedraw();
}

void EditorRingLogic::release(Point) {
    if (down_ && down_->badge) {
        if (const auto under = slice(down_->hit); under && onEdit) onEdit(*under);
    } else if (draggingID_) {
        // The result is copied out and the drag state cleared before the callbacks, since an
        // assignFaces from inside one syncs the weights against that state.
        const auto position = positionOf(*draggingID_);
        const bool wasRemoving = removing_;
        const auto slot = previewSlot_;
        draggingID_.reset();
        removing_ = false;
        previewSlot_.reset();
        weights_.erase(placeholderKey);
        if (position) {
            if (wasRemoving) {
                if (onRemove) onRemove(*position);
            } else if (slot && onMove) {
                // The target counts the list without the dragged slice. In A B C D, B dropped at
                // slot 2 reports (1, 2) and belongs between C and D; dropped back in place it
                // reports (1, 1).
                onMove(*position, *slot);
            }
        }
        syncWeights(true);
        refresh();
    } else if (draggingChild_) {
        const auto [group, child] = *draggingChild_;
        if (removing_ && onRemoveChild) onRemoveChild(group, child);
        removing_ = false;
        if (host()) host()->requestRedraw();
    } else if (down_) {
        // A press that never became a drag toggles the group under it. groupChanged gets the group
        // that was open before, so that is read first.
        if (const auto i = down_->hit.item();
            i && *i < static_cast<int>(currentSlices().size()) && currentSlices()[*i].children) {
            const auto from = tracker.open();
            if (from == *i) tracker.close();
            else tracker.openNow(*i);
            groupChanged(from);
        }
    }
    down_.reset();
    dragPoint_.reset();
    draggingChild_.reset();
}

void EditorRingLogic::hover(Point viewPoint) {
    pointerMoved(viewPoint);
    if (host()) host()->requestRedraw();
}

} // namespace KestCore::MenuKit
