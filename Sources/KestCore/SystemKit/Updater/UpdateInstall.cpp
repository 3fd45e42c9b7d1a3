#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"

namespace KestCore::UpdateInstall {

void start(Updater&, const DesktopRelease&) {}

} // namespace KestCore::UpdateInstall
