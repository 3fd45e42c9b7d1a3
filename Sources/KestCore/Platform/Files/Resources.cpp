/*
 * Probes the candidate folders in order on every call, with nothing cached, and settles on the
 * first that is a directory.
 */
#include "KestCore/Platform/Files/Resources.hpp"

#include "KestCore/Platform/Files/Paths.hpp"

namespace KestCore::Resources {

namespace fs = std::filesystem;

std::optional<fs::path> folder() {
    std::error_code ec;
    const fs::path exe = Paths::executableFolder();
    for (const fs::path& candidate :
         {exe / "Resources", exe.parent_path() / "share" / "kestrand", fs::path(KEST_SOURCE_DIR) / "Resources"}) {
        if (fs::is_directory(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> file(const fs::path& relative) {
    auto root = folder();
    if (!root) return std::nullopt;
    std::error_code ec;
    // Only the chosen folder is searched: a name missing there is not looked for in the later
    // candidates.
    fs::path path = *root / relative;
    if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

} // namespace KestCore::Resources
