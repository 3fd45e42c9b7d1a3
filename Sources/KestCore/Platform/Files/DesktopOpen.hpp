#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace KestCore::DesktopOpen {

// Selects the items in the desktop's file manager (the session bus's
// FileManager1 service); without that service, opens each item's folder once.
// False when nothing could be shown. Blocks for at most a few seconds.
bool reveal(const std::vector<std::filesystem::path>& items);

// Opens the item with the desktop's default application for it.
bool open(const std::filesystem::path& item);
// Opens a web page with the desktop's default browser; only https:// addresses.
bool openURL(const std::string& uri);

// An application the desktop knows from its desktop entry.
struct Application {
    std::string id;                   // the entry's desktop id ("org.gnome.eog.desktop")
    std::string name;                 // its display name, in the user's language
    std::filesystem::path desktopFile; // where the entry was read
    bool operator==(const Application&) const = default;
};

// The applications whose entries say they open the MIME type, as the desktop
// files and mimeapps lists offer them: the default one first, each once.
// None for an empty type or when GIO cannot be loaded.
std::vector<Application> applications(const std::string& forType);

// Opens the files with the application of that desktop entry. False when the
// entry cannot be read (missing, hidden, not an application) or will not start.
// The files travel as URIs, never as words of a command.
bool openWith(const std::filesystem::path& desktopFile, const std::vector<std::filesystem::path>& files);

// The folders application entries live in: ${XDG_DATA_HOME:-~/.local/share}/applications,
// then <dir>/applications of each ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}, those that exist.
std::vector<std::filesystem::path> applicationFolders();

} // namespace KestCore::DesktopOpen
