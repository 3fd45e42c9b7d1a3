#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <vector>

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

// The page's own turn, which its thumbnail already shows.
int ownRotation(const K::PDFPagesModel& model, const K::PDFPageEntry& entry) {
    const auto opening = model.openings.find(entry.source);
    return opening == model.openings.end() || !opening->second ? 0 : opening->second->rotation(entry.sourceIndex);
}

QPixmap badge(const char* symbol, const QColor& tint, qreal scale) {
    if (const auto glyph = IconTable::codepoint(symbol)) return SymbolIcons::draw(*glyph, tint, 9, scale);
    return {};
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
    viewport()->setAcceptDrops(true);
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
            const int turn = (((entry.rotation - ownRotation(editor_->model(), entry)) % 360) + 360) % 360;
            const bool across = turn == 90 || turn == 270;
            // Fitted as it stands after the turn.
            const QSizeF upright = across ? QSizeF(image.height(), image.width()) : QSizeF(image.size());
            const QSizeF fitted = upright.scaled(frame.size(), Qt::KeepAspectRatio);
            const QSizeF drawn = across ? fitted.transposed() : fitted;
            painter.save();
            painter.translate(frame.center());
            painter.rotate(turn);
            const QRectF target(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height());
            painter.fillRect(target.translated(0, across ? 0 : 1), QColor(0, 0, 0, 51));
            painter.drawImage(target, image);
            painter.restore();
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
        // The number, then the badges: inserted from another file, turned.
        std::vector<QPixmap> badges;
        if (entry.origin) badges.push_back(badge("doc.badge.plus", accent, devicePixelRatioF()));
        if (entry.rotation != ownRotation(editor_->model(), entry))
            badges.push_back(badge("rotate.right", secondary, devicePixelRatioF()));
        const QString number = QString::number(i + 1);
        const qreal numberWidth = QFontMetricsF(painter.font()).horizontalAdvance(number);
        qreal x = caption.center().x() - (numberWidth + badges.size() * (9 + 4)) / 2;
        painter.drawText(QRectF(x, caption.top(), numberWidth, caption.height()), Qt::AlignCenter, number);
        x += numberWidth + 4;
        for (const QPixmap& shown : badges) {
            painter.drawPixmap(QPointF(x, caption.center().y() - 4.5), shown);
            x += 9 + 4;
        }
    }
}

std::optional<int> PageGridView::cardAt(QPointF point) const {
    const auto hit = layout().hit(point.x(), point.y() + verticalScrollBar()->value());
    if (!hit || *hit >= int(editor_->model().pages.size())) return std::nullopt;
    return hit;
}

void PageGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // While a save is written the cards answer nothing.
    pressed_ = editor_->busy() ? std::nullopt : cardAt(event->position());
    pressedAt_ = event->position();
    event->accept();
}

void PageGridView::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release without a drag between them is a click.
    if (event->button() == Qt::LeftButton && pressed_) {
        const auto& pages = editor_->model().pages;
        if (*pressed_ < int(pages.size())) editor_->click(pages[std::size_t(*pressed_)].id);
    }
    pressed_.reset();
    event->accept();
}

void PageGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    const auto& pages = editor_->model().pages;
    const int card = *pressed_;
    pressed_.reset();
    if (card >= int(pages.size())) return;
    const std::string id = pages[std::size_t(card)].id;
    editor_->dragBegins(id);
    auto* data = new QMimeData;
    data->setText(QString::fromLatin1(dragPrefix) + QString::fromStdString(id).toUpper());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void PageGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (editor_->busy() || (!event->mimeData()->hasUrls() && !event->mimeData()->hasText())) return event->ignore();
    dragMoveEvent(event);
}

void PageGridView::dragMoveEvent(QDragMoveEvent* event) {
    if (editor_->busy()) return event->ignore();
    const QPointF at = event->position();
    const int index = layout().dropIndex(at.x(), at.y() + verticalScrollBar()->value());
    if (editor_->dropIndex() != index) editor_->setDropIndex(index);
    event->setDropAction(event->mimeData()->hasUrls() ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
}

void PageGridView::dragLeaveEvent(QDragLeaveEvent* event) {
    editor_->setDropIndex(std::nullopt);
    event->accept();
}

void PageGridView::dropEvent(QDropEvent* event) {
    const QPointF at = event->position();
    const int index = layout().dropIndex(at.x(), at.y() + verticalScrollBar()->value());
    const QMimeData* data = event->mimeData();
    editor_->setDropIndex(std::nullopt);
    if (editor_->busy()) return event->ignore();
    if (data->hasUrls()) {
        std::vector<K::fs::path> files;
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            const K::fs::path file = url.toLocalFile().toStdString();
            // Files that are no PDFs are passed over without a word.
            if (QString::fromStdString(file.extension().string()).toLower() == QStringLiteral(".pdf"))
                files.push_back(file);
        }
        if (!files.empty()) editor_->insertFiles(files, index);
        event->setDropAction(Qt::CopyAction);
        return event->accept();
    }
    if (data->hasText() && data->text().startsWith(QString::fromLatin1(dragPrefix))) {
        editor_->moveSelection(index);
        event->setDropAction(Qt::MoveAction);
        return event->accept();
    }
    event->ignore();
}

} // namespace Kestrand
