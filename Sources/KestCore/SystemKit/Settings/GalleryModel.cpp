/*
 * Holds the preview's sample, mode and last tried action, while every layout choice lives in the
 * shared InterfaceSettings. The preview layout is worked out from the sample's first file, so
 * changing either the sample or the settings changes the title and the override note. An empty
 * DragMode stands for the island.
 */
#include "KestCore/SystemKit/Settings/GalleryModel.hpp"

namespace KestCore {

std::string GalleryModel::buttonTitle(DragMode mode) {
    return mode ? InterfacePageModel::modeName(mode) : std::string(islandButton);
}

bool GalleryModel::selected(DragMode mode) const {
    const InterfaceConfig& config = settings_.config();
    if (!mode) return islandIsPrimary(config);
    // The record has a layout even while the island is primary, so the island must be ruled out
    // first.
    return !islandIsPrimary(config) && config.layout == *mode;
}

void GalleryModel::choose(DragMode mode) {
    settings_.setConfig(chooseMode(settings_.config(), mode));
    lastAction_.clear();
}

bool GalleryModel::setSample(std::string id) {
    if (id == sampleID_) return false;
    sampleID_ = std::move(id);
    lastAction_.clear();
    return true;
}

std::optional<std::filesystem::path> GalleryModel::firstFile() const {
    const auto& files = sample().files;
    if (files.empty()) return std::nullopt;
    return files.front();
}

std::string GalleryModel::title() const {
    if (islandIsPrimary(settings_.config())) return std::string(InterfacePageModel::islandName);
    return InterfacePageModel::modeName(previewLayout());
}

bool GalleryModel::setPreviewMode(int mode) {
    if (mode < 0 || mode > 2 || mode == previewMode_) return false;
    previewMode_ = mode;
    return true;
}

std::string GalleryModel::caption() const {
    return lastAction_.empty() ? std::string(invitation) : std::string(triedPrefix) + lastAction_;
}

std::optional<std::string> GalleryModel::overrideNote() const {
    // A group shape equal to the record's layout gives no note, since the preview looks the same
    // either way.
    if (settings_.config().layout == previewLayout()) return std::nullopt;
    const std::optional<std::string> group = settings_.group(firstFile());
    if (!group) return std::nullopt;
    return *group + std::string(overrideSuffix);
}

void GalleryModel::useDefaultShape() {
    const std::optional<std::string> group = settings_.group(firstFile());
    if (!group) return;
    // Edited as a copy, so the settings receive one complete record.
    InterfaceConfig config = settings_.config();
    config.byType.erase(*group);
    settings_.setConfig(std::move(config));
}

} // namespace KestCore
