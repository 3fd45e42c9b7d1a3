/*
 * Turns a menu surface's state into the scene on show and measures the box that scene may need.
 * build() takes slices and weights from the state, has MenuArrangements lay them out and fits the
 * texts through labels(), which remembers each fit under a text key. envelope() is worked out on
 * first use from the state's faces and kept until the next build() drops it. The state is not just
 * read: build() closes the tracker's open group when it no longer matches a slice with children.
 */
#include "KestCore/MenuKit/Surface/MenuSceneBuilder.hpp"

#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <algorithm>
#include <map>

namespace KestCore::MenuKit {

namespace {

bool isRing(CursorLayout layout) { return !MenuArrangements::tileKind(layout).has_value(); }

std::optional<int> gridColumns(CursorLayout layout, const MenuLook& look) {
    if (layout != CursorLayout::grid || !look.gridColumns) return std::nullopt;
    return static_cast<int>(*look.gridColumns);
}

// One joined text per list; ids are joined by a byte no id holds in practice.
std::string joined(const std::vector<std::string>& parts) {
    // The separator follows each part, so {"a", "bc"} and {"ab", "c"} give different texts, and an
    // empty list gives an empty one.
    std::string out;
    for (const auto& part : parts) {
        out += part;
        out += '\x1f';
    }
    return out;
}

// The label's room less what the group mark takes.
LabelZone groupZone(CursorLayout layout, LabelZone zone) {
    // The zone came in by value, so trimming it leaves the caller's shape as it was. A sector
    // gives up 13 of its outer radius, and only in ring layouts.
    if (auto* sector = std::get_if<LabelSector>(&zone.area)) {
        if (isRing(layout)) sector->outer -= 13;
        return zone;
    }
    if (auto* rect = std::get_if<Rect>(&zone.area)) {
        switch (layout) {
        case CursorLayout::dock:
        case CursorLayout::honeycomb: rect->size.height -= 8; break;
        case CursorLayout::wings:
        case CursorLayout::stack: rect->size.width -= 18; break;
        // The top moves down while the bottom edge stays: y 10 with height 40 becomes y 18 with
        // height 32, ending at 50 both times.
        case CursorLayout::grid:
            rect->origin.y += 8;
            rect->size.height -= 8;
            break;
        default: break;
        }
    }
    return zone;
}

} // namespace

MenuSurfaceState::MenuScene MenuSceneBuilder::build(MenuFace shown) {
    envelope_.reset();
    const CursorLayout layout = state_.layout();
    const MenuLook& look = state_.look();
    GroupTracker& tracker = state_.tracker;
    auto slices = state_.displaySlices();
    auto weights = state_.displayWeights(slices);
    // Every slice needs exactly one weight, because the loops below index the settled weights by
    // slice.
    weights.resize(slices.size(), 1.0);

    std::optional<int> openGroup;
    std::vector<MenuSlice> children;
    if (const auto open = tracker.open()) {
        const int i = *open;
        // The tracker holds only an index, so after the slices change it may point past the end or
        // at a slice without children.
        if (i >= 0 && i < static_cast<int>(slices.size()) && slices[i].children && !slices[i].children->empty()) {
            openGroup = i;
            children = *slices[i].children;
        } else {
            // A group that no longer fits the slices closes without a word.
            tracker.close();
        }
    }

    const auto ring = state_.ringMetrics();
    const auto columns = gridColumns(layout, look);
    const int childCount = static_cast<int>(children.size());
    std::shared_ptr<const MenuArrangement> arrangement =
        MenuArrangements::make(layout, weights, ring, look.tileScale, openGroup, childCount, columns);

    // Labels are fitted where the slices will settle, so fading weights do not refit per frame.
    std::vector<double> settled(weights.size());
    // Weights of 0.7 and 0.51 settle at 1, while 0.5 itself and anything lower settle at 0.
    std::transform(weights.begin(), weights.end(), settled.begin(), [](double w) { return w > 0.5 ? 1.0 : 0.0; });
    std::shared_ptr<const MenuArrangement> settledArrangement = arrangement;
    // When each weight is already 0 or 1 the arrangement above serves for both, which saves a
    // second layout.
    if (settled != weights)
        settledArrangement =
            MenuArrangements::make(layout, settled, ring, look.tileScale, openGroup, childCount, columns);
    const auto& shapes = settledArrangement->items();

    std::vector<int> labelled;
    // Slices on their way out and placeholders get no label. The original index is kept so the
    // fits can be put back beside their slices.
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (settled[i] > 0 && slices[i].id != MenuSlice::placeholderID) labelled.push_back(static_cast<int>(i));

    std::vector<MenuSlice> labelledSlices;
    std::vector<MenuShape> labelledShapes;
    std::vector<std::string> ids;
    for (int i : labelled) {
        // Stopping here keeps the slices, shapes and ids equally long and matched by position.
        if (i >= static_cast<int>(shapes.size())) break;
        labelledSlices.push_back(slices[i]);
        labelledShapes.push_back(shapes[i]);
        ids.push_back(slices[i].id);
    }
    // Weights of 1, 0.2 and 0.9 give "101". The pattern and the open group are part of the key
    // because the same ids can sit in different shapes.
    std::string settledText;
    for (double w : settled) settledText += w > 0 ? '1' : '0';
    const std::string faceName(rawValue(shown));
    const std::string itemKey =
        "items|" + faceName + "|" + joined(ids) + "|" + settledText + "|" + std::to_string(openGroup.value_or(-1));

    MenuSurfaceState::MenuScene next;
    next.itemFit = labels(labelledSlices, labelledShapes, itemKey);
    // One entry per slice, empty where there is no label. With slices 0 and 2 of three labelled,
    // the second fit lands at index 2 and index 1 stays empty.
    next.itemPlacements.assign(slices.size(), std::nullopt);
    for (std::size_t k = 0; k < labelledSlices.size() && k < next.itemFit.placements.size(); ++k)
        next.itemPlacements[labelled[k]] = next.itemFit.placements[k];

    if (openGroup) {
        std::vector<std::string> childIDs;
        for (const auto& child : children) childIDs.push_back(child.id);
        const std::string childKey = "children|" + faceName + "|" + std::to_string(*openGroup) + "|" + joined(childIDs);
        next.childFit = labels(children, arrangement->children(), childKey);
    }

    // Moved only now, since the fits and keys above still read these values.
    next.arrangement = std::move(arrangement);
    next.slices = std::move(slices);
    next.children = std::move(children);
    next.face = shown;
    return next;
}

LabelFit MenuSceneBuilder::labels(const std::vector<MenuSlice>& slices, const std::vector<MenuShape>& shapes,
                                  const std::string& key) {
    const CursorLayout layout = state_.layout();
    const MenuLook& look = state_.look();
    // The key carries ids, not texts, captions, label scale or ring metrics. A change to one of
    // those returns the old fit until forgetLabels() is called.
    const std::string cacheKey = std::string(rawValue(layout)) + "|" + key;
    if (auto found = labelCache_.find(cacheKey); found != labelCache_.end()) return found->second;

    LabelFitter fitter(state_.measurer(), std::clamp(look.labelScale, 0.8, 1.6), look.captions);
    fitter.padding = isRing(layout) ? 5 : 4;
    fitter.maxLines = 3;
    const bool iconLeading =
        layout == CursorLayout::wings || layout == CursorLayout::stack || layout == CursorLayout::cross;

    std::vector<LabelRequest> requests;
    for (std::size_t i = 0; i < slices.size() && i < shapes.size(); ++i) {
        const auto& slice = slices[i];
        LabelRequest request;
        request.text = slice.shortLabel && !slice.shortLabel->empty() ? *slice.shortLabel : slice.label;
        request.caption = slice.caption;
        request.hasIcon = slice.symbol.has_value();
        request.show = slice.show;
        // Having a child list is enough to reserve room for the mark, even when that list is
        // empty.
        request.zone = slice.children ? groupZone(layout, shapes[i].zone) : shapes[i].zone;
        request.iconLeading = iconLeading;
        request.alignLeading = layout == CursorLayout::stack;
        requests.push_back(std::move(request));
    }
    LabelFit fit = fitter.fit(requests);
    labelCache_.emplace(cacheKey, fit);
    return fit;
}

Rect MenuSceneBuilder::envelope() const {
    if (envelope_) return *envelope_;
    const auto ring = state_.ringMetrics();
    const auto& all = state_.faces();
    const CursorLayout layout = state_.layout();
    const MenuLook& look = state_.look();
    Rect box = Rect::null();
    // The front is measured even when empty, as if it held one item, so the box is never built
    // from no face at all; an empty back is skipped.
    for (const auto* list : {&all.front, &all.back}) {
        if (list == &all.back && list->empty()) continue;
        std::map<int, int> groups;
        for (std::size_t i = 0; i < list->size(); ++i)
            if (const auto& children = (*list)[i].children)
                groups[static_cast<int>(i)] = static_cast<int>(children->size());
        const int count = std::max<int>(1, static_cast<int>(list->size()));
        box = box.united(
            MenuArrangements::envelope(layout, count, groups, ring, look.tileScale, gridColumns(layout, look)));
    }
    // A negative inset grows the box: a pop-out of 10 adds 36 on each side.
    const double margin = ring.popOut + 26;
    envelope_ = box.inset(-margin, -margin);
    return *envelope_;
}

} // namespace KestCore::MenuKit
