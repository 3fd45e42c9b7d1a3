/*
 * Builds and filters the rows of a command palette. The static functions turn files, saved
 * profiles and the recipe catalogue into a list of actions, which the constructor takes over and
 * indexes for search. From then on the action list stays fixed: setQuery rebuilds matches_ as
 * indices into it, and key and click turn a row of matches_ back into an action. The selection is
 * a row of matches_, not an index into actions_, so both steps are needed to reach an action.
 */
#include "KestCore/Desk/CommandMenuModel.hpp"

#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>

namespace KestCore {

std::vector<DropAction> CommandMenuModel::actionsFor(const std::vector<fs::path>& files,
                                                     const std::vector<Profile>& profiles) {
    return actionsFor(files, profiles, Recipe::catalog(), [](const Recipe& recipe) { return recipe.available(); });
}

std::vector<DropAction> CommandMenuModel::actionsFor(const std::vector<fs::path>& files,
                                                     const std::vector<Profile>& profiles,
                                                     const std::vector<Recipe>& catalogue,
                                                     const std::function<bool(const Recipe&)>& available) {
    std::vector<DropAction> actions;
    for (const Profile& profile : profiles)
        if (std::optional<Recipe> first = offeredRecipe(profile, files)) actions.push_back({std::move(*first), profile});
    if (files.empty()) {
        for (const Recipe& recipe : catalogue)
            if (available(recipe)) actions.push_back({recipe, std::nullopt});
    } else {
        for (Recipe& recipe : QuickMenu::matches(files, {}, {}, catalogue, available))
            actions.push_back({std::move(recipe), std::nullopt});
    }
    return actions;
}

std::optional<std::string> CommandMenuModel::header(const std::vector<fs::path>& files) {
    if (files.empty()) return std::nullopt;
    std::string first = files.front().filename().string();
    if (files.size() == 1) return first;
    return L10n::t("shell.palette.files", first, static_cast<int>(files.size() - 1));
}

// Returns a reference into the action, so the action must outlive its use.
const std::string& CommandMenuModel::name(const DropAction& action) {
    return action.profile ? action.profile->name : action.recipe.name;
}

std::string CommandMenuModel::group(const DropAction& action) {
    return action.profile ? L10n::t("shell.palette.preset") : action.recipe.group;
}

// searchTexts_ runs parallel to actions_, one folded text per index, so a query folds only itself.
// A profile is also found by the id and group of its first recipe, though not by the preset label
// that group() shows for it. matches_ starts with each index, as for an empty query.
CommandMenuModel::CommandMenuModel(std::vector<DropAction> actions) : actions_(std::move(actions)) {
    searchTexts_.reserve(actions_.size());
    matches_.reserve(actions_.size());
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const DropAction& action = actions_[i];
        searchTexts_.push_back(Unicode::foldCase(name(action) + " " + action.recipe.id + " " + action.recipe.group));
        matches_.push_back(i);
    }
}

void CommandMenuModel::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    // The old row may lie past the end of the new matches.
    selection_ = 0;
    matches_.clear();
    // Not trimmed: a query of spaces matches every action, as each search text holds spaces.
    const std::string folded = Unicode::foldCase(query_);
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (folded.empty() || searchTexts_[i].find(folded) != std::string::npos) matches_.push_back(i);
}

CommandMenuModel::Outcome CommandMenuModel::key(std::uint16_t code) {
    if (composing_) return {};
    const std::size_t count = matches_.size();
    switch (code) {
    case KeyCode::up:
        if (selection_ > 0) --selection_;
        return {true};
    case KeyCode::down:
        // The zero case keeps count - 1 from wrapping around. With three rows, selection 2 gives
        // min(3, 2) and stays at 2.
        selection_ = std::min(selection_ + 1, count == 0 ? 0 : count - 1);
        return {true};
    case KeyCode::returnKey:
    case KeyCode::enter:
        if (selection_ < count) return {true, actions_[matches_[selection_]]};
        // With no rows the key is still handled, so it does not reach the search field.
        return {true};
    case KeyCode::escape:
        return {true, std::nullopt, true};
    default:
        return {};
    }
}

std::optional<DropAction> CommandMenuModel::click(std::size_t row) const {
    // A row past the current matches chooses nothing.
    if (row >= matches_.size()) return std::nullopt;
    return actions_[matches_[row]];
}

} // namespace KestCore
