// The Qt module's entry: the executable opens kestrand-app.so and calls it
// once it knows a display is there.
#include "Kestrand/Start/AppModule.hpp"
#include "Kestrand/Integration/BrowserDrop.hpp"
#include "Kestrand/Integration/MenuDropIntake.hpp"
#include "Kestrand/Integration/DesktopGestures.hpp"
#include "Kestrand/Integration/FileManagerSelection.hpp"
#include "Kestrand/Integration/SystemHub.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Kernel/ToolBridge.hpp"
#include "Kestrand/Menu/Panel/MenuController.hpp"
#include "Kestrand/Menu/Surface/MenuSurfaceView.hpp"
#include "Kestrand/Platform/FontConfigWarmup.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/SingleInstance.hpp"
#include "Kestrand/Platform/TerminationSignals.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/UpdateWindow.hpp"
#include "Kestrand/Tools/Crop/CropSession.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Shell/CommandMenu.hpp"
#include "Kestrand/Shell/CommandPalette.hpp"
#include "Kestrand/Shell/DeskActions.hpp"
#include "Kestrand/Shell/DragObserver.hpp"
#include "Kestrand/Shell/DropReceipt.hpp"
#include "Kestrand/Shell/GlobalShortcut.hpp"
#include "Kestrand/Shell/RetryPassword.hpp"
#include "Kestrand/Shell/ShellActions.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"
#include "Kestrand/Phone/PhoneLink.hpp"
#include "Kestrand/Settings/EnginesPage.hpp"
#include "Kestrand/Settings/GeneralPage.hpp"
#include "Kestrand/Settings/SettingsRoot.hpp"
#include "Kestrand/Settings/SettingsWindowController.hpp"
#include "Kestrand/Settings/InterfacePage.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"
#include "Kestrand/Studio/PresetsSection.hpp"
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/WorkflowEditor.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/ToolViews.hpp"
#include "Kestrand/ViewKit/ApplicationLook.hpp"
#include "Kestrand/ViewKit/BrandMark.hpp"
#include "Kestrand/ViewKit/DropView.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Recipes/Unpack.hpp"
#include "KestCore/SystemKit/Updater/UpdateInstall.hpp"
#include "KestCore/SystemKit/Updater/Updater.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Kernel/Model/FormatRegistry.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/SystemKit/Settings/LibraryModel.hpp"
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLibraryInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <xcb/xcb.h>

namespace {

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr int displayDeadlineSeconds = 5;

// True when the X server completes a connection within the deadline. A
// server that accepts and never answers (a stopped one) would hold
// xcb_connect, and Qt after it, for ever: the attempt runs on a thread of its
// own, and one still waiting at the deadline is left behind as the process ends.
std::optional<bool> xServerAnswers() {
    auto answered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = answered->get_future();
    std::thread([answered] {
        int screen = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        const bool failed = xcb_connection_has_error(connection) != 0;
        xcb_disconnect(connection);
        answered->set_value(!failed);
    }).detach();
    if (answer.wait_for(std::chrono::seconds(displayDeadlineSeconds)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

// Qt ends the process when its platform cannot start; what it would fail on
// is looked at first, so that the user gets our message and status instead.
std::optional<std::string> unreachableDisplay() {
    const std::string platform = variable("QT_QPA_PLATFORM");
    if (platform.rfind("xcb", 0) == 0) {
        const std::optional<bool> answers = xServerAnswers();
        if (!answers)
            return KestCore::L10n::t("shell.displaySilent", variable("DISPLAY"),
                                     std::to_string(displayDeadlineSeconds));
        if (!*answers) return "DISPLAY=" + variable("DISPLAY");
    } else if (platform.rfind("wayland", 0) == 0) {
        const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        if (plugins.entryList({QStringLiteral("libqwayland*.so")}).isEmpty())
            return "Qt Wayland (sudo apt install qt6-wayland)";
        std::filesystem::path socket = variable("WAYLAND_DISPLAY");
        if (socket.is_relative()) socket = std::filesystem::path(variable("XDG_RUNTIME_DIR")) / socket;
        std::error_code error;
        if (!std::filesystem::is_socket(socket, error)) return "WAYLAND_DISPLAY=" + variable("WAYLAND_DISPLAY");
    }
    return std::nullopt;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int kestrand_app_main(int, char** argv,
                                                                        const Kestrand::AppLaunch& launch) {
    using namespace Kestrand;
    AppDelegate* delegate = nullptr;
    SingleInstance instance([&delegate](const AppRequest& request) -> std::optional<std::string> {
        if (!delegate) return std::nullopt;
        return delegate->handle(request);
    });
    // A start that handed its request over, or cannot start at all, ends here. The bus's thread
    // may still be reading a late message while statics are torn down, which prints Qt's warnings
    // after our words: nothing of this process needs its exit handlers, so it leaves without them.
    const auto handedOver = [](int status) -> int {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    const auto refusedBy = [&instance, &handedOver] {
        say(KestCore::L10n::t("shell.refused"));
        say(instance.problem().toStdString());
        return handedOver(1);
    };
    // The running instance's own words: it took the request and said no.
    const auto declined = [&instance, &handedOver] {
        say(instance.problem().toStdString());
        return handedOver(1);
    };
    // The hand-over needs the session bus only: a second start reaches the
    // running one even when the display does not answer.
    if (const std::optional<SingleInstance::Outcome> early = instance.handOver(launch.request)) {
        if (*early == SingleInstance::Outcome::forwarded) return handedOver(0);
        if (*early == SingleInstance::Outcome::refused) return refusedBy();
        if (*early == SingleInstance::Outcome::declined) return declined();
    }
    FontConfigWarmup fontConfig;
    if (std::optional<std::string> unreachable = unreachableDisplay()) {
        say(KestCore::L10n::t("shell.displayUnreachable", *unreachable));
        // The display check's thread may still wait inside xcb, and the bus's thread may be
        // live: exit handlers that tear either down could wait on them.
        return handedOver(1);
    }
    // The name is taken only once a window can follow: requests it accepts are never dropped.
    const SingleInstance::Outcome outcome = instance.start(launch.request);
    switch (outcome) {
    case SingleInstance::Outcome::forwarded: return handedOver(0);
    case SingleInstance::Outcome::refused: return refusedBy();
    case SingleInstance::Outcome::declined: return declined();
    case SingleInstance::Outcome::alone: say(KestCore::L10n::t("shell.noBus")); break;
    case SingleInstance::Outcome::primary: break;
    }
    // Qt sees the program name only: the other words are files, never Qt options.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    // Qt's list of the system's fonts and the icon font are made beside the rest of the start,
    // and the thread is done before the application goes, whichever way this function ends.
    fontConfig.then([] { SymbolIcons::fontFamily(); });
    const struct FontsDone {
        FontConfigWarmup& fonts;
        ~FontsDone() { fonts.wait(); }
    } fontsDone{fontConfig};
    instance.answerOnOwnThread();
    // Qt took the locale from the environment; numbers we write stay in the C form.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Kestrand"));
    QApplication::setDesktopFileName(QStringLiteral(KEST_APP_ID));
    QApplication::setWindowIcon(BrandMark::icon());
    useApplicationLook();
    // Every drop area takes browser pictures and confirmed links, not only files; its
    // questions come after the drop has ended.
    DropView::setIntake({BrowserDrop::types(),
                         [](const QMimeData& data, const DropView::Submit& submit) {
                             return BrowserDrop::receiveQueued(data, submit, BrowserDrop::Desk::standard());
                         },
                         BrowserDrop::Desk::standard().alert});

    KestCore::MainQueue::install(std::make_shared<QtMainQueue>(&application));
    registerToolViews();
    const std::shared_ptr<AppKernel>& kernel = AppKernel::shared();
    // Only the owner of the name may judge work folders left behind; without
    // a bus another copy may be running, so nothing is swept.
    if (outcome == SingleInstance::Outcome::primary) kernel->sweepCaches();

    X11Session x11(launch.session == SessionKind::x11 || launch.session == SessionKind::xwayland);
    // Asked per frame that casts one: a compositor may come and go while we run.
    PaneDrawing::setCompositorProbe([&x11] { return x11.compositorRunning(); });
    KestCore::InterfaceSettings interfaceSettings(KestCore::UserDefaults::defaultPath(), recipeCatalogue());
    // Made at the first menu: until then no window of it exists.
    std::unique_ptr<MenuController> menu;
    // A menu entry's "edit": its preset on the presets page (set once the shell's actions exist).
    std::function<bool(const KestCore::MenuKit::MenuSlice&)> editPreset;
    // Where the tray's icon is (set once the hub that holds it exists).
    std::function<std::optional<QRect>()> trayIcon;
    const auto cursorMenu = [&]() -> MenuController& {
        if (!menu) {
            menu = std::make_unique<MenuController>(kernel, interfaceSettings, &x11, launch.session);
            MenuDropIntake::install(menu->panel());
            menu->panel().trayIcon = [&trayIcon] { return trayIcon ? trayIcon() : std::nullopt; };
            menu->panel().onEdit = [&editPreset](const KestCore::MenuKit::MenuSlice& slice) {
                if (editPreset) editPreset(slice);
            };
        }
        return *menu;
    };
    // The gesture monitor with this desktop's tap; the hub installs the tap when it starts.
    DesktopGestures gestures(KestCore::Clock::system(KestCore::MainQueue::main()), &x11, launch.session);

    // The updater and its window; the tray's and the bus's update checks reach it.
    KestCore::Updater::Setup updaterSetup =
        KestCore::Updater::Setup::standard(KestCore::Clock::system(KestCore::MainQueue::main()), KestCore::MainQueue::main());
    {
        auto install = KestCore::UpdateInstall::Setup::standard(KestCore::MainQueue::main(),
                                                                KestCore::Clock::system(KestCore::MainQueue::main()));
        install.unpack = [](const std::filesystem::path& into, const std::filesystem::path& archive) {
            KestCore::Unpack::into(into, archive, {}, KestCore::Unpack::Options{.keepOwnerExec = true});
        };
        install.quit = [&delegate] {
            if (delegate) delegate->quit();
        };
        // What an update left beside us (the previous version, an interrupted
        // download) goes once this start owns the name.
        if (install.updatable && outcome == SingleInstance::Outcome::primary)
            std::thread([target = install.target] { KestCore::UpdateInstall::sweep(target); }).detach();
        updaterSetup.install = KestCore::UpdateInstall::installer(std::move(install));
    }
    KestCore::Updater updater(std::move(updaterSetup));
    UpdateWindow updateWindow(updater);

    // Files dragged anywhere (X11 sessions): made at launch step 7, ticking from step 11.
    std::unique_ptr<DragWatch> dragWatch;
    // An open menu with no running job's ring: a click gesture or a cancelled drag closes it.
    const auto idleMenu = [&](MenuPanel::Mode mode) { return menu && menu->panel().idleIn(mode); };

    SystemHooks hooks;
    hooks.checkForUpdates = [&updater] { updater.checkNow(); };
    hooks.presentMenu = [&](const SystemHooks::Files& files, QPoint at, SystemHooks::MenuMode mode,
                            KestCore::GestureFace face) {
        const bool back = face == KestCore::GestureFace::back;
        // A drag's files come from the drag itself, or from the drop-catching panel.
        if (mode == SystemHooks::MenuMode::drag) {
            if (dragWatch) dragWatch->observer().requestDrag(at, back);
            return;
        }
        // The click gesture toggles the menu.
        if (idleMenu(MenuPanel::Mode::click)) {
            menu->panel().close(true);
            return;
        }
        cursorMenu().present(files, at, MenuPanel::Mode::click, MenuPanel::screenContaining(at), back);
    };
    hooks.flipMenu = [&] {
        if (menu)
            if (MenuSurfaceView* view = menu->panel().view()) view->state().flip();
    };
    hooks.cancelDrag = [&] {
        if (dragWatch) dragWatch->observer().cancel();
        if (idleMenu(MenuPanel::Mode::drag)) menu->panel().close(true);
    };
    hooks.openMain = [&] {
        if (delegate) delegate->showWorkspace();
    };
    hooks.quit = [&] {
        if (delegate) delegate->quit();
    };
    hooks.cancelJob = [kernel](const std::string& id) { kernel->queue()->cancel(id); };
    hooks.settingsApplied = [kernel](const KestCore::AppSettings& settings) {
        const std::optional<std::filesystem::path> folder = settings.outputFolderURL();
        kernel->queue()->setAppDefault(folder ? KestCore::OutputLocation::custom(folder->string(), false)
                                              : KestCore::OutputLocation::same());
        kernel->queue()->setKeepDatesAlways(settings.keepDates);
    };
    HubDesktop desktop = HubDesktop::standard();
    desktop.taskbarEntry = [&](bool shown) {
        if (delegate && delegate->workspace()) delegate->workspace()->setTaskbarEntry(shown);
    };
    desktop.noteMissingTray = [&] {
        if (delegate) delegate->noteMissingTray();
    };
    // The file manager's selection: what was copied there last, while one of its windows is managed.
    desktop.readSelection = [selection = FileManagerSelection::desktop(
                                 {[&gestures] { return gestures.probe().windowClasses(); },
                                  [&gestures] { return gestures.probe().frontmostClass(); }},
                                 desktop.clipboard)](bool requireFrontmost) {
        return FileManagerSelection::read(requireFrontmost, selection);
    };
    // The settings pages' copy of the library; the delegate reloads it after every change of the store.
    KestCore::LibraryModel libraryModel(kernel->library());
    // The one settings window, made with the hub (its store) and shown at the first request.
    SystemHub* hubRef = nullptr;
    // The phone link, made with the settings' shared folder at its first use.
    std::unique_ptr<PhoneLink> phone;
    auto phoneLink = [&](const std::filesystem::path& folder) -> PhoneLink& {
        if (!phone)
            phone = std::make_unique<PhoneLink>(folder, [&] { return hubRef->settings().settings().theme; });
        return *phone;
    };
    desktop.showPhone = [&](bool startServer) {
        if (hubRef) phoneLink(hubRef->settings().settings().sharedFolderURL()).show(startServer);
    };
    desktop.setSharedFolder = [&](const std::filesystem::path& folder) {
        if (phone) phone->model().changeSharedFolder(folder);
    };
    std::unique_ptr<SettingsWindowController> settingsWindow;
    desktop.showSettings = [&](std::optional<KestCore::SettingsPage> page) {
        if (settingsWindow) settingsWindow->show(page);
    };
    // Made before the windows, so that they are built in the language of the settings.
    // Retries and watch hits reach the kernel, the hub's cards and a password question.
    ShellActions::Parts actions;
    actions.library = [kernel] { return kernel->library()->library(); };
    actions.run = [kernel](const std::string& presetID, const ShellActions::Files& files) {
        kernel->run(presetID, files, std::nullopt);
    };
    actions.submit = [kernel](KestCore::JobRequest request, ShellActions::Completion completion) {
        kernel->submit(std::move(request), std::move(completion));
    };
    actions.askPassword = [&](const std::string& what) {
        return askRetryPassword(what, delegate ? delegate->workspace() : nullptr);
    };
    actions.showFailure = [&](const std::string& source, const std::string& message) {
        if (!hubRef) return;
        KestCore::ToastModel& toasts = hubRef->toasts();
        const std::string id = toasts.begin(KestCore::makeUUID(), source, "", false);
        toasts.finish(id, KestCore::ToastOutcome::Failed{message}, {}, message);
    };
    actions.addHistory = [kernel, &hubRef](KestCore::HistoryEntry entry) {
        kernel->history()->add(std::move(entry));
        if (hubRef) hubRef->history().reload();
    };
    actions.formatOf = [](const std::filesystem::path& file) {
        return KestCore::FormatRegistry::shared().formatFor(file);
    };
    actions.showPreset = [&hubRef, &libraryModel](const KestCore::Preset& preset) {
        KestCore::InteractionLog::event([&] { return "shell edit preset=" + preset.id; });
        libraryModel.setEditingPreset(preset);
        if (hubRef) hubRef->showSettings(KestCore::SettingsPage::presets);
    };
    editPreset = [actions](const KestCore::MenuKit::MenuSlice& slice) { return ShellActions::editPreset(slice, actions); };
    hooks.retry = [actions](const KestCore::HistoryEntry& entry) { ShellActions::retry(entry, actions); };
    hooks.retryJob = [actions, kernel](const std::string& id) {
        for (const auto& job : kernel->jobs())
            if (job.id == id) {
                const auto stored = kernel->history()->entry(id);
                ShellActions::retry(stored ? *stored : KestCore::HistoryEntry::recording(job), actions);
                return;
            }
    };
    SystemHub hub(nullptr, *kernel->history(), gestures.monitor(), std::move(hooks), std::move(desktop), &x11);
    trayIcon = [&hub]() -> std::optional<QRect> {
        const QSystemTrayIcon* item = hub.menuBar().item();
        if (!item || !item->isVisible()) return std::nullopt;
        return item->geometry();
    };
    hubRef = &hub;

    // The one work model of every run that is not a cursor-menu run.
    KestCore::Desk desk({KestCore::MainQueue::main(), KestCore::UserDefaults::defaultPath(), {},
                         Kestrand::CropSession::deskLauncher()});
    // The chooser, a recipe picked on a fixed surface and a drop put work on the desk.
    // The shell's 0.12 s tick, and the clock of the receipt's time-out.
    std::shared_ptr<KestCore::Clock> surfacesClock = KestCore::Clock::system(KestCore::MainQueue::main());
    DropReceipt receipt(surfacesClock);
    DeskActions deskActions(desk, DeskActions::picker(), [&receipt, &desk](const std::vector<KestCore::Job>& jobs) {
        receipt.show(jobs, desk, QCursor::pos());
    });
    // The studio's one watched folder, polled on the main thread; it stops before the desk goes.
    auto folderWatcher = std::make_shared<KestCore::FolderWatcher>(surfacesClock);
    // Toggled by the hot key: the action search over the desk's files.
    CommandPalette palette(desk, deskActions, CommandMenu::content());

    // The drag-mode gallery, padded 20 at the sides, in the settings window and the studio.
    const auto dragModesPage = [&desk, &interfaceSettings](QWidget* parent) -> QWidget* {
        auto* page = new QWidget(parent);
        auto* pad = new QVBoxLayout(page);
        pad->setContentsMargins(20, 0, 20, 0);
        pad->addWidget(new DragModePicker(interfaceSettings, desk, {}, page));
        return page;
    };
    // Made with the hub (startHub); the menu editor page shows its model.
    std::shared_ptr<DonutEditorBridge> editorBridge;
    // The settings window's pages over the hub's models, the kernel's library and the desk.
    settingsWindow = std::make_unique<SettingsWindowController>(hub.settings(), [&](SettingsPageBox& box) -> QWidget* {
        SettingsRoot::Parts parts;
        parts.settings = &hub.settings();
        parts.library = &libraryModel;
        parts.monitor = &hub.monitor();
        parts.history = &hub.history();
        parts.collect = &hub.collect();
        parts.home = hub.homeActions();
        parts.actions.importLibrary = [kernel](const std::filesystem::path& file) {
            kernel->library()->importLibrary(file, KestCore::LibraryImportMode::merge);
        };
        parts.actions.exportLibrary = [kernel](const std::filesystem::path& file) { kernel->library()->exportTo(file); };
        parts.actions.resetLibrary = [kernel] { kernel->library()->reset(); };
        parts.actions.checkForUpdates = [&updater] { updater.checkNow(); };
        parts.general = GeneralPage::Parts::standard();
        // Only an X11 session can list the running programs.
        parts.shortcuts = ShortcutsPage::Parts::standard(launch.session == SessionKind::x11 ? &gestures.probe() : nullptr);
        parts.slots.dragModes = dragModesPage;
        parts.slots.donutEditor = [&editorBridge](QWidget* parent) -> QWidget* {
            if (!editorBridge) return nullptr;
            auto* page = new DonutEditorView(editorBridge->sharedModel(), parent);
            // Each showing reads the library again: presets may have changed elsewhere.
            page->onShown = [&editorBridge] {
                if (editorBridge) editorBridge->refresh();
            };
            return page;
        };
        parts.slots.engines = [kernel](QWidget* parent) -> QWidget* { return new EnginesPage(*kernel, nullptr, parent); };
        return new SettingsRoot(std::move(parts), box);
    });
    settingsWindow->quit = [&delegate] {
        if (delegate) delegate->quit();
    };

    // The four drop surfaces at the screen edges, placed again by the drag observation's tick;
    // the receipt ticks with them.
    std::unique_ptr<FixedPanels> fixedPanels;

    AppDelegate::Slots slots;
    // Ctrl+Alt+U from any application, on an X11 session only.
    std::unique_ptr<GlobalShortcut> shortcut;
    slots.startShortcut = [&] {
        if (launch.session != SessionKind::x11) return;
        shortcut = std::make_unique<GlobalShortcut>(x11, [&palette, &x11](std::uint32_t time) {
            palette.toggle();
            // The key's own time, so that focus-stealing prevention lets the palette have the keyboard.
            if (Shelf* panel = palette.panel(); panel && panel->isVisible())
                x11.requestActivation(static_cast<std::uint32_t>(panel->winId()), time);
        });
    };
    slots.startFixedPanels = [&] {
        FixedPanels::Parts parts;
        parts.desk = &desk;
        parts.settings = &interfaceSettings;
        parts.clock = surfacesClock;
        // The studio shows the desk's section.
        parts.navigate = [&desk, &delegate](const std::string& section) {
            desk.setSection(section);
            if (delegate) delegate->showWorkspace();
        };
        parts.pickFor = [&deskActions](const KestCore::Recipe& recipe) { deskActions.chooseRecipe(recipe); };
        parts.content = FixedView::factory();
        fixedPanels = std::make_unique<FixedPanels>(std::move(parts));
        fixedPanels->update();
    };
    slots.notePasteboard = [&] {
        DragWatch::Parts parts;
        if (launch.session == SessionKind::x11) parts.x11 = &x11;
        parts.panels = fixedPanels.get();
        parts.receipt = &receipt;
        parts.desk = &desk;
        parts.monitor = &gestures.monitor();
        parts.settings = &hub.settings();
        parts.interface = &interfaceSettings;
        parts.clock = surfacesClock;
        parts.presentDragMenu = [&](const DragWatch::Files& files, QPoint at, QScreen* screen, bool back) {
            cursorMenu().present(files, at, MenuPanel::Mode::drag, screen, back);
        };
        parts.presentCursor = [&delegate](const DragWatch::Files& files) {
            if (delegate) delegate->presentCursor(files);
        };
        dragWatch = std::make_unique<DragWatch>(std::move(parts));
    };
    slots.startDragObservation = [&dragWatch] {
        if (dragWatch) dragWatch->start();
    };
    slots.queueUpdated = [&fixedPanels](const KestCore::JobSnapshot& snapshot, const KestCore::JobSnapshot* active) {
        if (fixedPanels) fixedPanels->queueUpdated(snapshot, active);
    };
    slots.collect = [&desk](const AppDelegate::Files& files) {
        desk.collect(files);
        KestCore::InteractionLog::event([&] {
            return "desk collect files=" + std::to_string(files.size()) +
                   " collected=" + std::to_string(desk.files().size());
        });
    };
    slots.deskPending = [&desk] { return desk.pending(); };
    slots.stopDesk = [&desk] { desk.stopAll(); };
    slots.saveSettings = [&hub] { hub.settings().saveIfPending(); };
    slots.reloadHistory = [&hub] { hub.history().reload(); };
    slots.reloadLibrary = [&libraryModel](const KestCore::Library& library) { libraryModel.reload(library); };
    slots.watchHit = [actions](const KestCore::WatchRule& rule, const AppDelegate::Files& files) {
        ShellActions::runWatch(rule, files, actions);
    };
    slots.openTool = [actions](const KestCore::Preset& preset, const AppDelegate::Files& files) {
        if (!preset.tool) return;
        std::optional<KestCore::PresetOptions> initial;
        if (!(preset.options == KestCore::PresetOptions())) initial = preset.options;
        ToolLauncher::open(*preset.tool, files, initial, [actions, preset, files](const KestCore::ToolResult& result) {
            ShellActions::toolFinished(preset, files, result, actions);
        });
    };
    slots.installTools = [kernel] {
        ToolLauncher::environment() = ToolBridge::environment(ToolBridge::standard(*kernel));
    };
    // The studio is the workspace window's content.
    slots.studio = [&](QWidget* parent) -> QWidget* {
        Studio::Parts parts;
        parts.pick = [&deskActions] { deskActions.pickFiles(false); };
        parts.openGestures = [&hubRef] {
            if (hubRef) hubRef->showSettings(KestCore::SettingsPage::shortcuts);
        };
        parts.cursorMenu = [&delegate](const Studio::Files& files) {
            if (delegate) delegate->presentCursor(files);
        };
        parts.onAppearanceChange = [&delegate](const std::string& theme) {
            if (delegate) delegate->applyAppearance(theme);
        };
        parts.sections[Studio::Section::workflows] = [&desk](QWidget* host) -> QWidget* {
            return new WorkflowEditor(desk, host);
        };
        parts.sections[Studio::Section::presets] = [](QWidget* host) -> QWidget* {
            return new PresetsSection(*Studio::of(host), host);
        };
        parts.sections[Studio::Section::dragMode] = dragModesPage;
        parts.sections[Studio::Section::interface] = [&desk, &interfaceSettings](QWidget* host) -> QWidget* {
            InterfacePage::Parts page;
            page.openGestures = Studio::of(host)->parts().openGestures;
            return new InterfacePage(interfaceSettings, desk, std::move(page), host);
        };
        // The studio hands itself as the drawer's parent.
        parts.queueDrawer = [](QWidget* host) -> QWidget* {
            return new QueueDrawer(*static_cast<Studio*>(host), host);
        };
        parts.watcher = folderWatcher;
        parts.cardsAfterPaint = true;
        return new Studio(desk, interfaceSettings, std::move(parts), parent);
    };
    slots.showToast = [&hub](const KestCore::JobSnapshot& job) { hub.toasts().show(job); };
    slots.showFailure = [&hub](const std::string& source, const std::string& message) {
        KestCore::ToastModel& toasts = hub.toasts();
        const std::string id = toasts.begin(KestCore::makeUUID(), source, "", false);
        toasts.finish(id, KestCore::ToastOutcome::Failed{message}, {}, message);
    };
    // The menu editor's link to the library, made with the hub; its failed writes show as a card.
    slots.startHub = [&] {
        editorBridge = DonutEditorBridge::create(kernel->library(), menuLook(interfaceSettings.config()));
        editorBridge->setPresetEditor([&editPreset](const KestCore::MenuKit::MenuSlice& slice) {
            return editPreset && editPreset(slice);
        });
        editorBridge->onError = [&hub](const std::exception_ptr& error) {
            std::string message;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                message = failure.what();
            } catch (...) {
            }
            KestCore::ToastModel& toasts = hub.toasts();
            const std::string id = toasts.begin(KestCore::makeUUID(), KestCore::L10n::t("settings.donut"), "", false);
            toasts.finish(id, KestCore::ToastOutcome::Failed{message}, {}, message);
        };
        hub.start();
        updater.startAutomaticChecks();
    };
    slots.checkForUpdates = [&updater] { updater.checkNow(); };
    slots.presentMenu = [&](const AppDelegate::Files& files, QPoint at, QScreen* screen) {
        cursorMenu().present(files, at, MenuPanel::Mode::click, screen, false);
    };
    // The file-manager actions: the menu at the pointer, or the files collected.
    slots.service = [&hub](const std::string& action, const AppDelegate::Files& files) {
        return hub.services().perform(action, files);
    };
    // Qt closes every window before it quits: the settings window must not refuse then.
    slots.exitApplication = [&settingsWindow] {
        if (settingsWindow) settingsWindow->applicationQuitting();
        QCoreApplication::quit();
    };
    AppDelegate appDelegate(kernel, launch.session, std::move(slots));
    delegate = &appDelegate;
    appDelegate.handle(launch.request);
    TerminationSignals::install([&appDelegate] { appDelegate.terminate(); });
    // A session that ends the application without asking still stops the jobs' programs.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&appDelegate] { appDelegate.shutdownKernel(); });
    QTimer::singleShot(0, &application, [&appDelegate, &fontConfig] {
        // Adding a font empties Qt's font engines: the icon font is there before the first text is measured.
        fontConfig.wait();
        appDelegate.launch();
    });
    const int status = QApplication::exec();
    // The pages follow the hub's models: they go first.
    settingsWindow.reset();
    dragWatch.reset();
    menu.reset();
    PaneDrawing::setCompositorProbe(nullptr);
    delegate = nullptr;
    return status;
}
