/*
 * Turns the recipe catalogue and stored id lists into what the interface page's menus show. The
 * functions keep no state and build a new list on each call, with ids compared exactly.
 * favouriteOffers and pinOffers walk the catalogue and so keep its order, while shown walks the
 * stored ids and keeps theirs.
 */
#include "KestCore/Desk/InterfaceChoices.hpp"

#include <algorithm>

namespace KestCore::InterfaceChoices {

namespace {
bool listed(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

std::vector<Offer> favouriteOffers(const InterfaceConfig& config, const std::vector<Recipe>& catalogue) {
    std::vector<Offer> out;
    for (const Recipe& recipe : catalogue)
        if (!listed(config.favorites, recipe.id)) out.push_back({recipe.id, recipe.group + " · " + recipe.name});
    return out;
}

// The pointers refer to elements of the caller's catalogue, so they dangle once that vector is
// destroyed or reallocates. An id listed twice appears twice.
std::vector<const Recipe*> shown(const std::vector<std::string>& ids, const std::vector<Recipe>& catalogue) {
    std::vector<const Recipe*> out;
    for (const std::string& id : ids) {
        auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Recipe& r) { return r.id == id; });
        if (found != catalogue.end()) out.push_back(&*found);
    }
    return out;
}

std::vector<std::string> fileGroups(const std::vector<Recipe>& catalogue) {
    std::vector<std::string> out;
    for (const Recipe& recipe : catalogue) out.push_back(recipe.group);
    // UTF-8 bytes compared as unsigned sort as their code points do.
    std::sort(out.begin(), out.end());
    // unique only drops equal neighbours, hence the sort first: b, a, b becomes a, b, b and then
    // a, b.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Offer> pinOffers(const std::vector<std::string>& pins, const std::string& group,
                             const std::vector<Recipe>& catalogue) {
    std::vector<Offer> out;
    for (const Recipe& recipe : catalogue)
        if ((recipe.group == group || recipe.inputs.empty()) && !listed(pins, recipe.id))
            out.push_back({recipe.id, recipe.name});
    return out;
}

} // namespace KestCore::InterfaceChoices
