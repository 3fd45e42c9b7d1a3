#pragma once
#include "KestCore/SystemKit/Updater/Updater.hpp"

namespace KestCore::UpdateInstall {

// Fetches, verifies and swaps in the release the user accepted. Nothing is
// installed without an update key compiled in; until the installer exists
// this starts nothing and the offer stays.
void start(Updater& updater, const DesktopRelease& release);

} // namespace KestCore::UpdateInstall
