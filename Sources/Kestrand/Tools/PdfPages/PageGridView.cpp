/*
 * Paints a scrolling grid of page cards from the editor's model and turns mouse and drag input
 * into calls on that editor. layout() gives card frames in content coordinates; painting, hits and
 * drops add or subtract the scroll bar's value to get to and from the viewport. A press is held in
 * pressed_ until release makes it a click or enough movement makes it a drag. paintEvent() fills
 * the caches of scaled pictures, shadows and badges as it goes and trims the pictures at its end.
 * The view keeps no copy of the pages, so refresh() has to follow each change of the editor.
 */
#include "Kestrand/Tools/PdfPages/PageGridView.hpp"

#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/PdfPages/PageGridAccessible.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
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
#include <QToolTip>

#include <vector>

namespace Kestrand {

namespace K = KestCore;

namespace {

QRectF qRect(const K::Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

// The weight, and so the number's width, follows the selection. captionHeight() measures the
// normal weight for both states, so selecting a card does not move the layout.
QFont captionFont(const QFont& base, bool selected) {
    QFont font = base;
    font.setPixelSize(11);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The page's own turn, which its thumbnail already shows.
int ownRotation(const K::PDFPagesModel& model, const K::PDFPageEntry& entry) {
    // A source with no opening, or a null one, counts as unturned: all of the entry's rotation is
    // then taken as a turn still to be drawn and badged.
    const auto opening = model.openings.find(entry.source);
    return opening == model.openings.end() || !opening->second ? 0 : opening->second->rotation(entry.sourceIndex);
}

} // namespace

PageGridView::PageGridView(std::shared_ptr<K::PDFPagesEditor> editor, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(std::move(editor)) {
    installPageGridAccessibility();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The layout depends on the viewport's width. A bar that came and went with the content would
    // change that width, and with it the content's height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QString::fromStdString(K::L10n::t("tool.pdfPages.list")));
    QPalette stage = viewport()->palette();
    stage.setColor(QPalette::Window, toolStage());
    viewport()->setPalette(stage);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
    // Drag events arrive at the viewport, and QAbstractScrollArea passes them to the handlers
    // below, so it is the viewport that must accept drops.
    viewport()->setAcceptDrops(true);
}

qreal PageGridView::captionHeight() const { return QFontMetricsF(captionFont(font(), false)).height(); }

// Built anew at each call, so there is no stored layout to go stale. Code that needs several
// answers for one event takes a single copy and passes it on, as paintEvent() does.
K::PageGridLayout PageGridView::layout() const {
    return {double(viewport()->width()), editor_->thumbSize(), int(editor_->model().pages.size()), captionHeight()};
}

QRectF PageGridView::cardRect(int index) const {
    // From content to viewport coordinates: a card at content y 500 stands at 180 when the bar is
    // at 320.
    return qRect(layout().cardFrame(index)).translated(0, -verticalScrollBar()->value());
}

void PageGridView::refresh() {
    // A new load or size makes every kept picture stale.
    if (editor_->thumbs().empty() || editor_->thumbSize() != picturesSize_) {
        // The byte count is kept by hand beside the map, so both must be emptied together;
        // otherwise trimPictures() would count pictures that are gone.
        pictures_.clear();
        pictureBytes_ = 0;
        picturesSize_ = editor_->thumbSize();
    }
    // Another page count or thumbnail size changes the content's height, so the scroll range is
    // set before the repaint is asked for.
    updateRange();
    viewport()->update();
}

void PageGridView::updateRange() {
    const double content = layout().contentHeight();
    verticalScrollBar()->setPageStep(viewport()->height());
    // Rounded up so that the last fraction of a pixel can be reached: content of 1234.2 in a
    // viewport 600 high gives 0 to 635. Content shorter than the viewport gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
}

void PageGridView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

// Nothing is shifted here: paintEvent() reads the scroll bar itself, so a full repaint shows the
// new position.
void PageGridView::scrollContentsBy(int, int) { viewport()->update(); }

// Painting, the tooltip and originBadgeRect() all take their places from here, so a badge is hit
// exactly where it is drawn. The index is not checked; callers must pass one within the model's
// pages.
PageGridView::Caption PageGridView::caption(const K::PageGridLayout& grid, int index) const {
    const K::PDFPageEntry& entry = editor_->model().pages[std::size_t(index)];
    const bool selected = editor_->selection().count(entry.id) > 0;
    const QRectF card = qRect(grid.cardFrame(index));
    // The same box height as in paintEvent(); the two have to change together or the caption will
    // overlap the box or drift from it.
    const qreal boxBottom = card.top() + editor_->thumbSize() * K::PageGridLayout::boxAspect + 2 * K::PageGridLayout::boxInset;
    const QRectF row(card.left(), boxBottom + K::PageGridLayout::captionGap, card.width(), captionHeight());
    Caption made;
    made.selected = selected;
    made.number = QString::number(index + 1);
    made.font = captionFont(font(), selected);
    const bool origin = entry.origin.has_value(), turned = entry.rotation != ownRotation(editor_->model(), entry);
    // Measured in the font chosen for the selection state, the one the number is drawn with.
    const qreal numberWidth = fixedDigitsWidth(made.number, made.font);
    // The number, then the badges, 4 apart, centred under the box.
    qreal x = row.center().x() - (numberWidth + (int(origin) + int(turned)) * (badgeSide + captionSpacing)) / 2;
    made.numberAt = QRectF(x, row.top(), numberWidth, row.height());
    x += numberWidth + captionSpacing;
    // Places go from left to right, so a turn badge without an origin badge takes the first place.
    // With a number 12 wide, both badges and a centre at 100, the row is 12 + 2 × 13 = 38 wide:
    // the number starts at 81, the badges at 97 and 110, and the last ends at 119.
    const auto place = [&](std::optional<QRectF>& where) {
        where = QRectF(x, row.center().y() - badgeSide / 2, badgeSide, badgeSide);
        x += badgeSide + captionSpacing;
    };
    if (origin) place(made.origin);
    if (turned) place(made.turned);
    return made;
}

std::optional<QRectF> PageGridView::originBadgeRect(int index) const {
    // caption() indexes the pages unchecked, so the range is tested first.
    if (index < 0 || index >= int(editor_->model().pages.size())) return std::nullopt;
    const auto where = caption(layout(), index).origin;
    if (!where) return std::nullopt;
    return where->translated(0, -verticalScrollBar()->value());
}

QString PageGridView::toolTipAt(QPointF point) const {
    const auto& pages = editor_->model().pages;
    const K::PageGridLayout grid = layout();
    const QPointF at(point.x(), point.y() + verticalScrollBar()->value());
    // The badge sits in the caption, which is part of the card's frame.
    const auto card = grid.hit(at.x(), at.y());
    if (!card || *card >= int(pages.size())) return {};
    const K::PDFPageEntry& entry = pages[std::size_t(*card)];
    const auto where = caption(grid, *card).origin;
    // Both the badge's place and the point are in content coordinates here, so they compare
    // without a shift.
    if (!entry.origin || !where || !where->contains(at)) return {};
    return QString::fromStdString(K::L10n::t("tool.pdfPages.from", *entry.origin));
}

bool PageGridView::viewportEvent(QEvent* event) {
    // The base class hands the viewport's paint, mouse and drag events to the handlers of this
    // class; anything but a tooltip must go on to it.
    if (event->type() != QEvent::ToolTip) return QAbstractScrollArea::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = toolTipAt(help->pos());
    if (text.isEmpty()) {
        // Takes away a tip still showing from a badge the pointer has left.
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, viewport());
    }
    return true;
}

const QPixmap& PageGridView::badge(bool origin) const {
    const qreal ratio = devicePixelRatioF();
    // The stored ratio starts at 0, so the first call draws both badges. A move to a screen with
    // another ratio draws them again.
    if (badgeRatio_ != ratio) {
        // Drawn once per pixel ratio: a glyph drawn per card was a large part of a frame.
        badgeRatio_ = ratio;
        const auto draw = [ratio](const char* symbol, const QColor& tint) {
            // An unknown symbol leaves a null pixmap, which paints nothing.
            if (const auto glyph = IconTable::codepoint(symbol)) return SymbolIcons::draw(*glyph, tint, badgeSide, ratio);
            return QPixmap();
        };
        originBadge_ = draw("doc.badge.plus", toolAccent());
        turnBadge_ = draw("rotate.right", toolSecondaryInk(*this));
    }
    return origin ? originBadge_ : turnBadge_;
}

const QImage& PageGridView::shadowFor(QSize device) const {
    const qreal ratio = devicePixelRatioF();
    // The whole cache goes when the pixel ratio changes or more than 256 sizes are held. The test
    // comes before the lookup, so the map can reach 257 entries before the next call empties it. A
    // returned reference is therefore good only until the next call.
    if (shadowRatio_ != ratio || shadows_.size() > maxShadows) {
        shadows_.clear();
        shadowRatio_ = ratio;
    }
    // Width in the upper 32 bits, height in the lower, so 200 × 283 and 283 × 200 get different
    // keys.
    const quint64 key = (quint64(quint32(device.width())) << 32) | quint32(device.height());
    auto found = shadows_.find(key);
    if (found != shadows_.end()) return found->second;
    // Blurred once per drawn size: a page's shape, padded for the blur to spread.
    const int pad = int(std::ceil(shadowPad * ratio));
    QImage blurred = PaneDrawing::rectShadow(device, pad, shadowRadius / 2 * ratio, QColor::fromRgbF(0, 0, 0, shadowAlpha));
    blurred.setDevicePixelRatio(ratio);
    return shadows_.emplace(key, std::move(blurred)).first->second;
}

void PageGridView::drawShadow(QPainter& painter, const QRectF& picture) const {
    const qreal ratio = devicePixelRatioF();
    const QSize device = (picture.size() * ratio).toSize();
    if (device.isEmpty()) return;
    const QImage& shadow = shadowFor(device);
    const int pad = int(std::ceil(shadowPad * ratio));
    // The shadow image is larger than the page by the pad on each side, so it starts that much
    // further left and up, then moves down by the shadow's offset.
    const QPointF origin = picture.topLeft() + QPointF(-pad / ratio, -pad / ratio + shadowDown);
    // Only the bands the opaque page leaves uncovered (in the shadow's pixels: x pad…w−pad,
    // y pad−down…h−pad−down); blending the whole of it under every page would double the cost.
    const int w = shadow.width(), h = shadow.height(), down = int(std::floor(shadowDown * ratio));
    // Each band reaches one pixel under the page, so rounding leaves no gap at the edge. For a
    // page of 100 × 140 at ratio 1, pad is 6 and down is 1, the image is 112 × 152, and the page
    // covers rows 5 to 144: the top band takes rows 0 to 5 and the low one starts at 144.
    const int top = pad - down + 1, low = h - pad - down - 1;
    const QRect bands[] = {QRect(0, 0, w, top), QRect(0, low, w, h - low), QRect(0, top, pad + 1, low - top),
                           QRect(w - pad - 1, top, pad + 1, low - top)};
    // Bands are in device pixels and the painter in logical ones, hence the division. The side
    // bands are two pixels shorter than the page, so for a page of two pixels or less they are not
    // valid and are skipped.
    for (const QRect& band : bands)
        if (band.isValid()) painter.drawImage(origin + QPointF(band.topLeft()) / ratio, shadow, band);
}

const QPixmap& PageGridView::pictureFor(const K::PdfPageRef& page, const K::ToolImage& image, int turn,
                                        QSizeF box) const {
    const qreal ratio = devicePixelRatioF();
    // The box is keyed in device pixels, so another pixel ratio makes a new picture instead of
    // stretching the old one.
    const PictureKey key{page, turn, (box * ratio).toSize()};
    if (auto found = pictures_.find(key); found != pictures_.end()) {
        // Marks the picture as used in this paint; trimPictures() goes by this number.
        found->second.frame = paints_;
        return found->second.picture;
    }
    // Scaled and turned once for its box: a scaled, turned draw per card per frame was most of a frame.
    // Thumbnails are opaque: as RGB32 they scale without a conversion and draw without blending.
    QImage upright = ToolImages::toQImage(image).convertToFormat(QImage::Format_RGB32);
    // Turned before fitting, because a quarter turn swaps the sides. A 200 × 100 thumbnail turned
    // by 90 is 100 × 200, and in a box of 240 × 320 device pixels it becomes 160 × 320. A very
    // thin page still keeps at least one pixel each way.
    if (turn) upright = upright.transformed(QTransform().rotate(turn));
    const QSize fitted = QSizeF(upright.size()).scaled(box * ratio, Qt::KeepAspectRatio).toSize().expandedTo({1, 1});
    QPixmap made = QPixmap::fromImage(upright.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    made.setDevicePixelRatio(ratio);
    // Four bytes for each device pixel. trimPictures() subtracts by the same formula, and the two
    // must stay equal or the total drifts.
    pictureBytes_ += qint64(made.width()) * made.height() * 4;
    // References into an unordered_map survive later insertions, so the result holds until its
    // entry is erased.
    auto& held = pictures_.emplace(key, Picture{std::move(made), paints_}).first->second;
    return held.picture;
}

void PageGridView::trimPictures() const {
    // Past the budget, the pictures no frame of late has shown go; they are made again when shown.
    if (pictureBytes_ <= pictureBudget) return;
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        // Pictures of this paint and the one before stay: at paint 10, those marked 9 or 10 are
        // kept and 8 goes. What is on screen therefore stays even when it exceeds the budget by
        // itself.
        if (it->second.frame + 1 >= paints_) {
            ++it;
            continue;
        }
        pictureBytes_ -= qint64(it->second.picture.width()) * it->second.picture.height() * 4;
        it = pictures_.erase(it);
    }
}

void PageGridView::paintEvent(QPaintEvent*) {
    // Counted before any picture is fetched, so that those used below carry this paint's number.
    ++paints_;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const K::PageGridLayout grid = layout();
    const double top = verticalScrollBar()->value();
    // From here on everything is drawn in content coordinates, as cardFrame() and caption() give
    // them.
    painter.translate(0, -top);
    const auto [first, last] = grid.visible(top, top + viewport()->height());
    const auto& pages = editor_->model().pages;
    const auto& thumbs = editor_->thumbs();
    const QColor accent = toolAccent();
    const QColor secondary = toolSecondaryInk(*this);
    const qreal size = editor_->thumbSize();
    QColor fill = accent;
    fill.setAlphaF(0.16);
    for (int i = first; i < last && i < int(pages.size()); ++i) {
        const K::PDFPageEntry& entry = pages[std::size_t(i)];
        const Caption shown = caption(grid, i);
        const QRectF card = qRect(grid.cardFrame(i));
        const QRectF box(card.left(), card.top(), card.width(), size * K::PageGridLayout::boxAspect + 2 * K::PageGridLayout::boxInset);
        if (shown.selected) {
            // Drawn in by half the pen's width, so the outline, 2 wide, stays inside the box.
            QPainterPath shape;
            shape.addRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
            painter.fillPath(shape, fill);
            painter.setPen(QPen(accent, 2));
            painter.drawPath(shape);
        }
        const QRectF frame = qRect(grid.boxFrame(i));
        if (const auto thumb = thumbs.find(entry.page); thumb != thumbs.end()) {
            // Only the turn added to the page's own is left to draw. The remainder of a negative
            // number is negative in C++, so 360 is added: an entry at 0 whose page has 90 gives
            // −90 and then 270.
            const int turn = (((entry.rotation - ownRotation(editor_->model(), entry)) % 360) + 360) % 360;
            const QPixmap& picture = pictureFor(entry.page, thumb->second, turn, frame.size());
            // Centred in the box as it stands after the turn; the shadow falls down the screen whatever the turn.
            const QSizeF drawn = picture.deviceIndependentSize();
            const QRectF at(frame.center() - QPointF(drawn.width(), drawn.height()) / 2, drawn);
            // The shadow goes first, as the page must cover the pixel by which its bands reach
            // under it.
            drawShadow(painter, at);
            painter.drawPixmap(at.topLeft(), picture);
        } else {
            // Until a thumbnail arrives a white sheet stands in, centred in the frame: 70 × 95 at
            // a thumbnail size of 100.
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
        const QFontMetricsF metrics(shown.font);
        // Text is drawn from its baseline, so the font's height is centred in the row and the
        // ascent added.
        const qreal baseline = shown.numberAt.top() + (shown.numberAt.height() - metrics.height()) / 2 + metrics.ascent();
        drawFixedDigits(painter, QPointF(shown.numberAt.left(), baseline), shown.number, shown.font,
                        shown.selected ? accent : secondary);
        if (shown.origin) painter.drawPixmap(shown.origin->topLeft(), badge(true));
        if (shown.turned) painter.drawPixmap(shown.turned->topLeft(), badge(false));
    }
    // Trimmed after the loop, when each picture on screen carries this paint's number; earlier,
    // one about to be drawn could be dropped.
    trimPictures();
}

std::optional<int> PageGridView::cardAt(QPointF point) const {
    const auto hit = layout().hit(point.x(), point.y() + verticalScrollBar()->value());
    // A hit past the last page counts as none, so the result can index the pages.
    if (!hit || *hit >= int(editor_->model().pages.size())) return std::nullopt;
    return hit;
}

void PageGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // While a save is written the cards answer nothing.
    pressed_ = editor_->busy() ? std::nullopt : cardAt(event->position());
    // The start is kept so that mouseMoveEvent() can tell a shaky click from a drag.
    pressedAt_ = event->position();
    event->accept();
}

void PageGridView::mouseReleaseEvent(QMouseEvent* event) {
    // A press and release without a drag between them is a click.
    if (event->button() == Qt::LeftButton && pressed_) {
        const auto& pages = editor_->model().pages;
        // The pages may have changed since the press, so the index is checked again. The click
        // goes to the card that was pressed, wherever the button is let go.
        if (*pressed_ < int(pages.size())) editor_->click(pages[std::size_t(*pressed_)].id);
    }
    pressed_.reset();
    event->accept();
}

void PageGridView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // Shorter moves leave the press in place, so it can still end as a click. The distance is the
    // sum of both axes: 6 across and 5 down count as 11.
    if ((event->position() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    const auto& pages = editor_->model().pages;
    const int card = *pressed_;
    // Cleared before exec(), which runs its own event loop until the drop; a release after the
    // drag then finds no press and makes no click.
    pressed_.reset();
    if (card >= int(pages.size())) return;
    // A copy, since the model can change while the drag is under way.
    const std::string id = pages[std::size_t(card)].id;
    editor_->dragBegins(id);
    auto* data = new QMimeData;
    data->setText(QString::fromLatin1(dragPrefix) + QString::fromStdString(id).toUpper());
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt deletes the drag object itself when it is over.
    drag->setMimeData(data);
    // The result is not read: the move itself is made in dropEvent().
    drag->exec(Qt::MoveAction);
}

void PageGridView::dragEnterEvent(QDragEnterEvent* event) {
    if (editor_->busy() || (!event->mimeData()->hasUrls() && !event->mimeData()->hasText())) return event->ignore();
    // An enter event is also a move event, so the drop mark shows at once and not only after the
    // next movement.
    dragMoveEvent(event);
}

void PageGridView::dragMoveEvent(QDragMoveEvent* event) {
    if (editor_->busy()) return event->ignore();
    const QPointF at = event->position();
    const int index = layout().dropIndex(at.x(), at.y() + verticalScrollBar()->value());
    // Move events come in a stream; the editor is told only when the index differs.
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
    // Cleared before the busy test, so the mark also goes when the drop is refused.
    editor_->setDropIndex(std::nullopt);
    if (editor_->busy()) return event->ignore();
    // Tested before the text, because a drag of files often carries both.
    if (data->hasUrls()) {
        std::vector<K::fs::path> files;
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            const K::fs::path file = url.toLocalFile().toStdString();
            // Files that are no PDFs are passed over without a word.
            if (QString::fromStdString(file.extension().string()).toLower() == QStringLiteral(".pdf"))
                files.push_back(file);
        }
        // A drop of files without a PDF among them is still accepted, but inserts nothing.
        if (!files.empty()) editor_->insertFiles(files, index);
        event->setDropAction(Qt::CopyAction);
        return event->accept();
    }
    // Only the prefix is looked at: what moves is the editor's selection, not the id in the text.
    // Other text falls through and is ignored.
    if (data->hasText() && data->text().startsWith(QString::fromLatin1(dragPrefix))) {
        editor_->moveSelection(index);
        event->setDropAction(Qt::MoveAction);
        return event->accept();
    }
    event->ignore();
}

} // namespace Kestrand
