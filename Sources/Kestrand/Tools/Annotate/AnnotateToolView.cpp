#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"

#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "Kestrand/ViewKit/WholeWords.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolWork.hpp"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <variant>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QLabel* secondaryText(const std::string& text, int pixelSize, bool wrap, QWidget* parent) {
    auto* line = new QLabel(QString::fromStdString(text), parent);
    QFont small = line->font();
    small.setPixelSize(pixelSize);
    line->setFont(small);
    line->setWordWrap(wrap);
    QPalette muted = line->palette();
    muted.setColor(QPalette::WindowText, toolSecondaryInk(*line));
    line->setPalette(muted);
    return line;
}

QWidget* column(std::vector<QWidget*> items, int spacing, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) layout->addWidget(item, 0, Qt::AlignLeft);
    return box;
}

QColor paletteColour(int index) {
    const K::AnnotateColour c = K::Annotate::colour(index);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

std::string colourName(int index) { return t(std::string(K::Annotate::colourNameKey(index))); }

constexpr int swatchColumns = 4, swatchColumnWidth = 30, swatchSpacing = 8;

} // namespace

// --- swatch -------------------------------------------------------------------

AnnotateSwatch::AnnotateSwatch(int colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour), style_(std::make_unique<PressableButtonStyle>(*this, 0.96)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus); // the number keys stay with the tool
    setFixedSize(sizeHint());
    const std::string name = colourName(colour);
    setToolTip(QString::fromStdString(name));
    setAccessibleName(QString::fromStdString(t("tool.annotate.colourLabel", name)));
    setCheckable(true);
}

AnnotateSwatch::~AnnotateSwatch() = default;

void AnnotateSwatch::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    // Checked is what assistive technology reads as selected.
    setChecked(current);
    update();
}

void AnnotateSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    style_->apply(painter);
    const QRectF box = QRectF(rect());
    const QRectF circle = box.adjusted(padding, padding, -padding, -padding);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColour(colour_));
    painter.drawEllipse(circle);
    // Both edges lie inside their circles.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(toolPrimary(*this, 0.18), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (current_) {
        painter.setPen(QPen(toolAccent(), 2));
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

// --- view ---------------------------------------------------------------------

AnnotateToolView::Saver AnnotateToolView::standardSaver() {
    return [](const K::fs::path& source, const K::AnnotateDocument::Items& items) {
        return AnnotateRenderer::export_(source, items);
    };
}

void AnnotateToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::annotate, [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
        return new AnnotateToolView(context, K::AnnotateEditor::make(std::make_shared<AnnotateTextMeasurer>()));
    });
}

AnnotateToolView::AnnotateToolView(std::shared_ptr<K::ToolContext> context, std::shared_ptr<K::AnnotateEditor> editor,
                                   Saver saver, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), editor_(std::move(editor)), saver_(std::move(saver)) {
    context_->editor = editor_;
    K::AnnotateEditor& e = *editor_;
    // The picture decodes on its worker while the window is built; showing it loads nothing more.
    if (const auto current = context_->current()) e.load(*current);

    // Header. The buttons take no focus, so the tool's keys and Escape reach the editor.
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
    for (const K::AnnotateMode mode : K::annotateModes)
        modeButtons_.push_back(button(std::string(K::annotateModeSymbol(mode)), K::annotateModeTitle(mode),
                                      std::string(K::annotateModeKey(mode)), [&e, mode] { e.setMode(mode); }));
    header.push_back(new ToolBarSeparator(this));
    // Unlike Ctrl+Z and Ctrl+Shift+Z, the buttons keep a selection whose item is gone.
    undo_ = button("arrow.uturn.backward", t("tool.annotate.undo"), "Ctrl+Z", [&e] { e.undo(true, false); });
    redo_ = button("arrow.uturn.forward", t("tool.annotate.redo"), "Ctrl+Shift+Z", [&e] { e.redo(false); });
    delete_ = button("trash", t("tool.annotate.deleteSelection"), "Backspace", [&e] { e.deleteSelection(); });

    stage_ = new AnnotateStage(editor_, this);

    // Colours: the selected item's, else the next item's.
    swatchGrid_ = new QWidget(this);
    auto* grid = new QGridLayout(swatchGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(swatchSpacing);
    grid->setVerticalSpacing(swatchSpacing);
    for (int i = 0; i < K::Annotate::paletteSize; ++i) {
        auto* swatch = new AnnotateSwatch(i, swatchGrid_);
        connect(swatch, &QAbstractButton::clicked, this, [&e, i] { e.setColor(i); });
        grid->addWidget(swatch, i / swatchColumns, i % swatchColumns, Qt::AlignLeft | Qt::AlignTop);
        swatches_.push_back(swatch);
    }
    for (int c = 0; c < swatchColumns; ++c) grid->setColumnMinimumWidth(c, swatchColumnWidth);
    grid->setColumnStretch(swatchColumns, 1);
    colourSection_ = new InspectorSection(t("tool.annotate.colour"), std::nullopt, swatchGrid_, this);

    widths_ = makeToolChips<int>({{0, t("tool.annotate.width.thin")},
                                  {1, t("tool.annotate.width.normal")},
                                  {2, t("tool.annotate.width.thick")}},
                                 {[&e] {
                                      const K::AnnotateItem* item = e.selected();
                                      return item ? K::Annotate::widthIndex(item->width) : e.width();
                                  },
                                  [&e](const int& w) { e.setWidth(w); }},
                                 3, this);
    for (QAbstractButton* chip : widths_->chips()) chip->setFocusPolicy(Qt::NoFocus);
    auto* widthSection = new InspectorSection(t("tool.annotate.width"), std::nullopt, widths_, this);

    selectHint_ = secondaryText(t("tool.annotate.selectHint"), 11, true, this);
    selectSection_ = new InspectorSection(K::annotateModeTitle(K::AnnotateMode::select), std::nullopt, selectHint_, this);

    noticeHolder_ = new QWidget(this);
    auto* noticeLayout = new QVBoxLayout(noticeHolder_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);

    auto* hints = column({new KeyHintRow({"V", "P", "A", "B"}, t("tool.annotate.hint.tools"), this),
                          new KeyHintRow({"H", "T", "N"}, t("tool.annotate.hint.more"), this),
                          new KeyHintRow({"1", "2", "3"}, t("tool.annotate.width"), this),
                          new KeyHintRow({"Ctrl+Z"}, t("tool.annotate.undo"), this)},
                         5, this);
    // Where a scroll bar narrows the column, a hint breaks after a dot onto a second line
    // instead of pushing the column past the window's edge, and never inside a word.
    for (QLabel* said : hints->findChildren<QLabel*>()) {
        said->setText(wholeWords(said->text()).replace(QStringLiteral("·"), QStringLiteral("·\u200b")));
        said->setWordWrap(true);
    }
    auto* shortcuts = new InspectorSection(t("tool.annotate.shortcuts"), std::nullopt, hints, this);

    // Clear all, at the column's foot, in view however far the column scrolls.
    tail_ = new QWidget(this);
    auto* tailLayout = new QVBoxLayout(tail_);
    tailLayout->setContentsMargins(0, 0, 0, 0);
    auto* clear = new QPushButton(QString::fromStdString(t("tool.annotate.clearAll")), tail_);
    clear->setIcon(SymbolIcons::icon(IconTable::glyph("xmark.circle"), toolPrimary(*clear)));
    QFont small = clear->font();
    small.setPixelSize(11);
    clear->setFont(small);
    clear->setFocusPolicy(Qt::NoFocus);
    toolSecondary(*clear);
    connect(clear, &QPushButton::clicked, this, [&e] { e.clearAll(); });
    tailLayout->addWidget(clear, 0, Qt::AlignLeft);
    clear_ = clear;

    QPointer<AnnotateToolView> self(this);
    context_->onIndexChange = [self, before = std::move(context_->onIndexChange)] {
        if (before) before();
        if (self) self->loadCurrent();
    };
    leading_ = secondaryText(t("tool.annotate.drawHint"), 12, false, this);
    footer_ = new ToolBatchFooter(context_, std::nullopt, [self] {
        if (self) self->save();
    }, leading_, this);

    auto* scaffold = new ToolScaffold(
        inspectorWidth,
        {header, stage_, {colourSection_, widthSection, selectSection_, noticeHolder_, shortcuts}, footer_->items(),
         tail_},
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);

    std::weak_ptr<K::AnnotateEditor> weak = editor_;
    context_->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        return held && !held->doc().items.empty();
    };
    context_->keyHandler = [weak](const K::ToolKey& key) {
        const auto held = weak.lock();
        if (!held) return false;
        if (held->saving())
            // The save took the items as they were; nothing changed now may look saved.
            return !key.isWindowKey();
        return held->handleKey(key);
    };
    token_ = editor_->subscribe([this] { refresh(); });
    refresh();
}

AnnotateToolView::~AnnotateToolView() { editor_->unsubscribe(token_); }

void AnnotateToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    loadCurrent();
}

void AnnotateToolView::loadCurrent() {
    if (const auto current = context_->current()) editor_->load(*current);
    refresh();
}

void AnnotateToolView::refresh() {
    const K::AnnotateEditor& e = *editor_;
    const bool saving = e.saving();
    const auto current = context_->current();
    const std::size_t count = e.doc().items.size();
    const K::AnnotateItem* selected = e.selected();
    fileLabel_->set(current ? current->filename().string() : std::string(), context_->counter(), {});

    for (std::size_t i = 0; i < modeButtons_.size(); ++i) {
        modeButtons_[i]->setOn(K::annotateModes[i] == e.mode());
        modeButtons_[i]->setEnabled(!saving);
    }
    undo_->setEnabled(!e.doc().history.past.empty() && !saving);
    redo_->setEnabled(!e.doc().history.future.empty() && !saving);
    delete_->setEnabled(e.selection().has_value() && !saving);
    stage_->setInert(saving);

    colourSection_->setTitle(t(e.selection() ? "tool.annotate.selected" : "tool.annotate.colour"));
    // A stored colour past the palette reads as the last entry, as it is drawn.
    const int colour = selected ? K::Annotate::colourIndex(selected->color) : e.color();
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool was = swatches_[i]->current();
        swatches_[i]->setCurrent(int(i) == colour);
        if (was != swatches_[i]->current()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(swatches_[i], changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    swatchGrid_->setEnabled(!saving);
    widths_->refresh();
    widths_->setEnabled(!saving);
    selectSection_->setVisible(e.mode() == K::AnnotateMode::select);
    selectHint_->setText(QString::fromStdString(t(e.selection() ? "tool.annotate.selectedHint" : "tool.annotate.selectHint")));

    if (e.error() != noticeShown_) {
        noticeShown_ = e.error();
        for (QWidget* old : noticeHolder_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
        if (e.error()) noticeHolder_->layout()->addWidget(new ToolNotice(ToolNotice::Kind::error, *e.error(), noticeHolder_));
    }
    noticeHolder_->setVisible(e.error().has_value());
    clear_->setEnabled(count > 0 && !saving);

    leading_->setText(QString::fromStdString(
        count ? t(count == 1 ? "tool.annotate.marks.one" : "tool.annotate.marks", std::to_string(count))
              : t("tool.annotate.drawHint")));
    footer_->setPrimaryEnabled(bool(e.display()));
    footer_->setBusy(saving);
}

void AnnotateToolView::save() {
    K::AnnotateEditor& e = *editor_;
    const auto current = context_->current();
    if (e.saving() || !current) return;
    e.commitText();
    if (e.doc().items.empty()) {
        // Nothing to burn in: the file is passed by and does not count as saved.
        context_->advance();
        return;
    }
    e.setError(std::nullopt);
    e.setSaving(true);
    using Result = std::variant<K::fs::path, std::string>;
    auto work = [saver = saver_, source = *current, items = e.doc().items]() -> Result {
        try {
            return saver(source, items);
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
    };
    K::ToolWork::start(e, K::MainQueue::main(), K::AnnotateEditor::onWorker, std::move(work),
                       Result(K::L10n::t("tool.error.saveFailed")),
                       [self = QPointer<AnnotateToolView>(this)](K::AnnotateEditor& editor, Result result) {
                           editor.setSaving(false);
                           if (const auto* failure = std::get_if<std::string>(&result)) {
                               editor.setError(*failure);
                               return;
                           }
                           if (!self) return;
                           self->context_->saved.push_back(std::get<K::fs::path>(result));
                           self->context_->advance();
                       });
}

} // namespace Kestrand
