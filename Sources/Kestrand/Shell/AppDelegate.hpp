#pragma once
#include "Kestrand/Start/AppRequest.hpp"
#include "Kestrand/Start/SessionKind.hpp"

#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Kernel/Library/Library.hpp"
#include "KestCore/Kernel/Library/WatchRule.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

#include <QPoint>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QScreen;
class QWidget;

namespace KestCore {
class WatchEngine;
struct PresetOptions;
} // namespace KestCore

namespace Kestrand {

class AppKernel;
class WorkspaceWindow;
class X11Session;

// Owns the long-lived objects of the tray application, builds them in a
// fixed order once the event loop runs and wires them through closures. Main
// thread only.
class AppDelegate {
public:
    using Files = std::vector<std::filesystem::path>;

    // One slot per collaborator that later work brings (the desk, the studio
    // view, the hub, the fixed surfaces, the cursor menu, the hot key, the
    // updater, the tool windows, the notification cards and the history
    // list). An empty slot makes its launch step or hook do nothing.
    struct Slots {
        // Desk
        std::function<void(const Files&)> collect;
        std::function<int()> deskPending;
        // Stops the desk's runs and waits a little for their programs to end; on every way out.
        std::function<void()> stopDesk;
        // Writes a settings change still waiting for its deferred save; on every way out.
        std::function<void()> saveSettings;
        // Studio view: the workspace window's content.
        std::function<QWidget*(QWidget* parent)> studio;
        // SystemHub with its hooks and tray menu, the menu-editor bridge and the updater's checks.
        std::function<void()> startHub;
        // The "check-updates" action: a user's update check.
        std::function<void()> checkForUpdates;
        // GlobalShortcut: the hot key toggling the command palette.
        std::function<void()> startShortcut;
        // FixedPanels: placed once at launch; told every job snapshot with the newest unfinished job.
        std::function<void()> startFixedPanels;
        std::function<void(const KestCore::JobSnapshot&, const KestCore::JobSnapshot* active)> queueUpdated;
        // Drag observation: reads the pasteboard's change count at step 7, starts its timer at step 11.
        std::function<void()> notePasteboard;
        std::function<void()> startDragObservation;
        // ToolBridge and the tool windows the kernel opens.
        std::function<void()> installTools;
        std::function<void(const KestCore::Preset&, const Files&)> openTool;
        // MenuController: the cursor menu at a point of a screen.
        std::function<void(const Files&, QPoint, QScreen*)> presentMenu;
        // The file-manager actions "convert", "choose" and "collect" (the services
        // provider): the text that tells why one did not run, else nothing.
        std::function<std::optional<std::string>(const std::string& action, const Files&)> service;
        // ToastModel and HistoryModel.
        std::function<void(const KestCore::JobSnapshot&)> showToast;
        // A card that failed at once: its source and its message.
        std::function<void(const std::string&, const std::string&)> showFailure;
        std::function<void()> reloadHistory;
        // The hub's LibraryModel.
        std::function<void(const KestCore::Library&)> reloadLibrary;
        // A watch folder's settled files (the watch-hit operation).
        std::function<void(const KestCore::WatchRule&, const Files&)> watchHit;
        // Returns to the event loop; the real one quits the application.
        std::function<void()> exitApplication;
    };

    AppDelegate(std::shared_ptr<AppKernel> kernel, SessionKind session, Slots slots = {});
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence; requests taken before it are collected after it.
    void launch();
    bool launched() const { return launched_; }
    // A request of this start or of a later one (through the bus). A declined
    // file-manager action shows as a failed card and its text is returned, for
    // the start that sent it.
    std::optional<std::string> handle(const AppRequest& request);

    // The watch folders' engine, made on first use; the library's rules reach it from launch on.
    KestCore::WatchEngine& watchEngine() { return ruleWatcher(); }
    void showWorkspace();
    WorkspaceWindow* workspace() const { return workspace_.get(); }
    // Without a tray host: says once, until the user has seen it, that the window is the way in.
    void noteMissingTray();
    // "라이트" light, "다크" dark, anything else the desktop's.
    void applyAppearance(const std::string& name);
    // The user's stored appearance; empty when none is stored or it cannot be read.
    static std::string storedAppearance();
    // The cursor menu at the pointer, on the screen under it (else the primary one).
    void presentCursor(const Files& files);
    // Files for the desk, then the window that shows them.
    void collectAndShow(const Files& files);

    // Every quit command: asks while conversions are pending.
    void quit();
    // Ends the application now: jobs cancelled, their programs stopped and
    // partial files removed first. Signals and the session end come here.
    void terminate();
    // Once per process, whatever ends it.
    void shutdownKernel();

    // A question window's answer kept as the preset's own; a failure shows as a card.
    void saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID);
    // The watch-folder engine, made at its first use.
    KestCore::WatchEngine& ruleWatcher();

    // A question window before a conversion, with the shared tool services; its
    // "keep" stores the answer in the preset. No files: cancelled at once.
    void askTool(KestCore::ToolWindowKind kind, const Files& files, const KestCore::PresetOptions& options,
                 const std::string& presetID, std::function<void(const KestCore::ToolResult&)> reply);

    // The folder question: a modeless chooser of folders.
    void askFolder(const KestCore::Preset& preset,
                   std::function<void(const std::optional<std::filesystem::path>&)> reply);

private:
    void wireKernel();
    void forgetTrayNotice();
    void collect(const Files& files);
    void jobUpdated(const KestCore::JobSnapshot& snapshot);
    void watchLibrary();
    void libraryChanged();

    std::shared_ptr<AppKernel> kernel_;
    SessionKind session_;
    Slots slots_;
    std::unique_ptr<WorkspaceWindow> workspace_;
    // Counted as seen only when the user dismisses it.
    QPointer<QMessageBox> trayNotice_;
    Files startupFiles_;
    std::vector<AppRequest> pendingActions_;
    bool launched_ = false;
    bool shutDown_ = false;
    bool asking_ = false;
    std::unique_ptr<KestCore::WatchEngine> ruleWatcher_;
    std::vector<KestCore::WatchRule> lastWatchRules_;
    // Callbacks from other threads hold this weakly and do nothing once the delegate is gone.
    std::shared_ptr<AppDelegate*> self_;
};

} // namespace Kestrand
