#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore::MenuBarMenu {

// One row of the tray menu: the command, its title in the current language
// (empty for a separator) and its key ("," or "q", read with Ctrl; empty for none).
struct Entry {
    std::string id;
    std::string title;
    std::string key;
    bool operator==(const Entry&) const = default;
};

// What the rows do; the optional ones are left out of the menu while unset.
struct Actions {
    std::function<void()> open = [] {};
    std::function<void()> openSettings = [] {};
    std::function<void()> phone;
    std::function<void()> clipboard;
    std::function<void()> checkForUpdates;
    std::function<void()> quit = [] {};
    std::function<bool()> isPaused = [] { return false; };
    std::function<void(bool)> setPaused = [](bool) {};
};

// The rows in order, for the pause state and the actions that are set.
std::vector<Entry> items(bool paused, bool phone, bool clipboard, bool update);
inline std::vector<Entry> items(const Actions& actions) {
    return items(actions.isPaused(), static_cast<bool>(actions.phone), static_cast<bool>(actions.clipboard),
                 static_cast<bool>(actions.checkForUpdates));
}

// Runs the row's action; an unknown id or an unset action does nothing. True
// when the pause state was switched, so that the symbol follows.
bool choose(std::string_view id, const Actions& actions);

} // namespace KestCore::MenuBarMenu
