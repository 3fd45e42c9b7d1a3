/*
 * Builds the tool window that picks sheets, sets each one's page options, shows a rendered preview
 * and exports PDFs. The editor object holds the settings: the controls write user changes into it,
 * and refresh() copies its state back into the list, preview, inspector and footer. Because that
 * copying fires some of the signals a user action fires, the refreshing_ flag marks it, and the
 * handlers that could be triggered by it return early. refresh() ends in selectionChanged(), which
 * starts a render when the selected sheet differs from the last one rendered. The constructor must
 * create the editor before the inspector, whose controls bind to it, and all widgets must exist
 * before refresh() runs.
 */
#include "Kestrand/Tools/SheetPrint/SheetPrintToolView.hpp"

#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolNotice.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Kernel/Model/InstallGuide.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintExport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QLocale>
#include <QPointer>
#include <QSpinBox>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace Kestrand {

namespace K = KestCore;
using K::L10n::t;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// Takes the key without its common prefix, so tq("section.paper") looks up
// "tool.sheetPrint.section.paper". Call sites that need a std::string use t() with the full key
// instead.
QString tq(const char* key) { return q(t(std::string("tool.sheetPrint.") + key)); }

// The position in this table is the segment index of the paper control: titles are built from it,
// a choice is looked up in it, and refresh() searches it for the segment to mark. Reorder it
// freely, but keep all three uses on this one table.
constexpr K::SheetPaper papers[] = {K::SheetPaper::a4, K::SheetPaper::letter, K::SheetPaper::a3, K::SheetPaper::legal};
// Checks the icon names while compiling, so a name missing from the table stops the build instead
// of leaving a blank icon at run time.
static_assert(IconTable::glyph("tablecells") && IconTable::glyph("arrow.clockwise") && IconTable::glyph("printer") &&
              IconTable::glyph("doc.text.magnifyingglass"));

// Pairs a text key with a pointer to a member of SheetMargins, so one loop can build all four
// fields and refresh() can read each value back without a switch.
struct MarginRow {
    const char* title;
    double K::SheetMargins::*field;
};
// margins_ is filled in this order and refresh() matches the two by index, so a field and its row
// here must keep the same position.
constexpr MarginRow marginRows[] = {{"margin.top", &K::SheetMargins::top},
                                    {"margin.bottom", &K::SheetMargins::bottom},
                                    {"margin.left", &K::SheetMargins::left},
                                    {"margin.right", &K::SheetMargins::right}};

QLabel* smallLabel(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    return label;
}

// One sheet's row: its tick, the sheet symbol in the accent, the name, and
// the paper at the far end in small secondary text; half opacity when the
// sheet is not printed. The tick stays where the standard row has it, so the
// standard click handling ticks it.
class SheetRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int gap = 8, rowHeight = 24;
    using QStyledItemDelegate::QStyledItemDelegate;

    // Takes only the width from the standard row; the fixed height keeps rows even whatever the
    // font or style asks for.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        painter->save();
        // The background goes first and at full opacity, so the selection highlight of an excluded
        // sheet is not dimmed with its contents.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        if (!index.data(includedRole).toBool()) painter->setOpacity(0.5);
        // The tick needs its own copy of the option, as its rectangle and state differ from the
        // row's. The rectangle is the style's own, which is also where the standard delegate tests
        // for clicks; a tick drawn elsewhere would not respond where it is seen.
        QStyleOptionViewItem check = opt;
        check.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        check.state = check.state & ~QStyle::State_HasFocus;
        check.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        int x = check.rect.right() + gap;
        const int side = 14;
        // The pixmap is drawn for the device's pixel ratio so that it stays sharp on scaled
        // screens.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(QRect(x, opt.rect.center().y() - side / 2, side, side),
                            SymbolIcons::draw(IconTable::glyph("tablecells"), selected ? ink : toolAccent(), side, ratio));
        x += side + gap;
        QFont small = opt.font;
        small.setPixelSize(10);
        const QString paper = index.data(paperRole).toString();
        // The paper text is measured before the name is placed, since the name gets whatever width
        // is left. With the tick ending at x 20 and the row at 219, the icon starts at 28 and the
        // name at 50; a paper text 30 wide starts at 183, which leaves the name 183 - 8 - 50 = 125
        // pixels before it is elided.
        const int paperWidth = QFontMetrics(small).horizontalAdvance(paper);
        const QRect paperRect(opt.rect.right() - 6 - paperWidth, opt.rect.top(), paperWidth, opt.rect.height());
        painter->setFont(small);
        QColor secondary = ink;
        secondary.setAlphaF(0.6f);
        painter->setPen(secondary);
        painter->drawText(paperRect, Qt::AlignVCenter | Qt::AlignRight, paper);
        painter->setFont(opt.font);
        painter->setPen(ink);
        const QRect nameRect(x, opt.rect.top(), paperRect.left() - gap - x, opt.rect.height());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(opt.font).elidedText(index.data(nameRole).toString(), Qt::ElideRight,
                                                            nameRect.width()));
        painter->restore();
    }
    // refresh() writes these roles and paint() reads them. The name is kept here and not in the
    // display role, so the standard option carries no text for the row.
    static constexpr int nameRole = Qt::UserRole, paperRole = Qt::UserRole + 1, includedRole = Qt::UserRole + 2;
};

} // namespace

// Registers a factory, not a view: each call builds a new view around the given context, with no
// parent, so the caller has to take it over.
void SheetPrintToolView::registerKind() {
    ToolLauncher::registerView(K::ToolWindowKind::sheetPrint,
                               [](const std::shared_ptr<K::ToolContext>& context) -> QWidget* {
                                   return new SheetPrintToolView(context);
                               });
}

// Formats with one decimal in the system locale and drops a trailing zero decimal: 25 gives "25.0"
// and then "25", while 12.5 stays "12.5". The suffix is built from the locale's own decimal point
// and zero digit, so "25,0" is shortened too. The margin fields parse with the same locale, so
// what is shown here can be read back.
QString SheetPrintToolView::marginText(double millimetres) {
    QString text = QLocale::system().toString(millimetres, 'f', 1);
    const QString zero = QLocale::system().decimalPoint() + QLocale::system().zeroDigit();
    if (text.endsWith(zero)) text.chop(zero.size());
    return text;
}

SheetPrintToolView::SheetPrintToolView(std::shared_ptr<K::ToolContext> context, QWidget* parent)
    : ToolView(std::move(context), parent) {
    // Must come before makeInspector(), which asks the editor for its fitWide and fitTall bindings
    // while it builds the steppers.
    editor_ = K::SheetPrintEditor::make();

    // Header.
    refresh_ = headerButton("arrow.clockwise", "tool.sheetPrint.refresh", "Ctrl+R", [this] { refreshPreview(); });

    // The sheet list and the preview side by side.
    auto* main = new QWidget(this);
    auto* row = hbox(main, 0);
    auto* listBox = new QWidget(main);
    listBox->setFixedWidth(listWidth);
    auto* listColumn = new QVBoxLayout(listBox);
    listColumn->setContentsMargins(8, 8, 8, 8);
    auto* listTitle = smallLabel({}, 11, listBox);
    listTitle->setStyleSheet(QStringLiteral("font-weight: 600"));
    list_ = new QListWidget(listBox);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new SheetRowDelegate(list_));
    listColumn->addWidget(listTitle);
    listColumn->addWidget(list_, 1);
    // Rows map to sheets by position, and the editor is told the name. clear() and setCurrentRow()
    // in refresh() fire this signal as well, hence the flag; the index is -1 when no row is
    // current.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int index) {
        if (refreshing_ || index < 0 || index >= int(editor_->settings().sheets.size())) return;
        editor_->setSelected(editor_->settings().sheets[std::size_t(index)].name);
    });
    // Fires for a change to any role of an item, not only for the tick, so the setData() calls in
    // refresh() would land here without the flag.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (refreshing_) return;
        const int index = list_->row(item);
        if (index < 0 || index >= int(editor_->settings().sheets.size())) return;
        editor_->setInclude(editor_->settings().sheets[std::size_t(index)].name, item->checkState() == Qt::Checked);
    });
    auto* divider = new QFrame(main);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    auto* preview = new QWidget(main);
    preview->setAutoFillBackground(true);
    QPalette stagePalette = preview->palette();
    stagePalette.setColor(QPalette::Window, toolStage());
    preview->setPalette(stagePalette);
    // One page at a time: the pages and their busy overlay would show through the placeholder.
    stack_ = new QStackedLayout(preview);
    placeholderBox_ = new QWidget(preview);
    // Left empty here; refresh() puts a placeholder in it when the state calls for one.
    new QVBoxLayout(placeholderBox_);
    pagesBox_ = new QWidget(preview);
    auto* pagesLayout = new QGridLayout(pagesBox_);
    pagesLayout->setContentsMargins(0, 0, 0, 0);
    pages_ = new PdfPagesView(pagesBox_);
    busy_ = new QWidget(pagesBox_);
    busy_->setObjectName(QStringLiteral("sheetPrintBusy"));
    busy_->setStyleSheet(QStringLiteral("#sheetPrintBusy { background: rgba(128,128,128,90); border-radius: 10px; }"));
    auto* busyLayout = new QVBoxLayout(busy_);
    busyLayout->setContentsMargins(14, 14, 14, 14);
    busyLayout->addWidget(new ToolSpinner(32, busy_));
    pagesLayout->addWidget(pages_, 0, 0);
    // Shares the grid cell of the pages and is the later sibling, so it floats centred on top of
    // them instead of taking space beside them.
    pagesLayout->addWidget(busy_, 0, 0, Qt::AlignCenter);
    stack_->addWidget(placeholderBox_);
    stack_->addWidget(pagesBox_);
    row->addWidget(listBox);
    row->addWidget(divider);
    row->addWidget(preview, 1);

    inspector_ = makeInspector();

    leading_ = new QWidget(this);
    new QVBoxLayout(leading_);
    leading_->layout()->setContentsMargins(0, 0, 0, 0);
    // The footer's callback holds a guarded pointer, so a call arriving after the view is gone
    // does nothing.
    QPointer<SheetPrintToolView> self(this);
    batchFooter(t("tool.sheetPrint.export"), [self] {
        if (self) self->exportPDFs();
    }, leading_);
    // The labels above are created with empty text; this closure is where they get their words.
    say([=, this] {
        listTitle->setText(tq("section.sheets"));
        list_->setAccessibleName(tq("section.sheets"));
        pages_->setAccessibleName(tq("preview.name"));
        footer()->setPrimaryTitle(t("tool.sheetPrint.export"));
    });
    place(inspectorWidth, {{}, main, {inspector_}, {}});
    // refresh() uses the list, stack, inspector and notice area without null checks, so following
    // the editor comes last, when all of them exist.
    follow(editor_);
}

SheetPrintToolView::~SheetPrintToolView() = default;

// Builds the sections and wires each control to the editor. Values are shown by refresh(), not
// here. Controls whose signal also fires on programmatic changes check refreshing_; the others use
// signals that only a user can cause.
QWidget* SheetPrintToolView::makeInspector() {
    auto* box = new QWidget(this);
    std::vector<QWidget*> sections;

    // Range.
    range_ = new QLineEdit(box);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    range_->setFont(mono);
    // textEdited is sent for typing but not for setText(), so refresh() can fill the field without
    // writing back to the editor. Each keystroke is stored, even when the range is not valid yet.
    connect(range_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_->range().set(text.toStdString()); });
    rangeHint_ = smallLabel({}, 11, box);
    rangeHint_->setStyleSheet(QStringLiteral("color: #e0342b"));
    auto* rangeSection = new InspectorSection({}, std::nullopt, toolColumn({range_, rangeHint_}, 6, box), box);
    sections.push_back(rangeSection);

    // Paper and orientation.
    const auto paperTitles = [] {
        QStringList titles;
        for (const K::SheetPaper paper : papers) titles << q(std::string(K::title(paper)));
        return titles;
    };
    paper_ = new ToolSegments(paperTitles(), tq("section.paper"), box);
    paper_->onChosen([this](int index) { editor_->paper().set(papers[index]); });
    orientation_ = new ToolSegments({tq("portrait"), tq("landscape")}, tq("orientation"), box);
    // Segment 1 is landscape here and in refresh(); the two must agree.
    orientation_->onChosen([this](int index) { editor_->landscape().set(index == 1); });
    auto* paperSection = new InspectorSection({}, std::nullopt, toolColumn({paper_, orientation_}, 8, box), box);
    sections.push_back(paperSection);

    // Size.
    size_ = new ToolSegments({tq("scaleMode"), tq("fitMode")}, tq("section.size"), box);
    size_->onChosen([this](int index) { editor_->fit().set(index == 1); });
    fitRow_ = new QWidget(box);
    auto* fitLayout = new QHBoxLayout(fitRow_);
    fitLayout->setContentsMargins(0, 0, 0, 0);
    // Takes the member pointers by reference so that it can create the widgets and store them in
    // one go. The binding is captured by value because the parameter is gone by the time the
    // signal fires.
    const auto stepper = [this](QLabel*& label, QSpinBox*& spin, int upper, K::SheetPrintEditor::Binding<std::int64_t> b) {
        label = smallLabel({}, 12, fitRow_);
        spin = new QSpinBox(fitRow_);
        spin->setRange(0, upper);
        spin->setAccessibleName(label->text());
        // valueChanged also fires for setValue(), so without the flag a refresh would write its
        // own values back.
        connect(spin, &QSpinBox::valueChanged, this, [this, b](int v) {
            if (!refreshing_) b.set(v);
        });
        fitRow_->layout()->addWidget(label);
        fitRow_->layout()->addWidget(spin);
    };
    stepper(fitWideLabel_, fitWide_, 20, editor_->fitWide());
    stepper(fitTallLabel_, fitTall_, 50, editor_->fitTall());
    // The slider works in doubles while the editor keeps a whole number, so the fraction is cut
    // off: 87.9 is stored as 87.
    scale_ = new ToolSlider(
        {},
        {[this] { return double(editor_->scale().get()); },
         [this](const double& v) { editor_->scale().set(std::int64_t(std::trunc(v))); }},
        {10, 400}, 5, [](double v) { return std::to_string((long long)std::llround(v)) + "%"; }, [](bool) {}, box);
    auto* orderRow = new QWidget(box);
    auto* orderLayout = new QHBoxLayout(orderRow);
    orderLayout->setContentsMargins(0, 0, 0, 0);
    order_ = new QComboBox(orderRow);
    // Two blank entries fix the indexes, 0 for down then over and 1 for over then down; their
    // texts are set further down and can change without touching the choice.
    order_->addItems({QString(), QString()});
    // activated is sent only for a choice by the user, so setCurrentIndex() in refresh() needs no
    // guard here.
    connect(order_, &QComboBox::activated, this, [this](int index) {
        editor_->order().set(index == 0 ? K::SheetPageOrder::downThenOver : K::SheetPageOrder::overThenDown);
    });
    auto* orderTitle = smallLabel({}, 12, orderRow);
    orderLayout->addWidget(orderTitle);
    orderLayout->addWidget(order_, 1);
    auto* sizeSection =
        new InspectorSection({}, std::nullopt, toolColumn({size_, fitRow_, scale_, orderRow}, 8, box), box);
    sections.push_back(sizeSection);

    // Margins.
    auto* grid = new QWidget(box);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(6);
    for (std::size_t i = 0; i < std::size(marginRows); ++i) {
        const MarginRow& m = marginRows[i];
        auto* cell = new QWidget(grid);
        auto* cellLayout = hbox(cell, 4);
        auto* title = smallLabel({}, 11, cell);
        title->setFixedWidth(marginTitleWidth);
        QPalette ink = title->palette();
        ink.setColor(QPalette::WindowText, toolSecondaryInk(*this));
        title->setPalette(ink);
        auto* field = new QLineEdit(cell);
        field->setFixedWidth(marginFieldWidth);
        say([title, field, key = m.title] {
            title->setText(tq(key));
            field->setPlaceholderText(tq(key));
            field->setAccessibleName(q(t("tool.sheetPrint.marginNamed", t(std::string("tool.sheetPrint.") + key))));
        });
        // Runs on Enter or when the field loses focus, so a half-typed number is never stored. A
        // negative value becomes 0. Text that is not a number, including an empty field, leaves
        // the margin alone, and on leaving the field refresh() puts the stored value back.
        connect(field, &QLineEdit::editingFinished, this, [this, field, member = m.field] {
            bool ok = false;
            const double value = QLocale::system().toDouble(field->text(), &ok);
            if (ok) {
                // The margins are read and set as a whole; changing one member of a fresh copy
                // keeps the other three.
                K::SheetMargins margins = editor_->margins().get();
                margins.*member = value < 0 ? 0 : value;
                editor_->margins().set(margins);
            }
            refresh();
        });
        cellLayout->addWidget(title);
        cellLayout->addWidget(field);
        // Two cells to a row: top and bottom at (0,0) and (0,1), left and right at (1,0) and
        // (1,1).
        gridLayout->addWidget(cell, int(i / 2), int(i % 2), Qt::AlignLeft);
        margins_.push_back(field);
    }
    auto* marginSection = new InspectorSection({}, std::nullopt, grid, box);
    sections.push_back(marginSection);

    // Export.
    perSheet_ = new ToolToggle({},
                               {[this] { return editor_->settings().onePDFPerSheet; },
                                [this](const bool& on) { editor_->setOnePDFPerSheet(on); }},
                               box);
    auto* applyAll = new QPushButton(box);
    // Inside a dialog an auto-default button could be pressed by Enter, which here also commits a
    // margin field.
    applyAll->setAutoDefault(false);
    applyAll->setFocusPolicy(Qt::NoFocus);
    toolSecondary(*applyAll);
    connect(applyAll, &QPushButton::clicked, this, [this] { editor_->applyToAll(); });
    auto* exportSection = new InspectorSection({}, std::nullopt, toolColumn({perSheet_, applyAll}, 8, box), box);
    sections.push_back(exportSection);
    say([=, this] {
        range_->setPlaceholderText(tq("range.placeholder"));
        range_->setAccessibleName(tq("section.range"));
        rangeHint_->setText(tq("range.hint"));
        rangeSection->setTitle(t("tool.sheetPrint.section.range"));
        paper_->setTexts(paperTitles(), tq("section.paper"));
        orientation_->setTexts({tq("portrait"), tq("landscape")}, tq("orientation"));
        paperSection->setTitle(t("tool.sheetPrint.section.paper"));
        size_->setTexts({tq("scaleMode"), tq("fitMode")}, tq("section.size"));
        scale_->setTitle(t("tool.sheetPrint.scaleMode"));
        order_->setItemText(0, tq("order.down"));
        order_->setItemText(1, tq("order.over"));
        order_->setAccessibleName(tq("order"));
        orderTitle->setText(tq("order"));
        sizeSection->setTitle(t("tool.sheetPrint.section.size"));
        marginSection->setTitle(t("tool.sheetPrint.section.margins"));
        perSheet_->setTitle(t("tool.sheetPrint.perSheet"));
        applyAll->setText(tq("applyAll"));
        exportSection->setTitle(t("tool.sheetPrint.section.export"));
    });

    auto* column = toolColumn(sections, ToolScaffold::inspectorSpacing, box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(column);
    return box;
}

void SheetPrintToolView::refreshPreview() { editor_->render(context()->environment.sheetRenderer); }

// At the first show only: a restore from minimised keeps the settings.
void SheetPrintToolView::appear() {
    // The window's own close (its title bar, Ctrl+W) waits like the footer's.
    if (window() != this) window()->installEventFilter(this);
    // The context shares the same editor object, not a copy of its settings.
    context()->editor = editor_;
    // The key handler holds the editor weakly, so it does not keep it alive; once the editor is
    // gone, Ctrl+R returns false like any other key.
    std::weak_ptr<K::SheetPrintEditor> weak = editor_;
    routeKeys([weak, renderer = context()->environment.sheetRenderer](const K::ToolKey& key) {
        const auto editor = weak.lock();
        if (!editor || !key.has(K::ToolKey::control) || key.characters != "r") return false;
        editor->render(renderer);
        return true;
    });
}

// With no current file this returns before loaded_ is set, so the first real file still counts as
// the first and does not go through the clearing meant for later ones.
void SheetPrintToolView::loadCurrent() {
    const auto current = context()->current();
    if (!current) return;
    // A file the batch moved on to: the old file's error and preview are not this file's, and its
    // first sheet renders even under the same name.
    const bool moved = std::exchange(loaded_, true);
    // Resetting lastSelected_ before the load matters: selectionChanged() compares names only, so
    // "Sheet1" in the new file would otherwise equal "Sheet1" in the old one and get no render.
    if (moved) {
        lastSelected_.reset();
        editor_->setError(std::nullopt);
    }
    editor_->load(*current);
    if (moved) editor_->clearPreview();
}

bool SheetPrintToolView::eventFilter(QObject* watched, QEvent* event) {
    // An export closed away would still place its PDFs, and the opener would
    // never hear of them; a window that has delivered its result may go.
    if (event->type() == QEvent::Close && watched == window() && (editor_->saving() || editor_->rendering()) &&
        context()->completion) {
        // ignore() tells Qt that the window refuses to close; returning true keeps the event from
        // reaching the window's own handler, which could accept it again.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Called at the end of every full refresh, so it has to return cheaply when nothing about the
// selection has changed.
void SheetPrintToolView::selectionChanged() {
    // Until the file in hand is read, the job is still the previous file's.
    const auto current = context()->current();
    if (!current || editor_->settings().source != current) return;
    if (editor_->selected() == lastSelected_) return;
    // Stored before render() is called: a refresh caused by that render then finds the names equal
    // and does not start another one.
    lastSelected_ = editor_->selected();
    if (context()->environment.sheetRenderer) editor_->render(context()->environment.sheetRenderer);
}

// Empty while the pages are showing, since placeholderTitle_ keeps the last placeholder's title
// even when it is hidden.
QString SheetPrintToolView::placeholderTitle() const { return stack_->currentWidget() == placeholderBox_ ? placeholderTitle_ : QString(); }

void SheetPrintToolView::exportPDFs() { editor_->exportPDFs(context(), saveRoad()); }

// Brings every widget in line with the editor. It may be called at any time and as often as
// needed; parts that would disturb the user, such as rebuilding the list or resetting text, run
// only on a real difference.
void SheetPrintToolView::refresh() {
    // A setter below can lead back here through a signal; the nested call is dropped because the
    // outer one is already copying the state.
    if (refreshing_) return;
    refreshing_ = true;
    const K::SheetPrintEditor& e = *editor_;
    const K::SheetPrintJob& job = e.settings();
    const bool renderer = bool(context()->environment.sheetRenderer);
    const auto current = context()->current();
    showFile(K::SheetPrintExport::detail(job));
    refresh_->setEnabled(renderer && !e.rendering());

    // The list, rebuilt only when the sheets' names change.
    bool same = list_->count() == int(job.sheets.size());
    // Compares names in order, so a rename or a new order rebuilds the list. A changed tick or
    // paper does not, which keeps the scroll position and current row.
    for (int i = 0; same && i < list_->count(); ++i)
        same = list_->item(i)->data(SheetRowDelegate::nameRole).toString() == q(job.sheets[std::size_t(i)].name);
    if (!same) {
        list_->clear();
        for (const K::SheetPrintSheet& sheet : job.sheets) {
            // Giving the list as parent both appends the item and hands over its ownership.
            auto* item = new QListWidgetItem(list_);
            item->setData(SheetRowDelegate::nameRole, q(sheet.name));
        }
    }
    // After the step above the list has exactly one item per sheet, so the same index is valid in
    // both.
    for (int i = 0; i < list_->count(); ++i) {
        const K::SheetPrintSheet& sheet = job.sheets[std::size_t(i)];
        QListWidgetItem* item = list_->item(i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(sheet.include ? Qt::Checked : Qt::Unchecked);
        const QString paper = q(std::string(K::title(sheet.paper))) + (sheet.landscape ? QStringLiteral(" ↔") : QString());
        item->setData(SheetRowDelegate::paperRole, paper);
        item->setData(SheetRowDelegate::includedRole, sheet.include);
        // The name sits in a custom role that a screen reader does not see, so it is given here as
        // text.
        item->setData(Qt::AccessibleTextRole, q(t("tool.sheetPrint.printNamed", sheet.name)));
        if (e.selected() && sheet.name == *e.selected() && list_->currentRow() != i) list_->setCurrentRow(i);
    }

    // The preview: one of four states, in order.
    int state = !renderer ? 0 : e.preview() ? 1 : e.rendering() ? 2 : 3;
    // State 0 is no renderer, 1 a preview at hand, 2 a first render under way, 3 nothing yet. An
    // existing preview wins over a running render, so re-rendering keeps the old pages in view
    // with the spinner on top.
    if (state == 1) {
        pages_->setDocument(e.preview());
        busy_->setVisible(e.rendering());
        stack_->setCurrentWidget(pagesBox_);
    } else {
        if (state != placeholderState_) {
            // takeAt() hands back the layout item but does not delete the widget in it, so both
            // are deleted.
            while (QLayoutItem* item = placeholderBox_->layout()->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            const std::string title = state == 0   ? t("tool.sheetPrint.office.title")
                                      : state == 2 ? t("tool.sheetPrint.rendering")
                                                   : t("tool.sheetPrint.preview");
            const std::string message = state == 0   ? t("tool.sheetPrint.office.message")
                                        : state == 2 ? std::string()
                                                     : t("tool.sheetPrint.preview.hint");
            placeholderBox_->layout()->addWidget(new ToolPlaceholder(
                state == 3 ? "doc.text.magnifyingglass" : "printer", title, message, state == 2, placeholderBox_));
            placeholderTitle_ = q(title);
        }
        pages_->setDocument(nullptr);
        busy_->setVisible(false);
        stack_->setCurrentWidget(placeholderBox_);
    }
    // -1 matches no placeholder state, so a placeholder is built anew after pages were shown:
    // rendering (2), then a preview (-1), then rendering again builds the second one.
    placeholderState_ = state == 1 ? -1 : state;

    // The inspector, only for a selected sheet.
    const K::SheetPrintSheet* sheet = e.current();
    // With no sheet selected the fields keep their old values, hidden, until one is selected.
    inspector_->setVisible(sheet != nullptr);
    if (sheet) {
        if (!range_->hasFocus() || range_->text() != q(sheet->range)) {
            // setText() moves the cursor to the end. While the user types, the stored range
            // already equals the text, so skipping equal text leaves the cursor in place.
            if (range_->text() != q(sheet->range)) range_->setText(q(sheet->range));
        }
        rangeHint_->setVisible(!sheet->rangeIsValid());
        for (int i = 0; i < int(std::size(papers)); ++i)
            if (papers[i] == sheet->paper) paper_->setCurrent(i);
        orientation_->setCurrent(sheet->landscape ? 1 : 0);
        size_->setCurrent(sheet->fit ? 1 : 0);
        // The fit steppers and the scale slider exclude each other; only the one the sheet uses is
        // shown.
        fitRow_->setVisible(sheet->fit);
        scale_->setVisible(!sheet->fit);
        fitWideLabel_->setText(q(t("tool.sheetPrint.fitWide", std::to_string(sheet->fitWide))));
        // A height of 0 pages stands for automatic and gets its own wording instead of a number.
        fitTallLabel_->setText(sheet->fitTall != 0 ? q(t("tool.sheetPrint.fitTall", std::to_string(sheet->fitTall)))
                                                   : tq("fitTallAuto"));
        // The spin boxes clamp to their range, so a stored height of 60 would show as 50;
        // refreshing_ keeps that clamped value out of the editor.
        fitWide_->setValue(int(sheet->fitWide));
        fitTall_->setValue(int(sheet->fitTall));
        scale_->refresh();
        order_->setCurrentIndex(sheet->order == K::SheetPageOrder::downThenOver ? 0 : 1);
        for (std::size_t i = 0; i < margins_.size(); ++i)
            if (!margins_[i]->hasFocus()) margins_[i]->setText(marginText(sheet->margins.*marginRows[i].field));
    }
    perSheet_->refresh();

    // The footer.
    const bool warning = !renderer;
    // The missing renderer is reported ahead of any editor error, as only one notice fits here.
    const std::optional<std::string> leading =
        warning ? std::optional<std::string>(K::InstallGuide::decorate(t("tool.sheetPrint.office.notice"), "libreoffice"))
                : e.error();
    ToolNotice::showIn(*leading_, warning ? ToolNotice::Kind::warning : ToolNotice::Kind::error, leading, leadingShown_);
    footer()->setPrimaryEnabled(K::SheetPrintExport::allowed(job, renderer));
    footer()->setBusy(e.saving() || e.rendering());
    // Cleared before selectionChanged(), because the render it may start can change the editor,
    // and a refresh following from that would otherwise be dropped.
    refreshing_ = false;
    selectionChanged();
}

} // namespace Kestrand
