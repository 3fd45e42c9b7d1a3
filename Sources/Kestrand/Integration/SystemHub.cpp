/*
 * Joins settings, gestures, tray menu, clipboard, drops and file-manager actions to the
 * application's hooks. The constructor makes the hub follow the settings store; start() wires the
 * rest, applies the settings once in full and only then installs the gesture tap. Later changes
 * come through the store's `changed` callback into apply(), which acts on what differs. Gestures,
 * clipboard and services end in presentMenu with a list of files, while errors end as a failed
 * toast through failed().
 */
#include "Kestrand/Integration/SystemHub.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"

#include "Kestrand/Feedback/ToastPanelController.hpp"
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Integration/BrowserGrab.hpp"
#include "Kestrand/Integration/ClipboardSource.hpp"
#include "Kestrand/Integration/ServiceFiles.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/SystemKit/Downloads/HttpClient.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace Kestrand {

using KestCore::AppSettings;
using KestCore::GestureFace;
using KestCore::L10n::t;

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11. A plain
// cast would cut towards zero.
QPoint qtPoint(KestCore::Point point) {
    return {static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y))};
}

// Decides whether apply() configures the monitor again. A setting the monitor depends on must be
// compared here, or a change to it has no effect until the next start.
bool gesturesDiffer(const AppSettings& a, const AppSettings& b) {
    return a.gestures != b.gestures || a.excludedApps != b.excludedApps || a.gesturesPaused != b.gesturesPaused ||
           a.flipWithWheel != b.flipWithWheel || a.flipKeyCode != b.flipKeyCode;
}

// An exception_ptr can only be looked into by throwing it again. Anything not derived from
// std::exception gives an empty text.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return {};
}

} // namespace

// Fills four of the closures. The hub tests the others it uses before calling them, so a desktop
// may leave them unset.
HubDesktop HubDesktop::standard() {
    HubDesktop desktop;
    desktop.pointer = [] { return QCursor::pos(); };
    desktop.clipboard = []() -> const QMimeData* {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->mimeData() : nullptr;
    };
    desktop.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    desktop.applyServices = [](bool on) { ServiceFiles::apply(on); };
    return desktop;
}

// Without a store from the caller the hub makes its own at the default place. `history_` reads
// `hooks_.retry`, so `hooks_` must be declared before it in the class. `self_` holds the hub's
// address: callbacks that can outlive the hub keep a weak_ptr to it and stop when lock() gives
// null. Locking tells whether the hub is there but does not keep it alive.
SystemHub::SystemHub(std::shared_ptr<KestCore::SettingsStore> settings, KestCore::HistoryStore& historyStore,
                     KestCore::GestureMonitor& monitor, SystemHooks hooks, HubDesktop desktop, X11Session* x11)
    : settings_(settings ? std::move(settings)
                         : std::make_shared<KestCore::SettingsStore>(
                             KestCore::AppSettingsFile::defaultURL(), KestCore::SettingsStore::defaultLegacy(), true,
                             KestCore::Clock::system(KestCore::MainQueue::main()))),
      historyStore_(historyStore), monitor_(monitor), hooks_(std::move(hooks)), desktop_(std::move(desktop)),
      toastPanel_(std::make_unique<ToastPanelController>(toasts_, x11)), history_(historyStore, hooks_.retry),
      self_(std::make_shared<SystemHub*>(this)) {
    // Every view's "less motion" follows the settings from here on.
    ColorScheme::setMotionPolicy([store = std::weak_ptr<KestCore::SettingsStore>(settings_)](bool system) {
        // The policy is global and may be asked after the store is gone; the desktop's own value
        // is the answer then.
        std::shared_ptr<KestCore::SettingsStore> settings = store.lock();
        return settings ? settings->settings().theme.shouldReduceMotion(system) : system;
    });
    // Tool windows and stages follow the appearance the settings fix, else the desktop's.
    ColorScheme::setSchemePolicy(
        [store = std::weak_ptr<KestCore::SettingsStore>(settings_)]() -> std::optional<ColorScheme::Scheme> {
            std::shared_ptr<KestCore::SettingsStore> settings = store.lock();
            const auto fixed = settings ? settings->settings().theme.colorScheme() : std::nullopt;
            if (!fixed) return std::nullopt;
            return *fixed == KestCore::ThemeScheme::dark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light;
        });
    // The `changed` callback reports only later changes, so the limit already in the settings is
    // set by hand.
    historyStore_.setLimit(settings_->settings().historyLimit);
    home_.openMenu = [this](const Files& files) {
        hooks_.presentMenu(files, desktop_.pointer ? desktop_.pointer() : QPoint(), SystemHooks::MenuMode::click,
                           GestureFace::front);
    };
    home_.receive = [this](const QMimeData& data, std::function<void(Files)> done) {
        receiveDrop(data, std::move(done));
    };
    // The caller may share the store and keep it longer than the hub, hence the weak pointer.
    settings_->changed = [weak = std::weak_ptr<SystemHub*>(self_)](const AppSettings& old, const AppSettings& now) {
        std::shared_ptr<SystemHub*> self = weak.lock();
        if (!self) return;
        SystemHub& hub = **self;
        hub.apply(old, now);
        // The store keeps the limit itself, so that the history is trimmed at once.
        if (old.historyLimit != now.historyLimit) {
            // The limit comes before the reload, so that `history_` reads entries that are already
            // trimmed.
            hub.historyStore_.setLimit(now.historyLimit);
            hub.history_.reload();
        }
    };
}

// Unhooks everything that holds a callback into the hub but is not owned by it alone: the global
// policies, the shared store and the monitor. The gesture callbacks capture a bare `this` and
// would dangle otherwise. The monitor is held by reference and must still exist here.
SystemHub::~SystemHub() {
    KestCore::DesktopOpen::setRevealFailure(nullptr);
    settings_->changed = nullptr;
    ColorScheme::setMotionPolicy(nullptr);
    ColorScheme::setSchemePolicy(nullptr);
    monitor_.onDragBegan = nullptr;
    monitor_.onDragEnded = nullptr;
    monitor_.onDragCancelled = nullptr;
    monitor_.onFlip = nullptr;
    monitor_.onTrigger = nullptr;
}

// The order matters: gesture callbacks are wired before the tap is installed, so the first gesture
// finds its handlers, and the permission is evaluated before trusted() is read.
void SystemHub::start() {
    // What a download killed midway left where links are fetched to; a big folder does not hold up the start.
    KestCore::startThread([folders = std::vector{settings_->settings().browserFolderURL(),
                                                 BrowserDrop::importsRoot(BrowserDrop::Desk{})}] {
        for (const auto& folder : folders) KestCore::HttpClient::sweepLeftovers(folder);
    });
    // 1.-2. The file-manager actions; only "convert" asks whether it is on.
    services_.isEnabled = [this] { return settings_->settings().servicesMenu; };
    // `chooseAction` stays unset, so "choose" comes here too and opens the same menu.
    services_.convert = [this](const Files& files) {
        hooks_.presentMenu(files, desktop_.pointer ? desktop_.pointer() : QPoint(), SystemHooks::MenuMode::click,
                           GestureFace::front);
    };
    services_.collect = [this](const Files& files) { collectFiles(files); };
    // "Show in the file manager" with nothing on the desktop to show it says so.
    KestCore::DesktopOpen::setRevealFailure([weak = std::weak_ptr<SystemHub*>(self_),
                                             main = KestCore::MainQueue::main()](const Files& items) {
        if (!main || items.empty()) return;
        // The first item alone names the folder: for "/home/u/a.png" the message shows "/home/u".
        const std::filesystem::path folder = std::filesystem::absolute(items.front()).parent_path();
        // Posted so that the toast is made on the main queue. The hub is looked up when the task
        // runs, since it may have gone by then.
        main->post([weak, folder] {
            if (std::shared_ptr<SystemHub*> self = weak.lock())
                (*self)->failed(t("common.reveal"), t("common.revealFailed", folder.string()));
        });
    });
    // These are copies: assigning a new closure to `hooks_` later does not reach the toasts.
    toasts_.onCancel = hooks_.cancelJob;
    toasts_.onRetry = hooks_.retryJob;
    toasts_.onGetFonts = hooks_.getFonts;
    toastPanel_->setTheme(settings_->settings().theme);

    KestCore::MenuBarMenu::Actions& bar = menuBar_.actions;
    bar.open = [this] {
        if (hooks_.openMain) hooks_.openMain();
        else showSettings(KestCore::SettingsPage::home);
    };
    bar.openSettings = [this] { showSettings(KestCore::SettingsPage::general); };
    // Set only when the desktop can show the phone window, so the menu can tell that the entry has
    // nothing behind it.
    if (desktop_.showPhone) bar.phone = [this] { desktop_.showPhone(true); };
    bar.clipboard = [this] { convertClipboard(desktop_.pointer ? desktop_.pointer() : QPoint(), GestureFace::front); };
    bar.checkForUpdates = hooks_.checkForUpdates;
    bar.quit = [this] { hooks_.quit(); };
    bar.isPaused = [this] { return settings_->settings().gesturesPaused; };
    // Only writes the setting. The monitor hears of it through the store's callback and apply(),
    // because `gesturesPaused` is one of the fields gesturesDiffer() compares.
    bar.setPaused = [this](bool paused) { settings_->update([paused](AppSettings& s) { s.gesturesPaused = paused; }); };

    wireGestures();
    const AppSettings& now = settings_->settings();
    // With no old settings every section up to the gestures runs; the lines below do the gesture
    // part.
    apply(std::nullopt, now);
    monitor_.configure(now);
    monitor_.permission().evaluate(now.needsDragPermission());
    if (monitor_.permission().trusted()) monitor_.installTap();
    else monitor_.markDenied();
    KestCore::InteractionLog::event([&] {
        const AppSettings& settings = settings_->settings();
        // Counts drag gestures that are switched on: three drags with one disabled log as drags=2.
        const auto drags = std::count_if(settings.gestures.begin(), settings.gestures.end(), [](const auto& g) {
            return g.enabled && g.kind == KestCore::GestureKind::drag;
        });
        return std::string("gestures start trusted=") + (monitor_.permission().trusted() ? "true" : "false") +
               " state=" + std::string(KestCore::accessibilityStateName(monitor_.state())) +
               " paused=" + (settings.gesturesPaused ? "true" : "false") + " drags=" + std::to_string(drags);
    });
}

// `old` is empty at the start, which counts as everything changed. Otherwise each costly step runs
// only when its own field differs.
void SystemHub::apply(const std::optional<AppSettings>& old, const AppSettings& now) {
    // 1. The application's own reading of the settings (output folder, dates).
    if (hooks_.settingsApplied) hooks_.settingsApplied(now);
    // 2. The workspace window's taskbar entry, the "dock icon" here. Without a tray host the
    // entry is the only way back to the application: it is never given up then.
    if (!old || old->showDockIcon != now.showDockIcon) {
        // With the entry switched off, a tray lets it go; without one it is kept, and the user is
        // told if this came from a later change and not from the start.
        const bool tray = desktop_.trayAvailable && desktop_.trayAvailable();
        if (now.showDockIcon || tray) {
            if (desktop_.taskbarEntry) desktop_.taskbarEntry(now.showDockIcon);
        } else {
            if (desktop_.taskbarEntry) desktop_.taskbarEntry(true);
            // At the start the launch tells it itself.
            if (old && desktop_.noteMissingTray) desktop_.noteMissingTray();
        }
    }
    // 3. The tray icon, every time.
    menuBar_.setVisible(now.effectiveMenuBarIcon());
    menuBar_.refreshIcon();
    // 4.
    if (!old || old->theme != now.theme) {
        toastPanel_->setTheme(now.theme);
        ColorScheme::schemePolicyChanged();
    }
    // The store has switched the texts already; Qt's own dialogs and every open window follow.
    if (!old || old->language != now.language) followInterfaceLanguage();
    // 5. Compared as text: the same folder written anew is applied again.
    if (!old || old->sharedFolder != now.sharedFolder)
        if (desktop_.setSharedFolder) desktop_.setSharedFolder(now.sharedFolderURL());
    // 6.
    if (!old || old->servicesMenu != now.servicesMenu)
        if (desktop_.applyServices) desktop_.applyServices(now.servicesMenu);
    // 7. At the start the monitor is configured right afterwards.
    if (!old) return;
    // 8.
    if (gesturesDiffer(*old, now)) {
        // The permission is evaluated again only when the need for it changed, not on every edit
        // of a gesture.
        monitor_.configure(now);
        if (old->needsDragPermission() != now.needsDragPermission())
            monitor_.permission().evaluate(now.needsDragPermission());
    }
}

void SystemHub::wireGestures() {
    // The hub's flag and the recognizer's must change together, in all three callbacks. Both are
    // set before the menu is presented, so whatever happens while it opens already sees drag mode.
    // The menu starts with no files.
    monitor_.onDragBegan = [this](const KestCore::GestureDefinition& definition, KestCore::Point at) {
        menuOpenForDrag_ = true;
        monitor_.recognizer().menuOpenInDragMode = true;
        hooks_.presentMenu({}, qtPoint(at), SystemHooks::MenuMode::drag, definition.face);
    };
    // A drag that ended only clears the flags; the menu is left to deal with the drop. A cancelled
    // one also calls the cancelDrag hook.
    monitor_.onDragEnded = [this](KestCore::Point) {
        menuOpenForDrag_ = false;
        monitor_.recognizer().menuOpenInDragMode = false;
    };
    monitor_.onDragCancelled = [this] {
        menuOpenForDrag_ = false;
        monitor_.recognizer().menuOpenInDragMode = false;
        hooks_.cancelDrag();
    };
    // A menu opened any other way keeps its face.
    monitor_.onFlip = [this] {
        if (menuOpenForDrag_) hooks_.flipMenu();
    };
    monitor_.onTrigger = [this](const KestCore::GestureDefinition& definition, KestCore::Point at) {
        trigger(definition, qtPoint(at));
    };
}

// Takes the files from the clipboard or from the desktop's selection, depending on the gesture,
// and opens the menu at the gesture's point.
void SystemHub::trigger(const KestCore::GestureDefinition& definition, QPoint at) {
    if (definition.useClipboard) {
        convertClipboard(at, definition.face);
        return;
    }
    Files files;
    try {
        // Without a selection reader the list stays empty, which is handled like an empty
        // selection.
        if (desktop_.readSelection)
            files = desktop_.readSelection(definition.scope == KestCore::GestureScope::fileManagerOnly);
    } catch (const std::exception& failure) {
        // Returning here keeps an error apart from an empty selection, which could open the phone
        // window below.
        failed(t("services.source"), failure.what());
        return;
    }
    if (!files.empty()) {
        hooks_.presentMenu(files, at, SystemHooks::MenuMode::click, definition.face);
        return;
    }
    // Nothing chosen: a click means "connect the phone"; the other gestures stay silent.
    // The window only: nearly every click finds no selection, and a listener on
    // the local network opens from the tray's entry alone.
    if (definition.kind == KestCore::GestureKind::click && desktop_.showPhone) desktop_.showPhone(false);
}

void SystemHub::convertClipboard(QPoint at, GestureFace face) {
    // A subfolder of its own keeps saved clipboard contents apart from the other files in the
    // browser folder.
    const std::filesystem::path folder = settings_->settings().browserFolderURL() / t("clipboard.folder");
    Files files;
    try {
        const QMimeData* data = desktop_.clipboard ? desktop_.clipboard() : nullptr;
        // Thrown to reach the handler below, so a missing clipboard and one with nothing usable
        // show the same message.
        if (!data) throw ClipboardSource::ClipboardError(ClipboardSource::ClipboardError::Kind::empty);
        // No age is passed, so files saved from earlier clipboards stay in the folder.
        files = ClipboardSource::urls(ClipboardSource::read(*data, folder, std::chrono::system_clock::now()));
    } catch (...) {
        failed(t("menubar.clipboard"), describe(std::current_exception()));
        return;
    }
    hooks_.presentMenu(files, at, SystemHooks::MenuMode::click, face);
}

// Copies what the fetch needs out of the settings, then reports through `done`. On failure `done`
// gets an empty list, so its owner still learns that the drop is over.
void SystemHub::receiveDrop(const QMimeData& data, std::function<void(Files)> done) {
    const AppSettings& settings = settings_->settings();
    BrowserGrab grab;
    grab.folder = settings.browserFolderURL();
    grab.allowLocalNetwork = settings.allowLocalNetwork;
    grab.proxy = settings.proxy;
    grab.maxBytes = dropLimit;
    grab.receive(data, [weak = std::weak_ptr<SystemHub*>(self_), done = std::move(done)](
                           Files files, std::optional<BrowserGrab::Failure> failure) {
        // If the hub is gone the toast is skipped, but `done` is called all the same.
        std::shared_ptr<SystemHub*> self = weak.lock();
        if (failure) {
            if (self) (*self)->failed("Kestrand", failure->message, failure->details);
            files.clear();
        }
        if (done) done(std::move(files));
    });
}

// The queue is filled before the mode is switched and the page shown, so the home page finds the
// files when it opens.
void SystemHub::collectFiles(const Files& files) {
    collect_.change([&files](KestCore::CollectQueue& queue) { queue.add(files); });
    // The home page lists the queue only in collect mode: files collected from the
    // file manager would otherwise wait there unseen.
    if (!settings_->settings().collectMode)
        settings_->update([](KestCore::AppSettings& settings) { settings.collectMode = true; });
    KestCore::InteractionLog::event([&] {
        return "hub collect files=" + std::to_string(files.size()) +
               " queued=" + std::to_string(collect_.queue().files().size());
    });
    showSettings(KestCore::SettingsPage::home);
}

void SystemHub::showSettings(std::optional<KestCore::SettingsPage> page) {
    if (desktop_.showSettings) desktop_.showSettings(page);
}

// Begins a toast and finishes it at once, since there is no job to follow. The id from begin()
// ties the two calls together, and without details the message is used for both texts.
void SystemHub::failed(const std::string& source, const std::string& message, const std::string& details) {
    const std::string id = toasts_.begin(KestCore::makeUUID(), source, "", false);
    toasts_.finish(id, KestCore::ToastOutcome::Failed{message}, {}, details.empty() ? message : details);
}

} // namespace Kestrand
