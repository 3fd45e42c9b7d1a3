#pragma once
// What every tool window's view shares: the tool context, the header with the
// current file's label and the tool's buttons, the scaffold, the batch footer,
// the model it follows, the load of the current file on the first show and on
// every move through the batch, the road of its editor's saves, the undo and
// redo buttons, the inspector's notice lines, the footer's buttons, the header
// kept off while the view is inert, and the texts said again in a new
// language. A tool's view gives its stage, its controls and refresh().
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"

#include "KestCore/Platform/Processes/Observable.hpp"
#include "KestCore/ToolKit/Framework/ToolBatch.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolWork.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace Kestrand {

class ToolBatchFooter;
class ToolFileLabel;
class ToolIconButton;
class ToolPrimaryButton;

class ToolView : public QWidget {
public:
    ~ToolView() override;

    const std::shared_ptr<KestCore::ToolContext>& context() const { return context_; }
    ToolFileLabel* fileLabel() const { return fileLabel_; }
    // Null for a view without the batch footer.
    ToolBatchFooter* footer() const { return footer_; }
    // Null for a view without history.
    ToolIconButton* undoButton() const { return undo_; }
    ToolIconButton* redoButton() const { return redo_; }

    // Says every fixed text again in the interface language and refreshes; nothing is made
    // again, so what is being edited stays. It runs by itself on a language switch.
    void retranslate();

    // Shows the model's state in the controls: after every change of the model, a move through
    // the batch and a language switch.
    virtual void refresh() = 0;

protected:
    explicit ToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);

    // --- building, in the view's constructor ---

    // A header button after those made before; it takes no focus, so the tool's keys stay with
    // the tool. `label` is asked again after a language switch. With `enabled`, the frame keeps
    // the button on while it says so (see inertWhile).
    ToolIconButton* headerButton(std::string symbol, std::function<std::string()> label,
                                 std::optional<std::string> shortcut, std::function<void()> act,
                                 std::function<bool()> enabled = {});
    // With the label a text key.
    ToolIconButton* headerButton(std::string symbol, const char* labelKey, std::optional<std::string> shortcut,
                                 std::function<void()> act, std::function<bool()> enabled = {});
    void headerSeparator();
    void headerItem(QWidget* item);
    // The footer of a tool that works through its files; its primary button runs `onPrimary`.
    ToolBatchFooter* batchFooter(std::optional<std::string> primaryTitle, std::function<void()> onPrimary,
                                 QWidget* leading = nullptr);
    // The header's undo and redo buttons, after those made before. Each is enabled while it has
    // a step to take and the view is not inert.
    struct History {
        const char* undoLabel;
        const char* redoLabel;
        std::function<void()> undo, redo;
        std::function<bool()> canUndo, canRedo;
    };
    void historyButtons(History history);
    // A line for the inspector showing `text`'s notice after every change, hidden without one.
    ToolNoticeLine* notice(ToolNotice::Kind kind, std::function<std::optional<std::string>()> text);
    // While `inert` says so, every header button is off; after, each is on as its `enabled`
    // says, or on without one. The view's other controls are its own.
    void inertWhile(std::function<bool()> inert) { inert_ = std::move(inert); }
    // A secondary button for the footer, its text said again after every language switch
    // (before the view's own say() steps, which may add a tooltip or a shortcut).
    QPushButton* footerButton(const char* labelKey, std::function<void()> act);
    // A question's default answer in the footer, sized for its text in every language; its text
    // and the help of `tipKey` are said again in the same way.
    ToolPrimaryButton* footerAnswer(const char* labelKey, const char* tipKey, std::function<void()> act);
    // Runs `sayIt` now and again after every language switch: the view's fixed texts.
    void say(std::function<void()> sayIt);
    // Lays the window out: the frame's header unless `parts` has one, the footer's items unless
    // it has its own.
    ToolScaffold* place(double inspectorWidth, ToolScaffold::Parts parts);
    // Refreshes on every change of `model` until the view goes, and once now.
    void follow(std::shared_ptr<KestCore::Observable> model);
    // The tool's keys reach `handle` while the view lives; while `busy` says so, every key but
    // the window's own is swallowed, so nothing changed during a save may look saved.
    void routeKeys(std::function<bool(const KestCore::ToolKey&)> handle, std::function<bool()> busy = {});
    // The keys to an editor's handleKey(); with `quietWhileSaving`, busy while it saves.
    template <class Editor> void routeKeysTo(const std::shared_ptr<Editor>& editor, bool quietWhileSaving) {
        std::weak_ptr<Editor> weak = editor;
        std::function<bool()> busy;
        if (quietWhileSaving)
            busy = [weak] {
                const auto held = weak.lock();
                return held && held->saving();
            };
        routeKeys(
            [weak](const KestCore::ToolKey& key) {
                const auto held = weak.lock();
                return held && held->handleKey(key);
            },
            std::move(busy));
    }

    // --- steps the frame takes ---

    // Once, at the first show, before the first load.
    virtual void appear() {}
    // Loads the context's current file: at the first show and whenever the batch moves on.
    virtual void loadCurrent() {}
    bool shown() const { return shown_; }

    // The current file's name, the batch counter and `detail` in the header.
    void showFile(const std::string& detail);

    // --- work on a worker ---

    // Where a window's saves go through its editor's batch (saveCurrent, saveRest): a
    // thread of its own landing on the main queue.
    static KestCore::ToolBatch::Road saveRoad(const char* otherFailure = "tool.error.saveFailed");

    // The view's refresh(), then the pieces the frame keeps.
    void refreshAll();

    void showEvent(QShowEvent* event) override;

private:
    struct HeaderButton {
        ToolIconButton* button;
        std::function<std::string()> label;
        std::optional<std::string> shortcut;
        std::function<bool()> enabled;
    };

    std::shared_ptr<KestCore::ToolContext> context_;
    ToolFileLabel* fileLabel_ = nullptr;
    std::vector<QWidget*> header_;
    std::vector<HeaderButton> headerButtons_;
    ToolBatchFooter* footer_ = nullptr;
    ToolIconButton* undo_ = nullptr;
    ToolIconButton* redo_ = nullptr;
    std::function<bool()> inert_;
    std::vector<std::pair<ToolNoticeLine*, std::function<std::optional<std::string>()>>> notices_;
    std::vector<std::function<void()>> sayings_;
    std::shared_ptr<KestCore::Observable> followed_;
    KestCore::Observable::Token token_ = 0;
    bool shown_ = false;
};

} // namespace Kestrand
