#pragma once
#include <filesystem>
#include <vector>

namespace KestCore::DesktopOpen {

// Selects the items in the desktop's file manager (the session bus's
// FileManager1 service); without that service, opens each item's folder once.
// False when nothing could be shown. Blocks for at most a few seconds.
bool reveal(const std::vector<std::filesystem::path>& items);

// Opens the item with the desktop's default application for it.
bool open(const std::filesystem::path& item);

} // namespace KestCore::DesktopOpen
