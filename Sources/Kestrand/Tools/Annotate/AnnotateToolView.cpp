/*
 * Builds the annotate window around one shared editor: header buttons, the stage, an inspector of
 * colours, widths and hints, and a footer that saves. Control runs in a circle: a press calls the
 * editor, and refresh reads the editor's state back into the widgets, so the widgets hold no
 * choices of their own. Saving first commits typed text, then hands a copy of the items to a
 * replaceable saver function, by default the renderer's export. The constructor has to build each
 * widget before refresh can run, since refresh uses them unchecked.
 */
#include "Kestrand/Tools/Annotate/AnnotateToolView.hpp"

#include "Kestrand/Tools/Annotate/AnnotateRenderer.hpp"
#include "Kestrand/Tools/Annotate/AnnotateStage.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"
#include "Kestrand/ViewKit/WholeWords.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>


namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QColor paletteColour(int index) {
    const K::AnnotateColour c = K::Annotate::colour(index);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
}

std::string colourName(int index) { return t(std::string(K::Annotate::colourNameKey(index))); }

// Four columns of at least 30 with three gaps of 8 make the grid at least 4 * 30 + 3 * 8 = 144
// wide.
constexpr int swatchColumns = 4, swatchColumnWidth = 30, swatchSpacing = 8;

} // namespace

// --- swatch -------------------------------------------------------------------

AnnotateSwatch::AnnotateSwatch(int colour, QWidget* parent)
    : QAbstractButton(parent), colour_(colour), style_(std::make_unique<PressableButtonStyle>(*this, 0.96)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus); // the number keys stay with the tool
    // The size hint is read once, here; a hint that changed later would not resize the swatch.
    setFixedSize(sizeHint());
    sayName();
    // Qt ignores setChecked on a button that is not checkable, so setCurrent depends on this.
    setCheckable(true);
}

// Kept apart from the constructor so that the view can say the names again in another language.
// The tooltip is the bare colour name; the accessible name sets it in a longer label.
void AnnotateSwatch::sayName() {
    const std::string name = colourName(colour_);
    setToolTip(QString::fromStdString(name));
    setAccessibleName(QString::fromStdString(t("tool.annotate.colourLabel", name)));
}

AnnotateSwatch::~AnnotateSwatch() = default;

// The view calls this on every swatch at each refresh, so an unchanged value returns before any
// repaint. setChecked emits toggled but not clicked, so showing the editor's colour here does not
// call setColor again.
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
    // Comes before any drawing, so that the disc, its edge and the ring all take what the style
    // sets on the painter.
    style_->apply(painter);
    const QRectF box = QRectF(rect());
    const QRectF circle = box.adjusted(padding, padding, -padding, -padding);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColour(colour_));
    painter.drawEllipse(circle);
    // Both edges lie inside their circles.
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path: an edge 1 wide, moved in by 0.5, ends exactly at the disc's
    // rim. The ring below is 2 wide and so moves in by 1.
    painter.setPen(QPen(toolPrimary(*this, 0.18), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    // The ring follows the widget's border, not the disc's, so choosing a colour leaves the disc's
    // size as it is.
    if (current_) {
        painter.setPen(QPen(toolAccent(), 2));
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
}

// --- view ---------------------------------------------------------------------

AnnotateToolView::Saver AnnotateToolView::standardSaver() {
    // Captures nothing, so it can run without the view. A ToolError from the export passes through
    // to whoever calls the saver.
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
    : ToolView(std::move(context), parent), editor_(std::move(editor)), saver_(std::move(saver)) {
    // The constructor's parameter hides the method of the same name and was already moved into the
    // base, hence this->context() throughout.
    this->context()->editor = editor_;
    // The callbacks below keep this reference, not a share of the editor, so editor_ must not be
    // pointed at another editor while they can run.
    K::AnnotateEditor& e = *editor_;
    // The picture decodes on its worker while the window is built; showing it loads nothing more.
    if (const auto current = this->context()->current()) e.load(*current);

    // Header. The buttons take no focus, so the tool's keys and Escape reach the editor.
    for (const K::AnnotateMode mode : K::annotateModes)
        modeButtons_.push_back(headerButton(std::string(K::annotateModeSymbol(mode)),
                                            [mode] { return K::annotateModeTitle(mode); },
                                            std::string(K::annotateModeKey(mode)), [&e, mode] { e.setMode(mode); }));
    headerSeparator();
    // Unlike Ctrl+Z and Ctrl+Shift+Z, the buttons keep a selection whose item is gone.
    historyButtons({"tool.annotate.undo", "tool.annotate.redo", [&e] { e.undo(true, false); }, [&e] { e.redo(false); },
                    [&e] { return !e.doc().history.past.empty(); }, [&e] { return !e.doc().history.future.empty(); }});
    inertWhile([&e] { return e.saving(); });
    delete_ = headerButton("trash", "tool.annotate.deleteSelection", "Backspace", [&e] { e.deleteSelection(); },
                           [&e] { return e.selection().has_value(); });

    stage_ = new AnnotateStage(editor_, this);

    // Colours: the selected item's, else the next item's.
    swatchGrid_ = new QWidget(this);
    auto* grid = new QGridLayout(swatchGrid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(swatchSpacing);
    grid->setVerticalSpacing(swatchSpacing);
    // Filled row by row: index 3 goes to row 0, column 3, and index 4 would start row 1. Pushed in
    // palette order, because refresh takes a swatch's position in swatches_ as its colour.
    for (int i = 0; i < K::Annotate::paletteSize; ++i) {
        auto* swatch = new AnnotateSwatch(i, swatchGrid_);
        connect(swatch, &QAbstractButton::clicked, this, [&e, i] { e.setColor(i); });
        grid->addWidget(swatch, i / swatchColumns, i % swatchColumns, Qt::AlignLeft | Qt::AlignTop);
        swatches_.push_back(swatch);
    }
    for (int c = 0; c < swatchColumns; ++c) grid->setColumnMinimumWidth(c, swatchColumnWidth);
    // The column after the last swatch is empty and takes all spare width, which keeps the
    // swatches packed to the left.
    grid->setColumnStretch(swatchColumns, 1);
    colourSection_ = new InspectorSection({}, std::nullopt, swatchGrid_, this);

    // The chips stand for width indices 0 to 2 and get their titles later, in the same order. With
    // an item selected its stored width is turned into an index; otherwise the editor's width for
    // the next item shows.
    widths_ = makeToolChips<int>({{0, {}}, {1, {}}, {2, {}}},
                                 {[&e] {
                                      const K::AnnotateItem* item = e.selected();
                                      return item ? K::Annotate::widthIndex(item->width) : e.width();
                                  },
                                  [&e](const int& w) { e.setWidth(w); }},
                                 3, this);
    // Like the swatches, the chips take no focus, so a click on one does not draw the keys away
    // from the tool.
    for (QAbstractButton* chip : widths_->chips()) chip->setFocusPolicy(Qt::NoFocus);
    auto* widthSection = new InspectorSection({}, std::nullopt, widths_, this);

    // Left blank here: refresh sets the text, which depends on whether something is selected.
    selectHint_ = toolNote({}, 11, true, this);
    selectSection_ = new InspectorSection({}, std::nullopt, selectHint_, this);

    auto* errorLine = notice(ToolNotice::Kind::error, [&e] { return e.error(); });

    // Only the pointer to the text key is copied into hints. That outlives the local hintRows
    // because string literals last as long as the program.
    struct Hint {
        std::vector<std::string> keys;
        const char* text;
    };
    const Hint hintRows[] = {{{"V", "P", "A", "B"}, "tool.annotate.hint.tools"},
                             {{"H", "T", "N"}, "tool.annotate.hint.more"},
                             {{"1", "2", "3"}, "tool.annotate.width"},
                             {{"Ctrl+Z"}, "tool.annotate.undo"}};
    std::vector<QWidget*> hintItems;
    std::vector<std::pair<QLabel*, const char*>> hints;
    for (const Hint& hint : hintRows) {
        auto* row = new KeyHintRow(hint.keys, {}, this);
        // Where a scroll bar narrows the column, a hint breaks after a dot onto a second line
        // instead of pushing the column past the window's edge, and never inside a word.
        row->textLabel()->setWordWrap(true);
        hints.emplace_back(row->textLabel(), hint.text);
        hintItems.push_back(row);
    }
    auto* shortcuts = new InspectorSection({}, std::nullopt, toolColumn(hintItems, 5, this, Qt::AlignLeft), this);

    // Clear all, at the column's foot, in view however far the column scrolls.
    tail_ = new QWidget(this);
    auto* tailLayout = new QVBoxLayout(tail_);
    tailLayout->setContentsMargins(0, 0, 0, 0);
    auto* clear = new QPushButton(tail_);
    clear->setIcon(SymbolIcons::icon(IconTable::glyph("xmark.circle"), toolPrimary(*clear)));
    QFont small = clear->font();
    small.setPixelSize(11);
    clear->setFont(small);
    clear->setFocusPolicy(Qt::NoFocus);
    toolSecondary(*clear);
    connect(clear, &QPushButton::clicked, this, [&e] { e.clearAll(); });
    tailLayout->addWidget(clear, 0, Qt::AlignLeft);
    clear_ = clear;

    // Sets the texts that depend on the language alone; the colour title, the select hint and the
    // footer's line also depend on the editor and are left to refresh. Constructor locals such as
    // hints and widthSection are captured by copy, as this may run after the constructor has
    // returned.
    say([=, this] {
        for (AnnotateSwatch* swatch : swatches_) swatch->sayName();
        widths_->setTitles({t("tool.annotate.width.thin"), t("tool.annotate.width.normal"),
                            t("tool.annotate.width.thick")});
        widthSection->setTitle(t("tool.annotate.width"));
        selectSection_->setTitle(K::annotateModeTitle(K::AnnotateMode::select));
        // The zero-width space put after each middle dot is what lets the line break there.
        for (const auto& [said, text] : hints)
            said->setText(wholeWords(QString::fromStdString(t(text))).replace(QStringLiteral("·"), QStringLiteral("·\u200b")));
        shortcuts->setTitle(t("tool.annotate.shortcuts"));
        clear_->setText(QString::fromStdString(t("tool.annotate.clearAll")));
    });

    leading_ = toolNote({}, 12, false, this);
    // Becomes null when the view is destroyed, so a late press of the footer's button does
    // nothing.
    QPointer<AnnotateToolView> self(this);
    batchFooter(std::nullopt, [self] {
        if (self) self->save();
    }, leading_);

    ToolScaffold::Parts parts{{}, stage_, {colourSection_, widthSection, selectSection_, errorLine, shortcuts}, {}};
    parts.inspectorFoot = tail_;
    place(inspectorWidth, std::move(parts));

    // Held weakly so that this callback does not itself keep the editor alive; once the editor is
    // gone, it reports nothing unsaved. While it lives, a single item is enough to count as
    // unsaved.
    std::weak_ptr<K::AnnotateEditor> weak = editor_;
    this->context()->hasUnsavedChanges = [weak] {
        const auto held = weak.lock();
        return held && !held->doc().items.empty();
    };
    // The save took the items as they were; nothing changed now may look saved.
    routeKeysTo(editor_, true);
    // Stays last, since following the editor leads to refresh, which needs all the widgets above.
    follow(editor_);
}

AnnotateToolView::~AnnotateToolView() = default;

// With no current file the editor is left as it is.
void AnnotateToolView::loadCurrent() {
    if (const auto current = context()->current()) editor_->load(*current);
}

void AnnotateToolView::refresh() {
    const K::AnnotateEditor& e = *editor_;
    const bool saving = e.saving();
    const std::size_t count = e.doc().items.size();
    const K::AnnotateItem* selected = e.selected();
    showFile({});

    // Buttons and modes are matched by index, which holds because the constructor made the buttons
    // by walking annotateModes.
    for (std::size_t i = 0; i < modeButtons_.size(); ++i) modeButtons_[i]->setOn(K::annotateModes[i] == e.mode());
    stage_->setInert(saving);

    colourSection_->setTitle(t(e.selection() ? "tool.annotate.selected" : "tool.annotate.colour"));
    // A stored colour past the palette reads as the last entry, as it is drawn.
    const int colour = selected ? K::Annotate::colourIndex(selected->color) : e.color();
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const bool was = swatches_[i]->current();
        swatches_[i]->setCurrent(int(i) == colour);
        // Only a swatch whose state really changed is reported: going from colour 2 to colour 0
        // sends two events, and a refresh with the same colour sends none. The event's state marks
        // which property changed, not its new value, so checked is true for the swatch that lost
        // the choice too.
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

    clear_->setEnabled(count > 0 && !saving);

    // No items gives the drawing hint, one item the singular text, and more the plural; both
    // counted texts receive the number.
    leading_->setText(QString::fromStdString(
        count ? t(count == 1 ? "tool.annotate.marks.one" : "tool.annotate.marks", std::to_string(count))
              : t("tool.annotate.drawHint")));
    footer()->setPrimaryEnabled(bool(e.display()));
    footer()->setBusy(saving);
}

// Does nothing during a running save or without a current file. The order matters: commitText may
// change the items, so it has to come before both the test for emptiness and the copy taken for
// the saver.
void AnnotateToolView::save() {
    K::AnnotateEditor& e = *editor_;
    const auto current = context()->current();
    if (e.saving() || !current) return;
    e.commitText();
    if (e.doc().items.empty()) {
        // Nothing to burn in: the file is passed by and does not count as saved.
        context()->advance();
        return;
    }
    // The job owns copies of the saver and of the item list, so it needs neither the view nor the
    // live document, and items added or removed later do not reach the file being written.
    e.saveCurrent(context(),
                  [saver = saver_, items = e.doc().items](const K::fs::path& source) { return saver(source, items); },
                  saveRoad());
}

} // namespace Kestrand
