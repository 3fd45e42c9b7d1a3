/*
 * Builds the rows of the tray menu and runs the action behind a chosen row. The two halves are
 * tied only by the id strings, so an id changed in one must change in the other.
 */
#include "KestCore/SystemKit/Feedback/MenuBarMenu.hpp"

#include "KestCore/Texts/L10n.hpp"

namespace KestCore::MenuBarMenu {

std::vector<Entry> items(bool paused, bool phone, bool clipboard, bool update) {
    using L10n::t;
    std::vector<Entry> entries{{"open", t("menubar.open"), ""}, {"settings", t("menubar.settings"), ","}};
    if (phone) entries.push_back({"phone", t("menubar.phone"), ""});
    if (clipboard) entries.push_back({"clipboard", t("menubar.clipboard"), ""});
    entries.push_back({"-", "", ""});
    // One id for both states; only the title differs, since choose() asks for the current state
    // itself.
    entries.push_back({"pause", t(paused ? "menubar.resume" : "menubar.pause"), ""});
    if (update) entries.push_back({"update", t("menubar.update"), ""});
    entries.push_back({"-", "", ""});
    entries.push_back({"quit", t("menubar.quit"), "q"});
    return entries;
}

bool choose(std::string_view id, const Actions& actions) {
    // Returns false so that each plain command can report an unchanged pause state in one line.
    const auto run = [](const std::function<void()>& action) {
        if (action) action();
        return false;
    };
    if (id == "open") return run(actions.open);
    if (id == "settings") return run(actions.openSettings);
    if (id == "phone") return run(actions.phone);
    if (id == "clipboard") return run(actions.clipboard);
    if (id == "update") return run(actions.checkForUpdates);
    if (id == "quit") return run(actions.quit);
    // Needs both callbacks; with either unset, as with a separator's "-", the result is false.
    if (id == "pause" && actions.isPaused && actions.setPaused) {
        actions.setPaused(!actions.isPaused());
        return true;
    }
    return false;
}

} // namespace KestCore::MenuBarMenu
