#pragma once
#include "KestCore/Platform/FileIO.hpp"

#include <filesystem>

namespace KestCore::SafeMove {

namespace fs = std::filesystem;

// The only way results and user files are moved or copied into a user's folder.
// Neither call ever replaces what lies at `to`: a taken name fails with
// FileError (EEXIST) and leaves both sides as they were.

// Renames without replacing; across file systems copies (files, folders,
// symlinks as symlinks) and removes the source only once the copy is whole.
void move(const fs::path& from, const fs::path& to);

// Renames within one file system only: 0, or the errno value (EEXIST when
// the name is taken, EXDEV across file systems).
int rename(const fs::path& from, const fs::path& to) noexcept;

// Copies a file, a symlink (as a link) or a folder tree; never follows links.
// A copy that fails halfway is removed, since nothing was at `to` before.
void copy(const fs::path& from, const fs::path& to);

// True when anything (a dangling link included) is at the path.
bool exists(const fs::path& path);

} // namespace KestCore::SafeMove
