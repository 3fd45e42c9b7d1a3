#pragma once
// The application's one settings window: made at the first show and kept,
// its page in a box that outlives closing, and a close button that hides,
// quits or asks as the settings say. Main thread only.
#include "Kestrand/Settings/SettingsRoot.hpp"

#include "KestCore/SystemKit/Settings/SettingsPage.hpp"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>

namespace KestCore {
class SettingsStore;
}

namespace Kestrand {

class Themed;

class SettingsWindowController {
public:
    // Builds the window's content over the page box.
    using MakeRoot = std::function<QWidget*(SettingsPageBox& page)>;
    static constexpr const char* frameName = "KestrandSettings";

    SettingsWindowController(KestCore::SettingsStore& settings, MakeRoot makeRoot);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // The window on `page` (none: the page it shows), made if there is none yet, in front.
    void show(std::optional<KestCore::SettingsPage> page = std::nullopt);
    SettingsPageBox& pageBox() { return box_; }
    // Null until the first show.
    QWidget* window() const;
    Themed* themed() const { return themed_; }
    // The close button's question while it is open.
    QMessageBox* closeQuestion() const { return question_; }

    // The application's way to quit; replaced by its owner (the quit that asks about running work).
    std::function<void()> quit;
    // The application is ending: from now on a close is accepted without asking. Qt closes every
    // window before it quits and gives up when one refuses.
    void applicationQuitting() { quitting_ = true; }
    bool quitting() const { return quitting_; }

    // The close button's decision; true when the window may hide now.
    bool shouldClose();

private:
    class Window;
    void makeWindow();
    void ask();
    void saveFrame();

    KestCore::SettingsStore& settings_;
    MakeRoot makeRoot_;
    SettingsPageBox box_;
    std::unique_ptr<Window> window_;
    Themed* themed_ = nullptr;
    QPointer<QMessageBox> question_;
    std::uint64_t settingsToken_ = 0;
    bool quitting_ = false;
    // Ends the controller's connections with it.
    QObject guard_;
};

} // namespace Kestrand
