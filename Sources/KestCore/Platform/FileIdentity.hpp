#pragma once
#include <filesystem>

namespace KestCore::FileIdentity {

// Whether two paths name the same file: links are resolved and "." and ".."
// removed; when both exist the device and inode decide (so a case-only
// difference on a case-insensitive mount or a hard link counts as the same
// file), otherwise the resolved paths are compared as texts.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace KestCore::FileIdentity
