#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace Kestrand::ActionFiles {

// The line that makes an action file ours: only files holding it are ever
// rewritten or removed; a file of the user's at one of our names is left be.
inline constexpr std::string_view marker = "# Managed by Kestrand";

// One file-manager action file as it would be written now.
struct File {
    std::filesystem::path path;
    std::string bytes;
    unsigned mode = 0644;
};

// What an install did with one file.
struct Outcome {
    enum class Kind { written, unchanged, keptUsersFile, failed };
    std::filesystem::path path;
    Kind kind = Kind::written;
    std::string message; // for failed
};

// The files for the program at `executable`, their menu entries named
// `title`: a script each for Nautilus and Caja, a Nemo action and a Dolphin
// service menu, below the user's XDG folders. The program's path is quoted for
// the shell and for desktop-entry Exec lines, so no character of it is read
// as anything but the path; a path holding a control character gets none
// (FileError).
std::vector<File> planned(const std::filesystem::path& executable, const std::string& title);

// Writes the planned files that differ, each whole (through a temporary file)
// with its mode, and removes our older files that the plan no longer holds
// (a script named by an earlier title). Never throws: each file's outcome is
// reported.
std::vector<Outcome> install(const std::filesystem::path& executable, const std::string& title);

// Removes every file of ours in the folders the plan writes to; returns the
// files removed. The user's own files stay.
std::vector<std::filesystem::path> remove();

// True when any file of ours is in place.
bool installed();

// One argument of a desktop-entry Exec line: quoted, with the characters the
// format reserves escaped, and "%" doubled so that no field code is read.
std::string execWord(const std::string& text);
// Throws FileError (EINVAL) when the path holds a control character, which no
// quoting of a desktop-entry line can carry.
void checkEntryPath(const std::filesystem::path& path);

// True when the file is a regular file (not a link) whose first lines hold the marker.
bool isOurs(const std::filesystem::path& path);

} // namespace Kestrand::ActionFiles
