/*
 * Shows the drag-mode buttons above a live example and keeps both in step with the settings
 * record. A click goes to the model and then to refresh(), which reads model and settings again
 * and pushes the result into the widgets; the settings observer and palette changes end in
 * refresh() too. refreshPreview() keeps or replaces the menu example, while updateNotchSample()
 * fills the page's own drag context for the island example. The widgets hold references into the
 * page's members, so they are built after those members and deleted before them.
 */
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"

#include "Kestrand/Kernel/DonutEditorBridge.hpp"
#include "Kestrand/Kernel/MenuPresenting.hpp"
#include "Kestrand/Menu/Gallery/LayoutPreview.hpp"
#include "Kestrand/Menu/Gallery/MenuPreview.hpp"
#include "Kestrand/Menu/Gallery/ModeSilhouette.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/InterfaceSample.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand {

using KestCore::DragMode;
using KestCore::GalleryModel;
using KestCore::MenuKit::CursorLayout;

namespace {

QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

constexpr int columnMinimum = 112, gridSpacing = 9;
constexpr int iconHeight = 40, buttonPad = 9, iconGap = 6, titleInset = 4;
constexpr int islandBoxHeight = 144, islandExtraRow = 42;
constexpr int previewHeight = 240;

// The island has no layout, so the empty mode becomes -1; refresh() turns any negative key back
// into the empty mode.
int keyOf(DragMode mode) { return mode ? int(*mode) : -1; }

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// The island button's icon: four small squares on a dark capsule, the first in the accent.
void paintIslandMiniature(QPainter& painter, const QRectF& frame, const QColor& accent) {
    // The capsule is a fixed 58 by 20 around the frame's centre and does not scale with the
    // button.
    const QRectF capsule(frame.center().x() - 29, frame.center().y() - 10, 58, 20);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioShape shape = StudioShape::capsule(capsule);
    painter.fillPath(shape.path(), QColor::fromRgbF(0.04, 0.05, 0.09));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2), 0.85));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape.path(0.425));
    constexpr qreal side = 10, gap = 3;
    // Four squares of 10 and three gaps of 3 make 49, which leaves 4.5 free at each end of the 58
    // wide capsule.
    const qreal rowWidth = 4 * side + 3 * gap;
    qreal x = capsule.center().x() - rowWidth / 2;
    const qreal y = capsule.center().y() - side / 2;
    for (int at = 0; at < 4; ++at, x += side + gap)
        painter.fillPath(StudioShape{QRectF(x, y, side, side), 3}.path(),
                         at == 0 ? accent : QColor::fromRgbF(1, 1, 1, 0.18));
    painter.restore();
}

// A text-only button in the accent, as a link.
class LinkButton final : public QAbstractButton {
public:
    LinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent), style_(*this) {
        setText(text);
        setFont(menuFont(10.5, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
    }
    // Set by the page's refresh(), since the accent can change. It is a plain field, so whoever
    // sets it must also call update().
    QColor ink;
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style_.apply(painter);
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    PressableRowStyle style_;
};

} // namespace

// Adaptive columns at least 112 wide with 9 between them and between the rows; every button
// takes its cell's full width.
class DragModePicker::ModeGrid final : public QWidget {
public:
    using QWidget::QWidget;
    // Cells are placed in the order they were added. Titles serve only to measure the row height,
    // so each button has to be pushed together with its title, before the grid gets its first
    // resize.
    std::vector<QWidget*> cells;
    std::vector<QString> titles;

    // One gap is added to the width because n columns have only n - 1 gaps: 475 gives 484 / 121 =
    // 4 columns, 474 gives 3. The lower bound of 1 keeps the divisions by the column count valid
    // at tiny widths.
    static int columnsFor(int width) { return std::max(1, (width + gridSpacing) / (columnMinimum + gridSpacing)); }
    static double cellWidthFor(int width) {
        const int columns = columnsFor(width);
        // Stays fractional: a width of 480 has 4 columns of (480 - 27) / 4 = 113.25. resizeEvent()
        // rounds the edges, not this width.
        return double(width - (columns - 1) * gridSpacing) / columns;
    }
    // Every cell as tall as the tallest title needs at that width: a long title wraps, never cut.
    int cellHeight(int width) const {
        // Measured in the selected title's heavier weight, so choosing a mode never changes the
        // row height.
        const QFontMetrics metrics(menuFont(11.5, QFont::DemiBold));
        // The same room the button's painter gives its title, rounded down, so the text is never
        // measured wider than it is drawn.
        const int room = std::max(1, int(cellWidthFor(width)) - 2 * titleInset);
        int text = metrics.height();
        for (const QString& title : titles)
            text = std::max(text, metrics.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, title).height());
        return buttonPad + iconHeight + iconGap + text + buttonPad;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int columns = columnsFor(width);
        // Rounds up so a part-filled last row counts: 9 cells in 4 columns give (9 + 3) / 4 = 3
        // rows. No cells give 0 rows and a height of 0.
        const int rows = int((cells.size() + std::size_t(columns) - 1) / std::size_t(columns));
        return rows == 0 ? 0 : rows * cellHeight(width) + (rows - 1) * gridSpacing;
    }
    QSize sizeHint() const override {
        // 4 * 112 + 3 * 9 = 475, the smallest width at which columnsFor() answers four.
        const int width = 4 * columnMinimum + 3 * gridSpacing;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {columnMinimum, cellHeight(columnMinimum)}; }

protected:
    // The grid has no QLayout; this is the only place where cells get their geometry. It must use
    // the same column and height functions as heightForWidth(), or the rows would not fill the
    // height asked for.
    void resizeEvent(QResizeEvent*) override {
        const int columns = columnsFor(width());
        const double cellWidth = cellWidthFor(width());
        const int height = cellHeight(width());
        for (std::size_t at = 0; at < cells.size(); ++at) {
            const int column = int(at % std::size_t(columns)), row = int(at / std::size_t(columns));
            // Both edges are rounded from the exact position, so rounding errors do not add up. At
            // width 480 the second column runs from 122.25 to 235.5, that is 122 to 236, and the
            // fourth still ends exactly at 480.
            const int left = int(std::lround(column * (cellWidth + gridSpacing)));
            const int right = int(std::lround(column * (cellWidth + gridSpacing) + cellWidth));
            cells[at]->setGeometry(left, row * (height + gridSpacing), right - left, height);
        }
    }
};

// The example takes a reference to context_ and a callback into model_; both members are declared
// before example_, so they exist when it is built. Keep that order in the class.
DragModePicker::DragModePicker(KestCore::InterfaceSettings& settings, KestCore::Desk& desk, Parts parts,
                               QWidget* parent)
    : QWidget(parent), settings_(settings), desk_(desk), parts_(std::move(parts)), model_(settings),
      example_(context_, [this](int state) { return model_.setPreviewMode(state); }) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    plainScrolling(*scroll_);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* content = new QWidget;
    auto* stack = vbox(content, 18, {0, 0, 2, 0});

    grid_ = new ModeGrid(content);
    auto addButton = [&](DragMode mode) {
        const QString title = q(GalleryModel::buttonTitle(mode));
        // A ModeSilhouette holds a unique_ptr and cannot be copied, so sharing it keeps the paint
        // closure copyable. It stays null for the island, which paints its miniature instead.
        std::shared_ptr<ModeSilhouette> icon;
        if (mode) icon = std::make_shared<ModeSilhouette>(*mode);
        // Selection, accent and darkness are read at every paint, so update() is enough to show a
        // change. Mode, title and icon are captured by value because the closure outlives this
        // call.
        auto* button = new PressableButton(0.98, [this, mode, title, icon](QPainter& painter, const QRectF& frame) {
            const bool dark = studioDark(*this);
            const bool selected = model_.selected(mode);
            const QColor accent = accentColor(settings_.config().accent);
            const StudioPalette palette{dark};
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            const StudioShape shape{frame, 11};
            const QColor fill = selected ? withAlpha(accent, dark ? 0.16 : 0.08) : primaryColor(dark, dark ? 0.055 : 0.032);
            painter.fillPath(shape.path(), fill);
            const qreal line = selected ? 1.5 : 0.75;
            painter.setPen(QPen(selected ? accent : primaryColor(dark, dark ? 0.09 : 0.075), line));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape.path(line / 2));
            painter.restore();
            const QRectF iconFrame(frame.left() + buttonPad, frame.top() + buttonPad, frame.width() - 2 * buttonPad,
                                   iconHeight);
            if (icon) icon->paint(painter, iconFrame, accent, studioColor(palette.secondaryInk()));
            else paintIslandMiniature(painter, iconFrame, accent);
            painter.setFont(menuFont(11.5, selected ? QFont::DemiBold : QFont::Medium));
            painter.setPen(selected ? accent : studioColor(palette.ink()));
            // What remains is exactly the measured text height: with a title 30 high the cell is
            // 94, the icon ends at 49, and 94 - 9 - 49 - 6 = 30.
            const QRectF text(frame.left() + titleInset, iconFrame.bottom() + iconGap, frame.width() - 2 * titleInset,
                              frame.bottom() - buttonPad - iconFrame.bottom() - iconGap);
            painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, title);
        }, grid_);
        button->setMinimumWidth(columnMinimum);
        button->setCheckable(true);
        button->setAccessibleName(title);
        button->setCursor(Qt::PointingHandCursor);
        // Qt has already toggled the checkable button when this runs, so a click on the selected
        // mode would leave it unchecked; refresh() sets the checks from the model again.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, mode] {
            model_.choose(mode);
            refresh();
        });
        buttons_[keyOf(mode)] = button;
        grid_->cells.push_back(button);
        grid_->titles.push_back(title);
    };
    // The island comes first, and the order of these calls is the order in the grid.
    addButton(std::nullopt);
    for (CursorLayout layout : GalleryModel::layouts) addButton(layout);
    stack->addWidget(grid_);
    stack->addWidget(previewSection(content));
    stack->addStretch(1);
    // The scroll area takes ownership of the content here, which is why deleting scroll_ removes
    // the whole page. The layout is already in place, as setWidget() needs.
    scroll_->setWidget(content);
    // Has to follow setWidget(), which turns the background fill on.
    content->setAutoFillBackground(false);

    // Registered only now, when the widgets that refresh() writes to exist.
    observation_ = settings_.observe([this](const auto&, const auto&) { refresh(); });
    updateNotchSample();
    refresh();
}

// Left to QWidget's own destructor, the child widgets would be deleted only after context_, model_
// and the other members are gone.
DragModePicker::~DragModePicker() {
    // The island view and the preview listen to what the page owns: they go first.
    delete scroll_;
    scroll_ = nullptr;
}

QWidget* DragModePicker::previewSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = vbox(section, 12);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(section);
    title_->setFont(menuFont(13, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    example_.addStates(header, section);
    QStringList sampleNames;
    for (const auto& sample : KestCore::MenuKit::MenuSamples::all()) sampleNames << q(sample.title);
    samples_ = new SegmentedControl(sampleNames, section);
    samples_->setAccessibleName(QStringLiteral("예시 파일"));
    samples_->setMaximumWidth(270);
    samples_->onChosen([this](int index) {
        const auto& all = KestCore::MenuKit::MenuSamples::all();
        if (index < 0 || std::size_t(index) >= all.size()) return;
        // Only a sample the model accepts refills the context and redraws the page.
        if (model_.setSample(all[std::size_t(index)].id)) sampleChanged();
    });
    header->addWidget(samples_);
    column->addLayout(header);

    LayoutPreview::Shape shape;
    shape.islandHeight = islandBoxHeight;
    shape.islandExtraRow = islandExtraRow;
    shape.islandNote = q(GalleryModel::islandNote);
    shape.boxHeight = previewHeight;
    shape.spacing = 10;
    // Creates the layout column and its box, so layoutColumn() is null before this call. The
    // caption and note go below the box in the returned stack.
    QVBoxLayout* menuStack = example_.addColumns(column, section, desk_, settings_, shape);
    QWidget* menuColumn = example_.layoutColumn();
    caption_ = new QLabel(menuColumn);
    caption_->setFont(menuFont(12, QFont::Normal));
    caption_->setWordWrap(true);
    menuStack->addWidget(caption_);
    noteRow_ = new QWidget(menuColumn);
    auto* noteLine = new QHBoxLayout(noteRow_);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->addStretch(1);
    note_ = new QLabel(noteRow_);
    note_->setFont(menuFont(10.5, QFont::Normal));
    noteLine->addWidget(note_);
    auto* link = new LinkButton(q(GalleryModel::useDefaultLink), noteRow_);
    link_ = link;
    QObject::connect(link, &QAbstractButton::clicked, this, [this] { model_.useDefaultShape(); });
    noteLine->addWidget(link);
    noteLine->addStretch(1);
    menuStack->addWidget(noteRow_);
    return section;
}

QWidget* DragModePicker::modeGrid() const { return grid_; }

QAbstractButton* DragModePicker::modeButton(DragMode mode) const {
    const auto found = buttons_.find(keyOf(mode));
    return found == buttons_.end() ? nullptr : found->second;
}

// Prefers the look saved by the menu editor. A failed read counts as no saved look, and the look
// then comes from the current settings, so bad defaults cannot stop the preview.
KestCore::MenuKit::MenuLook DragModePicker::previewLook() const {
    std::optional<KestCore::MenuKit::MenuLook> saved;
    try {
        saved = parts_.defaults.empty() ? DonutEditorBridge::savedLook() : DonutEditorBridge::savedLook(parts_.defaults);
    } catch (const std::exception&) {
        saved.reset();
    }
    return saved ? *saved : menuLook(settings_.config());
}

void DragModePicker::updateNotchSample() {
    std::vector<std::filesystem::path> files = model_.sample().files;
    // The qualification is needed: inside the class the plain name finds the member function, not
    // the free one.
    KestCore::updateNotchSample(context_, settings_, files, desk_.profiles(), model_.previewMode());
}

void DragModePicker::sampleChanged() {
    updateNotchSample();
    refresh();
}

void DragModePicker::refresh() {
    // A palette change can reach changeEvent() while the constructor is still running, before
    // previewSection() has made the labels.
    if (!title_) return;
    const bool island = KestCore::islandIsPrimary(settings_.config());
    const bool dark = studioDark(*this);
    const StudioPalette palette{dark};
    for (auto& [key, button] : buttons_) {
        const DragMode mode = key < 0 ? DragMode{} : DragMode{CursorLayout(key)};
        // setChecked() emits toggled; the blocker keeps this a display update, not a user's
        // choice.
        const QSignalBlocker quiet(button);
        button->setChecked(model_.selected(mode));
        button->update();
    }
    title_->setText(q(model_.title()));
    setTextColour(*title_, studioColor(palette.ink()));
    example_.states()->setVisible(island);
    example_.states()->setCurrent(model_.previewMode());
    const auto& all = KestCore::MenuKit::MenuSamples::all();
    for (std::size_t at = 0; at < all.size(); ++at)
        if (all[at].id == model_.sample().id) samples_->setCurrent(int(at));
    example_.showIsland(island);
    // While the island is chosen the menu preview is left as it is, or not yet made; the next
    // layout choice brings it up to date.
    if (!island) refreshPreview();
    caption_->setText(q(model_.caption()));
    const std::optional<std::string> note = model_.overrideNote();
    noteRow_->setVisible(!island && note.has_value());
    note_->setText(note ? q(*note) : QString());
    QPalette secondary = caption_->palette();
    secondary.setColor(QPalette::WindowText, studioColor(palette.secondaryInk()));
    caption_->setPalette(secondary);
    note_->setPalette(secondary);
    // The cast holds because previewSection() stores nothing but a LinkButton in link_.
    static_cast<LinkButton*>(link_)->ink = accentColor(settings_.config().accent);
    link_->update();
}

void DragModePicker::refreshPreview() {
    const CursorLayout layout = model_.previewLayout();
    const auto& sample = model_.sample();
    // With the same layout and sample the preview stays, so a settings change does not rebuild it
    // and only passes on the look.
    if (preview_ && preview_->layout() == layout && preview_->sampleID() == sample.id) {
        preview_->setLook(previewLook());
        return;
    }
    // The old preview may be inside its own click: it goes once the event is done.
    if (preview_) {
        // Deletion waits for the event loop, so the old preview is hidden now or it would share
        // the box with the new one.
        preview_->hide();
        preview_->deleteLater();
    }
    ++builds_;
    // A try changes only the caption, so the callback sets that text alone and skips a full
    // refresh().
    preview_ = new MenuPreview(layout, sample, previewLook(), [this](const std::string& label) {
        model_.tried(label);
        if (caption_) caption_->setText(q(model_.caption()));
    }, example_.box());
    example_.box()->layout()->addWidget(preview_);
    preview_->show();
}

void DragModePicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // refresh() does not fill the drag context, so each showing does it, picking up settings and
    // profiles changed while the page was hidden.
    updateNotchSample();
}

void DragModePicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Label colours are computed from the palette and stored in the labels, so they must be set
    // again when it changes.
    if (event->type() == QEvent::PaletteChange) refresh();
}

} // namespace Kestrand
