#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"

#include <algorithm>

namespace KestCore::MenuKit {

DonutEditorModel::DonutEditorModel(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette,
                                   MenuLook look)
    : profiles_(std::move(profiles)), palette_(std::move(palette)), look_(std::move(look)) {
    if (!profiles_.empty()) selected_ = profiles_.front().id;
}

void DonutEditorModel::keepSelection() {
    const bool present = selected_ && std::any_of(profiles_.begin(), profiles_.end(),
                                                  [&](const MenuProfileDraft& p) { return p.id == *selected_; });
    if (present) return;
    selected_.reset();
    if (!profiles_.empty()) selected_ = profiles_.front().id;
}

void DonutEditorModel::reload(std::vector<MenuProfileDraft> profiles, std::vector<MenuSlice> palette) {
    profiles_ = std::move(profiles);
    palette_ = std::move(palette);
    keepSelection();
}

void DonutEditorModel::setProfiles(std::vector<MenuProfileDraft> profiles) {
    profiles_ = std::move(profiles);
    keepSelection();
    changed();
}

void DonutEditorModel::setLook(MenuLook look) {
    look_ = std::move(look);
    changed();
}

void DonutEditorModel::select(const std::string& profileID) {
    selected_ = profileID;
    keepSelection();
}

void DonutEditorModel::changed() {
    // A copy: the listener may reload the model while it is told.
    if (auto listener = onChange) listener(profiles_, look_);
}

} // namespace KestCore::MenuKit
