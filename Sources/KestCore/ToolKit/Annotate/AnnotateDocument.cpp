/*
 * Keeps the item list and hands the whole list to the history ahead of a change, so undo and redo
 * swap complete lists. Items are never edited in place: a change puts a new object in the slot,
 * which leaves the recorded lists as they were.
 */
#include "KestCore/ToolKit/Annotate/AnnotateDocument.hpp"

#include <algorithm>

namespace KestCore {

void AnnotateDocument::add(AnnotateItem item) {
    history.record(items);
    // Numbered before the push, from the markers already held: 1 and 4 give 5.
    if (item.shape == AnnotateShape::marker && item.number == 0) item.number = nextNumber();
    items.push_back(std::make_shared<const AnnotateItem>(std::move(item)));
}

// With record false the caller must have recorded the list itself, as a select drag does once at
// its start.
void AnnotateDocument::update(const AnnotateItem& item, bool record) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& held) { return held->id == item.id; });
    if (it == items.end() || **it == item) return;
    if (record) history.record(items);
    *it = std::make_shared<const AnnotateItem>(item);
}

void AnnotateDocument::remove(const std::string& id) {
    if (!find(id)) return;
    history.record(items);
    std::erase_if(items, [&](const auto& held) { return held->id == id; });
}

void AnnotateDocument::restyle(const std::string& id, std::optional<int> color, std::optional<int> width) {
    const AnnotateItem* held = find(id);
    if (!held) return;
    // Changed on a copy, since the held item is const and may be shared with recorded lists.
    AnnotateItem changed = *held;
    if (color) changed.color = *color;
    if (width) changed.width = *width;
    update(changed, true);
}

int AnnotateDocument::nextNumber() const {
    int most = 0;
    for (const auto& item : items)
        if (item->shape == AnnotateShape::marker) most = std::max(most, item->number);
    return most + 1;
}

bool AnnotateDocument::undo() {
    std::optional<Items> back = history.undo(items);
    if (back) items = std::move(*back);
    return back.has_value();
}

bool AnnotateDocument::redo() {
    std::optional<Items> again = history.redo(items);
    if (again) items = std::move(*again);
    return again.has_value();
}

// The pointer is borrowed, so look the item up again after a change to the document.
const AnnotateItem* AnnotateDocument::find(const std::string& id) const {
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& held) { return held->id == id; });
    return it == items.end() ? nullptr : it->get();
}

} // namespace KestCore
