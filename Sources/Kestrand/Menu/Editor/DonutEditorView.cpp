/*
 * Builds the menu editor's page, with profiles on the left, the live ring in the middle and the
 * palette above the look controls on the right, over a model held weakly. Control runs in a
 * circle: a widget's signal locks the model and calls an edit, the model's subscription calls
 * sync(), and sync() writes the model's state back into the widgets, with signals blocked where a
 * write would pass for a user's edit. The palette's rows are painted from one list model, so
 * screen readers get separate interfaces for them, kept by entry id. fitColumns() shares out the
 * width and rearranges the header and toolbar on a resize or a new title.
 */
#include "Kestrand/Menu/Editor/DonutEditorView.hpp"

#include "KestCore/MenuKit/Editor/DonutEditorPageRules.hpp"
#include "KestCore/MenuKit/Editor/EditorRingLogic.hpp"
#include "KestCore/MenuKit/Model/MenuColor.hpp"
#include "KestCore/MenuKit/Model/MenuTheme.hpp"
#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/Menu/Editor/DonutEditorRing.hpp"
#include "Kestrand/Menu/Editor/SliceEditSheet.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/PaintedAccessible.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace Kestrand {

using namespace KestCore::MenuKit;
namespace Page = KestCore::MenuKit::DonutEditorPage;

namespace {

// What a palette row carries beyond Qt's own roles: PaletteItems answers them, PaletteDelegate
// paints from them, and a double click reads the id.
constexpr int idRole = DonutEditorView::paletteIDRole;
constexpr int captionRole = Qt::UserRole + 2;
constexpr int symbolRole = Qt::UserRole + 3;
constexpr int groupRole = Qt::UserRole + 4;

// Replaces the alpha rather than multiplying it: a colour already at 0.5 given 0.06 comes back at
// 0.06. The copy keeps palette colours as they were.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// A 14-point picture at twice the pixels. A symbol that can't be drawn gives a null icon, so the
// button still works without its picture.
QIcon symbolIcon(const char* name, const QColor& colour) {
    const auto image = MenuSymbols::image(name, 14, colour, QFont::Normal, 2);
    return image ? QIcon(QPixmap::fromImage(*image)) : QIcon();
}

// A QLabel left to itself guesses the format from the text and would render tags in a name.
// Without a parent, the label is owned once a layout places it in a widget.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    // Names, labels and captions come from the library, which imports files.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Works on a copy and sets the weight too, so a bold font comes back normal unless the caller asks
// for a weight.
QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal) {
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Handed out without a parent; adding it to a layout gives it an owner.
QFrame* divider(Qt::Orientation orientation) {
    auto* line = new QFrame;
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A plain-text label showing its text elided to the width it gets; it asks for no width.
class ElidedLabel final : public QLabel {
public:
    // The minimum of 1 and the ignored width let a layout make the label narrower than its text;
    // otherwise the text's own width would hold the column open.
    ElidedLabel() {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The whole text is kept apart from text(), which may hold a shortened form, so that a wider
    // label can show more of it again.
    void setFull(const QString& text) {
        full_ = text;
        elide();
    }
    const QString& full() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Setting a label's text asks for a new layout, so a resize that leaves the cut as it was sets
    // nothing.
    void elide() {
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(1, width()));
        if (shown != text()) setText(shown);
    }
    QString full_;
};

// One of the page's columns: as wide as it is told while the page has room, narrower down to
// its minimum when not (the page sets the widths it wants on every resize).
class Column final : public QWidget {
public:
    // `least` is a hard floor and `wanted` the size hint. Under the side columns' Maximum policy
    // the hint is also the ceiling, so spare width goes to the ring.
    Column(int wanted, int least, QSizePolicy::Policy policy) : wanted_(wanted) {
        setMinimumWidth(least);
        setSizePolicy(policy, QSizePolicy::Preferred);
    }
    // The layout rereads the hint only after updateGeometry(). An unchanged width returns early,
    // since fitColumns() calls this on each resize.
    void want(int width) {
        if (width == wanted_) return;
        wanted_ = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return {wanted_, QWidget::sizeHint().height()}; }

private:
    int wanted_;
};

} // namespace

// --- The palette's rows: one model, one painting delegate, no widget per row.

class DonutEditorView::PaletteItems final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // sync() passes the list after any change of the model, related or not. A reset drops the
    // view's selection and current row, so an equal list is left alone.
    void setEntries(std::vector<MenuSlice> entries) {
        if (entries == entries_) return;
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
    }
    // The list is flat: a valid parent is itself a row and has no rows below it.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(entries_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(entries_.size())) return {};
        const MenuSlice& entry = entries_[index.row()];
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(entry.label);
        case Qt::ToolTipRole: return QStringLiteral("도넛으로 끌어 놓거나 두 번 클릭해 추가");
        case idRole: return QString::fromStdString(entry.id);
        // An invalid value means no caption, and the delegate picks the row's height and layout by
        // that. An empty string would still count as a caption and take a second line.
        case captionRole: return entry.caption ? QString::fromStdString(*entry.caption) : QVariant();
        // An entry without a symbol gets a circle here; the delegate falls back once more for a
        // name that yields no image.
        case symbolRole: return QString::fromStdString(entry.symbol.value_or("circle"));
        case groupRole: return entry.children.has_value();
        default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
    }
    // Matches what dragData() sets: plain text.
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    // The view selects a single row, so the first index is the whole drag. With null Qt starts no
    // drag; otherwise the caller owns the data.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        if (indexes.isEmpty() || indexes.front().row() >= int(entries_.size())) return nullptr;
        return dragData(entries_[indexes.front().row()].id);
    }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    // A linear search giving -1 for an id the current filter leaves out. The accessibility code
    // relies on that to tell whether a row is still listed.
    int rowOf(const std::string& id) const {
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const MenuSlice& e) { return e.id == id; });
        return it == entries_.end() ? -1 : int(it - entries_.begin());
    }
    // Not range-checked: callers pass a row they have just tested or obtained from rowOf().
    const MenuSlice& entry(int row) const { return entries_[std::size_t(row)]; }

private:
    std::vector<MenuSlice> entries_;
};

namespace {

// Takes the accent as a function, so a new accent shows at the next repaint without a new
// delegate; sync() asks for that repaint.
class PaletteDelegate final : public QStyledItemDelegate {
public:
    PaletteDelegate(std::function<QColor()> accent, QObject* parent)
        : QStyledItemDelegate(parent), accent_(std::move(accent)) {}

    // Must use the same two font sizes as paint(). With a label 16 high and a caption 13 high, a
    // captioned row is 12 + 16 + 1 + 13 = 42 and a plain one 12 + 16 = 28.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics label(sized(option.font, 11));
        const QFontMetrics caption(sized(option.font, 9));
        const bool captioned = index.data(captionRole).isValid();
        return {option.rect.width(), 12 + label.height() + (captioned ? 1 + caption.height() : 0)};
    }

    // Places the marks at the right first, working leftwards from the edge, because the room they
    // leave decides where the label and caption are cut.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The view's spacing is 0, so this inset is what separates the hover boxes of neighbouring
        // rows, by 3 points.
        const QRectF row = QRectF(option.rect).adjusted(0, 1.5, 0, -1.5);
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QColor primary = option.palette.color(QPalette::Text);
        if (hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(withAlpha(primary, 0.06));
            painter->drawRoundedRect(row, 7, 7);
        }
        // The symbols are rendered for the screen's own pixels, so they stay sharp on a dense
        // display.
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        const QRectF content = row.adjusted(8, 6, -8, -6);
        const QString symbol = index.data(symbolRole).toString();
        auto image = MenuSymbols::image(symbol.toStdString(), 16, accent_(), QFont::Normal, ratio);
        // Covers a name the icon table lacks. When the icon font is missing both tries fail, and
        // the row is drawn with its text alone.
        if (!image) image = MenuSymbols::image("circle", 16, accent_(), QFont::Normal, ratio);
        if (image) painter->drawImage(QRectF(content.left() + 2, content.center().y() - 8, 16, 16), *image);

        const QColor secondary = withAlpha(primary, 0.55);
        double right = content.right();
        // Draws a mark at the right edge of the free room, then moves that edge 17 points left, 11
        // for the mark and 6 for the gap, even when the icon is missing.
        const auto mark = [&](const char* name, const QColor& colour) {
            if (auto icon = MenuSymbols::image(name, 11, colour, QFont::Normal, ratio))
                painter->drawImage(QRectF(right - 11, content.center().y() - 5.5, 11, 11), *icon);
            right -= 11 + 6;
        };
        // The unhovered row sets the same 17 points aside, so its text isn't cut differently when
        // the pointer arrives. With the content ending at 200, the handle spans 189 to 200 and a
        // group's chevron 172 to 183, leaving the text up to 166.
        if (hovered) mark("line.3.horizontal", withAlpha(primary, 0.35));
        else right -= 11 + 6;
        if (index.data(groupRole).toBool()) mark("chevron.right", secondary);

        // The 16-point symbol sits in a slot 20 wide, 2 points in from either side, and 8 more
        // separate it from the text.
        const double left = content.left() + 20 + 8;
        const QFont labelFont = sized(option.font, 11);
        const QFont captionFont = sized(option.font, 9);
        const QFontMetricsF labelMetrics(labelFont);
        const QFontMetricsF captionMetrics(captionFont);
        // A very narrow row would give a negative width; at 0 the text simply has no room.
        const double width = std::max(0.0, right - left);
        const QVariant caption = index.data(captionRole);
        double y = content.top();
        // A label on its own is centred in the row; one with a caption starts at the top of the
        // content and the caption follows below it.
        if (!caption.isValid()) y = content.center().y() - labelMetrics.height() / 2;
        // Drawn as plain text: the delegate never lays out rich text.
        painter->setFont(labelFont);
        painter->setPen(primary);
        painter->drawText(QRectF(left, y, width, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          labelMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
        if (caption.isValid()) {
            painter->setFont(captionFont);
            painter->setPen(secondary);
            painter->drawText(QRectF(left, y + labelMetrics.height() + 1, width, captionMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              captionMetrics.elidedText(caption.toString(), Qt::ElideRight, width));
        }
        painter->restore();
    }

private:
    std::function<QColor()> accent_;
};

// The capacity badge: the count in fixed-width digits on a capsule.
class CapacityBadge final : public QLabel {
public:
    CapacityBadge() { setTextFormat(Qt::PlainText); }
    // Takes the place of QWidget::show() for this type, so callers need a CapacityBadge pointer to
    // reach it. The size adds 8 points at either side and 3 above and below, the same offsets
    // paintEvent() draws at. update() is needed because `full` can change while the text doesn't.
    void show(const QString& text, bool full) {
        full_ = full;
        setText(text);
        const QFont f = badgeFont();
        setFixedSize(int(std::ceil(fixedDigitsWidth(text, f))) + 16, QFontMetrics(f).height() + 6);
        update();
    }
    bool full() const { return full_; }

protected:
    // QLabel's own painting is not called, or the text would appear twice. A corner radius of half
    // the height makes the capsule.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(primary, 0.1 * 0.6));
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const QFont f = badgeFont();
        const QColor ink = full_ ? MenuDrawing::toQColor(MenuTheme::warning) : withAlpha(primary, 0.55);
        drawFixedDigits(painter, QPointF(8, 3 + QFontMetricsF(f).ascent()), text(), f, ink);
    }

private:
    // show() measures with this font and paintEvent() draws with it; a difference between the two
    // would cut the digits or set them off centre.
    QFont badgeFont() const { return sized(font(), 11, QFont::Medium); }
    bool full_ = false;
};

} // namespace

// --- Profile rows

DonutEditorView::ProfileRow::ProfileRow(const MenuProfileDraft& draft, QWidget* parent)
    : QWidget(parent), id_(draft.id) {
    // The row copies what it shows from the draft. syncProfiles() replaces it when the id, name or
    // extensions change, while setState() carries selection, accent and the movable directions.
    setAttribute(Qt::WA_Hover);
    auto* row = hbox(this, 6, {8, 8, 8, 8});
    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    fullName_ = QString::fromStdString(draft.name);
    // Elided to the row rather than widening the column.
    auto* name = new ElidedLabel;
    name->setFont(sized(font(), 11, QFont::DemiBold));
    name->setFull(fullName_);
    name_ = name;
    text->addWidget(name_);
    // The chips ask for no width of their own: those that do not fit are counted instead.
    chipsBox_ = new QWidget;
    chipsBox_->setMinimumWidth(1);
    chipsBox_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* chips = hbox(chipsBox_, 3);
    const Page::Chips shown = Page::chips(draft.extensions);
    const QFont chipFont = sized(font(), 7.5, QFont::DemiBold);
    // A profile with no extensions gets one label in place of chips. It isn't named "chip", so
    // tinting, fitting and fill painting pass it by, yet chipTexts() still reports it.
    if (shown.shown.empty()) {
        auto* rest = plainLabel(QStringLiteral("나머지 전부"));
        rest->setFont(sized(font(), 8.5));
        rest->setForegroundRole(QPalette::PlaceholderText);
        chips_.push_back(rest);
        chips->addWidget(rest);
    }
    for (const std::string& extension : shown.shown) {
        auto* chip = plainLabel(QString::fromStdString(extension));
        chip->setFont(chipFont);
        // The row paints a fill over the label's whole rectangle, so these margins become the
        // space between the chip's text and its edge.
        chip->setContentsMargins(5, 2, 5, 2);
        // The object name marks a real chip: setState() tints it, fitChips() may hide it and
        // paintEvent() puts a fill behind it.
        chip->setObjectName("chip");
        chips_.push_back(chip);
        chips->addWidget(chip);
    }
    // The count of extensions not shown; chips that do not fit the row join it (fitChips).
    more_ = plainLabel({});
    more_->setFont(chipFont);
    more_->setForegroundRole(QPalette::PlaceholderText);
    chips->addWidget(more_);
    // How many extensions were left out before any fitting. fitChips() adds to this number but
    // doesn't change it, so repeated resizes can't make the count grow.
    hidden_ = shown.hidden;
    extensions_ = draft.extensions;
    more_->setText("+" + QString::number(hidden_));
    more_->setVisible(hidden_ > 0);
    chips->addStretch(1);
    text->addWidget(chipsBox_);
    row->addLayout(text, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    // The button shows just an icon, so its spoken name joins the profile's name and the
    // direction; otherwise the buttons of different rows would sound alike.
    const auto button = [&](const char* symbol, const QString& spoken) {
        auto* b = new QToolButton;
        b->setAutoRaise(true);
        b->setIcon(symbolIcon(symbol, palette().color(QPalette::WindowText)));
        b->setAccessibleName(QString::fromStdString(draft.name) + spoken);
        buttons->addWidget(b);
        return b;
    };
    up_ = button("chevron.up", QStringLiteral(" 위로"));
    down_ = button("chevron.down", QStringLiteral(" 아래로"));
    buttons->addStretch(1);
    row->addLayout(buttons);
    setAccessibleName(QString::fromStdString(draft.name));
    // The row takes focus from Tab and not from a click, so selecting with the mouse doesn't bring
    // up the focus outline.
    setFocusPolicy(Qt::TabFocus);
    showButtons();
}

// Runs for each row at every sync, on new and kept rows alike. The first row can't go up and the
// last can't go down.
void DonutEditorView::ProfileRow::setState(bool selected, bool canUp, bool canDown, const QColor& accent) {
    selected_ = selected;
    accent_ = accent;
    up_->setEnabled(canUp);
    down_->setEnabled(canDown);
    for (QLabel* chip : chips_)
        if (chip->objectName() == "chip") {
            setTextColour(*chip, accent);
            // The fill comes from the row's paintEvent(), which runs before its children paint; a
            // label filling its own background would cover it.
            chip->setAutoFillBackground(false);
        }
    showButtons();
    update();
}

// Needed after any change of hovered_ or selected_. Visibility and enabling are separate: a
// selected first row shows its up button disabled.
void DonutEditorView::ProfileRow::showButtons() {
    up_->setVisible(hovered_ || selected_);
    down_->setVisible(hovered_ || selected_);
}

// isHidden() tells what fitChips() hid explicitly, so the answer also holds while the page is off
// screen, when isVisible() would be false for every chip.
QStringList DonutEditorView::ProfileRow::chipTexts() const {
    QStringList out;
    for (QLabel* chip : chips_)
        if (!chip->isHidden()) out << chip->text();
    if (!more_->isHidden()) out << more_->text();
    return out;
}

void DonutEditorView::ProfileRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitChips();
}

// The chips in order while they fit beside the count of the rest.
void DonutEditorView::ProfileRow::fitChips() {
    // For 100 of room, three chips 30 wide, hidden_ at 2 and a count taking 15 with its gap: the
    // first needs 30 + 15, the second 63 + 15, the third 96 + 15 = 111, which is too much. Two
    // chips stay and the count reads "+3".
    const int room = std::max(1, chipsBox_->width());
    std::vector<QLabel*> chips;
    for (QLabel* chip : chips_)
        if (chip->objectName() == "chip") chips.push_back(chip);
    // The count's label is hidden at zero, so it then takes no room and the last chip may use the
    // full width.
    const auto countWidth = [&](int count) {
        return count > 0 ? 3 + more_->fontMetrics().horizontalAdvance("+" + QString::number(count)) : 0;
    };
    int used = 0;
    std::size_t fitting = 0;
    // Each chip is tested together with the count that would stand beside it if it were the last
    // one shown. The first that fails ends the row, even if a narrower one follows, which keeps
    // the shown chips an unbroken run from the start.
    for (; fitting < chips.size(); ++fitting) {
        const int next = used + (fitting ? 3 : 0) + chips[fitting]->sizeHint().width();
        const int rest = hidden_ + int(chips.size() - fitting - 1);
        if (next + countWidth(rest) > room) break;
        used = next;
    }
    // Shows as well as hides, so chips return when the row grows.
    for (std::size_t i = 0; i < chips.size(); ++i) chips[i]->setVisible(i < fitting);
    const int rest = hidden_ + int(chips.size() - fitting);
    more_->setText("+" + QString::number(rest));
    more_->setVisible(rest > 0);
}

void DonutEditorView::ProfileRow::enterEvent(QEnterEvent* event) {
    // The row tracks the pointer itself because the up and down buttons and the background depend
    // on it.
    hovered_ = true;
    showButtons();
    update();
    QWidget::enterEvent(event);
}

void DonutEditorView::ProfileRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    showButtons();
    update();
    QWidget::leaveEvent(event);
}

void DonutEditorView::ProfileRow::mousePressEvent(QMouseEvent* event) {
    // Selection happens on the press, not the release. The event is accepted for other buttons
    // too, so it doesn't travel on to the parent.
    if (event->button() == Qt::LeftButton && onSelect) onSelect();
    event->accept();
}

// The row is a button for the keyboard too: Tab reaches it, Space or Return selects.
void DonutEditorView::ProfileRow::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries the keypad modifier, so that one is allowed. With Shift,
    // Ctrl or another modifier the key goes to the base class instead.
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (onSelect) onSelect();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DonutEditorView::ProfileRow::focusInEvent(QFocusEvent* event) {
    // The focus outline is drawn in paintEvent(), so gaining or losing focus needs a repaint.
    update();
    QWidget::focusInEvent(event);
}

void DonutEditorView::ProfileRow::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void DonutEditorView::ProfileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (selected_ || hovered_) {
        // Selection wins over hovering: a selected row under the pointer keeps the accent tint.
        painter.setBrush(selected_ ? withAlpha(accent_, 0.14) : withAlpha(palette().color(QPalette::WindowText), 0.05));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent_, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.5-point pen, which keeps the whole stroke inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        // Without this the chips' fills below would get an outline whenever the row has focus.
        painter.setPen(Qt::NoPen);
    }
    // The chips' fills, under their text.
    painter.setBrush(withAlpha(accent_, 0.13));
    // The chips are children of chipsBox_, not of the row, so their position has to be mapped
    // before the row can paint behind them.
    for (QLabel* chip : chips_)
        if (chip->objectName() == "chip" && !chip->isHidden())
            painter.drawRoundedRect(QRectF(QRect(chip->mapTo(this, QPoint()), chip->size())), 4, 4);
}

// --- The palette for screen readers: the list's rows are painted, so each gets an interface of
// its own, named by its label and offering "도넛에 추가".

class DonutEditorView::PaletteAccess {
public:
    // Stores just the reference, since the view creates this before its widgets exist. The row
    // interfaces made later belong to this object.
    explicit PaletteAccess(DonutEditorView& view) : view_(view) {}
    // The interfaces are deleted through Qt's registry rather than directly, so no id keeps
    // pointing at a dead object. uniqueId() registers one that had no id yet, which lets the same
    // call serve both cases.
    ~PaletteAccess() {
        for (auto& [id, row] : rows_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(row));
    }
    // Made at the first request and the same object from then on, so a screen reader holding a row
    // still recognises it after the list is filtered around it.
    QAccessibleInterface* row(const std::string& id) {
        QAccessibleInterface*& made = rows_[id];
        if (!made) made = new Row(view_, id);
        return made;
    }
    // Forgets the rows no longer listed.
    void purge() {
        // Must run after the list model has its new entries, because rowOf() decides what stays.
        // erase() returns the next position, so the loop steps forward by hand in the other branch
        // alone.
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (view_.items_->rowOf(it->first) >= 0) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
            it = rows_.erase(it);
        }
    }

    // Presents the palette's rows as children. Counts and positions are read from the list model
    // at each call, so they follow the search filter.
    class List final : public QAccessibleWidget {
    public:
        List(QListView* list, DonutEditorView& view) : QAccessibleWidget(list, QAccessible::List), view_(view) {}
        int childCount() const override { return view_.items_->rowCount({}); }
        QAccessibleInterface* child(int index) const override {
            if (index < 0 || index >= childCount()) return nullptr;
            return view_.access_->row(view_.items_->entry(index).id);
        }
        int indexOfChild(const QAccessibleInterface* child) const override {
            // An interface of another type isn't a palette row and gives -1, as does a row whose
            // entry is no longer listed.
            const auto* row = dynamic_cast<const Row*>(child);
            return row ? view_.items_->rowOf(row->id()) : -1;
        }
        QAccessibleInterface* childAt(int x, int y) const override {
            QListView* list = view_.controls_.palette;
            // The position arrives in screen coordinates, while indexAt() expects those of the
            // viewport.
            const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
            return index.isValid() ? child(index.row()) : nullptr;
        }

    private:
        DonutEditorView& view_;
    };

private:
    // Keeps the entry's id rather than its row number, because filtering moves rows; each answer
    // looks the row up again.
    class Row final : public PaintedElementAccessible {
    public:
        Row(DonutEditorView& view, std::string id)
            : PaintedElementAccessible(view.controls_.palette, QAccessible::ListItem), view_(view), id_(std::move(id)) {}
        const std::string& id() const { return id_; }

        QString text(QAccessible::Text kind) const override {
            const int row = view_.items_->rowOf(id_);
            if (row < 0) return {};
            const MenuSlice& entry = view_.items_->entry(row);
            if (kind == QAccessible::Name) return QString::fromStdString(entry.label);
            if (kind == QAccessible::Description && entry.caption) return QString::fromStdString(*entry.caption);
            if (kind == QAccessible::Help) return QStringLiteral("도넛으로 끌어 놓거나 두 번 클릭해 추가");
            return {};
        }
        QRect rect() const override {
            QListView* list = view_.controls_.palette;
            // An unlisted id gives row -1, an invalid index and an empty rectangle, which the next
            // line turns into "nowhere".
            const QRect local = list->visualRect(view_.items_->index(view_.items_->rowOf(id_)));
            if (local.isEmpty()) return {};
            return {list->viewport()->mapToGlobal(local.topLeft()), local.size()};
        }
        QAccessible::State state() const override {
            QAccessible::State state;
            QListView* list = view_.controls_.palette;
            if (!list->isVisible()) state.invisible = true;
            // A row scrolled out of view is marked as off screen, as is an unlisted one, whose
            // empty rectangle meets nothing.
            if (!list->visualRect(view_.items_->index(view_.items_->rowOf(id_))).intersects(list->viewport()->rect()))
                state.offscreen = true;
            return state;
        }
        QStringList actionNames() const override { return {addAction()}; }
        // The view is the queued call's context, so the call is dropped if the view is destroyed
        // first. The id is copied because this row may be purged before the call runs.
        void doAction(const QString& name) override {
            if (name != addAction()) return;
            // Acted on later: the insert changes the model, and with it the rows.
            QMetaObject::invokeMethod(
                &view_, [view = &view_, id = id_] { view->insertAtEnd(id); }, Qt::QueuedConnection);
        }

    private:
        bool current() const override { return view_.items_->rowOf(id_) >= 0; }

        DonutEditorView& view_;
        std::string id_;
    };

    DonutEditorView& view_;
    // Holds the rows that have been asked for, not the whole list; they live until purge() or the
    // destructor removes them.
    std::map<std::string, QAccessibleInterface*> rows_;
};

// One string serves as both the offered action and the one doAction() compares with, so the two
// can't drift apart.
const QString& DonutEditorView::addAction() {
    static const QString name = QStringLiteral("도넛에 추가");
    return name;
}

namespace {

// A profile row for screen readers: one button combining the name and the chips, selected
// when its profile is; its up and down buttons stay reachable as its children.
class ProfileRowAccess final : public QAccessibleWidget {
public:
    explicit ProfileRowAccess(DonutEditorView::ProfileRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

    // A row named A with chips jpg and png and two more extensions reads "A, jpg, png, +2". Other
    // kinds of text come from the base class.
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
        QStringList parts{row()->nameText()};
        parts.append(row()->chipTexts());
        return parts.join(QStringLiteral(", "));
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = row()->selected();
        return state;
    }
    // Puts the press first and keeps the actions the base class offers.
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            // The same callback that a click or the Space key uses, so selection takes one path.
            if (row()->onSelect) row()->onSelect();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor accepts nothing but a ProfileRow.
    DonutEditorView::ProfileRow* row() const { return static_cast<DonutEditorView::ProfileRow*>(widget()); }
};

} // namespace

// Qt asks this about objects of many kinds, so null for anything else leaves them to its other
// factories. A list is matched by walking up to the enclosing page and comparing with that page's
// palette; other lists inside the page keep Qt's default interface.
QAccessibleInterface* DonutEditorView::paletteAccessible(const QString&, QObject* object) {
    if (auto* row = qobject_cast<ProfileRow*>(object)) return new ProfileRowAccess(row);
    auto* list = qobject_cast<QListView*>(object);
    if (!list) return nullptr;
    for (QWidget* up = list->parentWidget(); up; up = up->parentWidget())
        if (auto* view = qobject_cast<DonutEditorView*>(up))
            return view->controls_.palette == list ? new PaletteAccess::List(list, *view) : nullptr;
    return nullptr;
}

// --- The page

QMimeData* DonutEditorView::dragData(const std::string& paletteID) {
    // The prefix tells the ring that plain text dropped on it is a palette entry: the id "copy"
    // travels as "kestrand-slice:copy". The caller owns the result.
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(std::string(EditorRingLogic::payloadPrefix) + paletteID));
    return data;
}

// The order matters: the widgets come first, then the subscription and the first sync(), which
// writes into nearly all of them and may call fitColumns(). The model must not be null, since it
// is subscribed to without a check.
DonutEditorView::DonutEditorView(const std::shared_ptr<Model>& model, QWidget* parent)
    : QWidget(parent), model_(model), access_(std::make_unique<PaletteAccess>(*this)) {
    installAccessibleFactory(paletteAccessible);
    auto* columns = hbox(this, 0);

    // Profiles.
    auto* profiles = new Column(Page::Columns{}.profiles, Page::narrowest.profiles, QSizePolicy::Maximum);
    profileColumn_ = profiles;
    auto* profileColumn = vbox(profiles, 6, {0, 12, 0, 0});
    auto* profilesTitle = plainLabel(QStringLiteral("프로필"));
    profilesTitle->setFont(sized(font(), 11, QFont::DemiBold));
    profilesTitle->setContentsMargins(12, 0, 12, 0);
    profileColumn->addWidget(profilesTitle);
    auto* profileScroll = new QScrollArea;
    plainScrolling(*profileScroll);
    profileList_ = new QWidget;
    auto* profileStack = vbox(profileList_, 4, {8, 0, 8, 0});
    // This stretch stays last, because syncProfiles() inserts its rows before it; it keeps a short
    // list at the top.
    profileStack->addStretch(1);
    profileScroll->setWidget(profileList_);
    profileColumn->addWidget(profileScroll, 1);
    columns->addWidget(profiles);
    columns->addWidget(divider(Qt::Vertical));

    // The ring.
    // Asks for little, takes what the side columns leave.
    auto* ringColumn = new Column(150, 150, QSizePolicy::Expanding);
    auto* ringStack = vbox(ringColumn, 10, {14, 14, 14, 14});
    // The title shares the face picker's row, or sits above it when the column is too narrow.
    header_ = new QGridLayout;
    header_->setContentsMargins(0, 0, 0, 0);
    header_->setHorizontalSpacing(8);
    header_->setVerticalSpacing(6);
    // The title's column takes all the slack, pushing the picker and the count to the right.
    // fitColumns() moves the three between the cells of this grid.
    header_->setColumnStretch(0, 1);
    // Elided to its room rather than pushing the count out of the column.
    controls_.title = new ElidedLabel;
    controls_.title->setFont(sized(font(), 13, QFont::DemiBold));
    header_->addWidget(controls_.title, 0, 0);
    // Position 0 is the front and 1 the back, as the handler at the end of the constructor and
    // sync() both assume.
    controls_.face = new SegmentedControl({QStringLiteral("앞면"), QStringLiteral("뒷면")});
    controls_.face->setFixedWidth(140);
    controls_.face->setAccessibleName(QStringLiteral("면"));
    header_->addWidget(controls_.face, 0, 2);
    auto* badge = new CapacityBadge;
    controls_.capacity = badge;
    header_->addWidget(badge, 0, 3);
    ringStack->addLayout(header_);
    controls_.ring = new DonutEditorRing(model);
    // 380 × 380 where the page has room; the canvas fits the ring to what it gets.
    controls_.ring->setMinimumSize(160, 160);
    controls_.ring->setAccessibleName(QStringLiteral("도넛 미리보기"));
    ringStack->addWidget(controls_.ring, 1);
    // Rows of buttons, as many to a row as fit (fitColumns).
    toolbar_ = new QVBoxLayout;
    toolbar_->setSpacing(8);
    // Each button carries the model method it runs, so all three share addFromToolbar() with its
    // limit and its opening of the edit sheet.
    const struct {
        const char* label;
        const char* symbol;
        void (Model::*add)();
    } tools[] = {{"그룹 만들기", "square.grid.2x2", &Model::addGroup},
                 {"폴더로 복사 칸", "folder.badge.plus", &Model::addCopyToFolder},
                 {"새 항목", "plus", &Model::addItem}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* button = new QPushButton(symbolIcon(tools[i].symbol, palette().color(QPalette::ButtonText)),
                                       QString::fromUtf8(tools[i].label));
        // Copied out because the table is local to the constructor, while the click handler lives
        // as long as the button.
        const auto add = tools[i].add;
        QObject::connect(button, &QPushButton::clicked, this, [this, add] { addFromToolbar(add); });
        // The buttons are in no layout yet; the first fitColumns() puts them into rows.
        controls_.toolbar[i] = button;
    }
    ringStack->addLayout(toolbar_);
    auto* hint = plainLabel(QStringLiteral(
        "팔레트에서 끌어 놓아 추가 · 칸을 끌어 순서 변경 · 바깥으로 끌어내면 제거 · ✎ 또는 우클릭으로 편집"));
    hint->setFont(sized(font(), 9));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    ringStack->addWidget(hint);
    columns->addWidget(ringColumn, 1);
    columns->addWidget(divider(Qt::Vertical));

    // The palette and the look.
    auto* paletteColumn = new Column(Page::Columns{}.palette, Page::narrowest.palette, QSizePolicy::Maximum);
    paletteColumn_ = paletteColumn;
    auto* paletteStack = vbox(paletteColumn, 0);
    auto* paletteSection = vbox(nullptr, 8, {12, 12, 12, 12});
    auto* paletteTitle = plainLabel(QStringLiteral("팔레트"));
    paletteTitle->setFont(sized(font(), 11, QFont::DemiBold));
    paletteSection->addWidget(paletteTitle);
    controls_.search = new QLineEdit;
    controls_.search->setPlaceholderText(QStringLiteral("작업 검색"));
    controls_.search->setClearButtonEnabled(true);
    // textEdited reports what the user types and not text set by code, so sync() writing the
    // search back starts no new search.
    QObject::connect(controls_.search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto model = model_.lock()) model->setSearch(text.toStdString());
    });
    paletteSection->addWidget(controls_.search);
    items_ = new PaletteItems(this);
    controls_.palette = new QListView;
    controls_.palette->setModel(items_);
    controls_.palette->setItemDelegate(new PaletteDelegate([this] { return accent_; }, controls_.palette));
    // Without tracking, the pointer is noticed just while a button is held, and the delegate would
    // have no hover state to paint.
    controls_.palette->setMouseTracking(true);
    controls_.palette->setFrameShape(QFrame::NoFrame);
    controls_.palette->setDragEnabled(true);
    // Rows can be dragged out but nothing can be dropped here. The copy action below goes with
    // this: after a move, Qt would try to remove the dragged row.
    controls_.palette->setDragDropMode(QAbstractItemView::DragOnly);
    controls_.palette->setDefaultDropAction(Qt::CopyAction);
    controls_.palette->setSelectionMode(QAbstractItemView::SingleSelection);
    controls_.palette->setEditTriggers(QAbstractItemView::NoEditTriggers);
    controls_.palette->viewport()->setAttribute(Qt::WA_Hover);
    controls_.palette->setSpacing(0);
    controls_.palette->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    controls_.palette->setMinimumHeight(96);
    QObject::connect(controls_.palette, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        insertAtEnd(index.data(idRole).toString().toStdString());
    });
    // Lies over the list's viewport outside any layout, hence the manual position and size. sync()
    // shows it when the filter leaves nothing.
    controls_.noMatch = plainLabel(QStringLiteral("찾는 작업이 없어요"), controls_.palette->viewport());
    controls_.noMatch->setForegroundRole(QPalette::PlaceholderText);
    controls_.noMatch->move(8, 20);
    controls_.noMatch->adjustSize();
    controls_.noMatch->hide();
    paletteSection->addWidget(controls_.palette, 1);
    paletteStack->addLayout(paletteSection, 1);
    paletteStack->addWidget(divider(Qt::Horizontal));

    auto* lookScroll = new QScrollArea;
    lookScroll_ = lookScroll;
    plainScrolling(*lookScroll);
    lookScroll->setMinimumHeight(120);
    // A starting limit; fitColumns() sets it anew from the page's height.
    lookScroll->setMaximumHeight(330);
    auto* look = new QWidget;
    auto* lookStack = vbox(look, 10, {12, 12, 12, 12});
    auto* lookTitle = plainLabel(QStringLiteral("모양"));
    lookTitle->setFont(sized(font(), 11, QFont::DemiBold));
    lookStack->addWidget(lookTitle);
    const QFont small = sized(font(), 9.5);
    // Changes a copy of the whole look and hands it back in one piece, so the fields a control
    // doesn't own keep their values. The control handlers store this lambda by value, as it is
    // local to the constructor. Once the model is gone it does nothing.
    const auto writeLook = [this](const std::function<void(MenuLook&)>& change) {
        if (auto model = model_.lock()) {
            MenuLook next = model->look();
            change(next);
            model->setLook(std::move(next));
        }
    };
    for (std::size_t i = 0; i < Page::lookSliders.size(); ++i) {
        const Page::LookSlider& entry = Page::lookSliders[i];
        auto* row = new QVBoxLayout;
        row->setSpacing(2);
        auto* line = new QHBoxLayout;
        auto* title = plainLabel(QString::fromUtf8(entry.title.data(), int(entry.title.size())));
        title->setFont(small);
        line->addWidget(title);
        line->addStretch(1);
        controls_.values[i] = plainLabel({});
        controls_.values[i]->setFont(small);
        controls_.values[i]->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(controls_.values[i]);
        row->addLayout(line);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, sliderSteps);
        slider->setAccessibleName(title->text());
        // `entry` is held by reference, which is sound because the slider table lives as long as
        // the program.
        QObject::connect(slider, &QSlider::valueChanged, this, [writeLook, &entry](int position) {
            // Maps whole slider steps evenly onto the range: the middle step of a range from 10 to
            // 20 gives 15. The range is multiplied in first, so the division is done in floating
            // point. syncLook() does the reverse.
            const double value = entry.low + (entry.high - entry.low) * position / sliderSteps;
            writeLook([&](MenuLook& next) { next.*entry.field = value; });
        });
        controls_.sliders[i] = slider;
        row->addWidget(slider);
        lookStack->addLayout(row);
    }
    controls_.captions = new QCheckBox(QStringLiteral("설명줄 보이기"));
    controls_.captions->setFont(small);
    QObject::connect(controls_.captions, &QCheckBox::toggled, this,
                     [writeLook](bool on) { writeLook([on](MenuLook& next) { next.captions = on; }); });
    lookStack->addWidget(controls_.captions);
    controls_.wheelFlip = new QCheckBox(QStringLiteral("휠로 뒤집기"));
    controls_.wheelFlip->setFont(small);
    QObject::connect(controls_.wheelFlip, &QCheckBox::toggled, this,
                     [writeLook](bool on) { writeLook([on](MenuLook& next) { next.wheelFlip = on; }); });
    lookStack->addWidget(controls_.wheelFlip);
    auto* keyRow = new QHBoxLayout;
    auto* keyTitle = plainLabel(QStringLiteral("뒤집기 키"));
    keyTitle->setFont(small);
    keyRow->addWidget(keyTitle);
    controls_.flipKey = new QComboBox;
    controls_.flipKey->setFont(small);
    for (const Page::FlipKey& key : Page::flipKeys)
        controls_.flipKey->addItem(QString::fromUtf8(key.name.data(), int(key.name.size())), int(key.code));
    controls_.flipKey->setAccessibleName(keyTitle->text());
    // `activated` fires for a choice by the user and not when syncLook() sets the index.
    QObject::connect(controls_.flipKey, &QComboBox::activated, this, [writeLook](int index) {
        if (index < 0 || index >= int(Page::flipKeys.size())) return;
        const auto code = Page::flipKeys[index].code;
        // Code and name are written together, so the look can't pair one key's code with another's
        // name.
        writeLook([code](MenuLook& next) {
            next.flipKeyCode = code;
            next.flipKeyName = std::string(Page::flipKeyName(code));
        });
    });
    keyRow->addWidget(controls_.flipKey, 1);
    lookStack->addLayout(keyRow);
    auto* progressRow = new QHBoxLayout;
    auto* progressTitle = plainLabel(QStringLiteral("진행 표시"));
    progressTitle->setFont(small);
    progressRow->addWidget(progressTitle);
    controls_.progress = new SegmentedControl({QStringLiteral("호"), QStringLiteral("눈금")});
    controls_.progress->setAccessibleName(progressTitle->text());
    // Position 1 is the tick style and anything else the arc, the same mapping syncLook() uses.
    controls_.progress->onChosen([writeLook](int index) {
        writeLook([index](MenuLook& next) {
            next.progressStyle = index == 1 ? MenuProgressStyle::ticks : MenuProgressStyle::arc;
        });
    });
    progressRow->addWidget(controls_.progress, 1);
    lookStack->addLayout(progressRow);
    lookScroll->setWidget(look);
    paletteStack->addWidget(lookScroll);
    columns->addWidget(paletteColumn);

    controls_.face->onChosen([this](int index) {
        if (auto model = model_.lock()) model->setFace(index == 1 ? MenuFace::back : MenuFace::front);
    });

    // Later changes arrive through the subscription; the direct call fills the page the first
    // time. fitColumns() follows on its own because sync() reaches it just when the title changes,
    // and the toolbar has no rows until it has run.
    token_ = model->subscribe([this] { sync(); });
    sync();
    fitColumns();
}

DonutEditorView::~DonutEditorView() {
    // The subscription captures this page, so it has to go while the model lives on.
    if (auto model = model_.lock()) model->unsubscribe(token_);
}

void DonutEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs before sync(), so whatever the callback changes in the model is on the page at once.
    if (onShown) onShown();
    sync();
}

void DonutEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

// Sizes the side columns, then arranges the header and the toolbar for the ring column's width.
// The look's section may be as tall as the page less 250, within 120 and 330: a page 500 high
// gives it 250, one 700 high gives it 330.
void DonutEditorView::fitColumns() {
    const Page::Columns fit = Page::columns(width());
    static_cast<Column*>(profileColumn_)->want(fit.profiles);
    static_cast<Column*>(paletteColumn_)->want(fit.palette);
    // The look gets up to 330 of the palette column, the list keeps room for a few rows.
    lookScroll_->setMaximumHeight(std::clamp(height() - 250, lookScroll_->minimumHeight(), 330));

    // The width inside the ring column: not less than its 150 minimum, less the 14-point margin on
    // both sides. A ring column of 400 leaves 372.
    const int room = std::max(fit.ring, 150) - 2 * 14;
    const int picker = controls_.face->width() + 8 + controls_.capacity->sizeHint().width();
    const QFontMetrics titleMetrics(controls_.title->font());
    // Measures the full title, not the shortened one on screen. With 372 of room, a picker of 140
    // and a count of 44, the title may be 372 - 8 - 192 = 172 wide before the header splits.
    const bool stacked = titleMetrics.horizontalAdvance(title_) + 8 + picker > room;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // The grid itself records the present arrangement: the picker is in row 1 when stacked and in
    // row 0 when not. The widgets are moved just when that has to change.
    header_->getItemPosition(header_->indexOf(controls_.face), &row, &column, &rowSpan, &columnSpan);
    if (stacked != (row == 1)) {
        for (QWidget* each : {static_cast<QWidget*>(controls_.title), static_cast<QWidget*>(controls_.face),
                              static_cast<QWidget*>(controls_.capacity)})
            header_->removeWidget(each);
        // Stacked: the title with its count above, the face picker on a row of its own.
        header_->addWidget(controls_.title, 0, 0);
        header_->addWidget(controls_.capacity, 0, 3);
        // Spans all four columns, so the picker's width doesn't widen the title's row above it.
        if (stacked) header_->addWidget(controls_.face, 1, 0, 1, 4, Qt::AlignLeft);
        else header_->addWidget(controls_.face, 0, 2);
    }

    // The toolbar's rows, filled in order.
    std::vector<std::vector<QPushButton*>> rows(1);
    int used = 0;
    for (QPushButton* button : controls_.toolbar) {
        const int wide = button->sizeHint().width();
        // With 372 of room and buttons of 120, 150 and 110, the first two use 278 and the third
        // would reach 396, so it starts a second row. A button wider than the room still gets a
        // row, because an empty row accepts anything.
        if (!rows.back().empty() && used + 8 + wide > room) {
            rows.emplace_back();
            used = 0;
        }
        used += (rows.back().empty() ? 0 : 8) + wide;
        rows.back().push_back(button);
    }
    // Compares the wanted rows with those in place, so a resize that changes nothing rebuilds
    // nothing. A line holds a stretch at both ends, which is why its count is two more than its
    // buttons and button i is item i + 1. At the first call the toolbar is empty and differs.
    bool same = toolbar_->count() == int(rows.size());
    for (std::size_t r = 0; same && r < rows.size(); ++r) {
        auto* line = static_cast<QHBoxLayout*>(toolbar_->itemAt(int(r))->layout());
        same = line->count() == int(rows[r].size()) + 2;
        for (std::size_t i = 0; same && i < rows[r].size(); ++i) same = line->itemAt(int(i) + 1)->widget() == rows[r][i];
    }
    if (same) return;
    // takeAt() hands over ownership, so each item is deleted here. Deleting a layout item doesn't
    // delete its widget, so the buttons survive to be placed again below.
    while (QLayoutItem* item = toolbar_->takeAt(0)) {
        if (QLayout* line = item->layout())
            while (QLayoutItem* inner = line->takeAt(0)) delete inner;
        delete item;
    }
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        // The two stretches centre the buttons in their row.
        line->addStretch(1);
        for (QPushButton* button : row) line->addWidget(button);
        line->addStretch(1);
        toolbar_->addLayout(line);
    }
}

// Refuses at 12 slices or more, the same limit by which sync() disables the buttons: with 11 one
// more goes in.
void DonutEditorView::addFromToolbar(void (Model::*add)()) {
    auto model = model_.lock();
    if (!model || model->currentSlices().size() > 11) return;
    ((*model).*add)();
    // Read again after the addition. The last slice is taken for the new one, and editing it makes
    // sync() open the sheet.
    const auto slices = model->currentSlices();
    if (!slices.empty()) model->edit(slices.back());
}

// The current count is the position just past the last slice. Shared by a double click and the
// screen reader's action.
void DonutEditorView::insertAtEnd(const std::string& paletteID) {
    if (auto model = model_.lock()) model->insert(paletteID, int(model->currentSlices().size()));
}

// Copies the whole state of the model into the page and may be called at any time; a model that is
// gone leaves the page as it is. The local pointer keeps the model alive for the two helpers,
// which lock it without a check.
void DonutEditorView::sync() {
    auto model = model_.lock();
    if (!model) return;
    // Set before the profiles, which are tinted with it. An accent that doesn't parse falls back
    // to the theme's default.
    accent_ = MenuDrawing::toQColor(MenuColor::fromHex(model->look().accentHex).value_or(MenuTheme::defaultAccent));
    syncProfiles();

    const auto index = model->selectedIndex();
    const QString title = index ? QString::fromStdString(model->profiles()[*index].name) : QStringLiteral("프로필");
    if (title != title_) {
        // Stored before fitColumns(), which measures title_ to decide whether the header needs two
        // rows.
        title_ = title;
        static_cast<ElidedLabel*>(controls_.title)->setFull(title);
        fitColumns();
    }
    controls_.face->setCurrent(model->face() == MenuFace::back ? 1 : 0);
    const std::size_t count = model->currentSlices().size();
    // The cast reaches CapacityBadge::show(), which takes the text; the plain QWidget one would
    // just make the label visible.
    static_cast<CapacityBadge*>(controls_.capacity)
        ->show(QString::fromStdString(model->capacityText()), count >= DonutEditorModel::maxSlices);
    controls_.capacity->setAccessibleName(QString::fromStdString(Page::capacitySpoken(count)));
    for (QPushButton* button : controls_.toolbar) button->setEnabled(count <= 11);

    {
        const QSignalBlocker blocked(controls_.search);
        const QString search = QString::fromStdString(model->search());
        // Setting the text moves the cursor to the end, so text that already matches, as it does
        // while the user types, is left alone.
        if (controls_.search->text() != search) controls_.search->setText(search);
    }
    auto entries = model->filteredPalette();
    // Asked before the entries are moved away on the next line.
    controls_.noMatch->setVisible(entries.empty());
    items_->setEntries(std::move(entries));
    // Comes after setEntries(), so rows are kept or dropped by the new list.
    access_->purge();
    // Equal entries cause no repaint by themselves, yet the accent may have changed.
    controls_.palette->viewport()->update();
    syncLook();

    // The sheet follows `editing`; it clears it on every way of closing.
    if (model->editing() && !sheet_) {
        // While sheet_ is set, further syncs open no second sheet. The sheet deletes itself on
        // closing.
        sheet_ = new SliceEditSheet(*model, *model->editing(), this);
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    }
}

// Called from sync(), which holds the model, so the lock below isn't tested. Rows are rebuilt when
// the list differs in length, order, names or extensions; a change of selection or accent alone
// keeps them, along with their hover and focus.
void DonutEditorView::syncProfiles() {
    auto model = model_.lock();
    const auto& drafts = model->profiles();
    bool same = drafts.size() == controls_.profiles.size();
    for (std::size_t i = 0; same && i < drafts.size(); ++i) {
        const ProfileRow* row = controls_.profiles[i];
        same = row->profileID() == drafts[i].id && row->nameText() == QString::fromStdString(drafts[i].name) &&
               row->extensions() == drafts[i].extensions;
    }
    auto* stack = static_cast<QVBoxLayout*>(profileList_->layout());
    if (!same) {
        // A rebuild can start inside a row's own handler: a click on its up button moves the
        // profile, and that leads straight here. Deleting the row at once would pull it from under
        // that handler.
        for (ProfileRow* row : controls_.profiles) {
            row->hide(); // gone at once, deleted once the event loop turns
            row->deleteLater();
        }
        // Taken out of the layout now, so the new rows' positions count from 0 with the closing
        // stretch behind them.
        for (ProfileRow* row : controls_.profiles) stack->removeWidget(row);
        controls_.profiles.clear();
        for (std::size_t i = 0; i < drafts.size(); ++i) {
            auto* row = new ProfileRow(drafts[i]);
            // The handlers keep the id, not the position, which changes as profiles move.
            const std::string id = drafts[i].id;
            row->onSelect = [this, id] {
                if (auto alive = model_.lock()) alive->setSelection(id);
            };
            QObject::connect(row->up(), &QToolButton::clicked, this, [this, id] {
                if (auto alive = model_.lock()) alive->moveProfile(id, -1);
            });
            QObject::connect(row->down(), &QToolButton::clicked, this, [this, id] {
                if (auto alive = model_.lock()) alive->moveProfile(id, +1);
            });
            stack->insertWidget(int(i), row);
            controls_.profiles.push_back(row);
        }
    }
    // Runs for kept and new rows alike. With a single profile both directions are off.
    for (std::size_t i = 0; i < controls_.profiles.size(); ++i)
        controls_.profiles[i]->setState(model->selection() == drafts[i].id, i > 0, i + 1 < drafts.size(), accent_);
}

// Relies on sync() holding the model, as syncProfiles() does.
void DonutEditorView::syncLook() {
    auto model = model_.lock();
    const MenuLook& look = model->look();
    for (std::size_t i = 0; i < Page::lookSliders.size(); ++i) {
        const Page::LookSlider& entry = Page::lookSliders[i];
        const double value = look.*entry.field;
        // A slider holds whole steps, so its signal would write a rounded value back: over 10 to
        // 20 in 100 steps, 12.34 lands on step 23 and would return as 12.3.
        const QSignalBlocker blocked(controls_.sliders[i]);
        // A value outside the range puts the slider at its nearer end, while the label beside it
        // still shows the real value.
        const double at = std::clamp((value - entry.low) / (entry.high - entry.low), 0.0, 1.0);
        controls_.sliders[i]->setValue(int(std::lround(at * sliderSteps)));
        controls_.values[i]->setText(QString::fromStdString(Page::valueText(value, entry.unit)));
    }
    {
        // setChecked() emits `toggled`, which would send the look back to the model in the middle
        // of a sync.
        const QSignalBlocker a(controls_.captions), b(controls_.wheelFlip), c(controls_.flipKey);
        controls_.captions->setChecked(look.captions);
        controls_.wheelFlip->setChecked(look.wheelFlip);
        const auto key = Page::flipKeyIndex(look.flipKeyCode);
        // A key the list doesn't offer leaves the box with nothing chosen, and the look keeps that
        // key until the user picks another.
        controls_.flipKey->setCurrentIndex(key ? int(*key) : -1);
    }
    controls_.progress->setCurrent(look.progressStyle == MenuProgressStyle::ticks ? 1 : 0);
}

} // namespace Kestrand
