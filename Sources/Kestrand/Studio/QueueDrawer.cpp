/*
 * Keeps a list of job cards in step with the desk, paints them, and turns clicks and accessibility
 * presses into desk calls. A desk notification runs the drawer's sync, which feeds Rows; Rows
 * compares revision numbers and signals just what changed, so the list view asks Painter for new
 * sizes or paint. Painting, hit testing, tooltips and accessible rectangles share the geometry of
 * layoutRow, so a button is found where it is drawn. Presses are queued with a job id rather than
 * a row number, because rows can move before the action runs. Removals go through removeRows,
 * which lets Motion play the change from pictures taken before and after it.
 */
#include "Kestrand/Studio/QueueDrawer.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioControls.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Files/DesktopOpen.hpp"

#include <QAbstractListModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

// Passes the length explicitly, since a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Setting a palette sends the label a change event and repaints it, so an unchanged colour returns
// early.
void setInk(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == colour) return;
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// All in device-independent pixels. padding is the inset on every side of a card, spacing lies
// between its parts, and rowGap is the empty strip below a card that still belongs to its row.
constexpr int padding = 10;
constexpr int spacing = 5;
constexpr int rowGap = 8;
constexpr int removeSide = 18;
constexpr int barHeight = 6;

// Member order matters: the metrics are initialised from the fonts declared above them, so moving
// them up would measure fonts not yet built.
struct Fonts {
    QFont title = StudioLook::font(12, QFont::DemiBold);
    QFont caption = StudioLook::font(10, QFont::Normal);
    QFontMetrics titleMetrics{title};
    QFontMetrics captionMetrics{caption};
};

// Built on first use, because fonts and their metrics need the application object to exist; a
// namespace-level constant would be built before it.
const Fonts& fonts() {
    static const Fonts made;
    return made;
}

// A row's buttons are the studio's small buttons, painted in place.
QSize buttonSize(const QString& text, const QWidget*) { return StudioControls::smallButtonSize(text); }

// Where each part of a job card sits in a row of the given frame.
struct RowLayout {
    // A part the card does not have keeps a null rectangle here, which contains no point and
    // intersects nothing.
    QRect card, title, remove, recipe, bar, cancel, status, finish;
    int height = 0;
};

// Reveal wins when a card offers both; act tests reveal first as well, so the caption and the
// action agree as long as the job has its output.
QString finishText(const SM::JobCard& card) { return qs(card.reveal ? SM::jobReveal : SM::jobRerun); }

// Stacks the parts from top to bottom, moving y past each part plus one spacing. The result
// depends on the frame's position and width but not on its height, which is how sizeHint can pass
// a frame of height 0 and read the height back. Whatever can change a row's height here must also
// be part of the shape test in Rows::sync, or a stale cached height is kept.
RowLayout layoutRow(const SM::JobCard& card, const QRect& frame, const QWidget* widget) {
    const Fonts& f = fonts();
    RowLayout out;
    const int left = frame.left() + padding;
    // Kept at 1 or more so a very narrow viewport still gives usable rectangles. A frame 300 wide
    // gives 280 here, and the title then gets 280 - 18 - 6 = 256, leaving 6 pixels before the
    // remove cross.
    const int width = std::max(1, frame.width() - 2 * padding);
    int y = frame.top() + padding;
    const int titleHeight = std::max(f.titleMetrics.height(), removeSide);
    out.title = QRect(left, y, std::max(1, width - removeSide - 6), titleHeight);
    // Centred on the title line: with a title 24 high the cross starts (24 - 18) / 2 = 3 pixels
    // down.
    out.remove = QRect(left + width - removeSide, y + (titleHeight - removeSide) / 2, removeSide, removeSide);
    y += titleHeight + spacing;
    out.recipe = QRect(left, y, width, f.captionMetrics.height());
    y += out.recipe.height() + spacing;
    if (card.progress) {
        out.bar = QRect(left, y, width, barHeight);
        y += barHeight + spacing;
        out.cancel = QRect(QPoint(left, y), buttonSize(qs(SM::jobCancel), widget));
        y += out.cancel.height() + spacing;
    }
    if (!card.status.empty()) {
        // The status is the one text that wraps, so its height has to be measured at the real
        // width; 100000 is just room enough not to limit it. The paint code must wrap with the
        // same font and width, or the text would be cut off.
        const int height = f.captionMetrics
                               .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap,
                                             QString::fromStdString(card.status))
                               .height();
        out.status = QRect(left, y, width, height);
        y += height + spacing;
    }
    if (card.reveal || card.rerun) {
        out.finish = QRect(QPoint(left, y), buttonSize(finishText(card), widget));
        y += out.finish.height() + spacing;
    }
    // The last part already added a spacing of 5, so adding 10 - 5 makes the bottom inset a full
    // 10. With a title line of 18 and a recipe line of 13 and nothing else, y goes 10, 33, 51, 56:
    // the card is 56 high and the row 56 + 8 = 64.
    y += padding - spacing;
    out.card = QRect(frame.left(), frame.top(), frame.width(), y - frame.top());
    out.height = out.card.height() + rowGap;
    return out;
}

} // namespace

// The desk's jobs newest first, as the rows show them. A report changes one row's values;
// only a new, removed or reordered job changes the rows themselves.
class QueueDrawer::Rows final : public QAbstractListModel {
public:
    // One job as last shown. Besides the card it holds the raw job values the card was made from,
    // so sync can tell whether a new card is needed without building one.
    struct Row {
        std::string id;
        SM::JobCard card;
        // The job's fraction in thousandths, the scale the painted progress bar uses; 0.4567
        // becomes 457.
        int progress = 0;
        // The filled length in whole pixels at the bar width known when it was worked out;
        // compared to decide whether a report would be visible at all.
        int barPixels = 0;
        // What a run changes; looked at before the card is made again.
        std::string label;
        bool done = false;
        bool output = false;
        std::uint64_t revision = 0;
        // The height worked out by sizeHint and the viewport width it holds for. Mutable because
        // the delegate reaches rows through a const reference; -1 matches no real width and so
        // forces a new measurement.
        mutable int hintWidth = -1;
        mutable int hintHeight = 0;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) return {};
        if (role == Qt::DisplayRole) return QString::fromStdString(rows_[std::size_t(index.row())].card.title);
        if (role == Qt::AccessibleTextRole) {
            const Row& row = rows_[std::size_t(index.row())];
            return QString::fromStdString(row.card.title + ", " + row.card.recipeLine + ", " + row.card.status);
        }
        return {};
    }
    // No range check: the caller must pass a row below rowCount. The reference lasts until the
    // next sync that inserts, resets or replaces rows.
    const Row& row(int at) const { return rows_[std::size_t(at)]; }

    // How wide progress bars are drawn now.
    void setBarWidth(int width) { barWidth_ = std::max(1, width); }
    // Told when a row's progress is all that changed.
    std::function<void(int row)> barMoved;

    // Nothing is read while no job changed; while the list stays, only the jobs whose
    // revision moved are looked at.
    void sync(const KestCore::Desk& desk) {
        // The synced_ flag lets the first call through even if the desk's revision happens to
        // equal the starting value 0.
        if (synced_ && desk.jobsRevision() == jobsSeen_) return;
        const std::vector<KestCore::Job>& jobs = desk.jobs();
        // The size is compared too, because the loop below indexes rows_ by position in the order
        // and must not run past its end.
        const bool sameList = synced_ && desk.jobListRevision() == listSeen_ && jobs.size() == rows_.size();
        synced_ = true;
        jobsSeen_ = desk.jobsRevision();
        listSeen_ = desk.jobListRevision();
        const std::vector<const KestCore::Job*> order = SM::drawerOrder(jobs);
        // Has to come before the loop: afterwards rows_[i] and order[i] are the same job, which
        // every comparison below relies on.
        if (!sameList) arrange(order);
        bool reshaped = false;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const KestCore::Job& job = *order[i];
            Row& row = rows_[i];
            // The revision is trusted only while the list is unchanged. After a new arrangement
            // each row is compared by value instead, which costs little for rows just made, as
            // they match at once.
            if (sameList && job.revision == row.revision) continue;
            row.revision = job.revision;
            // A report that moves the bar by less than a pixel shows nothing new.
            const bool sameWords = job.done == row.done && job.output.has_value() == row.output && job.label == row.label;
            // With a bar 280 wide, a fraction going from 0.500 to 0.501 gives 140 pixels both
            // times and is skipped, while 0.502 gives 141 and is drawn. The stored revision has
            // already moved on, so a skipped report is not looked at again.
            if (sameWords && barPixels(job) == row.barPixels) continue;
            // The words are the same but the bar moved, and the card shows a bar: its text is not
            // made again and the model emits no signal, only the barMoved callback.
            if (sameWords && row.card.progress) {
                // Only the bar moved: only the bar is drawn again.
                row.progress = int(std::clamp(job.fraction, 0.0, 1.0) * 1000 + 0.5);
                row.barPixels = barPixels(job);
                if (barMoved) barMoved(int(i));
                continue;
            }
            Row next = make(job);
            // These four card values are the ones layoutRow reads to decide which parts exist and
            // how tall the status is, so a difference means the row's height may have changed.
            const bool shape = next.card.progress != row.card.progress || next.card.status != row.card.status ||
                               next.card.reveal != row.card.reveal || next.card.rerun != row.card.rerun;
            // A changed shape drops the cached height; otherwise it is carried over, since the
            // fresh Row starts without one and the view would have to wrap the status text again.
            if (shape) next.hintWidth = -1;
            else next.hintWidth = row.hintWidth, next.hintHeight = row.hintHeight;
            row = std::move(next);
            reshaped = reshaped || shape;
            // Same height, so repainting this one row is enough. Rows of a new shape are left to
            // the layout signals after the loop, sent once however many rows changed.
            if (!shape) Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        // A row that grew or shrank moves the rows below it.
        if (reshaped) {
            // Makes the view lay out its items again and ask for their sizes; the row indexes
            // themselves stay as they are.
            Q_EMIT layoutAboutToBeChanged();
            Q_EMIT layoutChanged();
        }
    }

private:
    // The rows for a new list of jobs: new jobs come on top; anything else lays them out anew.
    void arrange(const std::vector<const KestCore::Job*>& order) {
        bool same = order.size() == rows_.size();
        for (std::size_t i = 0; same && i < order.size(); ++i) same = order[i]->id == rows_[i].id;
        if (same) return;
        // The count of extra jobs is a guess at how many were put on top, confirmed by the loop
        // below. From rows B, A and order C, B, A it is 1, and order[1] and order[2] match the old
        // rows, so row 0 alone is inserted. Order C, A has the same size as before, gives 0 and
        // falls to the reset, as does any shorter list.
        const std::size_t added = order.size() > rows_.size() ? order.size() - rows_.size() : 0;
        bool onTop = added > 0;
        for (std::size_t i = 0; onTop && i < rows_.size(); ++i) onTop = order[added + i]->id == rows_[i].id;
        if (onTop) {
            // The range is announced before rows_ changes and closed after it, as the model
            // contract demands; the view would otherwise hold positions that no longer fit. The
            // last index is inclusive, hence the minus one.
            beginInsertRows({}, 0, int(added) - 1);
            std::vector<Row> fresh;
            for (std::size_t i = 0; i < added; ++i) fresh.push_back(make(*order[i]));
            rows_.insert(rows_.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
            endInsertRows();
        } else {
            beginResetModel();
            rows_.clear();
            rows_.reserve(order.size());
            for (const KestCore::Job* job : order) rows_.push_back(make(*job));
            endResetModel();
        }
    }

    // Adding 0.5 before the cut to int rounds to the nearest pixel, and the clamp keeps a fraction
    // outside 0 to 1 from drawing past the bar.
    int barPixels(const KestCore::Job& job) const { return int(std::clamp(job.fraction, 0.0, 1.0) * barWidth_ + 0.5); }
    // Builds a row from scratch without a cached height. Every raw value sync compares must be
    // copied here, or that comparison would fail on each report and remake the card each time.
    Row make(const KestCore::Job& job) const {
        Row row;
        row.id = job.id;
        row.card = SM::jobCard(job);
        row.progress = int(std::clamp(job.fraction, 0.0, 1.0) * 1000 + 0.5);
        row.barPixels = barPixels(job);
        row.label = job.label;
        row.done = job.done;
        row.output = job.output.has_value();
        row.revision = job.revision;
        return row;
    }
    std::vector<Row> rows_;
    bool synced_ = false;
    std::uint64_t jobsSeen_ = 0, listSeen_ = 0;
    // A stand-by width until setBarWidth is called; the drawer sets the real one before each sync
    // of the rows.
    int barWidth_ = 1000;
};

// Paints each job card and answers the clicks and tooltips of its buttons.
class QueueDrawer::Painter final : public QStyledItemDelegate {
public:
    Painter(QueueDrawer& drawer, Rows& rows) : QStyledItemDelegate(&drawer), drawer_(drawer), rows_(rows) {}

    RowLayout layoutAt(int at, const QRect& frame) const {
        return layoutRow(rows_.row(at).card, frame, drawer_.list_->viewport());
    }
    // Asked for often during layout, so the height is measured once per viewport width and then
    // reused. The cache does not look at the card: sync clears it when the card's shape changes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Rows::Row& row = rows_.row(index.row());
        const int width = drawer_.list_->viewport()->width();
        if (row.hintWidth != width) {
            row.hintWidth = width;
            row.hintHeight = layoutRow(row.card, QRect(0, 0, width, 0), drawer_.list_->viewport()).height;
        }
        return {option.rect.width(), row.hintHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // While rows leave, the motion draws the list.
        if (drawer_.moving()) return;
        const Rows::Row& row = rows_.row(index.row());
        const RowLayout place = layoutRow(row.card, option.rect, option.widget);
        const QWidget* widget = option.widget;
        const bool dark = studioDark(*widget);
        const StudioPalette palette{dark};
        const Fonts& f = fonts();
        // A moving bar repaints only itself: the rest of the card is not drawn again under it.
        const QRect clip = painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() : option.rect;
        const auto shows = [&clip](const QRect& part) { return part.intersects(clip); };
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The surface of a studio card, radius 10.
        const StudioShape shape{QRectF(place.card), 10};
        // The surface is drawn on every paint, even for a bar-only update, since the bar needs it
        // beneath; the painter's clip keeps the translucent fill from building up on the rest of
        // the card.
        painter->fillPath(shape.path(), dark ? QColor::fromRgbF(1, 1, 1, 0.055) : QColor::fromRgbF(0, 0, 0, 0.032));
        painter->strokePath(shape.path(0.375),
                            QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.09) : QColor::fromRgbF(0, 0, 0, 0.075), 0.75));

        if (shows(place.title)) {
            painter->setFont(f.title);
            painter->setPen(studioColor(palette.ink()));
            painter->drawText(place.title, Qt::AlignVCenter | Qt::AlignLeft,
                              f.titleMetrics.elidedText(QString::fromStdString(row.card.title), Qt::ElideMiddle,
                                                        place.title.width()));
        }
        if (shows(place.remove)) {
            // A cross that is pressed is drawn fainter until the button is released; editorEvent
            // repaints the row at both moments.
            const bool removeHeld = held(row.id, Control::remove);
            const QImage cross =
                StudioLook::symbol("xmark", studioColor(palette.tertiaryInk()), 9.5, widget->devicePixelRatioF());
            const QSizeF crossSize = cross.deviceIndependentSize();
            painter->setOpacity(removeHeld ? 0.82 : 1.0);
            painter->drawImage(
                QRectF(QRectF(place.remove).center() - QPointF(crossSize.width() / 2, crossSize.height() / 2), crossSize),
                cross);
            // Opacity stays on the painter, so without this the texts and buttons below would be
            // faded as well.
            painter->setOpacity(1);
        }
        if (shows(place.recipe)) {
            painter->setFont(f.caption);
            painter->setPen(studioColor(palette.secondaryInk()));
            painter->drawText(place.recipe, Qt::AlignVCenter | Qt::AlignLeft,
                              f.captionMetrics.elidedText(QString::fromStdString(row.card.recipeLine), Qt::ElideRight,
                                                          place.recipe.width()));
        }
        if (row.card.progress && shows(place.bar)) {
            QStyleOptionProgressBar bar;
            bar.initFrom(widget);
            bar.rect = place.bar;
            bar.minimum = 0;
            // Must match the factor of 1000 used to fill Row::progress.
            bar.maximum = 1000;
            bar.progress = row.progress;
            bar.textVisible = false;
            // The style reads the bar's direction from this flag.
            bar.state |= QStyle::State_Horizontal;
            widget->style()->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
        }
        if (row.card.progress && shows(place.cancel))
            drawButton(painter, place.cancel, qs(SM::jobCancel), held(row.id, Control::cancel), widget);
        if (!row.card.status.empty() && shows(place.status)) {
            painter->setFont(f.caption);
            painter->setPen(studioColor(row.card.success ? palette.success() : palette.secondaryInk()));
            painter->drawText(place.status, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                              QString::fromStdString(row.card.status));
        }
        if ((row.card.reveal || row.card.rerun) && shows(place.finish))
            drawButton(painter, place.finish, finishText(row.card), held(row.id, Control::finish), widget);
        painter->restore();
    }

    // The view hands mouse events over a row to this method. A button acts when the left press and
    // the release land on the same control of the same job; pressing remove and letting go over
    // cancel does nothing.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const Rows::Row& row = rows_.row(index.row());
        const std::optional<Control> hit = controlAt(layoutRow(row.card, option.rect, option.widget), row.card,
                                                     mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            // A press beside the controls clears what an earlier press may have left, so a later
            // release cannot be paired with it.
            held_ = hit ? std::optional<Held>(Held{row.id, *hit}) : std::nullopt;
            drawer_.list_->viewport()->update(option.rect);
            return hit.has_value();
        }
        // Cleared whatever the outcome, so that the repaint on the next line draws no button as
        // held; the old value is kept for the comparison.
        const std::optional<Held> was = std::exchange(held_, std::nullopt);
        drawer_.list_->viewport()->update(option.rect);
        // A release over a control is still reported as handled even when nothing runs, which
        // keeps the view from treating it further.
        if (!hit || !was || was->id != row.id || was->control != *hit) return hit.has_value();
        // Acted on after the event: the action changes the rows this event came through.
        QMetaObject::invokeMethod(
            &drawer_, [drawer = &drawer_, id = row.id, control = *hit] { drawer->act(drawer->rowOf(id), control); },
            Qt::QueuedConnection);
        return true;
    }

    // The remove cross explains itself and the title shows its full text, which the row may have
    // shortened in the middle. Elsewhere a tip still showing from another spot is hidden.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip) return false;
        const Rows::Row& row = rows_.row(index.row());
        const RowLayout place = layoutRow(row.card, option.rect, option.widget);
        QString tip;
        if (place.remove.contains(event->pos())) tip = qs(row.card.removeTip);
        else if (place.title.contains(event->pos())) tip = QString::fromStdString(row.card.title);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return false;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

    // The controls a row draws, in reading order.
    static std::vector<Control> controls(const SM::JobCard& card) {
        std::vector<Control> out{Control::remove};
        if (card.progress) out.push_back(Control::cancel);
        if (card.reveal || card.rerun) out.push_back(Control::finish);
        return out;
    }

    // Remove needs no condition because every card has it. The others are tested against the card
    // as well as their rectangle.
    static std::optional<Control> controlAt(const RowLayout& place, const SM::JobCard& card, const QPoint& at) {
        if (place.remove.contains(at)) return Control::remove;
        if (card.progress && place.cancel.contains(at)) return Control::cancel;
        if ((card.reveal || card.rerun) && place.finish.contains(at)) return Control::finish;
        return std::nullopt;
    }

private:
    // Names the job by id rather than row, so the pressed look follows the job if rows are
    // inserted above it between press and release.
    struct Held {
        std::string id;
        Control control;
    };
    bool held(const std::string& id, Control control) const {
        return held_ && held_->id == id && held_->control == control;
    }
    void drawButton(QPainter* painter, const QRect& rect, const QString& text, bool down, const QWidget* widget) const {
        StudioControls::paintSmallButton(*painter, rect, text, down, true, studioDark(*widget));
    }

    QueueDrawer& drawer_;
    Rows& rows_;
    std::optional<Held> held_;
};

// Removed rows fade out where they were while the rows that stay slide up into their new
// places: drawn from two pictures of the list, one before the change and one after it.
class QueueDrawer::Motion final : public QWidget {
public:
    // A row's picture in viewport coordinates. One that stays is cut from the later picture at its
    // new place; one that leaves is cut from the earlier picture and has from equal to to.
    struct Piece {
        QRect from, to;
        bool leaving = false;
    };

    explicit Motion(QWidget* viewport) : QWidget(viewport) {
        // Motion covers the viewport, so without this it would swallow the clicks meant for the
        // rows beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        animation_ = new QVariantAnimation(this);
        animation_->setDuration(160);
        animation_->setEasingCurve(easeOut());
        animation_->setStartValue(0.0);
        animation_->setEndValue(1.0);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // The pictures are released and the viewport repainted, because the delegate draws nothing
        // while the motion runs and the real rows have to take over now.
        connect(animation_, &QVariantAnimation::finished, this, [this] {
            hide();
            before_ = after_ = {};
            pieces_.clear();
            parentWidget()->update();
        });
    }
    bool running() const { return animation_->state() == QAbstractAnimation::Running; }
    // Stopping first lets a second removal replace a motion still under way; stopping short of the
    // end does not emit finished, so the clean-up does not run against the new pictures. The
    // geometry is set each time since the viewport may have been resized.
    void start(QPixmap before, QPixmap after, std::vector<Piece> pieces) {
        animation_->stop();
        before_ = std::move(before);
        after_ = std::move(after);
        pieces_ = std::move(pieces);
        setGeometry(parentWidget()->rect());
        show();
        raise();
        animation_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double done = animation_->currentValue().toDouble();
        QPainter painter(this);
        for (const Piece& piece : pieces_) {
            if (piece.leaving) {
                // Runs from opaque to invisible: a quarter of the way through, the row is drawn at
                // 0.75.
                painter.setOpacity(1 - done);
                painter.drawPixmap(QRectF(piece.from), before_, pixels(piece.from, before_));
            } else {
                painter.setOpacity(1);
                // The distance still to go. A row moving from top 60 to top 0 is drawn 60 pixels
                // low at the start, 45 at a quarter and in place at the end.
                const double lift = (piece.from.top() - piece.to.top()) * (1 - done);
                painter.drawPixmap(QRectF(piece.to).translated(0, lift), after_, pixels(piece.to, after_));
            }
        }
    }

private:
    // A pixmap's source rectangle is in device pixels, while rows are measured in logical ones. At
    // ratio 2, the row at 0, 60 sized 300 by 60 is found at 0, 120 sized 600 by 120.
    static QRectF pixels(const QRect& rect, const QPixmap& picture) {
        const double ratio = picture.devicePixelRatio();
        return {rect.left() * ratio, rect.top() * ratio, rect.width() * ratio, rect.height() * ratio};
    }
    QVariantAnimation* animation_ = nullptr;
    QPixmap before_, after_;
    std::vector<Piece> pieces_;
};

// What assistive technology sees of the list: one item per job, each with the buttons its
// row draws as push buttons that can be pressed. The rows' buttons are painted, so without
// this they would have no names of their own.
class QueueDrawer::Access {
public:
    explicit Access(QueueDrawer& drawer) : drawer_(drawer) {}
    ~Access() {
        // The parts belong to no QObject, so nothing else would end them with the drawer;
        // QAccessible deletes an interface through its registered id.
        for (auto& [key, part] : parts_) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(part));
    }

    // slot -1 is the row itself, else the row's Control.
    QAccessibleInterface* part(const std::string& id, int slot) {
        QAccessibleInterface*& made = parts_[{id, slot}];
        if (!made) made = new Part(drawer_, *this, id, slot);
        return made;
    }
    // Forgets the parts of jobs no longer listed.
    void purge() {
        // Nothing to forget until assistive technology has asked for a part, so the usual sync
        // pays no cost here. Otherwise the ids are read from the rows, which must therefore be in
        // step with the desk before this is called.
        if (parts_.empty()) return;
        std::set<std::string> listed;
        for (int at = 0; at < drawer_.rowCount(); ++at) listed.insert(drawer_.jobID(at));
        for (auto it = parts_.begin(); it != parts_.end();) {
            if (listed.contains(it->first.first)) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
            it = parts_.erase(it);
        }
    }

    class List final : public QAccessibleWidget {
    public:
        List(QListView* list, QueueDrawer& drawer) : QAccessibleWidget(list, QAccessible::List), drawer_(drawer) {}
        int childCount() const override { return drawer_.rowCount(); }
        // Rows are looked up by index but kept by job id, so the same job keeps its accessible
        // object when its index changes.
        QAccessibleInterface* child(int index) const override {
            if (index < 0 || index >= drawer_.rowCount()) return nullptr;
            return drawer_.access_->part(drawer_.jobID(index), -1);
        }
        // Only a row part has an index in the list; a button part belongs to its row and gives -1,
        // as does an interface of another kind.
        int indexOfChild(const QAccessibleInterface* child) const override {
            const auto* part = dynamic_cast<const Part*>(child);
            return part && part->slot() < 0 ? drawer_.rowOf(part->id()) : -1;
        }
        QAccessibleInterface* childAt(int x, int y) const override {
            const QModelIndex index = drawer_.list_->indexAt(drawer_.list_->viewport()->mapFromGlobal(QPoint(x, y)));
            return index.isValid() ? child(index.row()) : nullptr;
        }

    private:
        QueueDrawer& drawer_;
    };

private:
    // Keeps just the job id and slot and looks the row up on each call, so it stays correct when
    // rows move, and answers with empty values once the job is no longer listed.
    class Part final : public QAccessibleInterface, public QAccessibleActionInterface {
    public:
        Part(QueueDrawer& drawer, Access& access, std::string id, int slot)
            : drawer_(drawer), access_(access), id_(std::move(id)), slot_(slot) {}
        const std::string& id() const { return id_; }
        int slot() const { return slot_; }

        bool isValid() const override { return drawer_.rowOf(id_) >= 0; }
        QObject* object() const override { return nullptr; }
        QWindow* window() const override { return drawer_.window()->windowHandle(); }
        // The tree is list, then row, then button, so a button's parent is the row part with the
        // same id. This has to mirror the child methods for clients to walk both ways.
        QAccessibleInterface* parent() const override {
            return slot_ < 0 ? QAccessible::queryAccessibleInterface(drawer_.list_) : access_.part(id_, -1);
        }
        // Buttons have no children, and neither has a row whose job is gone.
        int childCount() const override { return slot_ < 0 && card() ? int(Painter::controls(*card()).size()) : 0; }
        QAccessibleInterface* child(int index) const override {
            if (slot_ >= 0 || !card()) return nullptr;
            const std::vector<Control> controls = Painter::controls(*card());
            if (index < 0 || index >= int(controls.size())) return nullptr;
            // The index is a position among the buttons this card shows, not a Control value. On a
            // card with no cancel button, index 1 is finish.
            return access_.part(id_, int(controls[std::size_t(index)]));
        }
        int indexOfChild(const QAccessibleInterface* child) const override {
            const auto* part = dynamic_cast<const Part*>(child);
            if (slot_ >= 0 || !part || part->id_ != id_ || !card()) return -1;
            const std::vector<Control> controls = Painter::controls(*card());
            const auto it = std::find(controls.begin(), controls.end(), Control(part->slot_));
            return it == controls.end() ? -1 : int(it - controls.begin());
        }
        QAccessibleInterface* childAt(int x, int y) const override {
            for (int at = 0; at < childCount(); ++at)
                if (QAccessibleInterface* part = child(at); part->rect().contains(x, y)) return part;
            return nullptr;
        }
        QString text(QAccessible::Text kind) const override {
            const SM::JobCard* shown = card();
            if (!shown) return {};
            if (slot_ < 0) {
                if (kind == QAccessible::Name) return QString::fromStdString(shown->title);
                if (kind == QAccessible::Description)
                    return QString::fromStdString(shown->recipeLine + (shown->status.empty() ? "" : ", " + shown->status));
                return {};
            }
            switch (Control(slot_)) {
            case Control::remove:
                if (kind == QAccessible::Name) return qs(SM::jobRemoveName);
                if (kind == QAccessible::Description) return qs(shown->removeTip);
                return {};
            case Control::cancel: return kind == QAccessible::Name ? qs(SM::jobCancel) : QString();
            case Control::finish: return kind == QAccessible::Name ? finishText(*shown) : QString();
            }
            return {};
        }
        void setText(QAccessible::Text, const QString&) override {}
        QRect rect() const override {
            const int row = drawer_.rowOf(id_);
            // A job that has gone gives row -1: visualRect of the invalid index and controlRect
            // both come back empty, and the empty result is returned before it can be mapped to a
            // point on the screen.
            const QRect local = slot_ < 0 ? drawer_.list_->visualRect(drawer_.rows_->index(row))
                                          : drawer_.controlRect(row, Control(slot_));
            if (local.isEmpty()) return {};
            return {drawer_.list_->viewport()->mapToGlobal(local.topLeft()), local.size()};
        }
        QAccessible::Role role() const override { return slot_ < 0 ? QAccessible::ListItem : QAccessible::Button; }
        QAccessible::State state() const override {
            QAccessible::State state;
            const int row = drawer_.rowOf(id_);
            // Buttons use their row's rectangle too, so a button counts as offscreen once its
            // whole row is scrolled away.
            const QRect shown = drawer_.list_->visualRect(drawer_.rows_->index(row));
            if (!drawer_.list_->isVisible()) state.invisible = true;
            if (!shown.intersects(drawer_.list_->viewport()->rect())) state.offscreen = true;
            return state;
        }
        // Only buttons offer the action interface; a row is announced as an item that cannot be
        // pressed.
        void* interface_cast(QAccessible::InterfaceType type) override {
            return type == QAccessible::ActionInterface && slot_ >= 0 ? static_cast<QAccessibleActionInterface*>(this)
                                                                      : nullptr;
        }
        QStringList actionNames() const override { return slot_ >= 0 ? QStringList{pressAction()} : QStringList{}; }
        void doAction(const QString& name) override {
            if (slot_ < 0 || name != pressAction()) return;
            // Acted on later: the action changes the rows, and with them the parts.
            QMetaObject::invokeMethod(
                &drawer_, [drawer = &drawer_, id = id_, control = Control(slot_)] { drawer->act(drawer->rowOf(id), control); },
                Qt::QueuedConnection);
        }
        QStringList keyBindingsForAction(const QString&) const override { return {}; }

    private:
        // Null once the job is gone, so callers test it first. The pointer leads into the model's
        // rows and must not be kept beyond the current call.
        const SM::JobCard* card() const {
            const int row = drawer_.rowOf(id_);
            return row < 0 ? nullptr : &drawer_.card(row);
        }
        QueueDrawer& drawer_;
        Access& access_;
        std::string id_;
        int slot_;
    };

    QueueDrawer& drawer_;
    std::map<std::pair<std::string, int>, QAccessibleInterface*> parts_;
};

namespace {

// Qt asks installed factories about any object that needs an interface, so everything but a
// drawer's own list gets null and is left to Qt's other factories.
QAccessibleInterface* drawerListAccess(const QString&, QObject* object) {
    auto* list = qobject_cast<QListView*>(object);
    auto* drawer = list ? dynamic_cast<QueueDrawer*>(list->parentWidget()) : nullptr;
    if (!drawer || drawer->list() != list) return nullptr;
    return new QueueDrawer::Access::List(list, *drawer);
}

} // namespace

// The order of construction counts: the delegate, the accessibility parts and the motion all reach
// through the drawer to the rows or the list, and the first sync uses every one of them, so it
// comes last.
QueueDrawer::QueueDrawer(Studio& studio, QWidget* parent)
    : StudioVibrancyBackdrop(VisualMaterial::sidebar, parent), studio_(studio) {
    // The default way of showing a finished file, held in a replaceable function; act tolerates an
    // empty one.
    reveal = [](const std::filesystem::path& item) { KestCore::DesktopOpen::revealInBackground({item}); };
    auto* column = vbox(this, 12, {14, 24, 14, 14});

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = new QLabel(qs(SM::drawerTitle), this);
    title_->setFont(StudioLook::font(14, QFont::DemiBold));
    header->addWidget(title_);
    header->addStretch(1);
    clear_ = new QPushButton(qs(SM::drawerClear), this);
    clear_->setFlat(true);
    clear_->setFont(StudioLook::font(11, QFont::Medium));
    clear_->setToolTip(qs(SM::drawerClearTip));
    clear_->setAccessibleName(qs(SM::drawerClearName));
    clear_->setCursor(Qt::PointingHandCursor);
    header->addWidget(clear_);
    close_ = StudioControls::symbolButton("xmark", 11, StudioControls::Ink::secondary, this);
    close_->setAccessibleName(qs(SM::drawerCloseName));
    header->addWidget(close_);
    column->addLayout(header);

    empty_ = new StudioEmptyState("tray", qs(SM::drawerEmptyTitle), qs(SM::drawerEmptySubtitle), studio_.accent(), this);
    column->addWidget(empty_);

    rows_ = new Rows(this);
    painter_ = new Painter(*this, *rows_);
    access_ = std::make_unique<Access>(*this);
    // Factories are global to the process, so the static makes sure that a second drawer does not
    // install this one again.
    static const bool accessInstalled = (QAccessible::installFactory(&drawerListAccess), true);
    (void)accessInstalled;
    list_ = new QListView(this);
    list_->setAccessibleName(qs(SM::drawerTitle));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lays the rows out again when the list is resized. The new width misses the cache in
    // sizeHint, so wrapped status texts are measured afresh.
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setModel(rows_);
    // Repaints just the bar's rectangle, and nothing if the row is scrolled out of sight.
    // Painter::paint relies on this small region to skip the title, texts and buttons.
    rows_->barMoved = [this](int row) {
        const QRect frame = list_->visualRect(rows_->index(row));
        if (frame.intersects(list_->viewport()->rect())) list_->viewport()->update(painter_->layoutAt(row, frame).bar);
    };
    list_->setItemDelegate(painter_);
    column->addWidget(list_, 1);
    column->addStretch(0);
    motion_ = new Motion(list_->viewport());

    KestCore::Desk& desk = studio_.desk();
    connect(clear_, &QAbstractButton::clicked, this, [this, &desk] { removeRows([&desk] { desk.clearCompletedJobs(); }); });
    connect(close_, &QAbstractButton::clicked, this, [this] { studio_.setShowQueue(false); });
    // The desk keeps a callback that captures this drawer, so the token must be handed back in the
    // destructor. The direct sync below shows the jobs that already exist.
    deskToken_ = desk.subscribe([this] { sync(); });
    recolour();
    sync();
}

QueueDrawer::~QueueDrawer() {
    // Unsubscribing first means no notification can reach a half-destroyed drawer. The accessible
    // parts go next, while the list and rows they refer to still exist; those are child objects,
    // deleted later by the base class.
    studio_.desk().unsubscribe(deskToken_);
    access_.reset();
}

bool QueueDrawer::moving() const { return motion_ && motion_->running(); }

// Runs a change that takes jobs away and animates its effect. The change is made in full before
// the motion starts, so the model is never behind the desk while the picture moves.
void QueueDrawer::removeRows(const std::function<void()>& change) {
    QWidget* viewport = list_->viewport();
    // With reduced motion, a hidden list or no rows, the change is simply made, and the desk's
    // subscription brings the rows up to date.
    const bool animate = !ColorScheme::reducesMotion() && list_->isVisible() && rows_->rowCount() > 0;
    if (!animate) {
        change();
        return;
    }
    // Where each job's row was on screen, and the list's picture before the change.
    std::map<std::string, QRect> before;
    const QRect shown = viewport->rect();
    for (int at = 0; at < rows_->rowCount(); ++at)
        if (const QRect frame = list_->visualRect(rows_->index(at)); frame.intersects(shown))
            before.emplace(rows_->row(at).id, frame);
    const QPixmap was = viewport->grab();
    change();
    // The positions read below must be those after the change. If a desk notification has already
    // synced the rows, this returns at its revision check.
    sync();
    // Removing the last job hides the list in sync, so there is nothing to animate over.
    if (!list_->isVisible() || before.empty()) return;
    // The view normally puts its layout off until later; forcing it now gives the following
    // picture and rectangles the new positions.
    list_->doItemsLayout();
    const QPixmap now = viewport->grab();
    std::vector<Motion::Piece> pieces;
    // With rows 60 high at 0, 60 and 120 and the first removed, the second goes from 60 to 0 and
    // sets the lift to 60. A fourth row, now visible for the first time at 120, has no old place
    // and so starts from 180.
    int lift = 0;
    for (int at = 0; at < rows_->rowCount(); ++at) {
        const QRect frame = list_->visualRect(rows_->index(at));
        if (!frame.intersects(shown)) continue;
        const auto it = before.find(rows_->row(at).id);
        // A row that comes into sight from below moves as the last row above it did.
        if (it != before.end()) {
            lift = it->second.top() - frame.top();
            // Taking out each row that is still visible leaves in the map just those to fade away,
            // which the loop below adds.
            before.erase(it);
        }
        pieces.push_back({frame.translated(0, lift), frame, false});
    }
    for (const auto& [id, frame] : before) pieces.push_back({frame, frame, true});
    motion_->start(was, now, std::move(pieces));
    viewport->update();
}

int QueueDrawer::rowCount() const { return rows_->rowCount(); }
const SM::JobCard& QueueDrawer::card(int row) const { return rows_->row(row).card; }
const std::string& QueueDrawer::jobID(int row) const { return rows_->row(row).id; }

// Gives -1 for an unknown id; act, controlRect and the accessible parts all accept that value, so
// queued calls need no check of their own.
int QueueDrawer::rowOf(const std::string& id) const {
    for (int at = 0; at < rows_->rowCount(); ++at)
        if (rows_->row(at).id == id) return at;
    return -1;
}

// A control the card does not show gives a null rectangle, even though the row itself exists.
QRect QueueDrawer::controlRect(int row, Control control) const {
    if (row < 0 || row >= rows_->rowCount()) return {};
    const QRect frame = list_->visualRect(rows_->index(row));
    const RowLayout place = painter_->layoutAt(row, frame);
    const SM::JobCard& card = rows_->row(row).card;
    switch (control) {
    case Control::remove: return place.remove;
    case Control::cancel: return card.progress ? place.cancel : QRect();
    case Control::finish: return card.reveal || card.rerun ? place.finish : QRect();
    }
    return {};
}

// The single place where a control takes effect, for mouse and accessibility alike. Because it is
// called from the event queue, the row may be -1 or its job may have left the desk; both end
// quietly.
void QueueDrawer::act(int row, Control control) {
    if (row < 0 || row >= rows_->rowCount()) return;
    const std::string id = rows_->row(row).id;
    KestCore::Desk& desk = studio_.desk();
    const auto& jobs = desk.jobs();
    // Found by id, because the rows follow the drawer's order and a row number is no index into
    // the desk's jobs.
    const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const KestCore::Job& job) { return job.id == id; });
    if (it == jobs.end()) return;
    // Made again from the live job rather than taken from the row, so a job that finished after
    // the press is not stopped on the strength of an old card.
    const SM::JobCard card = SM::jobCard(*it);
    switch (control) {
    // The id is captured by value: it outlives the row it was copied from, which disappears during
    // the change.
    case Control::remove: removeRows([&desk, id] { desk.removeJob(id); }); break;
    case Control::cancel:
        if (card.progress) desk.stopJob(id);
        break;
    case Control::finish:
        if (card.reveal && it->output) {
            if (reveal) reveal(*it->output);
        } else if (card.rerun) {
            // Copies first: submitting changes the list the job lives in.
            const KestCore::Job job = *it;
            desk.submit(job.inputs, job.recipe, job.options, job.steps);
        }
        break;
    }
}

void QueueDrawer::sync() {
    const KestCore::Desk& desk = studio_.desk();
    // Most desk changes are not the jobs'.
    if (jobsSeen_ && *jobsSeen_ == desk.jobsRevision()) return;
    jobsSeen_ = desk.jobsRevision();
    const auto& jobs = desk.jobs();
    // The same width layoutRow gives the bar, 280 for a viewport of 300. It is set before the rows
    // sync because that is where pixel lengths are compared.
    rows_->setBarWidth(list_->viewport()->width() - 2 * padding);
    rows_->sync(desk);
    const bool clear = SM::drawerClearShown(jobs);
    // isVisibleTo tells whether the button would show if the drawer did, so the test also holds
    // while the drawer itself is hidden; isVisible would be false then.
    if (clear_->isVisibleTo(this) != clear) clear_->setVisible(clear);
    // The empty notice and the list take turns: exactly one of them is set visible, depending on
    // whether there are jobs.
    if (empty_->isVisibleTo(this) != jobs.empty()) empty_->setVisible(jobs.empty());
    if (list_->isVisibleTo(this) == jobs.empty()) list_->setVisible(!jobs.empty());
    // Last, since it keeps the parts whose ids are found in the rows just synced.
    access_->purge();
}

// Labels and buttons keep their colours in a palette and have to be given new ones; the rows
// choose theirs while painting, so a repaint of the viewport is enough for them.
void QueueDrawer::recolour() {
    const StudioPalette palette{studioDark(*this)};
    setInk(title_, studioColor(palette.ink()));
    QPalette p = clear_->palette();
    p.setColor(QPalette::ButtonText, studioColor(palette.secondaryInk()));
    clear_->setPalette(p);
    list_->viewport()->update();
}

void QueueDrawer::changeEvent(QEvent* event) {
    StudioVibrancyBackdrop::changeEvent(event);
    // recolour changes the palettes of child widgets and not the drawer's own, so it does not set
    // off this event again.
    if (event->type() == QEvent::PaletteChange) recolour();
}

} // namespace Kestrand
