/*
 * Builds the redaction tool's window around one editor: header buttons, stage, inspector and save
 * footer. The controls read the editor through small callbacks and write back the same way, and
 * refresh() brings them in line with its state. Widgets are made with empty texts, which the
 * callback given to say() fills in. Saving goes through a function held by the view, which is
 * given a source path and the regions as they were when the save began.
 */
#include "Kestrand/Tools/Redact/HideToolView.hpp"

#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Redact/HideStage.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Redact/HideRenderer.hpp"

#include <QPointer>
#include <QSlider>

#include <cmath>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

// The strength as a whole number, its fraction dropped.
std::string wholePercent(double value) {
    // 62.9 gives "62". Infinity and NaN give "0", as converting them to an integer is undefined.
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
    : ToolView(std::move(context), parent), editor_(std::move(editor)), saver_(std::move(saver)) {
    this->context()->editor = editor_;
    // The callbacks below capture this reference, not a shared pointer; editor_ keeps the editor
    // alive as long as the view exists.
    K::HideEditor& e = *editor_;

    // Header. The buttons take no focus, so the number keys and Escape reach the tool.
    for (const K::HideStyle style : K::hideStyles)
        styleButtons_.push_back(headerButton(std::string(K::hideStyleSymbol(style)),
                                             [style] { return K::hideStyleTitle(style); },
                                             std::string(K::hideStyleKey(style)), [&e, style] { e.setStyle(style); }));
    headerSeparator();
    historyButtons({"tool.hide.undo", "tool.hide.redo", [&e] { e.undo(); }, [&e] { e.redo(); },
                    [&e] { return !e.history().past.empty(); }, [&e] { return !e.history().future.empty(); }});
    inertWhile([&e] { return e.saving(); });
    clear_ = headerButton("trash", "tool.hide.clear", std::nullopt, [&e] { e.clear(); },
                          [&e] { return !e.regions().empty(); });

    stage_ = new HideStage(editor_, this);

    // The style of the selected region, or of the next one.
    std::vector<std::pair<K::HideStyle, std::string>> chipItems;
    // The order of hideStyles is also the order in which the titles are set later, so chip and
    // title match by position.
    for (const K::HideStyle style : K::hideStyles) chipItems.emplace_back(style, std::string());
    chips_ = makeToolChips<K::HideStyle>(
        std::move(chipItems), {[&e] { return e.style(); }, [&e](const K::HideStyle& s) { e.setStyle(s); }}, 3, this);
    // As with the header's buttons, a chip that took the focus would take the keys from the tool.
    for (QAbstractButton* chip : chips_->chips()) chip->setFocusPolicy(Qt::NoFocus);
    // The slider runs from 0 to 100 and the editor is given hundredths: 45 becomes 0.45. The moves
    // pass false; the history step comes from the callback at the start of the drag, which sets
    // the present strength again with true. Without a selected region no step is taken.
    strength_ = new ToolSlider(
        {}, {[&e] { return e.strength() * 100; }, [&e](const double& v) { e.setStrength(v / 100, false); }}, {0, 100},
        std::nullopt, wholePercent,
        [&e](bool began) {
            // One history step for the whole drag, taken before it changes anything.
            if (began && e.selected()) e.setStrength(e.strength(), true);
        },
        this);
    strength_->slider()->setFocusPolicy(Qt::NoFocus);
    styleSection_ = new InspectorSection({}, std::nullopt, toolColumn({chips_, strength_}, 10, this), this);

    keep_ = new ToolToggle({}, {[&e] { return e.keepRegions(); }, [&e](const bool& on) { e.setKeepRegions(on); }}, this);
    keep_->toggle()->setFocusPolicy(Qt::NoFocus);
    auto* keepNote = toolNote({}, 11, true, this);
    auto* batch = new InspectorSection({}, std::nullopt, toolColumn({keep_, keepNote}, 6, this), this);

    auto* errorLine = notice(ToolNotice::Kind::error, [&e] { return e.error(); });

    // The one empty string gives this row a key cap, which caps().front() relies on when the text
    // is set below.
    auto* draw = new KeyHintRow({std::string()}, {}, this);
    auto* styles = new KeyHintRow({"1", "2", "3"}, {}, this);
    auto* remove = new KeyHintRow({"Backspace"}, {}, this);
    auto* undo = new KeyHintRow({"Ctrl+Z"}, {}, this);
    auto* howTo = new InspectorSection({}, std::nullopt, toolColumn({draw, styles, remove, undo}, 5, this), this);
    // The local widget pointers are captured by value, since the callback may outlive this
    // constructor's variables.
    say([=, this] {
        std::vector<std::string> titles;
        for (const K::HideStyle style : K::hideStyles) titles.push_back(K::hideStyleTitle(style));
        chips_->setTitles(titles);
        strength_->setTitle(t("tool.hide.strength"));
        keep_->setTitle(t("tool.hide.keep"));
        keepNote->setText(QString::fromStdString(t("tool.hide.keepNote")));
        batch->setTitle(t("tool.hide.batch"));
        draw->caps().front()->setKey(t("tool.hide.hint.dragKey"));
        draw->textLabel()->setText(QString::fromStdString(t("tool.hide.hint.draw")));
        styles->textLabel()->setText(QString::fromStdString(t("tool.hide.hint.styles")));
        remove->textLabel()->setText(QString::fromStdString(t("tool.hide.hint.delete")));
        undo->textLabel()->setText(QString::fromStdString(t("tool.hide.undo")));
        howTo->setTitle(t("tool.hide.howTo"));
    });

    // Becomes null when the view is destroyed, so a late call from the footer does nothing.
    QPointer<HideToolView> self(this);
    batchFooter(std::nullopt, [self] {
        if (self) self->save();
    });
    place(inspectorWidth, {{}, stage_, {styleSection_, batch, errorLine, howTo}, {}});

    routeKeysTo(editor_, false);
    // Held weakly, so this callback does not keep the editor alive; once the editor is gone the
    // answer is no.
    std::weak_ptr<K::HideEditor> weak = editor_;
    this->context()->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        // Changes count as unsaved while there is something to undo, so undoing every step makes
        // this false again.
        return held && !held->history().past.empty();
    };
    // Comes last, when all the widgets that refresh() touches have been built.
    follow(editor_);
}

HideToolView::~HideToolView() = default;

void HideToolView::loadCurrent() {
    // Without a current file the editor keeps what it has.
    if (const auto current = context()->current()) editor_->load(*current);
}

void HideToolView::refresh() {
    const K::HideEditor& e = *editor_;
    const bool saving = e.saving();
    const std::size_t count = e.regions().size();
    // A single region has a text of its own, other counts share one with the number put in, and no
    // regions give an empty string.
    showFile(count ? t(count == 1 ? "tool.hide.regions.one" : "tool.hide.regions", std::to_string(count))
                   : std::string());
    // The buttons were added in the order of hideStyles, so one index serves both; a button added
    // to this list out of order would light up for the wrong style.
    for (std::size_t i = 0; i < styleButtons_.size(); ++i) styleButtons_[i]->setOn(K::hideStyles[i] == e.style());
    // Stage, chips and strength slider are all held still during a save and released by the
    // refresh that finds it over.
    stage_->setInert(saving);

    styleSection_->setTitle(t(e.selected() ? "tool.hide.selected" : "tool.hide.newStyle"));
    chips_->refresh();
    chips_->setEnabled(!saving);
    strength_->setVisible(e.style() != K::HideStyle::black);
    strength_->refresh();
    strength_->setEnabled(!saving);
    keep_->refresh();

    // The button needs a loaded picture and at least one region, two of the conditions that save()
    // tests again.
    footer()->setPrimaryEnabled(e.display() && count > 0);
    footer()->setBusy(saving);
}

void HideToolView::save() {
    K::HideEditor& e = *editor_;
    const auto current = context()->current();
    // Tested here as well as on the button, so a call that comes during a save, without a file or
    // without regions ends quietly.
    if (e.saving() || !current || !e.display() || e.regions().empty()) return;
    // The saver and the regions are copied into the function, so later edits do not change what is
    // being written. The path comes in as an argument, so the function is not tied to the file
    // current now.
    e.saveCurrent(context(),
                  [saver = saver_, regions = e.regions()](const K::fs::path& source) { return saver(source, regions); },
                  saveRoad());
}

} // namespace Kestrand
