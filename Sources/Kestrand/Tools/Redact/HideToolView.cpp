#include "Kestrand/Tools/Redact/HideToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/Tools/Redact/HideStage.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QLabel* note(const std::string& text, QWidget* parent) {
    auto* line = new QLabel(QString::fromStdString(text), parent);
    QFont small = line->font();
    small.setPixelSize(11);
    line->setFont(small);
    line->setWordWrap(true);
    QPalette muted = line->palette();
    muted.setColor(QPalette::WindowText, toolSecondaryInk(*line));
    line->setPalette(muted);
    return line;
}

// The strength as a whole number, its fraction dropped.
std::string wholePercent(double value) {
    return std::to_string(std::isfinite(value) ? static_cast<long long>(value) : 0LL);
}

} // namespace

HideToolView::Saver HideToolView::standardSaver() {
    return [](const K::fs::path& source, const std::vector<K::HideRegion>& regions) {
        return K::HideRenderer::export_(source, regions);
    };
}

void HideToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::hide, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        return new HideToolView(context, K::HideEditor::make());
    });
}

HideToolView::HideToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::HideEditor> editor,
                           Saver saver, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), editor_(std::move(editor)), saver_(std::move(saver)) {
    context_->editor = editor_;
    K::HideEditor& e = *editor_;

    // Header. The buttons take no focus, so the number keys and Escape reach the tool.
    std::vector<QWidget*> header;
    fileLabel_ = new ToolFileLabel({}, {}, {}, this);
    header.push_back(fileLabel_);
    header.push_back(nullptr);
    const auto button = [&](std::string symbol, std::string label, std::optional<std::string> hint,
                            std::function<void()> act) {
        auto* made = new ToolIconButton({std::move(symbol), std::move(label), std::move(hint), false, true},
                                        std::move(act), this);
        made->setFocusPolicy(Qt::NoFocus);
        header.push_back(made);
        return made;
    };
    for (const K::HideStyle style : K::hideStyles)
        styleButtons_.push_back(button(std::string(K::hideStyleSymbol(style)), K::hideStyleTitle(style),
                                       std::string(K::hideStyleKey(style)), [&e, style] { e.setStyle(style); }));
    header.push_back(new ToolBarSeparator(this));
    undo_ = button("arrow.uturn.backward", t("tool.hide.undo"), "Ctrl+Z", [&e] { e.undo(); });
    redo_ = button("arrow.uturn.forward", t("tool.hide.redo"), "Ctrl+Shift+Z", [&e] { e.redo(); });
    clear_ = button("trash", t("tool.hide.clear"), std::nullopt, [&e] { e.clear(); });

    stage_ = new HideStage(editor_, this);

    // The style of the selected region, or of the next one.
    std::vector<std::pair<K::HideStyle, std::string>> chipItems;
    for (const K::HideStyle style : K::hideStyles) chipItems.emplace_back(style, K::hideStyleTitle(style));
    chips_ = makeToolChips<K::HideStyle>(
        std::move(chipItems), {[&e] { return e.style(); }, [&e](const K::HideStyle& s) { e.setStyle(s); }}, 3, this);
    for (QAbstractButton* chip : chips_->chips()) chip->setFocusPolicy(Qt::NoFocus);
    strength_ = new ToolSlider(
        t("tool.hide.strength"),
        {[&e] { return e.strength() * 100; }, [&e](const double& v) { e.setStrength(v / 100, false); }}, {0, 100},
        std::nullopt, wholePercent,
        [&e](bool began) {
            // One history step for the whole drag, taken before it changes anything.
            if (began && e.selected()) e.setStrength(e.strength(), true);
        },
        this);
    strength_->slider()->setFocusPolicy(Qt::NoFocus);
    styleSection_ = new InspectorSection(t("tool.hide.newStyle"), std::nullopt, toolColumn({chips_, strength_}, 10, this), this);

    keep_ = new ToolToggle(t("tool.hide.keep"),
                           {[&e] { return e.keepRegions(); }, [&e](const bool& on) { e.setKeepRegions(on); }}, this);
    keep_->toggle()->setFocusPolicy(Qt::NoFocus);
    auto* batch = new InspectorSection(t("tool.hide.batch"), std::nullopt,
                                       toolColumn({keep_, note(t("tool.hide.keepNote"), this)}, 6, this), this);

    noticeHolder_ = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeHolder_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);

    auto* hints = toolColumn({new KeyHintRow({t("tool.hide.hint.dragKey")}, t("tool.hide.hint.draw"), this),
                          new KeyHintRow({"1", "2", "3"}, t("tool.hide.hint.styles"), this),
                          new KeyHintRow({"Backspace"}, t("tool.hide.hint.delete"), this),
                          new KeyHintRow({"Ctrl+Z"}, t("tool.hide.undo"), this)},
                         5, this);
    auto* howTo = new InspectorSection(t("tool.hide.howTo"), std::nullopt, hints, this);

    QPointer<HideToolView> self(this);
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (self) self->loadCurrent();
    };
    footer_ = new ToolBatchFooter(context_, std::nullopt, [self] {
        if (self) self->save();
    }, nullptr, this);

    auto* scaffold = new ToolScaffold(inspectorWidth,
                                      {header, stage_, {styleSection_, batch, noticeHolder_, howTo}, footer_->items()},
                                      this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    std::weak_ptr<K::HideEditor> weak = editor_;
    context_->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        return held && held->handleKey(key);
    };
    context_->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        return held && !held->history().past.empty();
    };
    token_ = editor_->subscribe([this] { refresh(); });
    refresh();
}

HideToolView::~HideToolView() { editor_->unsubscribe(token_); }

void HideToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    loadCurrent();
}

void HideToolView::loadCurrent() {
    if (const auto current = context_->current()) editor_->load(*current);
    refresh();
}

void HideToolView::refresh() {
    const K::HideEditor& e = *editor_;
    const bool saving = e.saving();
    const auto current = context_->current();
    const std::size_t count = e.regions().size();
    fileLabel_->set(current ? current->filename().string() : std::string(), context_->counter(),
                    count ? t(count == 1 ? "tool.hide.regions.one" : "tool.hide.regions", std::to_string(count))
                          : std::string());
    for (std::size_t i = 0; i < styleButtons_.size(); ++i) {
        styleButtons_[i]->setOn(K::hideStyles[i] == e.style());
        styleButtons_[i]->setEnabled(!saving);
    }
    undo_->setEnabled(!e.history().past.empty() && !saving);
    redo_->setEnabled(!e.history().future.empty() && !saving);
    clear_->setEnabled(count > 0 && !saving);
    stage_->setInert(saving);

    styleSection_->setTitle(t(e.selected() ? "tool.hide.selected" : "tool.hide.newStyle"));
    chips_->refresh();
    chips_->setEnabled(!saving);
    strength_->setVisible(e.style() != K::HideStyle::black);
    strength_->refresh();
    strength_->setEnabled(!saving);
    keep_->refresh();

    ToolNotice::showIn(*noticeHolder_, ToolNotice::Kind::error, e.error(), noticeShown_);

    footer_->setPrimaryEnabled(e.display() && count > 0);
    footer_->setBusy(saving);
}

void HideToolView::save() {
    K::HideEditor& e = *editor_;
    const auto current = context_->current();
    if (e.saving() || !current || !e.display() || e.regions().empty()) return;
    e.setError(std::nullopt);
    e.setSaving(true);
    QPointer<HideToolView> self(this);
    auto finish = [self](std::variant<K::fs::path, std::string> result) {
        if (!self) return;
        K::HideEditor& editor = *self->editor_;
        editor.setSaving(false);
        if (const auto* failure = std::get_if<std::string>(&result)) {
            editor.setError(*failure);
            return;
        }
        self->context_->saved.push_back(std::get<K::fs::path>(result));
        self->context_->advance();
    };
    auto work = [saver = saver_, source = *current, regions = e.regions(), queue = K::MainQueue::main(), finish] {
        std::variant<K::fs::path, std::string> result;
        try {
            result = saver(source, regions);
        } catch (const std::exception& failure) {
            result = std::string(failure.what());
        } catch (...) {
            result = K::L10n::t("tool.error.saveFailed");
        }
        queue->post([finish, result = std::move(result)] { finish(result); });
    };
    try {
        K::startThread(std::move(work), K::engineStackBytes);
    } catch (const std::exception& failure) {
        finish(std::string(failure.what()));
    }
}

} // namespace Kestrand
