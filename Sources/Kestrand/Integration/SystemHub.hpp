#pragma once
#include "Kestrand/Feedback/HomeView.hpp"
#include "Kestrand/Integration/ServicesProvider.hpp"
#include "Kestrand/Integration/SystemMenuBar.hpp"

#include "KestCore/Kernel/Jobs/HistoryStore.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"
#include "KestCore/SystemKit/Settings/CollectModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsPage.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include <QPoint>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace KestCore {
class GestureMonitor;
} // namespace KestCore

namespace Kestrand {

class ToastPanelController;
class X11Session;

// How the hub reaches back into the application. Points are the desktop's
// global coordinates (top-left origin).
struct SystemHooks {
    using Files = std::vector<std::filesystem::path>;
    // A menu a drag gesture opened (no files yet), or one for known files.
    enum class MenuMode { drag, click };

    std::function<void(const Files&, QPoint, MenuMode, KestCore::GestureFace)> presentMenu =
        [](const Files&, QPoint, MenuMode, KestCore::GestureFace) {};
    std::function<void()> flipMenu = [] {};
    std::function<void()> cancelDrag = [] {};
    std::function<void()> openMain;
    std::function<void()> checkForUpdates;
    std::function<void()> quit = [] {};
    std::function<void(const KestCore::HistoryEntry&)> retry;
    std::function<void(const std::string& jobID)> cancelJob;
    std::function<void(const std::string& jobID)> retryJob;
    std::function<void(const std::vector<std::string>& fonts)> getFonts;
    std::function<void(const KestCore::AppSettings&)> settingsApplied;
};

// What only the desktop answers or does, given to the hub so that tests hand in their own.
struct HubDesktop {
    std::function<QPoint()> pointer;
    // The clipboard's contents now; null when there is none.
    std::function<const QMimeData*()> clipboard;
    std::function<bool()> trayAvailable;
    // The workspace window's entry in the taskbar.
    std::function<void(bool shown)> taskbarEntry;
    // The one-time notice that no tray host is there.
    std::function<void()> noteMissingTray;
    // The file-manager action files follow the setting, from the start on.
    std::function<void(bool on)> applyServices;
    // The file manager's selection; throws with the text of what failed.
    std::function<std::vector<std::filesystem::path>(bool requireFrontmost)> readSelection;
    // The settings window on a page; none keeps its page.
    std::function<void(std::optional<KestCore::SettingsPage>)> showSettings;
    // The phone window, and its server's shared folder; unset until they exist.
    std::function<void(bool startServer)> showPhone;
    std::function<void(const std::filesystem::path&)> setSharedFolder;

    // The running desktop's answers (Qt's pointer, clipboard and tray, the action files).
    static HubDesktop standard();
};

// The application's system-facing owner: the settings store and the changes
// it applies, the gesture monitor's outputs, the notification cards and their
// panel, the history and collect models and the tray menu. Main thread only.
class SystemHub {
public:
    using Files = SystemHooks::Files;
    static constexpr std::int64_t dropLimit = 524'288'000;

    // No store: one over the default settings file. The monitor, the history
    // store and the desktop's X11 link outlive the hub.
    SystemHub(std::shared_ptr<KestCore::SettingsStore> settings, KestCore::HistoryStore& historyStore,
              KestCore::GestureMonitor& monitor, SystemHooks hooks, HubDesktop desktop, X11Session* x11 = nullptr);
    ~SystemHub();
    SystemHub(const SystemHub&) = delete;
    SystemHub& operator=(const SystemHub&) = delete;

    // Wires every callback and starts the system side; once, right after construction.
    void start();
    // Brings the running system in line with the settings; no old value: the first time.
    void apply(const std::optional<KestCore::AppSettings>& old, const KestCore::AppSettings& now);
    void trigger(const KestCore::GestureDefinition& definition, QPoint at);
    void convertClipboard(QPoint at, KestCore::GestureFace face);
    // The drop's files in the browser folder; a failure shows as a card and gives none.
    void receiveDrop(const QMimeData& data, std::function<void(Files)> done);
    // The file manager's "collect": into the collect queue, then the home page.
    void collectFiles(const Files& files);
    // The settings on a page; none: where they were left.
    void showSettings(std::optional<KestCore::SettingsPage> page);

    KestCore::SettingsStore& settings() { return *settings_; }
    KestCore::GestureMonitor& monitor() { return monitor_; }
    KestCore::ToastModel& toasts() { return toasts_; }
    ToastPanelController& toastPanel() { return *toastPanel_; }
    KestCore::HistoryModel& history() { return history_; }
    KestCore::CollectModel& collect() { return collect_; }
    SystemMenuBar& menuBar() { return menuBar_; }
    // The file-manager actions; requests reach it through the delegate.
    ServicesProvider& services() { return services_; }
    const HomeActions& homeActions() const { return home_; }
    bool menuOpenForDrag() const { return menuOpenForDrag_; }

private:
    void wireGestures();
    // A failed card; its details are the message unless given.
    void failed(const std::string& source, const std::string& message, const std::string& details = {});

    std::shared_ptr<KestCore::SettingsStore> settings_;
    KestCore::HistoryStore& historyStore_;
    KestCore::GestureMonitor& monitor_;
    SystemHooks hooks_;
    HubDesktop desktop_;
    KestCore::ToastModel toasts_;
    std::unique_ptr<ToastPanelController> toastPanel_;
    KestCore::HistoryModel history_;
    KestCore::CollectModel collect_;
    SystemMenuBar menuBar_;
    ServicesProvider services_;
    HomeActions home_;
    bool menuOpenForDrag_ = false;
    // The store's callback holds this weakly: it does nothing once the hub is gone.
    std::shared_ptr<SystemHub*> self_;
};

} // namespace Kestrand
