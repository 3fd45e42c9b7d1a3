/*
 * Shows the finished jobs of a shared history model, either as a full page with search and
 * clearing or as a short recent list. HistoryListModel turns entries into prepared HistoryRow
 * values, HistoryRowDelegate paints them and acts on clicks, and HistoryView builds both and lays
 * out the widgets around them. A model change comes in through one subscription, which rebuilds
 * the rows first and then refreshes whatever depends on their number. Search text goes to the
 * model as its query, and the full list takes its rows from the model's filtered indices at the
 * next rebuild.
 */
#include "Kestrand/Feedback/HistoryView.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/FileThumbnail.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/SystemKit/Feedback/HistoryModel.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// The rounded card behind the search box and the list: the control colour, and a faint
// line just inside its edge. It draws under its children and clips none of them.
class HistoryCard : public QWidget {
public:
    HistoryCard(QWidget* content, QMargins margins, QWidget* parent) : QWidget(parent) {
        auto* layout = hbox(this, 6, margins);
        layout->addWidget(content);
        // A click anywhere on the card, its margins too, reaches what it holds.
        setFocusProxy(content);
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const StudioShape shape{QRectF(rect()), HistoryView::cardRadius};
        painter.fillPath(shape.path(), palette().color(QPalette::Base));
        QColor line = palette().color(QPalette::Text);
        line.setAlphaF(0.08);
        // A 1 pixel pen is centred on its path, so the path is set in by half a pixel; otherwise
        // the outer half of the line would be cut off at the widget's edge.
        painter.strokePath(shape.path(0.5), QPen(line, 1));
    }
};

} // namespace

// Keeps a reference to the history model, which must outlive this object. The rows are built here,
// so a view attached afterwards finds them ready.
HistoryListModel::HistoryListModel(KestCore::HistoryModel& model, bool compact, QObject* parent)
    : QAbstractListModel(parent), model_(model), compact_(compact) {
    rebuild();
}

HistoryListModel::~HistoryListModel() = default;

// The list is flat: a valid parent is a row, and rows have no children.
int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    const HistoryRow* shown = row(index.row());
    if (!shown) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qtext(shown->entry.title);
    if (role == Qt::ToolTipRole) return shown->names;
    return {};
}

// Gives null for an index out of range. The pointer leads into the row vector, so it holds only
// until the next rebuild.
const HistoryRow* HistoryListModel::row(int index) const {
    return index >= 0 && index < static_cast<int>(rows_.size()) ? &rows_[std::size_t(index)] : nullptr;
}

// Replaces all rows inside a model reset, which makes attached views drop their old indices. The
// compact list takes the first entries and ignores the query, so 3 entries give 3 rows and 20 give
// 5. The full list follows the filter: indices 0 and 3 give two rows, and row 1 then shows entry
// 3. A row number is therefore not an entry number.
void HistoryListModel::rebuild() {
    beginResetModel();
    rows_.clear();
    const auto& entries = model_.entries();
    if (compact_) {
        for (std::size_t i = 0; i < std::min(entries.size(), compactCount); ++i)
            rows_.push_back(HistoryRow::make(entries[i]));
    } else {
        for (std::size_t i : model_.filtered()) rows_.push_back(HistoryRow::make(entries[i]));
    }
    endResetModel();
}

HistoryRowDelegate::HistoryRowDelegate(KestCore::HistoryModel& model, HistoryListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), now(KestCore::ReferenceDate::now), model_(model), rows_(rows) {}

// Reads the clock at each painting, so a plain repaint is enough to move the relative times on.
// The divider lies on the row's own bottom pixel line and is left out under the last row: 3 rows
// have 2 dividers.
void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const HistoryRow* row = rows_.row(index.row());
    if (!row) return;
    row->paint(*painter, option.rect, option.palette, option.state & QStyle::State_MouseOver, now());
    if (index.row() + 1 < rows_.rowCount()) {
        QColor line = option.palette.color(QPalette::Text);
        line.setAlphaF(0.1);
        painter->fillRect(QRect(option.rect.left() + HistoryRow::dividerIndent, option.rect.bottom(),
                                option.rect.width() - HistoryRow::dividerIndent, 1),
                          line);
    }
}

// The height has to be the one HistoryView::refresh multiplies by the row count, or the card would
// no longer end at its last row.
QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(320, HistoryRow::height());
}

// Handles a row's clicks without real button widgets, by testing the release position against the
// rectangles HistoryRow computes. True means the click was used; other events and places return
// false and stay with the view.
bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    const HistoryRow* row = rows_.row(index.row());
    if (!row) return false;
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    // Copies: a menu action may rebuild the rows under it.
    const HistoryRow shown = *row;
    // The delegate's parent is the list view, which then also becomes the parent of the menus.
    // Without a widget parent the cast gives null and the menu stands alone.
    QWidget* parentWidget = qobject_cast<QWidget*>(parent());
    if (mouse->button() == Qt::RightButton) {
        QMenu menu(parentWidget);
        shown.fillContextMenu(menu, model_);
        menu.exec(mouse->globalPosition().toPoint());
        return true;
    }
    if (mouse->button() != Qt::LeftButton) return false;
    // A row with no existing output skips both this test and the reveal test, so a click there
    // does nothing, while the more button still works.
    if (shown.firstOutput && HistoryRow::openButton(option.rect).contains(at)) {
        KestCore::DesktopOpen::open(*shown.firstOutput);
        return true;
    }
    if (shown.firstOutput && HistoryRow::revealButton(option.rect).contains(at)) {
        KestCore::DesktopOpen::revealInBackground(shown.revealed(false));
        return true;
    }
    if (HistoryRow::moreButton(option.rect).contains(at)) {
        QMenu menu(parentWidget);
        shown.fillMoreMenu(menu, model_);
        menu.exec(mouse->globalPosition().toPoint());
        return true;
    }
    return false;
}

// Builds the search row, the clear button and the undo message for the full page only. In compact
// mode their pointers stay null, so code that uses them has to check first, as refresh does.
HistoryView::HistoryView(KestCore::HistoryModel& model, bool compact, QWidget* parent)
    : QWidget(parent), model_(model), compact_(compact) {
    auto* layout = vbox(this, 12);
    if (!compact_) {
        auto* header = new QHBoxLayout;
        header->setSpacing(10);
        search_ = new QLineEdit(this);
        search_->setFrame(false);
        search_->setClearButtonEnabled(true);
        search_->setPlaceholderText(qtext(KestCore::L10n::t("history.search")));
        if (auto glass = IconTable::codepoint("magnifyingglass"))
            search_->addAction(SymbolIcons::icon(*glass, palette().color(QPalette::PlaceholderText)),
                               QLineEdit::LeadingPosition);
        // Set before textChanged is connected, so that showing the current query does not write it
        // back to the model.
        search_->setText(qtext(model_.query()));
        connect(search_, &QLineEdit::textChanged, this,
                [this](const QString& text) { model_.setQuery(text.toStdString()); });
        header->addWidget(new HistoryCard(search_, QMargins(10, 7, 10, 7), this), 1);
        clear_ = new QPushButton(qtext(KestCore::L10n::t("history.clear")), this);
        connect(clear_, &QPushButton::clicked, this, &HistoryView::confirmClear);
        header->addWidget(clear_);
        layout->addLayout(header);
        // The undo summary, behind its symbol.
        messageRow_ = new QWidget(this);
        auto* line = hbox(messageRow_, 6);
        auto* symbol = new QLabel(messageRow_);
        if (auto glyph = IconTable::codepoint("arrow.uturn.backward.circle"))
            symbol->setPixmap(QPixmap::fromImage(SymbolIcons::cachedImage(
                *glyph, palette().color(QPalette::PlaceholderText), 16, devicePixelRatioF())));
        line->addWidget(symbol, 0, Qt::AlignTop);
        message_ = new QLabel(messageRow_);
        message_->setWordWrap(true);
        message_->setForegroundRole(QPalette::PlaceholderText);
        line->addWidget(message_, 1);
        layout->addWidget(messageRow_);
    }
    auto* body = new QWidget(this);
    stack_ = new QStackedLayout(body);
    list_ = new QListView(body);
    list_->setFrameShape(QFrame::NoFrame);
    // Rows share one height, so the view can measure a single row instead of asking for each.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The list is as tall as its rows: its host scrolls, and a bar inside that bar is one too many.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setAttribute(Qt::WA_Hover);
    // The card shows through: its rounded corners and line stay visible around the rows.
    list_->viewport()->setAutoFillBackground(false);
    rows_ = new HistoryListModel(model_, compact_, this);
    delegate_ = new HistoryRowDelegate(model_, *rows_, list_);
    list_->setModel(rows_);
    list_->setItemDelegate(delegate_);
    // The card ends under the last row.
    auto* listPage = new QWidget(body);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    // The 1 pixel margins leave the card's line uncovered by the list. They are the 2 that refresh
    // adds to the card's maximum height.
    listCard_ = new HistoryCard(list_, QMargins(1, 1, 1, 1), listPage);
    listLayout->addWidget(listCard_, 1);
    listLayout->addStretch(0);
    stack_->addWidget(listPage);
    empty_ = new QWidget(body);
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    auto* clock = new QLabel(empty_);
    if (auto symbol = IconTable::codepoint("clock.arrow.circlepath"))
        clock->setPixmap(QPixmap::fromImage(SymbolIcons::cachedImage(*symbol, palette().color(QPalette::PlaceholderText), 28, devicePixelRatioF())));
    clock->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(clock);
    emptyText_ = new QLabel(empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    empty_->setMinimumHeight(compact_ ? 90 : 220);
    // The order of the pages matters: the list is page 0 and the empty notice page 1, and refresh
    // picks them by number.
    stack_->addWidget(empty_);
    layout->addWidget(body, 1);

    // Thumbnails arrive later from a shared loader that may serve other views too, so the path is
    // compared with each row. The loop does not stop at the first match, because several rows can
    // show the same file.
    connect(&FileThumbnails::shared(), &FileThumbnails::ready, this, [this](const QString& path) {
        // Only rows on screen that still show the path are painted again.
        for (int i = 0; i < rows_->rowCount(); ++i) {
            const QModelIndex index = rows_->index(i);
            if (rows_->row(i)->thumbPath == path && list_->visualRect(index).intersects(list_->viewport()->rect()))
                list_->viewport()->update(list_->visualRect(index));
        }
    });
    // Created stopped; showEvent starts it and hideEvent stops it. A tick repaints and does not
    // rebuild, so it reads nothing from the disk.
    minute_ = new QTimer(this);
    minute_->setInterval(refreshMilliseconds);
    connect(minute_, &QTimer::timeout, list_->viewport(), [this] { list_->viewport()->update(); });
    // The rows come first, because refresh takes the page, the card's height and the list's height
    // from the row count.
    token_ = model_.subscribe([this] {
        rows_->rebuild();
        refresh();
    });
    refresh();
}

// The subscribed callback captures this view, so it must be withdrawn before the view is gone.
HistoryView::~HistoryView() { model_.unsubscribe(token_); }

// Brings everything but the rows in line with the model. The notice depends on why there are no
// rows: with entries present the query matched none of them, and without entries the history
// itself is empty, worded differently in compact mode.
void HistoryView::refresh() {
    using KestCore::L10n::t;
    const bool none = rows_->rowCount() == 0;
    stack_->setCurrentIndex(none ? 1 : 0);
    if (compact_ && model_.entries().empty()) emptyText_->setText(qtext(t("home.recent.empty")));
    else if (!model_.entries().empty()) emptyText_->setText(qtext(t("history.noMatch")));
    else emptyText_->setText(qtext(t("history.empty")));
    if (clear_) clear_->setEnabled(!model_.entries().empty());
    if (message_) {
        messageRow_->setVisible(model_.message().has_value());
        message_->setText(qtext(model_.message().value_or("")));
    }
    // With 4 rows the card may grow to 4 row heights plus 2, and the list may not shrink below 4
    // row heights, which leaves the scrolling to the host. An empty list keeps the card's limit at
    // one row.
    listCard_->setMaximumHeight(std::max(1, rows_->rowCount()) * HistoryRow::height() + 2);
    list_->setMinimumHeight(std::max(0, rows_->rowCount()) * HistoryRow::height());
}

void HistoryView::confirmClear() {
    bool yes = false;
    if (ask) {
        yes = ask();
    } else {
        QMessageBox box(QMessageBox::Warning, QString(), qtext(KestCore::L10n::t("history.clearConfirm")),
                        QMessageBox::NoButton, this);
        QPushButton* clear = box.addButton(qtext(KestCore::L10n::t("history.clear")), QMessageBox::DestructiveRole);
        // Return keeps the history: clearing takes a deliberate choice.
        box.setDefaultButton(box.addButton(qtext(KestCore::L10n::t("common.cancel")), QMessageBox::RejectRole));
        box.exec();
        // Closing the box or pressing Escape counts as no, since just the clear button itself is
        // accepted as a yes.
        yes = box.clickedButton() == clear;
    }
    if (yes) model_.clear();
}

// Both the page's own showing and hiding and the window's (minimised, closed) arrive here.
void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starting anew gives a full interval from the moment of showing; the repaint below covers the
    // time before.
    minute_->start();
    // Times moved on while the page was away.
    list_->viewport()->update();
}

void HistoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    minute_->stop();
}

bool HistoryView::event(QEvent* event) {
    // Files may have come and gone while the window was away: the rows look again.
    if (event->type() == QEvent::WindowActivate) rows_->rebuild();
    // The base class hands events on to showEvent and hideEvent, so without this call the timer
    // would never start.
    return QWidget::event(event);
}

} // namespace Kestrand
