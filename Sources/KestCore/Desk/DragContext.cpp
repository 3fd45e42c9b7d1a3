/*
 * Works out what a file drag can offer and holds the state of the drag in progress. start() stores
 * the files, builds the offers from saved profiles and quick actions, and resets the target and
 * row flag; end() clears all of that. Each setter compares first, then stores, then notifies, so
 * subscribers that read the fields again find the new values.
 */
#include "KestCore/Desk/DragContext.hpp"

#include "KestCore/Desk/QuickMenu.hpp"

#include <algorithm>

namespace KestCore {

std::optional<Recipe> offeredRecipe(const Profile& profile, const std::vector<fs::path>& files) {
    // resolved() already refuses an empty chain, one not starting with the action and one
    // that may not run in its order.
    std::optional<std::vector<Recipe>> chain = profile.resolved();
    if (!chain || chain->empty()) return std::nullopt;
    // One step that cannot run withdraws the whole chain, not just that step.
    if (!std::all_of(chain->begin(), chain->end(), [](const Recipe& step) { return step.available(); }))
        return std::nullopt;
    const Recipe& first = chain->front();
    // Only the first step is tested against the files. An empty file list passes, as all_of is
    // true for an empty range.
    if (!std::all_of(files.begin(), files.end(), [&](const fs::path& file) { return first.accepts(file); }))
        return std::nullopt;
    return first;
}

// Profile offers come first and keep their saved order. A recipe can appear twice, once through a
// profile and once as a quick action; DropAction::id() tells the two apart.
std::vector<DropAction> dropActionsFor(const std::vector<fs::path>& files, const std::vector<std::string>& pins,
                                       const std::vector<Profile>& profiles,
                                       const std::vector<std::string>& preferred) {
    std::vector<DropAction> actions;
    for (const Profile& profile : profiles)
        if (std::optional<Recipe> first = offeredRecipe(profile, files)) actions.push_back({std::move(*first), profile});
    for (Recipe& recipe : QuickMenu::matches(files, pins, preferred)) actions.push_back({std::move(recipe), std::nullopt});
    return actions;
}

void DragContext::setActivity(const std::optional<IslandActivity>& activity) {
    if (activity == activity_) return;
    activity_ = activity;
    notifyChanged();
}

void DragContext::setTargetID(const std::optional<std::string>& id) {
    if (id == targetID_) return;
    targetID_ = id;
    notifyChanged();
}

void DragContext::setIslandExpandedMore(bool more) {
    if (more == islandExpandedMore_) return;
    islandExpandedMore_ = more;
    notifyChanged();
}

void DragContext::start(std::vector<fs::path> files, const std::vector<std::string>& pins,
                        const std::vector<Profile>& profiles, const std::vector<std::string>& preferred) {
    files_ = std::move(files);
    targetID_.reset();
    islandExpandedMore_ = false;
    // Must read files_, since the parameter was moved from above. Unlike the setters, this
    // notifies even when the new drag equals the last one.
    actions_ = dropActionsFor(files_, pins, profiles, preferred);
    notifyChanged();
}

void DragContext::end() {
    // A non-empty files_ is what marks a drag, so a second end() in a row sends no second
    // notification.
    if (files_.empty()) return;
    files_.clear();
    actions_.clear();
    targetID_.reset();
    islandExpandedMore_ = false;
    notifyChanged();
}

} // namespace KestCore
