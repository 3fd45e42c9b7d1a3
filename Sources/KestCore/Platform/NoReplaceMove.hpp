#pragma once
#include <filesystem>

namespace KestCore {

// Renames `from` to `to` only when nothing is at `to`; never replaces a file.
// Returns 0 or the errno value (EEXIST when the name is taken).
int moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace KestCore
