#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::DesktopOpen {

// Selects the items in the desktop's file manager (the session bus's
// FileManager1 service); without that service, opens each item's folder once.
// False when nothing could be shown. Blocks for at most a few seconds.
bool reveal(const std::vector<std::filesystem::path>& items);
// The same from a thread of its own, for a window that must keep drawing while the file
// manager takes its time to answer. When nothing could be shown, the failure hook hears it.
void revealInBackground(std::vector<std::filesystem::path> items);
// Who tells the user that nothing could show the items: called on the revealing thread.
// Null (the default) says nothing.
void setRevealFailure(std::function<void(const std::vector<std::filesystem::path>& items)> failed);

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

// An application as the window list knows it: by the class its windows carry.
struct DesktopApplication {
    std::string windowClass;           // the entry's StartupWMClass, else its desktop id without ".desktop"
    std::string name;                  // its display name in the user's language; may be empty
    std::string icon;                  // a theme icon name or an absolute file; empty without one
    std::filesystem::path desktopFile;
    bool operator==(const DesktopApplication&) const = default;
};

// The application of a desktop entry file, which is only read, never started. None for a file
// that is not an application entry or is hidden (the user deleted it).
std::optional<DesktopApplication> applicationFromFile(const std::filesystem::path& desktopFile);
// Every installed application entry the desktop would list (hidden ones left out), read anew.
std::vector<DesktopApplication> installedApplications();
// The first of `in` whose class is `windowClass`, ASCII case ignored.
const DesktopApplication* application(const std::vector<DesktopApplication>& in, std::string_view windowClass);
// The installed entry whose class is `windowClass`, ASCII case ignored; none when none is.
std::optional<DesktopApplication> application(const std::string& windowClass);

// The folders application entries live in: ${XDG_DATA_HOME:-~/.local/share}/applications,
// then <dir>/applications of each ${XDG_DATA_DIRS:-/usr/local/share:/usr/share}, those that exist.
std::vector<std::filesystem::path> applicationFolders();

} // namespace KestCore::DesktopOpen
