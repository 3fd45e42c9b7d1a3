#pragma once
#include "KestCore/Platform/Files/FileIO.hpp"

#include <filesystem>
#include <functional>

namespace KestCore::SafeMove {

namespace fs = std::filesystem;

// The only way results and user files are moved or copied into a user's folder.
// Neither call ever replaces what lies at `to`: a taken name fails with
// FileError (EEXIST) and leaves both sides as they were.

// Copies the bytes of one open file to another: 0, or the errno value.
// Tests put a failing or stopping one in.
using CopyBytes = std::function<int(int in, int out)>;

// Renames without replacing; across file systems copies (files, folders,
// symlinks as symlinks) and removes the source only once the copy is whole.
void move(const fs::path& from, const fs::path& to, const CopyBytes& copyBytes = {});

// Renames within one file system only: 0, or the errno value (EEXIST when
// the name is taken, EXDEV across file systems).
int rename(const fs::path& from, const fs::path& to) noexcept;

// Copies a file, a symlink (as a link) or a folder tree; never follows links.
// The copy is made under a hidden name beside `to`, synced, and only then
// renamed to `to`, so `to` never holds a part: after a failure, a kill or a
// power loss there is the whole copy or nothing. On failure only that hidden
// copy is removed.
void copy(const fs::path& from, const fs::path& to, const CopyBytes& copyBytes = {});

// True when anything (a dangling link included) is at the path.
bool exists(const fs::path& path);

} // namespace KestCore::SafeMove
