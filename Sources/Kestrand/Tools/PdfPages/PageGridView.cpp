#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace Kestrand {

namespace K = KestCore;

namespace {

QRectF qRect(const K::Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

QFont captionFont(const QFont& base, bool selected) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

PageGridView::PageGridView(std::shared_ptr<K::PDFPagesEditor> editor, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(std::move(editor)) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QString::fromStdString(K::L10n::t("tool.pdfPages.list")));
    QPalette stage = viewport()->palette();
    stage.setColor(QPalette::Window, toolStage());
    viewport()->setPalette(stage);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
}

qreal PageGridView::captionHeight() const { return QFontMetricsF(captionFont(font(), false)).height(); }

K::PageGridLayout PageGridView::layout() const {
    return {double(viewport()->width()), editor_->thumbSize(), int(editor_->model().pages.size()), captionHeight()};
}

QRectF PageGridView::cardRect(int index) const {
    return qRect(layout().cardFrame(index)).translated(0, -verticalScrollBar()->value());
}

void PageGridView::refresh() {
    updateRange();
    viewport()->update();
}

void PageGridView::updateRange() {
    const double content = layout().contentHeight();
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
}

void PageGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void PageGridView::scrollContentsBy(int, int) { viewport()->update(); }

void PageGridView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const K::PageGridLayout grid = layout();
    const double top = verticalScrollBar()->value();
    painter.translate(0, -top);
    const auto [first, last] = grid.visible(top, top + viewport()->height());
    const auto& pages = editor_->model().pages;
    const auto& thumbs = editor_->thumbs();
    const QColor accent = toolAccent();
    const QColor secondary = toolSecondaryInk(*this);
    const qreal size = editor_->thumbSize();
    for (int i = first; i < last && i < int(pages.size()); ++i) {
        const K::PDFPageEntry& entry = pages[std::size_t(i)];
        const bool selected = editor_->selection().count(entry.id) > 0;
        const QRectF card = qRect(grid.cardFrame(i));
        const QRectF box(card.left(), card.top(), card.width(), size * K::PageGridLayout::boxAspect + 2 * K::PageGridLayout::boxInset);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
            QColor fill = accent;
            fill.setAlphaF(0.16);
            painter.fillPath(shape, fill);
            painter.setPen(QPen(accent, 2));
            painter.drawPath(shape);
        }
        const QRectF frame = qRect(grid.boxFrame(i));
        if (const auto thumb = thumbs.find(entry.page); thumb != thumbs.end()) {
            const QImage image = ToolImages::toQImage(thumb->second);
            QSizeF fitted = QSizeF(image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                                fitted.width(), fitted.height());
            painter.fillRect(target.translated(0, 1), QColor(0, 0, 0, 51));
            painter.drawImage(target, image);
        } else {
            const QRectF placeholder(frame.center().x() - size * 0.35, frame.center().y() - size * 0.475, size * 0.7,
                                     size * 0.95);
            QPainterPath shape;
            shape.addRoundedRect(placeholder, 2, 2);
            painter.fillPath(shape, Qt::white);
        }
        if (editor_->dropIndex() == i) {
            const QRectF mark(box.left() - 9 - 1.5, box.top() + 6, 3, box.height() - 12);
            QPainterPath capsule;
            capsule.addRoundedRect(mark, 1.5, 1.5);
            painter.fillPath(capsule, accent);
        }
        painter.setFont(captionFont(font(), selected));
        painter.setPen(selected ? accent : secondary);
        const QRectF caption(card.left(), box.bottom() + K::PageGridLayout::captionGap, card.width(), captionHeight());
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(i + 1));
    }
}

void PageGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF at = event->position();
    const auto hit = layout().hit(at.x(), at.y() + verticalScrollBar()->value());
    const auto& pages = editor_->model().pages;
    if (hit && *hit < int(pages.size())) editor_->click(pages[std::size_t(*hit)].id);
    event->accept();
}

} // namespace Kestrand
