/*
 * Normalizes a path as text, without reading the disk: "/a/b/../c//" becomes "/a/c", and "/"
 * stays.
 */
#include "KestCore/Platform/Files/StandardPath.hpp"

#include <string>

namespace KestCore {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace KestCore
