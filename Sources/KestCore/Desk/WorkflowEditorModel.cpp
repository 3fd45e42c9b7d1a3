/*
 * Builds a chain of recipes step by step and stores it as a profile of the desk. candidates tests
 * the catalogue against the last node, and both menu and menuEnabled draw on it. append and remove
 * check nothing about how steps fit, so canSave resolves the whole chain again before save goes
 * on. edit remembers the stored chain's id, which makes the next save replace that profile; reset
 * forgets it.
 */
#include "KestCore/Desk/WorkflowEditorModel.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"
#include "KestCore/Recipes/Workflow.hpp"

#include <algorithm>
#include <cctype>

namespace KestCore {

std::vector<const Recipe*> WorkflowEditorModel::candidates() const {
    std::vector<const Recipe*> out;
    for (const Recipe& recipe : Recipe::catalog())
        if (nodes_.empty() || Workflow::canFollow(nodes_.back(), recipe)) out.push_back(&recipe);
    return out;
}

std::string WorkflowEditorModel::menuTitle() const { return nodes_.empty() ? firstStepTitle : nextStepTitle; }

std::vector<WorkflowEditorModel::Group> WorkflowEditorModel::menu() const {
    std::vector<Group> groups;
    for (const Recipe* recipe : candidates()) {
        // Recipes join their group in catalogue order, and the sort below moves whole groups, so
        // the order inside each one survives.
        auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == recipe->group; });
        if (found == groups.end()) groups.push_back({recipe->group, {recipe}});
        else found->recipes.push_back(recipe);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.name < b.name; });
    return groups;
}

bool WorkflowEditorModel::menuEnabled() const {
    // The step limit is applied here and not in append, so callers should consult this before
    // adding a step.
    return nodes_.size() < Workflow::maxSteps && !candidates().empty();
}

void WorkflowEditorModel::append(const Recipe& recipe) { nodes_.push_back(recipe); }

void WorkflowEditorModel::remove(std::size_t index) {
    if (index < nodes_.size()) nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {

std::vector<std::string> idsOf(const std::vector<Recipe>& recipes) {
    std::vector<std::string> ids;
    ids.reserve(recipes.size());
    for (const Recipe& recipe : recipes) ids.push_back(recipe.id);
    return ids;
}

} // namespace

bool WorkflowEditorModel::canSave() const {
    // Resolving starts from the ids alone, so a chain changed by remove is judged here as it now
    // stands.
    return !Unicode::trimWhitespace(name_).empty() && Workflow::resolve(idsOf(nodes_)).has_value();
}

std::string WorkflowEditorModel::saveTitle() const { return editing_ ? saveEditedTitle : saveNewTitle; }

bool WorkflowEditorModel::save(Desk& desk) {
    // The empty test stands on its own because ids.front() below needs at least one step.
    if (nodes_.empty() || !canSave()) return false;
    std::vector<std::string> ids = idsOf(nodes_);
    // Braced initialisers run left to right, so ids.front() is copied before ids is moved into the
    // last member. Keep that order. A chain under edit keeps its id; a new one gets a fresh UUID.
    Profile chain{editing_ ? *editing_ : makeUUID(),
                  Unicode::trimWhitespace(name_),
                  ids.front(),
                  desk.quality(),
                  desk.pixels(),
                  desk.pages(),
                  std::move(ids)};
    std::vector<Profile> profiles = desk.profiles();
    // If the profile under edit has since left the desk, nothing matches and the chain is appended
    // under its old id.
    auto same = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.id == chain.id; });
    if (same != profiles.end()) *same = std::move(chain);
    else profiles.push_back(std::move(chain));
    desk.setProfiles(std::move(profiles));
    reset();
    return true;
}

void WorkflowEditorModel::reset() {
    editing_.reset();
    nodes_.clear();
    name_.clear();
}

void WorkflowEditorModel::edit(const Profile& chain) {
    editing_ = chain.id;
    // A chain that no longer resolves opens without steps but keeps its name and id, so steps
    // added now still replace it on saving.
    nodes_ = chain.resolved().value_or(std::vector<Recipe>{});
    name_ = chain.name;
}

std::vector<Profile> WorkflowEditorModel::savedChains(const std::vector<Profile>& profiles) {
    std::vector<Profile> out;
    for (const Profile& profile : profiles)
        if (profile.steps) out.push_back(profile);
    return out;
}

std::string WorkflowEditorModel::summary(const Profile& profile) {
    std::string out;
    if (auto recipes = profile.resolved())
        for (std::size_t i = 0; i < recipes->size(); ++i) out += (i ? " → " : "") + (*recipes)[i].name;
    return out;
}

std::string WorkflowEditorModel::stepDetail(const Recipe& recipe) {
    std::string ext = recipe.ext;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. "png" becomes "PNG".
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return recipe.group + " · " + (ext.empty() ? std::string(folderText) : ext);
}

} // namespace KestCore
