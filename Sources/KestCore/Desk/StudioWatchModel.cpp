/*
 * Decides whether a recipe may run on a watch, and starts a watcher, reading a missing directory
 * afterwards as failure and the watcher's title as its message.
 */
#include "KestCore/Desk/StudioWatchModel.hpp"

#include "KestCore/Desk/FolderWatcher.hpp"

namespace KestCore::StudioWatchModel {

bool canWatch(const Recipe& recipe, bool available) {
    return available && !recipe.grouped && recipe.id != "crop-region";
}

std::optional<std::string> start(FolderWatcher& watcher, const std::filesystem::path& folder, Desk& desk) {
    watcher.start(folder, desk);
    if (watcher.directory()) return std::nullopt;
    return watcher.title();
}

} // namespace KestCore::StudioWatchModel
