/*
 * Builds the conversion pane and keeps it in step with the desk (files, recipe, quality, pixels)
 * and the studio (group, search, layout). Control runs in a loop: a click or keystroke changes the
 * desk or the studio, and refresh() then reads both and brings the widgets up to date. refresh()
 * is reached from the handlers here and from a desk subscription that ignores pure job progress.
 * Its sync steps keep rows, chips and cards between runs and compare with what was last shown
 * before they touch a layout. The cards and the dock can be held back until the window has
 * painted; cardsMade_ tells whether they are allowed yet.
 */
#include "Kestrand/Studio/ConversionSection.hpp"

#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioDock.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/DropView.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/StudioDockModel.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

// The length goes along with the pointer, so a view that does not end in a zero byte converts
// correctly.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The fill of a selected chip or layout button: the accent at 20 % (dark) or 12 % (light).
QColor selectedFill(const QColor& accent, bool dark) {
    QColor fill = accent;
    fill.setAlphaF(dark ? 0.2f : 0.12f);
    return fill;
}

// The content widget follows the viewport's width because the area is resizable. The card grid
// relies on that: it gets its column count from the width it is given.
QScrollArea* bareScroll(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Puts a transparent holder into a scroll area: the studio's background shows through.
QWidget* holderOf(QScrollArea* scroll) {
    auto* holder = new QWidget(scroll);
    scroll->setWidget(holder);
    // Has to follow setWidget(), which turns the widget's background filling on; in the other
    // order the holder would paint over the studio's background.
    holder->setAutoFillBackground(false);
    return holder;
}

// A group chip: the group's symbol and name on a capsule that is filled while selected.
class Chip final : public PressableButton {
public:
    // The button is checkable, so a click flips its checked state by itself. The click handler
    // ends in refresh(), where setSelected() puts the state back to what the model says, so
    // clicking the selected chip does not leave it unselected.
    Chip(std::string group, QWidget* parent) : PressableButton(0.96, {}, parent), group_(std::move(group)) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(group_));
        setLabel([this](QPainter& painter, const QRectF& rect) { draw(painter, rect); });
        resize();
    }
    // An unchanged accent returns early, because refresh() passes the accent again on every run
    // and would otherwise repaint each chip.
    void setAccent(const QColor& accent) {
        if (accent == accent_) return;
        accent_ = accent;
        update();
    }
    void setSelected(bool selected) {
        if (selected == isChecked()) return;
        setChecked(selected);
        resize();
    }

private:
    QFont nameFont() const { return StudioLook::font(12, isChecked() ? QFont::DemiBold : QFont::Medium); }
    void resize() {
        // Wide enough for the semibold name, so selecting a chip never moves its neighbours.
        const QFontMetricsF name(StudioLook::font(12, QFont::DemiBold));
        // From the left: 10 inset, 11 for the symbol, 5 gap, the name, 10 inset. A name 40 points
        // wide gives a chip of 76. draw() steps through the same numbers, so the two must change
        // together.
        const qreal width = 10 + 11 + 5 + name.horizontalAdvance(QString::fromStdString(group_)) + 10;
        setFixedSize(int(std::ceil(width)), int(std::ceil(name.height() + 11)));
    }
    void draw(QPainter& painter, const QRectF& rect) {
        const bool dark = studioDark(*this);
        const bool selected = isChecked();
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected) painter.fillPath(StudioShape::capsule(rect).path(), selectedFill(accent_, dark));
        const QColor ink = selected ? accent_ : studioColor(StudioPalette{dark}.secondaryInk());
        const QImage symbol = StudioLook::symbol(StudioTheme::groupSymbol(group_), ink, 11, devicePixelRatioF());
        // The symbol is rendered for the screen's pixel ratio, so it may hold more pixels than
        // points. Placing it by its device-independent size keeps it at 11 points on a dense
        // screen.
        const QSizeF size = symbol.deviceIndependentSize();
        qreal x = rect.left() + 10;
        painter.drawImage(QRectF(QPointF(x, rect.center().y() - size.height() / 2), size), symbol);
        // Advances by the symbol's slot and not by its real width, so the name starts where
        // resize() reserved room for it, whatever the shape of the symbol.
        x += 11 + 5;
        painter.setPen(ink);
        painter.setFont(nameFont());
        painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(group_));
    }
    std::string group_;
    QColor accent_;
};

// One button of the layout switch: its symbol in a 24 x 24 rounded square filled while selected.
class LayoutButton final : public PressableButton {
public:
    LayoutButton(std::string_view title, std::string symbol, QWidget* parent)
        : PressableButton(0.96, {}, parent), symbol_(std::move(symbol)) {
        setCheckable(true);
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(qs(title));
        setToolTip(qs(title));
        // Runs at each paint and reads the checked state, the accent and the dark mode then, so a
        // change of any of them needs a repaint and no new label.
        setLabel([this](QPainter& painter, const QRectF& rect) {
            const bool dark = studioDark(*this);
            painter.setRenderHint(QPainter::Antialiasing);
            if (isChecked()) painter.fillPath(StudioShape{rect, 6}.path(), selectedFill(accent_, dark));
            const QColor ink = isChecked() ? accent_ : studioColor(StudioPalette{dark}.secondaryInk());
            const QImage image = StudioLook::symbol(symbol_, ink, 11.5, devicePixelRatioF());
            const QSizeF size = image.deviceIndependentSize();
            painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
        });
    }
    void setAccent(const QColor& accent) {
        if (accent == accent_) return;
        accent_ = accent;
        update();
    }

private:
    std::string symbol_;
    QColor accent_;
};

// A text button in the row press style (dims while held), drawn in the accent.
class AccentTextButton final : public QAbstractButton {
public:
    // The accent is unset until the section's first refresh() hands one over, which happens at the
    // end of its constructor.
    AccentTextButton(const QString& text, QWidget* parent) : QAbstractButton(parent), style_(*this) {
        setText(text);
        setFont(StudioLook::font(11, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
    }
    void setAccent(const QColor& accent) {
        if (accent == accent_) return;
        accent_ = accent;
        update();
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 2};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Applied before the text is drawn, since the dimming acts on what the painter draws
        // afterwards.
        style_.apply(painter);
        painter.setPen(accent_);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    PressableRowStyle style_;
    QColor accent_;
};

// The chips scroll sideways; a mouse wheel's turn moves them too.
class ChipScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        // A sideways turn wins over a vertical one; a plain mouse wheel reports the vertical part,
        // which then moves the chips sideways.
        const int steps = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        // With every chip in view the bar's maximum is 0, and the event takes the base class's
        // path instead of being swallowed here.
        if (steps == 0 || bar->maximum() == 0) return QScrollArea::wheelEvent(event);
        // One wheel notch is 120 units. With the single step of 20 set by the section that is 120
        // * 20 / 40 = 60 pixels, and turning towards the user (-120) adds 60, moving on to later
        // chips.
        bar->setValue(bar->value() - steps * bar->singleStep() / 40);
        event->accept();
    }
};

// The chips' scroll area with its last 18 points fading into the background.
class FadingStrip final : public QWidget {
public:
    // The layout makes the strip the parent of the scroll area. The fade is created outside the
    // layout, because it has to lie over the chips and not beside them.
    FadingStrip(QScrollArea* scroll, QWidget* parent) : QWidget(parent), scroll_(scroll) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scroll);
        fade_ = new Fade(this);
        fade_->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The fade belongs to no layout, so it is pinned to the right edge by hand at every
        // resize, then raised to stay above the scroll area.
        fade_->setGeometry(width() - SM::chipFadeWidth, 0, SM::chipFadeWidth, height());
        fade_->raise();
    }

private:
    class Fade final : public QWidget {
    public:
        // Mouse events pass through to the chips below, so a chip that lies partly under the fade
        // can still be clicked there.
        explicit Fade(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            const QColor background = StudioLook::background(studioDark(*this));
            // The same colour at zero alpha, so across the strip the opacity changes and the hue
            // does not.
            QColor clear = background;
            clear.setAlpha(0);
            QLinearGradient gradient(0, 0, width(), 0);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, background);
            painter.fillRect(rect(), gradient);
        }
    };
    QScrollArea* scroll_;
    Fade* fade_;
};

// The search field: a magnifier, the text and, while there is text, a clear button, on a faint capsule.
class SearchCapsule final : public QWidget {
public:
    explicit SearchCapsule(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = studioDark(*this);
        painter.fillPath(StudioShape::capsule(QRectF(rect())).path(),
                         dark ? QColor::fromRgbF(1, 1, 1, 0.055f) : QColor::fromRgbF(0, 0, 0, 0.032f));
    }
};

// A symbol in tertiary ink, centred in a box one point larger on every side: 11 points gives a box
// of 13 x 13. The ink is chosen at paint time, so it follows the dark mode.
class SymbolMark final : public QWidget {
public:
    SymbolMark(std::string symbol, double points, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), points_(points) {
        setFixedSize(int(std::ceil(points + 2)), int(std::ceil(points + 2)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor ink = studioColor(StudioPalette{studioDark(*this)}.tertiaryInk());
        const QImage image = StudioLook::symbol(symbol_, ink, points_, devicePixelRatioF());
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF(QRectF(rect()).center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    }

private:
    std::string symbol_;
    double points_;
};

// The file's icon as the desktop theme gives it for its type, stretched to 17 x 17,
// looked up when the row first paints.
class FileIcon final : public QWidget {
public:
    FileIcon(std::filesystem::path file, QWidget* parent) : QWidget(parent), file_(std::move(file)) {
        setFixedSize(17, 17);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The icon is kept after the first lookup. A lookup that yields a null icon is tried again
        // at the next paint.
        if (icon_.isNull()) icon_ = FileThumbnails::icon(QString::fromStdString(file_.string()));
        icon_.paint(&painter, rect());
    }

private:
    std::filesystem::path file_;
    QIcon icon_;
};

} // namespace

// The cards in adaptive columns of 158 to 220 points, 9 apart, centred; or one column in the list.
class CardGrid final : public QLayout {
public:
    // The vertical margins of 2 count in every height that arrange() returns, and columns()
    // expects a width from which the margins are already taken.
    explicit CardGrid(QWidget* parent) : QLayout(parent) {
        setContentsMargins(0, 2, 0, 2);
        setSpacing(int(SM::gridSpacing));
    }
    ~CardGrid() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }

    // Switching between grid and list changes the columns, so the cached height has to go as well;
    // invalidate() drops it.
    void setList(bool list) {
        if (list == list_) return;
        list_ = list;
        invalidate();
    }
    // The cards in order; kept items are reused.
    void setCards(const std::vector<RecipeCard*>& cards) {
        while (QLayoutItem* item = takeAt(0)) delete item;
        // Deleting the old items frees the layout's wrappers and leaves the cards alone, as those
        // are children of the grid's host widget. That is why a card can leave the grid and come
        // back later.
        for (RecipeCard* card : cards) items_.push_back(new QWidgetItem(card));
        invalidate();
    }
    SM::GridColumns columns(int width) const { return SM::gridColumns(width, list_); }

    // The layout owns the items it is given; the destructor and setCards() delete them, while
    // takeAt() hands ownership to its caller.
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = items_[std::size_t(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Qt asks for the same width many times in one layout pass, and each answer measures every
    // card. The last width and height are therefore kept, until another width is asked for or
    // invalidate() resets the width to -1.
    int heightForWidth(int width) const override {
        if (width != cachedWidth_) {
            cachedWidth_ = width;
            cachedHeight_ = arrange(QRect(0, 0, width, 0), false);
        }
        return cachedHeight_;
    }
    QSize sizeHint() const override { return {int(SM::gridColumnMax), heightForWidth(int(SM::gridColumnMax))}; }
    // Half the narrowest column, with no height of its own, so the grid does not keep the window
    // from being made small; with columns from 158 points that is 79.
    QSize minimumSize() const override { return {int(SM::gridColumnMin) / 2, 0}; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    void invalidate() override {
        // Must be reset together with the base class's state. Otherwise heightForWidth() would go
        // on answering with a height measured for the earlier cards or layout.
        cachedWidth_ = -1;
        QLayout::invalidate();
    }

private:
    // Places (or only measures) the cards in `rect`; the height they take.
    int arrange(const QRect& rect, bool place) const {
        const QMargins margins = contentsMargins();
        const int width = rect.width() - margins.left() - margins.right();
        const SM::GridColumns cols = SM::gridColumns(width, list_);
        // Rounded down to whole pixels so that the columns together never exceed the width, and
        // held at 1 or more for a very narrow area.
        const int each = std::max(1, int(std::floor(cols.width)));
        const int used = cols.count * each + (cols.count - 1) * int(SM::gridSpacing);
        // What rounding and the column limit leave over is split to both sides. Three columns of
        // 200 with gaps of 9 use 618; in a width of 630 the first one starts 6 in. When the
        // columns are wider than the area, the offset is 0 and not negative.
        const int left = rect.left() + margins.left() + std::max(0, (width - used) / 2);
        int y = rect.top() + margins.top();
        // Moves on by whole rows, so it needs a column count of at least 1; with 0 the loop would
        // not advance. The last row may be shorter, and `end` stops it at the last item.
        for (std::size_t row = 0; row < items_.size(); row += std::size_t(cols.count)) {
            const std::size_t end = std::min(items_.size(), row + std::size_t(cols.count));
            int height = 0;
            // The tallest card sets the height of its row. An item whose widget is hidden answers
            // -1, which the starting 0 absorbs, so cards have to be shown before their height
            // counts.
            for (std::size_t at = row; at < end; ++at) height = std::max(height, items_[at]->heightForWidth(each));
            if (place)
                for (std::size_t at = row; at < end; ++at)
                    items_[at]->setGeometry(
                        QRect(left + int(at - row) * (each + int(SM::gridSpacing)), y, each, height));
            // The gap is added between rows and not after the last. Rows of 60 and 72 with a gap
            // of 9 and margins of 2 come to 2 + 60 + 9 + 72 + 2 = 145.
            y += height + (end < items_.size() ? int(SM::gridSpacing) : 0);
        }
        return y + margins.bottom() - rect.top();
    }

    std::vector<QLayoutItem*> items_;
    bool list_ = false;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// `parent` must not be null, as its dark mode picks the first ink. The buttons are not connected
// here: syncFiles() wires them to fileAction() when it makes the row.
ConversionSection::FileRow::FileRow(const std::filesystem::path& file, QWidget* parent)
    : QWidget(parent), file_(file) {
    auto* row = hbox(this, 8, {6, 3, 6, 3});
    row->addWidget(new FileIcon(file, this));
    name_ = new StudioControls::MiddleLabel(this);
    name_->setFont(StudioLook::font(12, QFont::Medium));
    name_->setWhole(QString::fromStdString(file.filename().string()));
    name_->setToolTip(QString::fromStdString(file.string()));
    row->addWidget(name_, 1);
    up_ = StudioControls::symbolButton("arrow.up", 10, StudioControls::Ink::primary, this);
    down_ = StudioControls::symbolButton("arrow.down", 10, StudioControls::Ink::primary, this);
    remove_ = StudioControls::symbolButton("xmark", 10, StudioControls::Ink::secondary, this);
    remove_->setAccessibleName(qs(SM::removeFileLabel));
    row->addWidget(up_);
    row->addWidget(down_);
    row->addWidget(remove_);
    QPalette ink = name_->palette();
    ink.setColor(QPalette::WindowText, studioColor(StudioPalette{studioDark(*parent)}.ink()));
    name_->setPalette(ink);
}

// Run for every listed row after a change of the list, because moving or removing one file also
// changes which arrows its neighbours may use.
void ConversionSection::FileRow::apply(const SM::FileRowButtons& buttons) {
    up_->setVisible(buttons.moves);
    down_->setVisible(buttons.moves);
    if (up_->isEnabled() != buttons.upEnabled) up_->setEnabled(buttons.upEnabled), up_->update();
    if (down_->isEnabled() != buttons.downEnabled) down_->setEnabled(buttons.downEnabled), down_->update();
    const QColor ink = studioColor(StudioPalette{studioDark(*this)}.ink());
    if (name_->palette().color(QPalette::WindowText) != ink) {
        setTextColour(*name_, ink);
    }
}

// The widgets are made empty and wired first; the refresh() at the end fills in words, colours,
// files, chips and cards, so it has to come after everything it touches. The handlers keep
// references to the desk and the studio, both of which must outlive the section.
ConversionSection::ConversionSection(Studio& studio, QWidget* parent)
    : QWidget(parent), studio_(studio), cardsMade_(!studio.parts().cardsAfterPaint) {
    KestCore::Desk& desk = studio_.desk();
    quality_ = desk.quality();
    pixels_ = desk.pixels();

    auto* stack = vbox(this, 11);

    // 1. The drop zone: drops and the chooser's files go to the desk.
    DropArea::Values zone;
    // These first values carry the handlers alone. refresh() supplies the title, the hint and the
    // accent.
    zone.submit = [&desk](DropView::Files files) { desk.collect(files); };
    zone.onClick = [this] {
        // The chooser is looked up at the moment of the click, so it may be set after the section
        // is built; while there is none, the click does nothing.
        if (studio_.parts().pick) studio_.parts().pick();
    };
    drop_ = new DropArea(std::move(zone), this);
    stack->addWidget(drop_);

    // 2. The selected files.
    auto* filesContent = new QWidget(this);
    auto* filesStack = vbox(filesContent, 6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    filesHeader_ = StudioControls::text({}, 11.5, QFont::DemiBold, true, filesContent);
    header->addWidget(filesHeader_);
    header->addStretch(1);
    auto* clear = new AccentTextButton(qs(SM::clearFilesLabel), filesContent);
    clearFiles_ = clear;
    header->addWidget(clear);
    filesStack->addLayout(header);
    fileScroll_ = bareScroll(filesContent);
    fileScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fileList_ = vbox(holderOf(fileScroll_), 3);
    // The stretch stays last: syncFiles() inserts rows by index in front of it, which keeps them
    // at the top.
    fileList_->addStretch(1);
    filesStack->addWidget(fileScroll_);
    filesCard_ = new StudioCard(11, 10, filesContent, this);
    stack->addWidget(filesCard_);
    connect(clearFiles_, &QAbstractButton::clicked, this, [&desk] { desk.setFiles({}); });

    // 3. The toolbar: group chips, the group menu, the search field and the layout switch.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    auto* chipScroll = new ChipScroll(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->viewport()->setAutoFillBackground(false);
    chipScroll->horizontalScrollBar()->setSingleStep(20);
    // The bar is hidden but still holds the range and the value, and ChipScroll::wheelEvent moves
    // the chips through it.
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipRow_ = holderOf(chipScroll);
    auto* chips = hbox(chipRow_, 4, {0, 2, 14, 2});
    chips->addStretch(1);
    // As tall as a chip and its 2-point insets.
    chipScroll->setFixedHeight(int(std::ceil(QFontMetricsF(StudioLook::font(12, QFont::DemiBold)).height() + 11)) + 4);
    toolbar->addWidget(new FadingStrip(chipScroll, this), 1);

    groupMenu_ = new QToolButton(this);
    groupMenu_->setText(qs(SM::allGroupsLabel));
    groupMenu_->setToolTip(qs(SM::allGroupsTip));
    groupMenu_->setFont(StudioLook::font(11.5, QFont::Medium));
    groupMenu_->setAutoRaise(true);
    groupMenu_->setPopupMode(QToolButton::InstantPopup);
    groupMenu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    groupMenu_->setStyleSheet(QStringLiteral("QToolButton { padding: 5px 8px; border: none; background: transparent; }"
                                             "QToolButton::menu-indicator { image: none; width: 0; }"));
    groupMenu_->setCursor(Qt::PointingHandCursor);
    // Starts empty; syncChips() fills it along with the chips whenever the groups change.
    groupMenu_->setMenu(new QMenu(groupMenu_));
    toolbar->addWidget(groupMenu_);

    auto* field = new SearchCapsule(this);
    field->setFixedWidth(SM::searchFieldWidth);
    auto* fieldRow = hbox(field, 5, {9, 0, 9, 0});
    fieldRow->addWidget(new SymbolMark("magnifyingglass", 11, field));
    search_ = new QLineEdit(field);
    search_->setFrame(false);
    search_->setPlaceholderText(qs(SM::searchPlaceholder));
    search_->setFont(StudioLook::font(12, QFont::Normal));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    fieldRow->addWidget(search_, 1);
    searchClear_ = StudioControls::symbolButton("xmark.circle.fill", 11.5, StudioControls::Ink::tertiary, field);
    searchClear_->setFixedSize(14, 14);
    searchClear_->hide();
    fieldRow->addWidget(searchClear_);
    // One text line tall: 5.5 points above and below.
    field->setFixedHeight(QFontMetrics(search_->font()).height() + 11);
    search_->setFixedHeight(QFontMetrics(search_->font()).height());
    toolbar->addWidget(field);
    // textEdited fires for the user's typing and not for setText(), so syncChips() can write the
    // search text back into the field without starting another round.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Filters as typed, untrimmed.
        studio_.setSearch(text.toStdString());
        refresh();
    });
    connect(searchClear_, &QAbstractButton::clicked, this, [this] {
        // The field itself is not cleared here. refresh() copies the studio's empty search into it
        // and hides this button.
        studio_.setSearch({});
        refresh();
    });

    auto* layouts = new QHBoxLayout;
    layouts->setSpacing(2);
    gridButton_ = new LayoutButton(SM::gridLayout, "square.grid.2x2", this);
    listButton_ = new LayoutButton(SM::listLayout, "list.bullet", this);
    for (auto [button, title] : {std::pair{gridButton_, SM::gridLayout}, std::pair{listButton_, SM::listLayout}}) {
        layouts->addWidget(button);
        // The title is copied into a string of its own, so the handler depends on nothing from the
        // loop.
        connect(button, &QAbstractButton::clicked, this, [this, title = std::string(title)] {
            studio_.setLayout(title);
            refresh();
        });
    }
    toolbar->addLayout(layouts);
    stack->addLayout(toolbar);

    // 4. The results.
    results_ = bareScroll(this);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QWidget* content = holderOf(results_);
    auto* column = vbox(content, 0);
    gridHost_ = new QWidget(content);
    // The grid and the empty state share this column, and syncCards() shows one of them at most.
    grid_ = new CardGrid(gridHost_);
    column->addWidget(gridHost_);
    empty_ = new StudioEmptyState("magnifyingglass", qs(SM::noMatchTitle), qs(SM::noMatchSubtitle), studio_.accent(),
                                  content);
    empty_->hide();
    column->addWidget(empty_);
    column->addStretch(1);
    stack->addWidget(results_, 1);

    // 5. The floating dock, with the cards.
    if (cardsMade_) makeDock();

    // Noted before subscribing, so the first notification is measured from the state that the
    // refresh() below shows.
    deskSeen_ = {desk.revision(), desk.jobsRevision()};
    deskToken_ = desk.subscribe([this, &desk] {
        // Nothing here shows jobs, so a job's progress report changes nothing on screen.
        const bool onlyJobs = desk.revision() - deskSeen_.first == desk.jobsRevision() - deskSeen_.second;
        deskSeen_ = {desk.revision(), desk.jobsRevision()};
        if (!onlyJobs) refresh();
    });
    refresh();
}

// The desk's callback holds `this`, so the subscription must end before the section is gone.
ConversionSection::~ConversionSection() { studio_.desk().unsubscribe(deskToken_); }

// chips_ and groupsShown_ run in parallel, the chip at an index standing for the group at the same
// index. An unknown group gives null.
PressableButton* ConversionSection::chip(std::string_view group) const {
    for (std::size_t at = 0; at < groupsShown_.size(); ++at)
        if (groupsShown_[at] == group) return chips_[at];
    return nullptr;
}

PressableButton* ConversionSection::layoutButton(std::string_view title) const {
    if (title == SM::gridLayout) return gridButton_;
    if (title == SM::listLayout) return listButton_;
    return nullptr;
}

RecipeCard* ConversionSection::card(std::string_view id) const {
    const auto found = cards_.find(id);
    // Cards stay in the map after a search or a group has filtered them out, so being found is not
    // enough. Visibility is judged relative to the section, so the answer also holds while the
    // section itself is hidden.
    return found != cards_.end() && found->second->isVisibleTo(this) ? found->second : nullptr;
}

SM::GridColumns ConversionSection::columns() const {
    return grid_->columns(gridHost_->width() - grid_->contentsMargins().left() - grid_->contentsMargins().right());
}

void ConversionSection::chooseGroup(const std::string& group) {
    // The search text goes first, so the group shows.
    studio_.setSearch({});
    studio_.setGroup(group);
    refresh();
}

// `action` is 0 to remove, negative to move up, positive to move down. The position is looked up
// by path at each call, because the row's place may have changed since its buttons were connected;
// a file no longer listed is ignored.
void ConversionSection::fileAction(const std::filesystem::path& file, int action) {
    KestCore::Desk& desk = studio_.desk();
    const auto& files = desk.files();
    const auto found = std::find(files.begin(), files.end(), file);
    if (found == files.end()) return;
    const std::size_t index = std::size_t(found - files.begin());
    if (action == 0) desk.setFiles(SM::removed(files, index));
    else desk.setFiles(SM::moved(files, index, action < 0));
}

// Can be called at any time once the widgets exist, and as often as needed: the steps compare
// before they do costly work. keepChoices() goes first, so a changed quality or pixel choice is
// recorded on every pass.
void ConversionSection::refresh() {
    keepChoices();
    const std::size_t count = studio_.desk().files().size();
    const SM::DropZone zone = SM::dropZone(count);
    const QColor accent = studio_.accent();
    // Drawn again only when its words or colour change, not on every job report.
    if (drop_->view().title() != QString::fromStdString(zone.title) ||
        drop_->view().detailText() != QString::fromStdString(zone.hint) || accent != zoneAccent_) {
        zoneAccent_ = accent;
        // The handlers are passed again with the words, since the drop zone takes its values as
        // one set.
        drop_->apply({.submit = [&desk = studio_.desk()](DropView::Files files) { desk.collect(files); },
                      .title = QString::fromStdString(zone.title),
                      .hint = QString::fromStdString(zone.hint),
                      .accent = accent,
                      .onClick = [this] {
                          if (studio_.parts().pick) studio_.parts().pick();
                      }});
    }
    // setFixedHeight() also sets the maximum height, so the maximum tells which height was fixed
    // last, and an unchanged one causes no new layout.
    if (drop_->maximumHeight() != zone.height) drop_->setFixedHeight(zone.height);
    static_cast<AccentTextButton*>(clearFiles_)->setAccent(accent);
    syncFiles();
    syncChips();
    syncCards();
    const std::string layout = studio_.layout();
    static_cast<LayoutButton*>(gridButton_)->setAccent(accent);
    static_cast<LayoutButton*>(listButton_)->setAccent(accent);
    // A click has already flipped the checkable button. Setting both from the studio's layout
    // undoes that where it does not fit, such as a second click on the layout in use.
    gridButton_->setChecked(SM::layoutButtonSelected(layout, SM::gridLayout));
    listButton_->setChecked(SM::layoutButtonSelected(layout, SM::listLayout));
    QPalette menuInk = groupMenu_->palette();
    const QColor secondary = studioColor(StudioPalette{studioDark(*this)}.secondaryInk());
    if (menuInk.color(QPalette::ButtonText) != secondary) {
        menuInk.setColor(QPalette::ButtonText, secondary);
        groupMenu_->setPalette(menuInk);
    }
}

// Compares the desk with the values last seen here. The remembered value is updated even while the
// section is hidden, so that such a change is not stored later as if it had just happened.
void ConversionSection::keepChoices() {
    // Written only on a change seen while the section is on screen.
    const KestCore::Desk& desk = studio_.desk();
    const bool shown = isVisible();
    if (desk.quality() != quality_) {
        quality_ = desk.quality();
        if (shown) studio_.desk().storeQuality();
    }
    if (desk.pixels() != pixels_) {
        pixels_ = desk.pixels();
        if (shown) studio_.desk().storePixels();
    }
}

void ConversionSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window already on screen (the section shown later) needs no paint to wait for.
    if (!cardsMade_)
        QTimer::singleShot(0, this, [this] {
            const QWindow* shown = window()->windowHandle();
            if (shown && shown->isExposed()) makeCards();
        });
    // A change made while another section was shown stays unwritten.
    quality_ = studio_.desk().quality();
    pixels_ = studio_.desk().pixels();
    refresh();
}

void ConversionSection::syncFiles() {
    const auto& files = studio_.desk().files();
    // The flag lets the first run through even with no files. An empty list equals the initial
    // filesShown_, and without the flag the files card would not be hidden at the start.
    if (filesSynced_ && files == filesShown_) return;
    filesSynced_ = true;
    filesShown_ = files;
    filesCard_->setVisible(!files.empty());
    filesHeader_->setText(QString::fromStdString(SM::filesHeader(files.size())));

    // Rows that are still wanted move from rows_ to `kept`, so what remains in rows_ afterwards
    // belongs to files that left the list. Rows are keyed by path, so the list is expected to name
    // a file once.
    std::map<std::filesystem::path, FileRow*> kept;
    std::vector<FileRow*> order;
    order.reserve(files.size());
    for (const auto& file : files) {
        FileRow* row = nullptr;
        if (auto found = rows_.find(file); found != rows_.end()) {
            row = found->second;
            rows_.erase(found);
        } else {
            row = new FileRow(file, fileList_->parentWidget());
            connect(row->upButton(), &QAbstractButton::clicked, this, [this, file] { fileAction(file, -1); });
            connect(row->downButton(), &QAbstractButton::clicked, this, [this, file] { fileAction(file, 1); });
            connect(row->removeButton(), &QAbstractButton::clicked, this, [this, file] { fileAction(file, 0); });
        }
        kept.emplace(file, row);
        order.push_back(row);
    }
    // Deletion waits for the event loop, because this can run inside the click of the very remove
    // button whose row is going.
    for (auto& [file, row] : rows_) row->deleteLater();
    rows_ = std::move(kept);
    // Rows handed to deleteLater() still exist at this point, so rowsShown_ may still be read. The
    // kept rows are taken out of the layout and put back by index, ahead of any outgoing row and
    // the stretch.
    for (FileRow* row : rowsShown_)
        if (rows_.count(row->file())) fileList_->removeWidget(row);
    for (std::size_t at = 0; at < order.size(); ++at) {
        fileList_->insertWidget(int(at), order[at]);
        order[at]->apply(SM::fileRowButtons(at, order.size()));
        order[at]->show();
    }
    rowsShown_ = std::move(order);
    // As tall as the rows, at most 80 points; past that it scrolls.
    if (!rowsShown_.empty()) {
        // The first row's height stands for all, as they are built alike. With rows of 24, three
        // need 3 * 24 + 2 * 3 = 78 and fit in 80; four need 105, so the area stays at 80 and shows
        // its scroll bar.
        const int rowHeight = rowsShown_.front()->sizeHint().height();
        const int rows = int(rowsShown_.size());
        fileScroll_->setFixedHeight(std::min(SM::filesCardMaxHeight, rows * rowHeight + (rows - 1) * 3));
        fileScroll_->setVerticalScrollBarPolicy(rows * rowHeight + (rows - 1) * 3 > SM::filesCardMaxHeight
                                                    ? Qt::ScrollBarAlwaysOn
                                                    : Qt::ScrollBarAlwaysOff);
    }
}

void ConversionSection::syncChips() {
    const std::vector<std::string>& groups = studio_.groups();
    auto* row = static_cast<QHBoxLayout*>(chipRow_->layout());
    if (groups != groupsShown_) {
        // Deferred for the same reason as the file rows: a chip's own click leads here through
        // chooseGroup(). The new chips are inserted from index 0, ahead of the outgoing ones.
        for (PressableButton* chip : chips_) chip->deleteLater();
        chips_.clear();
        QMenu* menu = groupMenu_->menu();
        menu->clear();
        const QColor secondary = studioColor(StudioPalette{studioDark(*this)}.secondaryInk());
        for (std::size_t at = 0; at < groups.size(); ++at) {
            // A copy for the handlers, which outlive this loop and must not depend on the studio's
            // list staying as it is.
            const std::string group = groups[at];
            auto* chip = new Chip(group, chipRow_);
            row->insertWidget(int(at), chip);
            connect(chip, &QAbstractButton::clicked, this, [this, group] { chooseGroup(group); });
            chips_.push_back(chip);
            const QImage symbol = StudioLook::symbol(StudioTheme::groupSymbol(group), secondary, 12, devicePixelRatioF());
            menu->addAction(QIcon(QPixmap::fromImage(symbol)), QString::fromStdString(group), this,
                            [this, group] { chooseGroup(group); });
        }
        groupsShown_ = groups;
    }
    const QColor accent = studio_.accent();
    for (std::size_t at = 0; at < chips_.size(); ++at) {
        auto* chip = static_cast<Chip*>(chips_[at]);
        chip->setAccent(accent);
        // Run even when the groups are unchanged, since the selection also depends on the search
        // text and the chosen group.
        chip->setSelected(SM::chipSelected(studio_.group(), studio_.search(), groupsShown_[at]));
    }
    const QString text = QString::fromStdString(studio_.search());
    // setText() moves the cursor to the end, so it is skipped when the texts agree; otherwise
    // typing in the middle of the field would throw the cursor out of place.
    if (search_->text() != text) search_->setText(text);
    searchClear_->setVisible(!text.isEmpty());
}

// A card is made the first time its recipe is shown and then kept under the recipe's ID. It starts
// with empty values and hidden; syncCards() applies the real values and shows it.
RecipeCard* ConversionSection::cardFor(const std::string& id) {
    if (auto found = cards_.find(id); found != cards_.end()) return found->second;
    auto* card = new RecipeCard({}, [this, id](bool entered) { hovered(id, entered); }, gridHost_);
    connect(card, &QAbstractButton::clicked, this, [this, card] {
        // The card's recipe alone becomes the choice: a saved profile is dropped.
        studio_.desk().useRecipe(card->values().recipe);
    });
    card->hide();
    cards_.emplace(id, card);
    return card;
}

void ConversionSection::hovered(const std::string& id, bool entered) {
    // Leaving passes the current ID as well as the card's own, since a leave may arrive after the
    // pointer has already entered another card.
    studio_.hoveredRecipeID = entered ? SM::hoverEntered(id) : SM::hoverLeft(studio_.hoveredRecipeID, id);
    refresh();
}

void ConversionSection::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    makeCardsSoon();
}

void ConversionSection::makeCardsSoon() {
    // The window shows first; the cards follow on the next turn.
    if (cardsMade_ || cardsDue_) return;
    cardsDue_ = true;
    QTimer::singleShot(0, this, [this] { makeCards(); });
}

void ConversionSection::makeCards() {
    if (cardsMade_) return;
    // Set before refresh(), because syncCards() keeps the results hidden while it is false. It
    // also stops the second of the two possible triggers, the paint and the show event, from
    // making another dock.
    cardsMade_ = true;
    makeDock();
    refresh();
}

// Runs once, from the constructor or from makeCards(). The dock is appended to the section's
// column, below the results, which take the spare height.
void ConversionSection::makeDock() {
    StudioDock::Parts parts;
    parts.pick = [this] {
        if (studio_.parts().pick) studio_.parts().pick();
    };
    parts.cursorMenu = [this](const StudioDock::Files& files) {
        // Like the chooser, the menu is fetched from the studio when it is needed and may be
        // absent.
        if (studio_.parts().cursorMenu) studio_.parts().cursorMenu(files);
    };
    parts.folder = [this](FileChooser::Chosen chosen) { studio_.folder(std::move(chosen)); };
    parts.available = [this](const KestCore::Recipe& recipe) { return studio_.available(recipe); };
    dock_ = new StudioDock(studio_.desk(), studio_.settings(), std::move(parts), this);
    static_cast<QVBoxLayout*>(layout())->addWidget(dock_);
}

void ConversionSection::syncCards() {
    if (!cardsMade_) {
        // Neither the cards nor "nothing found" before the first paint.
        empty_->hide();
        gridHost_->hide();
        return;
    }
    const std::vector<const KestCore::Recipe*> shown = studio_.shown();
    const KestCore::Recipe& chosen = studio_.desk().recipe();
    const QColor accent = studio_.accent();
    const std::string layout = studio_.layout();
    const int minHeight = SM::cardMinHeight(layout);
    const bool list = SM::listShown(layout);

    std::vector<RecipeCard*> order;
    order.reserve(shown.size());
    const auto& catalogue = studio_.catalogue();
    for (const KestCore::Recipe* recipe : shown) {
        RecipeCard* card = cardFor(recipe->id);
        // The recipe's index comes from its address, so studio_.shown() must return pointers into
        // the catalogue's own recipes and not to copies. A pointer to the fourth recipe gives
        // index 3.
        const bool available = catalogue.available(std::size_t(recipe - catalogue.recipes().data()));
        card->apply({.recipe = *recipe,
                     .selected = SM::cardSelected(chosen, *recipe),
                     .hovered = studio_.hoveredRecipeID == recipe->id,
                     .available = available,
                     .meta = StudioTheme::recipeMeta(*recipe, available),
                     .accent = accent,
                     .minHeight = minHeight});
        order.push_back(card);
    }
    grid_->setList(list);
    // Re-placed only when the order changed, so a progress report moves nothing.
    if (order != cardsShown_) {
        // All the old cards are hidden first and the wanted ones shown after they are in the grid,
        // so a card that dropped out does not linger at its old place.
        for (RecipeCard* card : cardsShown_) card->hide();
        grid_->setCards(order);
        for (RecipeCard* card : order) card->show();
        cardsShown_ = std::move(order);
    }
    // Asks cardsShown_ and not `order`, which has been moved from if the order changed.
    empty_->setVisible(cardsShown_.empty());
    gridHost_->setVisible(!cardsShown_.empty());
}

} // namespace Kestrand
