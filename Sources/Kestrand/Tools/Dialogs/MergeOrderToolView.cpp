/*
 * Lets the user put files in order for merging and set the options that suit their kind: layout
 * and background for images, a music track for media, bookmarks and paper fitting for PDFs. A
 * shared MergeOrderEditor holds the files, selection and options; the list model, the row delegate
 * and the inspector controls all work on it. Handlers change the editor, and refresh then resets
 * the list and sets the controls from it. A flag raised during refresh keeps the list's own
 * selection signals from being taken for the user's. The editor gets its files in appear, after
 * the constructor has built the widgets.
 */
#include "Kestrand/Tools/Dialogs/MergeOrderToolView.hpp"

#include "Kestrand/Tools/Dialogs/MergeOrderModel.hpp"
#include "Kestrand/Tools/Dialogs/MergeRowDelegate.hpp"
#include "Kestrand/Tools/Framework/MusicChooser.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolScaffold.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/InterfaceLocale.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QColorDialog>
#include <QDateTime>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace Kestrand {

namespace fs = std::filesystem;
using KestCore::MergeOrderEditor;
using KestCore::L10n::t;

namespace {

QString text(const char* key) { return QString::fromStdString(t(key)); }

QString pathText(const fs::path& file) { return QString::fromStdString(file.string()); }

// A name the icon table does not know gives an empty icon, so the button shows its text alone.
QIcon symbol(const char* name, const QColor& tint) {
    if (const auto glyph = IconTable::codepoint(name)) return SymbolIcons::icon(*glyph, tint);
    return {};
}

QColor secondaryText(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

QLabel* smallLabel(const QString& content, int pixels, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(content, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    // Secondary text borrows the palette's placeholder colour and changes WindowText, the role a
    // label draws with; the label's other colours stay.
    if (secondary) {
        QPalette muted = label->palette();
        muted.setColor(QPalette::WindowText, secondaryText(*label));
        label->setPalette(muted);
    }
    return label;
}

// Checkable, but not exclusive in itself: the callers put chips in a QButtonGroup, which lets one
// be checked at a time. Focus comes by Tab alone, so clicking a chip does not take the keyboard
// away from the list.
QPushButton* chip(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::TabFocus);
    // Chips share the row evenly, whatever the style's least button width.
    button->setMinimumWidth(0);
    // Ignored makes the layout disregard the width of the text, so that equal stretch gives equal
    // chips even when one title is much longer.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return button;
}

// Just red, green and blue are passed on, each from 0 to 1, so the QColor is fully opaque.
QColor qColour(const MergeOrderEditor::Colour& c) { return QColor::fromRgbF(c.red, c.green, c.blue); }


} // namespace

MergeOrderToolView::MergeOrderToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent)
    : ToolView(std::move(context), parent), editor_(std::make_shared<MergeOrderEditor>()) {
    model_ = new MergeOrderModel(editor_, this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new MergeRowDelegate(editor_, list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    // Accepts drags that start in this list and no others, so a drop reorders rows and never adds
    // files.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setAlternatingRowColors(false);
    say([this] { list_->setAccessibleName(text("tool.merge.list")); });
    list_->setUniformItemSizes(true);
    list_->setSpacing(2);
    // The refresh is queued because it resets the model, and a drop is reported while the view is
    // still in the middle of its own drag handling. It runs once control is back in the event
    // loop.
    model_->onDrop = [this] {
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    // Carries a row picked by the user over to the editor, which remembers the selection as a file
    // path and not as a row number.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Resetting the model and restoring the selection both change the current index. Without
        // this test those changes would overwrite the editor's selection and start refresh again
        // from within itself.
        if (refreshing_) return;
        if (current.isValid() && current.row() < static_cast<int>(editor_->files.size()))
            editor_->selection = editor_->files[static_cast<std::size_t>(current.row())];
        else editor_->selection.reset();
        refresh();
    });

    makeHeader();
    ToolScaffold::Parts parts;
    parts.main = list_;
    parts.inspector = makeInspector();
    parts.footer = makeFooter();
    place(inspectorWidth, std::move(parts));

    // The editor is also handed to the context in appear and so may outlive the view. The QPointer
    // turns null when the view is destroyed, and a late thumbnail is then ignored.
    QPointer<MergeOrderToolView> self(this);
    // Comes after place and the make functions, because refresh uses the header buttons, all the
    // sections and the confirm button without testing for null.
    follow(editor_);
    editor_->onThumb = [self](const fs::path& file) {
        if (self) self->model_->thumbChanged(file);
    };
}

void MergeOrderToolView::registerKind() {
    ToolLauncher::registerView(KestCore::ToolWindowKind::mergeOrder,
                               [](const std::shared_ptr<KestCore::ToolContext>& context) -> QWidget* {
                                   return new MergeOrderToolView(context);
                               });
}

void MergeOrderToolView::makeHeader() {
    // The hints name the keys; the key handler does the work.
    up_ = headerButton("arrow.up", "tool.merge.up", "Alt+↑", [this] { editor_->move(-1); });
    down_ = headerButton("arrow.down", "tool.merge.down", "Alt+↓", [this] { editor_->move(1); });
    remove_ = headerButton("minus.circle", "tool.merge.remove", "Backspace", [this] {
        // The selection is an optional, so it is read only after canRemove has agreed.
        if (editor_->canRemove()) editor_->remove(*editor_->selection);
    });
}

// Returns the section to be placed and hands back, through body, the layout its controls go into.
// The title starts empty and is set inside say, so that it can follow a change of language.
QWidget* MergeOrderToolView::section(const char* titleKey, QVBoxLayout*& body) {
    auto* content = new QWidget;
    body = vbox(content, 8);
    auto* made = new InspectorSection({}, std::nullopt, content, this);
    say([made, titleKey] { made->setTitle(t(titleKey)); });
    return made;
}

// All four sections are built whatever the files are, as these are not known until appear. Sorting
// stays visible; refresh shows or hides the other three to match the kind of files.
std::vector<QWidget*> MergeOrderToolView::makeInspector() {
    return {makeSortSection(), makeImagesSection(), makeMusicSection(), makePdfSection()};
}

QWidget* MergeOrderToolView::makeSortSection() {
    QVBoxLayout* body = nullptr;
    QWidget* sorting = section("tool.merge.sort", body);
    // Choosing a chip calls apply, which lets the editor reorder its files, instead of just
    // storing the value. The chip shown is read back from the editor.
    sortChips_ = makeToolChips<KestCore::MergeSort>(
        {{KestCore::MergeSort::asGiven, t("tool.merge.sort.asGiven")},
         {KestCore::MergeSort::name, t("tool.merge.sort.name")},
         {KestCore::MergeSort::date, t("tool.merge.sort.date")}},
        {[this] { return editor_->sort; }, [this](const KestCore::MergeSort& sort) { editor_->apply(sort); }}, 3,
        sorting);
    body->addWidget(sortChips_);
    say([this] {
        // Titles are matched by position, so they must stay in the order the chips were created in
        // above.
        sortChips_->setTitles({t("tool.merge.sort.asGiven"), t("tool.merge.sort.name"), t("tool.merge.sort.date")});
    });
    auto* note = smallLabel({}, 11, sorting, true);
    body->addWidget(note);
    say([note] { note->setText(text("tool.merge.sort.note")); });
    return sorting;
}

QWidget* MergeOrderToolView::makeImagesSection() {
    QVBoxLayout* body = nullptr;
    imagesSection_ = section("tool.merge.images", body);
    auto* direction = new QWidget(imagesSection_);
    auto* directionRow = hbox(direction, 0);
    // The button ids are the enum's values, which lets idClicked cast the id straight back and
    // refresh look up the button for the current layout.
    layout_ = new QButtonGroup(this);
    const QColor tint = palette().color(QPalette::ButtonText);
    QPushButton* vertical = chip({}, direction);
    vertical->setIcon(symbol("rectangle.split.1x2", tint));
    QPushButton* horizontal = chip({}, direction);
    horizontal->setIcon(symbol("rectangle.split.2x1", tint));
    layout_->addButton(vertical, static_cast<int>(KestCore::MergeLayout::vertical));
    layout_->addButton(horizontal, static_cast<int>(KestCore::MergeLayout::horizontal));
    directionRow->addWidget(vertical, 1);
    directionRow->addWidget(horizontal, 1);
    // idClicked is sent for clicks and not for setChecked, so refresh can mark the current layout
    // without ending up here. The refresh call is needed because the layout decides which of the
    // two size toggles is visible.
    connect(layout_, &QButtonGroup::idClicked, this, [this](int id) {
        editor_->merge.layout = static_cast<KestCore::MergeLayout>(id);
        refresh();
    });
    body->addWidget(direction);
    // One flag serves both toggles. Images stacked vertically share a width and those side by side
    // share a height, so refresh shows the toggle that fits the layout, and the choice carries
    // over when the layout changes.
    const ToolBinding<bool> sameSides{[this] { return editor_->merge.sameWidth; },
                                      [this](const bool& on) { editor_->merge.sameWidth = on; }};
    sameWidth_ = new ToolToggle({}, sameSides, imagesSection_);
    sameHeight_ = new ToolToggle({}, sameSides, imagesSection_);
    body->addWidget(sameWidth_);
    body->addWidget(sameHeight_);
    // The slider works in doubles while the gap is stored as a whole number. The cast drops any
    // fraction, so 7.9 would be kept as 7.
    gap_ = new ToolSlider(
        {},
        {[this] { return static_cast<double>(editor_->merge.gap); },
         [this](const double& value) { editor_->merge.gap = static_cast<int>(value); }},
        {0, gapLimit}, 1, [](double value) { return t("tool.merge.gapValue", static_cast<int>(value)); }, [](bool) {},
        imagesSection_);
    body->addWidget(gap_);
    backgroundWell_ = new QPushButton(imagesSection_);
    QFont wellFont = backgroundWell_->font();
    wellFont.setPixelSize(12);
    backgroundWell_->setFont(wellFont);
    connect(backgroundWell_, &QPushButton::clicked, this, [this] { chooseBackground(); });
    body->addWidget(backgroundWell_, 0, Qt::AlignLeft);
    // Captures the local pointers by value, since the lambda is kept for later calls and
    // references to this function's variables would dangle.
    say([=, this] {
        direction->setAccessibleName(text("tool.merge.direction"));
        vertical->setText(text("tool.merge.vertical"));
        horizontal->setText(text("tool.merge.horizontal"));
        sameWidth_->setTitle(t("tool.merge.sameWidth"));
        sameHeight_->setTitle(t("tool.merge.sameHeight"));
        gap_->setTitle(t("tool.merge.gap"));
        backgroundWell_->setText(text("tool.merge.background"));
    });
    return imagesSection_;
}

QWidget* MergeOrderToolView::makeMusicSection() {
    QVBoxLayout* body = nullptr;
    musicSection_ = section("tool.merge.music", body);
    auto* musicRow = new QWidget(musicSection_);
    auto* musicLine = hbox(musicRow, 6);
    auto* note1 = new QLabel(musicRow);
    // Without the glyph the label stays empty and the row still works.
    if (const auto glyph = IconTable::codepoint("music.note"))
        note1->setPixmap(SymbolIcons::draw(*glyph, secondaryText(*this), 14, devicePixelRatioF()));
    musicLine->addWidget(note1);
    musicName_ = new ToolMiddleText(12, QFont::Normal, false, musicRow);
    musicName_->setObjectName(QStringLiteral("musicName"));
    // Asks for the whole name; where the inspector has less room, it is shortened in its middle.
    musicLine->addWidget(musicName_, 1);
    musicClear_ = new QToolButton(musicRow);
    auto* choose = new QToolButton(musicRow);
    for (QToolButton* button : {musicClear_, choose}) {
        toolSecondary(*button);
        QFont font = button->font();
        font.setPixelSize(11);
        button->setFont(font);
        musicLine->addWidget(button);
    }
    // Refresh has to follow, as clearing the track also changes the name shown, hides this button
    // and disables the choice between playing once and looping.
    connect(musicClear_, &QToolButton::clicked, this, [this] {
        editor_->music.reset();
        refresh();
    });
    connect(choose, &QToolButton::clicked, this, [this] { chooseMusic(); });
    body->addWidget(musicRow);
    loopRow_ = new QWidget(musicSection_);
    auto* loopLine = hbox(loopRow_, 0);
    loop_ = new QButtonGroup(this);
    QPushButton* once = chip({}, loopRow_);
    QPushButton* repeat = chip({}, loopRow_);
    // Ids 0 and 1 stand for once and looped. The click handler and refresh both rely on this
    // numbering.
    loop_->addButton(once, 0);
    loop_->addButton(repeat, 1);
    loopLine->addWidget(once, 1);
    loopLine->addWidget(repeat, 1);
    // No refresh is called here, because no other control depends on this choice and the group has
    // already checked the clicked chip.
    connect(loop_, &QButtonGroup::idClicked, this, [this](int id) { editor_->loopMusic = id == 1; });
    body->addWidget(loopRow_);
    say([=, this] {
        musicClear_->setText(text("tool.merge.music.clear"));
        choose->setText(text("tool.merge.music.choose"));
        loopRow_->setAccessibleName(text("tool.merge.music.play"));
        once->setText(text("tool.merge.music.once"));
        repeat->setText(text("tool.merge.music.loop"));
    });
    return musicSection_;
}

QWidget* MergeOrderToolView::makePdfSection() {
    QVBoxLayout* body = nullptr;
    pdfSection_ = section("tool.merge.pdf", body);
    // Both toggles read and write the editor's merge options directly, so these are current at the
    // moment the answer is built.
    bookmarks_ = new ToolToggle(
        {}, {[this] { return editor_->merge.bookmarks; }, [this](const bool& on) { editor_->merge.bookmarks = on; }},
        pdfSection_);
    fitPaper_ = new ToolToggle(
        {}, {[this] { return editor_->merge.fitPaper; }, [this](const bool& on) { editor_->merge.fitPaper = on; }},
        pdfSection_);
    body->addWidget(bookmarks_);
    body->addWidget(fitPaper_);
    say([this] {
        bookmarks_->setTitle(t("tool.merge.bookmarks"));
        fitPaper_->setTitle(t("tool.merge.fitPaper"));
    });
    return pdfSection_;
}

std::vector<QWidget*> MergeOrderToolView::makeFooter() {
    auto* cancel = new QPushButton(this);
    connect(cancel, &QPushButton::clicked, this, [this] { context()->finish(KestCore::ToolResults::Cancelled{}); });
    confirm_ = footerAnswer("tool.merge.confirm", "tool.merge.confirmHelp", [this] {
        // Merging needs two files or more. The limit is the same one refresh uses to enable the
        // button, and it is tested again here so that no other way of triggering the answer gets
        // past it.
        if (editor_->files.size() < 2) return;
        // The files go out in the order of the editor's list, which is the order the user sees.
        // The initial options are passed in for the editor to build its answer from.
        context()->finish(KestCore::ToolResults::Ordered{editor_->files, editor_->options(context()->initial)});
    });
    say([=, this] {
        // A new text drops the shortcut the old one gave.
        cancel->setText(text("common.cancel"));
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        confirm_->setShortcut(QKeySequence(Qt::Key_Return));
    });
    return {cancel, nullptr, confirm_};
}

// Hands the editor its files and starting options once the view is shown, and shares it with the
// context, which can keep it alive beyond the view.
void MergeOrderToolView::appear() {
    context()->editor = editor_;
    editor_->setUp(context()->files, context()->initial);
    // The key handler holds the editor weakly, so routing keys does not extend its life. Once the
    // editor is gone the handler returns false and the key counts as not handled.
    std::weak_ptr<MergeOrderEditor> weak = editor_;
    routeKeys([weak](const KestCore::ToolKey& key) {
        const auto editor = weak.lock();
        return editor && editor->handleKey(key);
    });
}

void MergeOrderToolView::refresh() {
    // Stays raised until the last line. An early return added in between would leave it set, and
    // later selections in the list would be ignored.
    refreshing_ = true;
    // The reset drops the list's current row and selection, so syncSelection has to come after it
    // to bring them back from the editor.
    model_->reset();
    syncSelection();
    const std::size_t n = editor_->files.size();
    fileLabel()->set(t("tool.merge.count", static_cast<int>(n)), {}, t("tool.merge.detail"));
    // A selection can name a file that is no longer in the list, so it is looked up before the
    // move buttons are enabled.
    const bool selected = editor_->selection && std::find(editor_->files.begin(), editor_->files.end(),
                                                          *editor_->selection) != editor_->files.end();
    up_->setEnabled(selected);
    down_->setEnabled(selected);
    remove_->setEnabled(editor_->canRemove());
    sortChips_->refresh();

    imagesSection_->setVisible(editor_->allImages());
    // button returns null for an id that is not in the group, in which case the checked chip stays
    // as it was.
    if (QAbstractButton* chosen = layout_->button(static_cast<int>(editor_->merge.layout))) chosen->setChecked(true);
    const bool vertical = editor_->merge.layout == KestCore::MergeLayout::vertical;
    sameWidth_->setVisible(vertical);
    sameHeight_->setVisible(!vertical);
    sameWidth_->refresh();
    sameHeight_->refresh();
    gap_->refresh();
    paintColourWell(*backgroundWell_, qColour(editor_->background));

    musicSection_->setVisible(editor_->allMedia());
    const QString musicName =
        editor_->music ? QString::fromStdString(editor_->music->filename().string()) : text("common.none");
    // The row shows the bare file name, or the word for none, while the tooltip gives the whole
    // path. An empty string removes the tooltip once the music is cleared.
    musicName_->setText(musicName);
    musicName_->setToolTip(editor_->music ? pathText(*editor_->music) : QString());
    musicClear_->setVisible(editor_->music.has_value());
    loopRow_->setEnabled(editor_->music.has_value());
    // Matches the ids given in makeMusicSection: 1 for looping, 0 for playing once.
    if (QAbstractButton* chosen = loop_->button(editor_->loopMusic ? 1 : 0)) chosen->setChecked(true);

    pdfSection_->setVisible(editor_->allPDFs());
    bookmarks_->refresh();
    fitPaper_->refresh();
    confirm_->setEnabled(n >= 2);
    refreshing_ = false;
}

// Brings the list in line with the editor, not the other way round. With files a, b and c and b
// selected, the distance from the start gives row 1. Call it while refreshing_ is set, as in
// refresh.
void MergeOrderToolView::syncSelection() {
    if (!editor_->selection) return list_->clearSelection();
    const auto at = std::find(editor_->files.begin(), editor_->files.end(), *editor_->selection);
    if (at == editor_->files.end()) return list_->clearSelection();
    const QModelIndex index = model_->index(static_cast<int>(at - editor_->files.begin()));
    // Sets the current index along with the selection, so that arrow keys go on from the selected
    // row. This emits currentChanged, which the handler ignores during a refresh.
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void MergeOrderToolView::chooseBackground() {
    const QColor chosen = QColorDialog::getColor(qColour(editor_->background), this, text("tool.merge.background"));
    // An invalid colour means the dialog was cancelled, so the old background stays.
    if (!chosen.isValid()) return;
    // The dialog may return a colour in another model, such as HSV. It is converted first so that
    // the three parts read below are those of an RGB colour; the fourth value is fixed at 1.
    const QColor rgb = chosen.toRgb();
    editor_->background = {rgb.redF(), rgb.greenF(), rgb.blueF(), 1};
    refresh();
}

void MergeOrderToolView::chooseMusic() {
    const auto chosen = chooseMusicFile(this);
    // No choice leaves the present track in place; removing it is the clear button's task.
    if (!chosen) return;
    editor_->music = *chosen;
    refresh();
}

} // namespace Kestrand
