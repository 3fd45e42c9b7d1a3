#include "Kestrand/Tools/Rename/RenamePreviewList.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include <QPainter>
#include <QScrollBar>

namespace Kestrand {

namespace {

const QColor orange(255, 149, 0);

QString q(const std::string& text) { return QString::fromStdString(text); }

} // namespace

RenamePreviewList::RenamePreviewList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(rowHeight / 3);
    viewport()->setAutoFillBackground(false);
}

void RenamePreviewList::setRows(std::vector<KestCore::RenamePreviewRow> rows) {
    rows_ = std::move(rows);
    updateBar();
    viewport()->update();
}

void RenamePreviewList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateBar();
}

void RenamePreviewList::updateBar() {
    const int total = int(rows_.size()) * rowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
}

void RenamePreviewList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int top = verticalScrollBar()->value();
    const int width = viewport()->width() - 2 * margin;
    const int first = top / rowHeight;
    const int last = std::min<int>(int(rows_.size()), (top + viewport()->height()) / rowHeight + 1);
    QFont oldFont = font(), newFont = font(), conflictFont = font();
    oldFont.setPixelSize(12);
    newFont.setPixelSize(13);
    conflictFont.setPixelSize(10);
    const char32_t arrow = IconTable::codepoint("arrow.turn.down.right").value_or(0);
    const QColor secondary = toolSecondaryInk(*this), primary = toolPrimary(*this);
    for (int i = first; i < last; ++i) {
        const auto& row = rows_[std::size_t(i)];
        const int y = i * rowHeight - top;
        const bool changed = row.new_ != row.old;
        painter.setFont(oldFont);
        painter.setPen(secondary);
        painter.drawText(QRect(margin, y + 8, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(oldFont).elidedText(q(row.old), Qt::ElideMiddle, width));
        if (arrow)
            painter.drawImage(QRectF(margin, y + 30, 10, 10),
                              SymbolIcons::cachedImage(arrow, toolSecondaryInk(*this, 0.5), 10, devicePixelRatioF()));
        newFont.setWeight(changed ? QFont::DemiBold : QFont::Normal);
        painter.setFont(newFont);
        painter.setPen(row.conflict ? orange : changed ? primary : secondary);
        const int newWidth = width - 16;
        painter.drawText(QRect(margin + 16, y + 26, newWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(newFont).elidedText(q(row.new_), Qt::ElideMiddle, newWidth));
        if (row.conflict) {
            painter.setFont(conflictFont);
            painter.setPen(orange);
            painter.drawText(QRect(margin, y + 45, width, 13), Qt::AlignLeft | Qt::AlignVCenter, q(*row.conflict));
        }
        painter.setPen(QPen(toolHairline(*this), 1));
        painter.drawLine(QPointF(margin, y + rowHeight - 0.5), QPointF(viewport()->width(), y + rowHeight - 0.5));
    }
}

} // namespace Kestrand
