/*
 * Gathers the shared pieces of a tool's view and keeps them up to date. While a derived
 * constructor runs, the helpers collect header items, notices and texts in lists, and place() then
 * lays them out in a scaffold. Later changes all end in refreshAll(): a change of the followed
 * model, a move through the batch, a language switch and the first show. It runs the derived
 * refresh() first, then sets the header buttons and notice lines.
 */
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace Kestrand {

namespace K = KestCore;

ToolView::ToolView(std::shared_ptr<K::ToolContext> context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    fileLabel_ = new ToolFileLabel({}, {}, {}, this);
    // The null entry is flexible space: the label stays at the left and whatever is added later
    // lines up at the right.
    header_ = {fileLabel_, nullptr};
    // Before the footer hooks in, so that it reads the batch after the view has loaded.
    QPointer<ToolView> self(this);
    // Wraps the handler already set, which still runs first. The context is shared and may outlive
    // the view, so the guarded pointer is checked before the view is touched.
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (!self) return;
        self->loadCurrent();
        self->refreshAll();
    };
    onLanguageChange(this, [this] { retranslate(); });
}

ToolView::~ToolView() {
    // The model's callback holds a bare `this`, so it must be gone before the view is.
    if (followed_) followed_->unsubscribe(token_);
}

ToolIconButton* ToolView::headerButton(std::string symbol, std::function<std::string()> label,
                                       std::optional<std::string> shortcut, std::function<void()> act,
                                       std::function<bool()> enabled) {
    // The label is asked here, before it is moved into the list below. `enabled` is not asked yet;
    // the next refreshAll() does that.
    auto* made = new ToolIconButton({std::move(symbol), label(), shortcut, false, true}, std::move(act), this);
    made->setFocusPolicy(Qt::NoFocus);
    header_.push_back(made);
    headerButtons_.push_back({made, std::move(label), std::move(shortcut), std::move(enabled)});
    return made;
}

ToolIconButton* ToolView::headerButton(std::string symbol, const char* labelKey, std::optional<std::string> shortcut,
                                       std::function<void()> act, std::function<bool()> enabled) {
    // Only the pointer to the key is kept, so it must stay valid as long as the view, as a string
    // literal does.
    return headerButton(std::move(symbol), [labelKey] { return K::L10n::t(labelKey); }, std::move(shortcut),
                        std::move(act), std::move(enabled));
}

void ToolView::headerSeparator() { header_.push_back(new ToolBarSeparator(this)); }

void ToolView::headerItem(QWidget* item) { header_.push_back(item); }

ToolBatchFooter* ToolView::batchFooter(std::optional<std::string> primaryTitle, std::function<void()> onPrimary,
                                       QWidget* leading) {
    QPointer<ToolView> self(this);
    footer_ = new ToolBatchFooter(context_, std::move(primaryTitle), [self, onPrimary = std::move(onPrimary)] {
        if (self && onPrimary) onPrimary();
    }, leading, this);
    return footer_;
}

QPushButton* ToolView::footerButton(const char* labelKey, std::function<void()> act) {
    auto* button = new QPushButton(this);
    // In a dialog an auto-default button would answer Enter while it has the focus.
    button->setAutoDefault(false);
    toolSecondary(*button);
    connect(button, &QPushButton::clicked, this, std::move(act));
    say([button, labelKey] { button->setText(QString::fromStdString(K::L10n::t(labelKey))); });
    return button;
}

ToolPrimaryButton* ToolView::footerAnswer(const char* labelKey, const char* tipKey, std::function<void()> act) {
    auto* button = new ToolPrimaryButton(QString::fromStdString(K::L10n::t(labelKey)), {labelKey}, this);
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, std::move(act));
    say([button, labelKey, tipKey] {
        button->setText(QString::fromStdString(K::L10n::t(labelKey)));
        button->setToolTip(QString::fromStdString(K::L10n::t(tipKey)));
    });
    return button;
}

void ToolView::say(std::function<void()> sayIt) {
    sayIt();
    // Steps are never removed, so whatever one captures must last as long as the view.
    sayings_.push_back(std::move(sayIt));
}

ToolScaffold* ToolView::place(double inspectorWidth, ToolScaffold::Parts parts) {
    // The header is copied as it stands now, so buttons and items added after this call do not
    // appear in it.
    if (parts.header.empty()) parts.header = header_;
    if (parts.footer.empty() && footer_) parts.footer = footer_->items();
    auto* scaffold = new ToolScaffold(inspectorWidth, std::move(parts), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

void ToolView::follow(std::shared_ptr<K::Observable> model) {
    // The token belongs to the old model, so it is given back before the new model replaces it.
    if (followed_) followed_->unsubscribe(token_);
    followed_ = std::move(model);
    token_ = followed_->subscribe([this] { refreshAll(); });
    // Calls the derived refresh() at once, so the controls it touches must already exist.
    refreshAll();
}

void ToolView::routeKeys(std::function<bool(const K::ToolKey&)> handle, std::function<bool()> busy) {
    QPointer<ToolView> self(this);
    context_->keyHandler = [self, handle = std::move(handle), busy = std::move(busy)](const K::ToolKey& key) {
        if (!self) return false;
        // While busy, a tool key returns true and goes no further, and a window key returns false.
        // `handle` is asked in neither case.
        if (busy && busy()) return !key.isWindowKey();
        return handle(key);
    };
}

void ToolView::retranslate() {
    for (const HeaderButton& made : headerButtons_) made.button->setLabel(made.label(), made.shortcut);
    for (const auto& sayIt : sayings_) sayIt();
    if (footer_) footer_->refresh();
    refreshAll();
}

void ToolView::refreshAll() {
    refresh();
    const bool inert = inert_ && inert_();
    // Without an inert rule or an `enabled` of its own, a button is left as the view set it. While
    // inert, a button goes off without its `enabled` being asked.
    for (const HeaderButton& made : headerButtons_)
        if (inert_ || made.enabled) made.button->setEnabled(!inert && (!made.enabled || made.enabled()));
    for (const auto& [line, text] : notices_) line->setText(text());
}

void ToolView::historyButtons(History history) {
    undo_ = headerButton("arrow.uturn.backward", history.undoLabel, "Ctrl+Z", std::move(history.undo),
                         std::move(history.canUndo));
    redo_ = headerButton("arrow.uturn.forward", history.redoLabel, "Ctrl+Shift+Z", std::move(history.redo),
                         std::move(history.canRedo));
}

ToolNoticeLine* ToolView::notice(ToolNotice::Kind kind, std::function<std::optional<std::string>()> text) {
    auto* line = new ToolNoticeLine(kind, this);
    notices_.emplace_back(line, std::move(text));
    return line;
}

void ToolView::showFile(const std::string& detail) {
    const auto current = context_->current();
    fileLabel_->set(current ? current->filename().string() : std::string(), context_->counter(), detail);
}

void ToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    // Set before the calls below, so that a show during them cannot start a second load. Later
    // shows, as after hiding, load nothing again.
    shown_ = true;
    appear();
    loadCurrent();
    refreshAll();
}

K::ToolBatch::Road ToolView::saveRoad(const char* otherFailure) {
    return {K::MainQueue::main(), K::ToolBatch::onWorker, otherFailure};
}

} // namespace Kestrand
