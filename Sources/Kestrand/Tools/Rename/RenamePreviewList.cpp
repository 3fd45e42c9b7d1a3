/*
 * Draws a flat list of old and new file names with custom painting instead of widgets. setRows()
 * puts a fresh vector into the model. The delegate then reads whole rows back through rows()
 * instead of asking data(), because it needs the names and the conflict as separate values. data()
 * serves the plain text form that assistive technology reads. The model and the delegate are both
 * children of the view, so they live and die with it.
 */
#include "Kestrand/Tools/Rename/RenamePreviewList.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QAbstractListModel>
#include <QPainter>
#include <QStyledItemDelegate>

namespace Kestrand {

namespace {

const QColor orange(255, 149, 0);

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

class RenamePreviewList::Model : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The single copy of the rows. Outside set() nothing here changes it, so the view and the
    // vector agree on the row count.
    std::vector<KestCore::RenamePreviewRow> rows;

    void set(std::vector<KestCore::RenamePreviewRow> fresh) {
        // The swap has to sit between the begin and end calls; otherwise the view could hold
        // indexes into rows that are gone.
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
    // A valid parent means a row is being asked for its children, and in a flat list it has none.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || std::size_t(index.row()) >= rows.size()) return {};
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const auto& row = rows[std::size_t(index.row())];
        // A row renamed from a.txt to b.txt reads "a.txt → b.txt"; a conflict is added after a
        // comma, so it is heard as well as seen.
        QString text = q(row.old) + QStringLiteral(" → ") + q(row.new_);
        if (row.conflict) text += QStringLiteral(", ") + q(*row.conflict);
        return text;
    }
};

class RenamePreviewList::Painter : public QStyledItemDelegate {
public:
    // setItemDelegate() does not take ownership, so the list is passed as the QObject parent to
    // get the delegate deleted.
    Painter(RenamePreviewList& list) : QStyledItemDelegate(&list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, rowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& rows = list_.rows();
        if (std::size_t(index.row()) >= rows.size()) return;
        const auto& row = rows[std::size_t(index.row())];
        const QRect box = option.rect;
        // Margins come off both sides: a 300 wide row leaves 268 for the old name and, after the
        // 16 indent for the arrow, 252 for the new one.
        const int width = box.width() - 2 * margin, x = box.left() + margin, y = box.top();
        const bool changed = row.new_ != row.old;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QFont oldFont = list_.font(), newFont = list_.font(), conflictFont = list_.font();
        oldFont.setPixelSize(12);
        newFont.setPixelSize(13);
        newFont.setWeight(changed ? QFont::DemiBold : QFont::Normal);
        conflictFont.setPixelSize(10);
        const QColor secondary = toolSecondaryInk(list_);
        painter->setFont(oldFont);
        painter->setPen(secondary);
        // Eliding in the middle keeps the start of the name and its extension visible, the parts a
        // rename is judged by.
        painter->drawText(QRect(x, y + 8, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(oldFont).elidedText(q(row.old), Qt::ElideMiddle, width));
        if (const auto arrow = IconTable::codepoint("arrow.turn.down.right"))
            painter->drawImage(QRectF(x, y + 30, 10, 10), SymbolIcons::cachedImage(*arrow, toolSecondaryInk(list_, 0.5),
                                                                                  10, list_.devicePixelRatioF()));
        painter->setFont(newFont);
        painter->setPen(row.conflict ? orange : changed ? toolPrimary(list_) : secondary);
        const int newWidth = width - 16;
        painter->drawText(QRect(x + 16, y + 26, newWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(newFont).elidedText(q(row.new_), Qt::ElideMiddle, newWidth));
        if (row.conflict) {
            painter->setFont(conflictFont);
            painter->setPen(orange);
            painter->drawText(QRect(x, y + 45, width, 13), Qt::AlignLeft | Qt::AlignVCenter, q(*row.conflict));
        }
        painter->setPen(QPen(toolHairline(list_), 1));
        // Centred at 61.5 in a 62 high row, the 1 wide line fills exactly the last pixel row.
        // QRect::right() is one less than the true edge, hence the + 1.
        painter->drawLine(QPointF(x, y + rowHeight - 0.5), QPointF(box.right() + 1, y + rowHeight - 0.5));
        painter->restore();
    }

private:
    RenamePreviewList& list_;
};

RenamePreviewList::RenamePreviewList(QWidget* parent) : QListView(parent), model_(new Model(this)) {
    setModel(model_);
    setItemDelegate(new Painter(*this));
    // The view may measure one row and reuse the result, which holds because sizeHint() is
    // constant.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A permanent bar keeps the row width the same whether or not the rows fill the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void RenamePreviewList::setRows(std::vector<KestCore::RenamePreviewRow> rows) { model_->set(std::move(rows)); }

// The reference points into the model and its contents are replaced by the next setRows(), so copy
// what must outlast that.
const std::vector<KestCore::RenamePreviewRow>& RenamePreviewList::rows() const { return model_->rows; }

} // namespace Kestrand
