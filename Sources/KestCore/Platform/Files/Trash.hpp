#pragma once
#include "KestCore/Platform/Base/UserError.hpp"

#include <filesystem>

namespace KestCore::Trash {

// Moves the item to the user's Trash (the desktop's trash folders, with their
// .trashinfo records). Throws UserError with the reason when it cannot;
// it never falls back to deleting.
void moveToTrash(const std::filesystem::path& path);

} // namespace KestCore::Trash
