#pragma once
#include "KestCore/ToolKit/Annotate/AnnotateItem.hpp"
#include "KestCore/ToolKit/Framework/UndoStack.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// The annotations of the open picture in drawing order (first lowest), with undo. Items are
// shared between the states, so a recorded state costs a pointer per item.
struct AnnotateDocument {
    using Items = std::vector<std::shared_ptr<const AnnotateItem>>;

    Items items;
    UndoStack<Items> history;

    // Each change below is one undo step; a change that changes nothing records none.
    // A marker still numbered 0 gets nextNumber().
    void add(AnnotateItem item);
    // Replaces the first item with the same id, in place.
    void update(const AnnotateItem& item, bool record);
    void remove(const std::string& id);
    void restyle(const std::string& id, std::optional<int> color, std::optional<int> width);
    // One more than the largest marker number; markers are never renumbered.
    int nextNumber() const;
    // False when there was nothing to undo or redo.
    bool undo();
    bool redo();

    const AnnotateItem* find(const std::string& id) const;
};

} // namespace KestCore
