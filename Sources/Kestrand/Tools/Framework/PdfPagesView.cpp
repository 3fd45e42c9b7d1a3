/*
 * Renders a PDF's pages into labels stacked in a scroll area, with the drawing done off the main
 * thread. A new document, zoom or pane width leads to draw(), which starts one worker; its images
 * return through the event queue to drawn(), which swaps the labels. While a worker runs, further
 * requests only set again_, so a burst of resizes costs one more redraw, not one each.
 */
#include "Kestrand/Tools/Framework/PdfPagesView.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"

#include "KestCore/Platform/Processes/Threads.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace Kestrand {

PdfPagesView::PdfPagesView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    layout_ = vbox(column_, pageGap, {sideMargin, pageGap, sideMargin, pageGap});
    layout_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWidget(column_);
}

PdfPagesView::~PdfPagesView() = default;

void PdfPagesView::setDocument(Document document) {
    if (document == document_) return;
    document_ = std::move(document);
    zoom_ = 1;
    fittedWidth_ = 0;
    pages_.clear();
    // The old pages go at once here: left up, they would show the wrong document while the worker
    // runs.
    clearPages();
    draw();
}

void PdfPagesView::setZoom(double zoom) {
    zoom = std::clamp(zoom, 0.25, 4.0);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    draw();
}

void PdfPagesView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(zoom_ * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void PdfPagesView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A pane made while hidden is small at first: the fit follows its every width.
    if (document_ && fitWidth() != fittedWidth_) draw();
}

int PdfPagesView::fitWidth() const {
    // The area's own width, not the viewport's, which narrows when the scroll bar comes.
    const int width = contentsRect().width() - 2 * sideMargin - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Zero means no room yet: draw() stops on it, and a later resize to a usable width starts the
    // drawing.
    return width < 50 ? 0 : width;
}

void PdfPagesView::draw() {
    if (drawing_) {
        again_ = true;
        return;
    }
    const std::uint64_t ticket = ++ticket_;
    if (!document_) return;
    fittedWidth_ = fitWidth();
    if (fittedWidth_ == 0) return;
    // Counted in device pixels: a fitted width of 600 at zoom 1.5 on a screen of ratio 2 asks for
    // 1800.
    const int width = std::max(1, int(fittedWidth_ * zoom_ * devicePixelRatioF()));
    drawing_ = true;
    QPointer<PdfPagesView> self(this);
    KestCore::startThread([self, document = document_, width, ticket] {
        std::vector<QImage> pages;
        for (int i = 0; i < document->pageCount(); ++i) {
            const auto thumb = document->thumbnail(i, width, width * 4);
            if (!thumb) {
                // An empty image keeps the place of a page that gave no thumbnail, so count and
                // order still match the document.
                pages.emplace_back();
                continue;
            }
            QImage image(reinterpret_cast<const uchar*>(thumb->pixels.data()), thumb->width, thumb->height,
                         thumb->width * 4, QImage::Format_RGB32);
            // The QImage only borrows the thumbnail's pixels, which are freed at the end of this
            // pass; the copy owns its own.
            pages.push_back(image.copy());
        }
        // Posted to the application object because the view may be gone by now; self is tested
        // when the call runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, pages = std::move(pages), ticket]() mutable {
                if (self) self->drawn(ticket, std::move(pages));
            },
            Qt::QueuedConnection);
    });
}

void PdfPagesView::clearPages() {
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void PdfPagesView::drawn(std::uint64_t ticket, std::vector<QImage> pages) {
    drawing_ = false;
    // A request came in meanwhile, so these images may have the wrong width, zoom or document:
    // they are dropped and drawing starts over.
    if (again_) {
        again_ = false;
        draw();
        return;
    }
    if (ticket != ticket_) return;
    // The pages drawn before stay until these replace them, so a resize does not blink.
    clearPages();
    pages_ = std::move(pages);
    const qreal ratio = devicePixelRatioF();
    for (QImage& page : pages_) {
        auto* label = new QLabel(column_);
        QPixmap pixmap = QPixmap::fromImage(page);
        pixmap.setDevicePixelRatio(ratio);
        label->setPixmap(pixmap);
        label->setFixedSize(pixmap.deviceIndependentSize().toSize());
        layout_->addWidget(label, 0, Qt::AlignHCenter);
    }
}

} // namespace Kestrand
