#pragma once
// What the settings window hands its pages besides the store: its callbacks
// and its slots. Plain records; the window fills them.
#include <QWidget>

#include <filesystem>
#include <functional>

namespace KestCore {
struct WatchRule;
}

namespace Kestrand {

// Opens the shipped third-party licence file with the desktop's application; nothing
// when the file is not there.
void openLicenseFile();

struct SettingsActions {
    // Each throws a UserError the page shows.
    std::function<void(const std::filesystem::path& file)> importLibrary;
    std::function<void(const std::filesystem::path& file)> exportLibrary;
    std::function<void()> resetLibrary;
    // Empty when this build has no update check.
    std::function<void()> checkForUpdates;
    std::function<void()> openLicenses = openLicenseFile;
    std::function<void()> getFonts = [] {};
};

struct SettingsSlots {
    // Finished pages the application supplies; each is made under `parent` when its page
    // is first shown. An empty one shows the "coming soon" placeholder.
    using Page = std::function<QWidget*(QWidget* parent)>;
    Page dragModes;
    Page donutEditor;
    Page engines;
    // A view that edits a watch rule's renaming; nothing sets it yet.
    std::function<QWidget*(KestCore::WatchRule& rule, QWidget* parent)> renamePlan;
};

} // namespace Kestrand
