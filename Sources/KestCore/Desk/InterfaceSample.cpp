/*
 * Builds the interface page's preview from the current settings and a list of sample files. Both
 * entry points take their pins from samplePins, so the action list and the drag context start from
 * the same favourites, profiles and pins.
 */
#include "KestCore/Desk/InterfaceSample.hpp"

namespace KestCore {

namespace fs = std::filesystem;

namespace {
std::vector<std::string> samplePins(const InterfaceSettings& settings, const std::vector<fs::path>& files) {
    return InterfacePageModel::preferredFor(settings.config(), InterfacePageModel::sampleGroup(settings, files));
}
} // namespace

std::vector<DropAction> sampleActions(const InterfaceSettings& settings, const std::vector<fs::path>& files,
                                      const std::vector<Profile>& profiles) {
    return dropActionsFor(files, settings.config().favorites, profiles, samplePins(settings, files));
}

void updateNotchSample(DragContext& context, const InterfaceSettings& settings, const std::vector<fs::path>& files,
                       const std::vector<Profile>& profiles, int previewMode) {
    context.start(files, settings.config().favorites, profiles, samplePins(settings, files));
    context.setIslandExpandedMore(previewMode == 1);
    IslandActivity activity;
    activity.label = "변환 중";
    // With no sample files a fixed name stands in, since front() on an empty vector is undefined.
    activity.filename = files.empty() ? std::string("IMG_2487.jpg") : files.front().filename().string();
    activity.progress = 0.72;
    // finished and warning keep their default false, so ringProgress gives 0.72 and badgePercent
    // 72.
    context.setActivity(activity);
}

} // namespace KestCore
