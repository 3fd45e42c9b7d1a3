#pragma once
#include <filesystem>

namespace KestCore {

// "." and ".." resolved, doubled and trailing separators dropped, links not
// followed: the form in which watched paths are compared as text.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

} // namespace KestCore
