#pragma once
#include "KestCore/Platform/Files/FolderListing.hpp"

namespace KestCore {

// The listing both watchers use: packages (folders named like a package
// format) are files to the user, so they are not entered.
std::vector<ListedFile> watchListing(const fs::path& folder, bool recursive, const fs::path& skipping);

} // namespace KestCore
