/*
 * Lists a watched folder through listFiles, giving it a filter that turns away package folders by
 * their name.
 */
#include "KestCore/Kernel/Watch/WatchListing.hpp"

#include "KestCore/Kernel/Model/FormatRegistry.hpp"

namespace KestCore {

namespace {

// Only the last extension counts, looked up in the format registry; a leading dot alone, as in
// ".name", is no extension.
bool isPackageFolder(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const auto& registry = FormatRegistry::shared();
    auto id = registry.canonical(name.substr(dot + 1));
    if (!id) return false;
    const FormatInfo* info = registry.info(*id);
    return info && info->package;
}

} // namespace

std::vector<ListedFile> watchListing(const fs::path& folder, bool recursive, const fs::path& skipping) {
    return listFiles(folder, recursive, skipping, [](const std::string& name) { return !isPackageFolder(name); });
}

} // namespace KestCore
