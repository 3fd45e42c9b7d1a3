/*
 * Opens tool windows and keeps track of the ones that are open. Opening builds a context from the
 * files, options and services, lets the caller adjust it, has the registered factory make the
 * view, and then shows a controller holding both. The registered factories, the shared environment
 * and the table of open windows are function statics, created on first use. A window enters the
 * table before it is shown and leaves it through its close callback.
 */
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <unordered_map>

namespace Kestrand::ToolLauncher {

using KestCore::ToolContext;
using KestCore::ToolWindowKind;

namespace {

std::map<const ToolWindowController*, ToolWindowController*>& liveWindows() {
    static std::map<const ToolWindowController*, ToolWindowController*> windows;
    return windows;
}

std::unordered_map<ToolWindowKind, ViewFactory>& views() {
    static std::unordered_map<ToolWindowKind, ViewFactory> registered;
    return registered;
}

} // namespace

KestCore::ToolEnvironment& environment() {
    static KestCore::ToolEnvironment shared;
    return shared;
}

// A live view of the table, not a snapshot: closing a window while iterating erases its entry
// under the loop.
const std::map<const ToolWindowController*, ToolWindowController*>& live() { return liveWindows(); }

void registerView(ToolWindowKind kind, ViewFactory factory) { views()[kind] = std::move(factory); }

// The placeholder steps in when no factory is registered for the kind, when the registered one is
// empty, or when it returns null.
QWidget* content(const std::shared_ptr<ToolContext>& context) {
    QWidget* view = nullptr;
    if (auto found = views().find(context->kind); found != views().end() && found->second)
        view = found->second(context);
    if (!view) view = placeholderTool(context);
    // The application's scheme, with the tools' own accent for selected states.
    followToolScheme(*view);
    return view;
}

bool askDiscard(QWidget* window, const KestCore::DiscardQuestion& question) {
    QMessageBox box(QMessageBox::Warning, QString(), QString::fromStdString(question.message), QMessageBox::NoButton,
                    window);
    box.setInformativeText(QString::fromStdString(question.informative));
    // X11 title bars show a title; the window's own says which tool is asking.
    if (window) box.setWindowTitle(window->windowTitle());
    QPushButton* keep = box.addButton(QString::fromStdString(question.firstButton), QMessageBox::RejectRole);
    QPushButton* discard = box.addButton(QString::fromStdString(question.secondButton), QMessageBox::DestructiveRole);
    // Enter and Escape both land on keeping, so only an explicit press of the second button makes
    // this return true.
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == discard;
}

ToolWindowController* open(ToolWindowKind kind, std::vector<KestCore::fs::path> files,
                           std::optional<KestCore::PresetOptions> initial,
                           std::optional<KestCore::ToolEnvironment> services, Completion completion,
                           const std::function<void(KestCore::ToolContext& context)>& prepare) {
    // Only the rename window may open without files; for the others the completion hears of the
    // cancellation before this returns null.
    if (kind != ToolWindowKind::rename && files.empty()) {
        if (completion) completion(KestCore::ToolResults::Cancelled{});
        return nullptr;
    }
    // The question needs the window, which is made after the context.
    auto window = std::make_shared<QPointer<QWidget>>();
    // The callback shares the pointer that is filled in once the controller exists; until then,
    // and after the window is destroyed, it is null and the question has no parent. Without
    // services of its own, the context gets a copy of the shared environment as it is now.
    auto context = std::make_shared<ToolContext>(
        kind, std::move(files), std::move(initial), services ? std::move(*services) : environment(),
        [window](const KestCore::DiscardQuestion& question) { return askDiscard(*window, question); });
    context->completion = std::move(completion);
    // Runs before the view is made, so the factory already sees what the caller changed.
    if (prepare) prepare(*context);
    auto* controller = new ToolWindowController(context, content(context));
    *window = controller;
    liveWindows()[controller] = controller;
    controller->onClose = [controller] {
        liveWindows().erase(controller);
        // Deletion waits for the event loop, because this callback belongs to the controller and
        // deleting at once would destroy it while it runs.
        controller->deleteLater();
    };
    controller->show();
    controller->raise();
    controller->activateWindow();
    // The native window handle may not exist before show(), so activation is requested last and
    // only if there is one.
    if (QWindow* handle = controller->windowHandle()) handle->requestActivate();
    return controller;
}

void open(KestCore::ToolKind tool, std::vector<KestCore::fs::path> files,
          std::optional<KestCore::PresetOptions> initial, Completion completion) {
    open(KestCore::toolWindowKind(tool), std::move(files), std::move(initial), std::nullopt, std::move(completion));
}

} // namespace Kestrand::ToolLauncher
