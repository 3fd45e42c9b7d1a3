/*
 * Runs the tray application from launch to exit: it builds the workspace window, hooks the shared
 * kernel and library to the slots its owner supplied, and turns requests into desk files, actions
 * or a raised window. handle() stores what arrives before launch() has its window and hooks ready,
 * and launch() replays it. Job updates go to the toast, history and queue slots, while library
 * changes and watch hits come in through the main queue. Leaving runs from quit(), which may ask
 * first, to terminate() and shutdownKernel().
 */
#include "Kestrand/Shell/AppDelegate.hpp"

#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Shell/QuitQuestion.hpp"
#include "Kestrand/Shell/WorkspaceWindow.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/FilePicker.hpp"

#include "KestCore/Kernel/Watch/WatchEngine.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/SystemKit/Feedback/StoredFilesNotice.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdio>

namespace Kestrand {

using KestCore::L10n::t;

namespace {

QString text(const std::string& key) { return QString::fromStdString(t(key)); }

// A missing key, a value that is not a string and a failed read look alike to the caller: a stored
// number 5 reads as empty.
std::string storedString(const char* key) {
    try {
        if (std::optional<KestCore::Json> value = KestCore::UserDefaults::value(key); value && value->is_string())
            return value->get<std::string>();
    } catch (const std::exception&) {
        // A defaults file that could not even be set aside reads as no value here.
    }
    return {};
}

} // namespace

// self_ owns a small cell holding this pointer, not the delegate, so locking a weak copy does not
// keep the delegate alive. Lock and use must therefore both happen on the main thread. Declared
// last, self_ is destroyed before the other members, so a late callback finds it expired while
// ruleWatcher_ is torn down.
AppDelegate::AppDelegate(std::shared_ptr<AppKernel> kernel, SessionKind session, Slots slots)
    : kernel_(std::move(kernel)), session_(session), slots_(std::move(slots)),
      self_(std::make_shared<AppDelegate*>(this)) {}

AppDelegate::~AppDelegate() {
    // The kernel is shared and may outlive the delegate, so its library must not keep the hook set
    // by watchLibrary().
    if (kernel_) kernel_->library()->onChange = nullptr;
    forgetTrayNotice();
}

void AppDelegate::forgetTrayNotice() {
    // Closed by the application's end, it was not dismissed: it shows again at the next start.
    if (trayNotice_) QObject::disconnect(trayNotice_.data(), &QDialog::finished, nullptr, nullptr);
}

void AppDelegate::launch() {
    if (launched_) return;
    // 1. The workspace window with the studio view in it.
    workspace_ = std::make_unique<WorkspaceWindow>();
    // Without a tray nothing would be left to reach or quit the application by: closing quits.
    workspace_->onClose = [this] {
        // The tray is looked for at each close, since its host can come and go. Hiding keeps the
        // process running because kestrand_app_main switches off quitting on the last closed
        // window.
        if (QSystemTrayIcon::isSystemTrayAvailable()) workspace_->hide();
        else quit();
    };
    if (slots_.studio)
        if (QWidget* studio = slots_.studio(workspace_.get())) workspace_->setCentralWidget(studio);
    if (!workspace_->centralWidget()) workspace_->setCentralWidget(new QWidget(workspace_.get()));
    // 2. Appearance: light unless the user chose otherwise.
    const std::string appearance = storedAppearance();
    applyAppearance(appearance.empty() ? "라이트" : appearance);
    // The callback re-applies the palette just for a stored name that is neither light nor dark.
    // With nothing stored the window stays at the light default, and a fixed choice is left alone.
    ColorScheme::start([this] {
        const std::string now = storedAppearance();
        if (!now.empty() && now != "라이트" && now != "다크") applyAppearance(now);
    });
    // 3. Centred on its screen.
    workspace_->centre();
    // 4. to 7.
    if (slots_.startHub) slots_.startHub();
    if (kernel_) kernel_->onJobUpdate = [this](const KestCore::JobSnapshot& snapshot) { jobUpdated(snapshot); };
    watchLibrary();
    if (slots_.startShortcut) slots_.startShortcut();
    // Must precede notePasteboard: in kestrand_app_main that slot takes the pointer to the panels
    // made here and would get null if it ran first.
    if (slots_.startFixedPanels) slots_.startFixedPanels();
    if (slots_.notePasteboard) slots_.notePasteboard();
    // 8.
    wireKernel();
    // 9.
    showWorkspace();
    noteMissingTray();
    // Set only now, so a request arriving during the steps above is still stored by handle() and
    // picked up just below, when the slots, the kernel hooks and the window are ready.
    launched_ = true;
    // 10. Files that came with the start, once.
    if (!startupFiles_.empty()) {
        Files files;
        files.swap(startupFiles_);
        collect(files);
    }
    std::vector<AppRequest> actions;
    actions.swap(pendingActions_);
    // launched_ is true now, so handle() runs these instead of storing them again. Their senders
    // already got an empty answer, so a decline here reaches the user through the failure card.
    for (const AppRequest& action : actions) handle(action);
    // 11.
    if (slots_.startDragObservation) slots_.startDragObservation();
    // The stores were opened by now: a file that had to be set aside is told once.
    std::vector<std::string> reasons;
    if (std::optional<std::string> notice = KestCore::StoredFilesNotice::take(&reasons)) {
        for (const std::string& reason : reasons) std::fprintf(stderr, "Kestrand: %s\n", reason.c_str());
        if (slots_.showFailure) slots_.showFailure(t("shell.stores.source"), *notice);
    }
}

std::optional<std::string> AppDelegate::handle(const AppRequest& request) {
    // Without a service slot an action keeps just its files, which launch() then collects like
    // those of an open request.
    if (!launched_) {
        // Before the window exists every request waits for the launch, which shows the window
        // anyway; a file-manager action that started the application runs once it is up.
        if (request.kind == AppRequest::Kind::action && slots_.service) pendingActions_.push_back(request);
        else startupFiles_.insert(startupFiles_.end(), request.files.begin(), request.files.end());
        return std::nullopt;
    }
    switch (request.kind) {
    case AppRequest::Kind::activate: showWorkspace(); break;
    case AppRequest::Kind::open:
        collect(request.files);
        showWorkspace();
        break;
    case AppRequest::Kind::action:
        if (request.action == "check-updates") {
            if (slots_.checkForUpdates) slots_.checkForUpdates();
            break;
        }
        if (!slots_.service) {
            if (request.action == "collect") collectAndShow(request.files);
            break;
        }
        if (std::optional<std::string> declined = slots_.service(request.action, request.files)) {
            if (slots_.showFailure) slots_.showFailure(t("services.source"), *declined);
            return declined;
        }
        break;
    }
    return std::nullopt;
}

void AppDelegate::collect(const Files& files) {
    if (files.empty()) return;
    KestCore::InteractionLog::event([&] { return "shell collect files=" + std::to_string(files.size()); });
    if (slots_.collect) slots_.collect(files);
}

void AppDelegate::collectAndShow(const Files& files) {
    collect(files);
    showWorkspace();
}

void AppDelegate::showWorkspace() {
    if (workspace_) workspace_->present();
}

std::string AppDelegate::storedAppearance() { return storedString("appearance"); }

void AppDelegate::applyAppearance(const std::string& name) {
    if (!workspace_) return;
    workspace_->setPalette(ColorScheme::palette(ColorScheme::resolve(name)));
}

void AppDelegate::presentCursor(const Files& files) {
    const QPoint point = QCursor::pos();
    if (files.empty()) return;
    // screenAt gives null when the point lies outside the screens, as in a gap beside a shorter
    // monitor; the primary screen then takes the menu, with the point unchanged.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    if (slots_.presentMenu) slots_.presentMenu(files, point, screen);
}

void AppDelegate::wireKernel() {
    if (!kernel_) return;
    kernel_->openTool = slots_.openTool;
    kernel_->askTool = [weak = std::weak_ptr<AppDelegate*>(self_)](
                           KestCore::ToolWindowKind kind, const Files& files, const KestCore::PresetOptions& options,
                           const std::string& presetID, std::function<void(const KestCore::ToolResult&)> reply) {
        std::shared_ptr<AppDelegate*> self = weak.lock();
        if (!self) return;
        (*self)->askTool(kind, files, options, presetID, std::move(reply));
    };
    kernel_->askFolder = [this](const KestCore::Preset& preset, auto reply) { askFolder(preset, std::move(reply)); };
    // The tools are installed once here, and the same slot becomes the engines-refreshed hook, so
    // that a refresh can renew the environment askTool() copies.
    if (slots_.installTools) slots_.installTools();
    kernel_->onEnginesRefreshed = slots_.installTools;
}

void AppDelegate::jobUpdated(const KestCore::JobSnapshot& snapshot) {
    if (slots_.showToast) slots_.showToast(snapshot);
    if (KestCore::isFinished(snapshot.state) && slots_.reloadHistory) slots_.reloadHistory();
    if (slots_.queueUpdated) {
        const KestCore::JobSnapshot* active = nullptr;
        if (kernel_) {
            const auto& jobs = kernel_->jobs();
            // Searches from the back, where the newest job sits. With A running, B running and C
            // finished it skips C and picks B; with none unfinished, active stays null. A slot
            // must not keep the pointer past its call.
            auto newest = std::find_if(jobs.rbegin(), jobs.rend(),
                                       [](const KestCore::JobSnapshot& job) { return !KestCore::isFinished(job.state); });
            if (newest != jobs.rend()) active = &*newest;
        }
        slots_.queueUpdated(snapshot, active);
    }
}

void AppDelegate::watchLibrary() {
    if (!kernel_) return;
    // The store tells from whichever thread changed it; the step runs on the main thread.
    kernel_->library()->onChange = [weak = std::weak_ptr<AppDelegate*>(self_)](const KestCore::Library&) {
        std::shared_ptr<KestCore::MainQueue> queue = KestCore::MainQueue::main();
        if (!queue) return;
        // The weak pointer is locked inside the posted step, not on the calling thread, so the
        // delegate cannot go away between the check and the call.
        queue->post([weak] {
            if (std::shared_ptr<AppDelegate*> self = weak.lock()) (*self)->libraryChanged();
        });
    };
    // Read after the hook is in place, so a change landing in between is still compared by
    // libraryChanged(). This copy is the baseline for that comparison, and update() hands the
    // engine the rules already stored.
    lastWatchRules_ = kernel_->library()->library().watchRules;
    ruleWatcher().update(lastWatchRules_);
}

// Reads the library as it is now, not as it was when the change was posted, so several queued
// changes end on the latest state.
void AppDelegate::libraryChanged() {
    const KestCore::Library library = kernel_->library()->library();
    if (slots_.reloadLibrary) slots_.reloadLibrary(library);
    // Rebuilding the watches is not free: only a real change of the rules does it.
    if (library.watchRules == lastWatchRules_) return;
    lastWatchRules_ = library.watchRules;
    ruleWatcher().update(lastWatchRules_);
}

KestCore::WatchEngine& AppDelegate::ruleWatcher() {
    if (!ruleWatcher_) {
        auto hit = [weak = std::weak_ptr<AppDelegate*>(self_)](const KestCore::WatchRule& rule, const Files& files) {
            std::shared_ptr<KestCore::MainQueue> queue = KestCore::MainQueue::main();
            if (!queue) return;
            // Rule and files are copied into the step, since the references may be gone by the
            // time the main thread runs it.
            queue->post([weak, rule, files] {
                std::shared_ptr<AppDelegate*> self = weak.lock();
                if (self && (*self)->slots_.watchHit) (*self)->slots_.watchHit(rule, files);
            });
        };
        ruleWatcher_ = std::make_unique<KestCore::WatchEngine>(KestCore::Seconds(2.0), KestCore::Seconds(1.5), hit);
    }
    return *ruleWatcher_;
}

void AppDelegate::saveAnswer(const KestCore::PresetOptions& options, const std::string& presetID) {
    if (!kernel_) return;
    // A throw must not escape into the tool window's callback; it becomes a failure card carrying
    // the exception's text.
    try {
        kernel_->saveAnswer(options, presetID);
    } catch (const std::exception& failure) {
        if (slots_.showFailure) slots_.showFailure(t("shell.preset.source"), t("shell.preset.failed", failure.what()));
    }
}

void AppDelegate::askTool(KestCore::ToolWindowKind kind, const Files& files, const KestCore::PresetOptions& options,
                          const std::string& presetID, std::function<void(const KestCore::ToolResult&)> reply) {
    // Rename may open without files; for the other kinds an empty list is answered through reply
    // before this function returns.
    if (kind != KestCore::ToolWindowKind::rename && files.empty()) {
        reply(KestCore::ToolResults::Cancelled{});
        return;
    }
    // A copy of the shared environment, so the savePreset set below belongs to this one window and
    // carries its own presetID.
    KestCore::ToolEnvironment environment = ToolLauncher::environment();
    environment.savePreset = [weak = std::weak_ptr<AppDelegate*>(self_), presetID](KestCore::ToolWindowKind,
                                                                                   const KestCore::PresetOptions& kept) {
        if (std::shared_ptr<AppDelegate*> self = weak.lock()) (*self)->saveAnswer(kept, presetID);
    };
    ToolLauncher::open(kind, files, options, std::move(environment), std::move(reply));
}

void AppDelegate::askFolder(const KestCore::Preset& preset,
                            std::function<void(const std::optional<std::filesystem::path>&)> reply) {
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(t("shell.folder.message", preset.name)));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    speakTheInterfaceLanguage(*dialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, text("shell.folder.prompt"));
    dialog->setWindowModality(Qt::NonModal);
    // Exactly one answer, also when the chooser is closed without one.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::finished, [dialog, reply, answered](int result) {
        if (*answered) return;
        *answered = true;
        const QStringList chosen = dialog->selectedFiles();
        // Accepting without a usable selection counts as no answer, the same as closing: reply
        // gets nullopt. Otherwise it gets the first selected folder.
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.front().isEmpty())
            reply(std::filesystem::path(chosen.front().toStdString()));
        else reply(std::nullopt);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void AppDelegate::noteMissingTray() {
    // trayNotice_ is a QPointer that turns null once the closed notice is deleted, so it blocks a
    // second notice just while the first exists.
    if (QSystemTrayIcon::isSystemTrayAvailable() || !workspace_ || trayNotice_) return;
    // Without a tray host the window is the way in; said until the user has seen it, not at every start.
    if (storedString("trayMissingNoticeShown") == "yes") return;
    // Over the window it speaks of, after that window was raised, and never in its way: the window
    // stays usable and closable while it shows.
    auto* notice = new QMessageBox(QMessageBox::Information, QStringLiteral("Kestrand"), text("shell.noTray"),
                                   QMessageBox::NoButton, workspace_.get());
    trayNotice_ = notice;
    notice->setObjectName(QStringLiteral("noTrayNotice"));
    QPushButton* ok = notice->addButton(text("common.ok"), QMessageBox::AcceptRole);
    notice->setDefaultButton(ok);
    notice->setEscapeButton(ok);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    // The seen mark is written on dismissal, not when the notice is shown. forgetTrayNotice() cuts
    // this connection, so closing at the application's end leaves the mark unwritten.
    QObject::connect(notice, &QMessageBox::finished, [] {
        try {
            KestCore::UserDefaults::write(KestCore::Json{{"trayMissingNoticeShown", "yes"}});
        } catch (const std::exception&) {
            // Unwritten, it shows again at the next start.
        }
    });
    // Shown and raised only: the manager focuses a new window itself, and asking for the focus
    // would wait on the display's answer in the middle of the start.
    notice->show();
    notice->raise();
}

void AppDelegate::quit() {
    // While the question is open a further quit is ignored, so a second alert cannot stack on it.
    if (asking_) return;
    const int deskPending = slots_.deskPending ? slots_.deskPending() : 0;
    const int kernelPending = kernel_ ? kernel_->pending() : 0;
    int stalled = 0;
    if (kernel_)
        for (const KestCore::JobSnapshot& job : kernel_->jobs()) stalled += job.isStalled() ? 1 : 0;
    const std::optional<QuitQuestion> question = quitQuestion(deskPending, kernelPending, stalled);
    if (!question) {
        terminate();
        return;
    }
    asking_ = true;
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrand"), QString::fromStdString(question->message));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(QString::fromStdString(question->informative));
    QPushButton* wait = alert->addButton(QString::fromStdString(question->wait), QMessageBox::RejectRole);
    QPushButton* cancel = alert->addButton(QString::fromStdString(question->cancel), QMessageBox::DestructiveRole);
    // Enter, Escape and closing the alert mean waiting, so cancelling the work takes a deliberate
    // choice of the other button.
    alert->setDefaultButton(wait);
    alert->setEscapeButton(wait);
    alert->setWindowModality(Qt::ApplicationModal);
    QObject::connect(alert, &QMessageBox::finished, [this, alert, cancel] {
        // Cleared before the answer is looked at, so after a choice to wait the next quit can ask
        // again.
        asking_ = false;
        if (alert->clickedButton() != cancel) return;
        if (kernel_) kernel_->queue()->cancelAll();
        terminate();
    });
    alert->open();
}

void AppDelegate::terminate() {
    // Comes first, because windows closing at the end would otherwise finish the notice and mark
    // it as seen.
    forgetTrayNotice();
    if (workspace_) workspace_->hide();
    shutdownKernel();
    if (slots_.exitApplication) slots_.exitApplication();
    else QCoreApplication::quit();
}

void AppDelegate::shutdownKernel() {
    if (shutDown_) return;
    // Set before the steps run: terminate() leads on to aboutToQuit, which calls this again in
    // kestrand_app_main, and that second call returns above.
    shutDown_ = true;
    // Settings are written before the stops below can spend time waiting, and the desk stops
    // before the kernel.
    if (slots_.saveSettings) slots_.saveSettings();
    if (slots_.stopDesk) slots_.stopDesk();
    if (kernel_) kernel_->shutdown();
}

} // namespace Kestrand
