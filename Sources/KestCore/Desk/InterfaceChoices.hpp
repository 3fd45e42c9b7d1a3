#pragma once
// What the interface page's menus offer out of the recipe catalogue: favourites to add, the
// file groups with their own menus, and the actions a group may pin.
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <string>
#include <vector>

namespace KestCore::InterfaceChoices {

struct Offer {
    std::string id, title;
    bool operator==(const Offer&) const = default;
};

// Every recipe not among the favourites, in catalogue order, titled "group · name".
std::vector<Offer> favouriteOffers(const InterfaceConfig& config, const std::vector<Recipe>& catalogue);
// The listed ids the catalogue knows, in their order; an unknown id is kept in the record but shows nothing.
std::vector<const Recipe*> shown(const std::vector<std::string>& ids, const std::vector<Recipe>& catalogue);
// The distinct recipe groups, ordered by code point ("3D" before Hangul).
std::vector<std::string> fileGroups(const std::vector<Recipe>& catalogue);
// The group's recipes and those taking any file, not yet pinned, titled by name.
std::vector<Offer> pinOffers(const std::vector<std::string>& pins, const std::string& group,
                             const std::vector<Recipe>& catalogue);

} // namespace KestCore::InterfaceChoices
