#pragma once
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/MenuKit/Model/MenuColor.hpp"

#include <optional>
#include <string>

namespace KestCore {

// One entry of the paged preview menu: an action with its two lines, or a plain entry
// (no action) that stands for searching.
struct MenuEntry {
    std::string label;
    // The smaller second line; shown only for plain entries, quality lines and the hot entry.
    std::string detail;
    std::optional<DropAction> action;

    bool operator==(const MenuEntry&) const = default;

    // The symbol image's name.
    std::string symbol() const;
    // The icon's colour while the entry is not hot, by the action's recipe.
    MenuKit::MenuColor iconTint(bool dark, const MenuKit::MenuColor& accent) const;
    // The entry's name for screen readers: the preset's name, else the recipe's, else the label.
    std::string accessName() const;
    // Whether the second line shows.
    bool showsDetail(bool hot) const;
};

} // namespace KestCore
