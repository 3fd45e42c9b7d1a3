#pragma once
// The gestures page: how the cursor menu opens, whether the wheel flips it, and the
// applications in front of which gestures are ignored, over the settings store and the
// gesture monitor's state. It stores nothing itself. Main thread only.
#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"

#include <QScrollArea>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KestCore {
class GestureMonitor;
class SettingsStore;
} // namespace KestCore

namespace Kestrand {

class GestureEditor;
class PageRule;
class SettingsCard;
class SwitchRow;
class X11WindowProbe;

class ShortcutsPage final : public QScrollArea {
public:
    // What the page asks of the desktop, passed by its host so that tests choose the answers.
    struct Parts {
        // The programs with a window now, unnamed; unset where the session cannot say (no X11),
        // which hides the menu of running applications.
        std::function<std::optional<std::vector<KestCore::GesturePageRules::RunningApplication>>()> running;
        // The installed application entries, read when the page needs names and icons.
        std::function<std::vector<KestCore::DesktopOpen::DesktopApplication>()> installed;
        // Asks for a desktop entry; `chosen` hears the file once confirmed, never on cancel.
        std::function<void(QWidget* parent, std::function<void(const std::filesystem::path&)> chosen)> chooseEntry;
        // The application a chosen entry names; read only, never started.
        std::function<std::optional<KestCore::DesktopOpen::DesktopApplication>(const std::filesystem::path&)> entry;
        // Whether the running window manager takes presses of this button with these modifiers
        // for itself; unset where the session cannot say.
        std::function<bool(KestCore::GestureMouseButton, KestCore::GestureModifiers)> takenByWindowManager;

        // The running desktop's: the probe's windows (none: no running menu), GIO's entries,
        // a file dialog over the application folders.
        static Parts standard(X11WindowProbe* probe);
    };

    ShortcutsPage(KestCore::SettingsStore& settings, KestCore::GestureMonitor& monitor, Parts parts,
                  QWidget* parent = nullptr);
    ~ShortcutsPage() override;

    // Adds an application's id to the excluded ones (once; empty ids never).
    void exclude(const std::string& applicationID);
    // The desktop-entry chooser, as "Add App…" opens it.
    void addApplication();

    struct ExcludedRow {
        std::string id;
        QLabel* icon = nullptr;
        QLabel* name = nullptr;
        QLabel* caption = nullptr;
        QToolButton* remove = nullptr;
        bool placeholderIcon = false;
    };
    // The controls, for the tests and the demo's coordinates.
    struct Controls {
        std::vector<SettingsCard*> cards;
        QLabel* permissionMark = nullptr;
        QLabel* permissionText = nullptr;
        QPushButton* retry = nullptr;
        bool permissionGranted = false;
        std::vector<GestureEditor*> editors;
        std::vector<PageRule*> dividers;
        QPushButton* add = nullptr;
        QMenu* addMenu = nullptr;
        QPushButton* restore = nullptr;
        SwitchRow* flip = nullptr;
        std::vector<ExcludedRow> excluded;
        QPushButton* running = nullptr;
        QMenu* runningMenu = nullptr;
        QPushButton* addApp = nullptr;
    };
    const Controls& controls() const { return controls_; }

    // Longest name an application label shows whole, in pixels; longer ones are elided.
    static constexpr int nameWidth = 260;

private:
    void build();
    void sync();
    void showPermission();
    void buildGestures();
    void buildExcluded();
    void fillRunningMenu();
    void assign(KestCore::AppSettings record);
    // What a drag gesture's row says when the window manager takes its presses; empty otherwise.
    QString windowManagerNote(const KestCore::GestureDefinition& definition) const;
    void showWindowManagerNotes();
    bool event(QEvent* event) override;
    const std::vector<KestCore::DesktopOpen::DesktopApplication>& installed();

    KestCore::SettingsStore& settings_;
    KestCore::GestureMonitor& monitor_;
    Parts parts_;
    Controls controls_;
    std::string builtLanguage_;
    QVBoxLayout* gestureRows_ = nullptr;
    QVBoxLayout* excludedRows_ = nullptr;
    SettingsCard* permissionCard_ = nullptr;
    QWidget* permissionButtons_ = nullptr;
    std::vector<std::string> builtGestures_;
    std::vector<std::string> builtExcluded_;
    std::optional<std::vector<KestCore::DesktopOpen::DesktopApplication>> installed_;
    KestCore::Observable::Token settingsToken_ = 0;
    KestCore::Observable::Token monitorToken_ = 0;
};

} // namespace Kestrand
