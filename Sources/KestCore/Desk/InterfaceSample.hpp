#pragma once
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <filesystem>
#include <vector>

namespace KestCore {

// What a drag of the sample files would offer: the same rule as a real drag, with the
// record's favourites and the pins of the first file's group.
std::vector<DropAction> sampleActions(const InterfaceSettings& settings, const std::vector<std::filesystem::path>& files,
                                      const std::vector<Profile>& profiles);

// Sets the page's own drag context up as a drag of the sample files: opened for them, the
// extra row exactly in preview state 1, and a running job of the first file at 72 %.
void updateNotchSample(DragContext& context, const InterfaceSettings& settings,
                       const std::vector<std::filesystem::path>& files, const std::vector<Profile>& profiles,
                       int previewMode);

} // namespace KestCore
