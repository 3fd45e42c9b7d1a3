/*
 * Feeds mouse and palette-drag events to an EditorRingLogic and paints that logic's editing state
 * over the menu. Events arrive in view coordinates and are passed on as points; the logic decides
 * what a gesture means and this view only answers Qt. Once the surface is dismissed, the input
 * handlers pass nothing on. Painting runs the base menu first, then moves the painter to the
 * ring's origin and scale for the hint, badge, drag chip and group outline. The shadows of the
 * badge and chip come from a small cache of blurred images.
 */
#include "Kestrand/Menu/Editor/DonutEditorCanvas.hpp"

#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace Kestrand {

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

Point viewPoint(const QPointF& p) { return {p.x(), p.y()}; }

std::optional<std::string> paletteID(const QMimeData* data) {
    // Gives no id when the drag carries no text; whether the text is a palette payload is left to
    // EditorRingLogic.
    if (!data || !data->hasText()) return std::nullopt;
    return EditorRingLogic::paletteID(data->text().toStdString());
}

QColor accentOf(const MenuTheme& theme) { return MenuDrawing::toQColor(theme.accent); }

} // namespace

DonutEditorCanvas::DonutEditorCanvas(MenuFaces faces, MenuLook look, QWidget* parent)
    : MenuSurfaceView(std::make_unique<EditorRingLogic>(std::move(faces), std::move(look),
                                                        std::make_shared<MenuFontMeasurer>()),
                      parent) {
    // The base's editor mode takes no drops; palette drags are this view's own.
    setAcceptDrops(true);
}

// The cast holds because the constructor hands the base an EditorRingLogic as its state.
EditorRingLogic& DonutEditorCanvas::logic() { return static_cast<EditorRingLogic&>(state()); }
const EditorRingLogic& DonutEditorCanvas::logic() const { return static_cast<const EditorRingLogic&>(state()); }

const MenuLook& DonutEditorCanvas::ringLook() const { return logic().look(); }
void DonutEditorCanvas::setRingLook(const MenuLook& look) { logic().setLook(look); }
const MenuFaces& DonutEditorCanvas::ringFaces() const { return logic().faces(); }
void DonutEditorCanvas::setRingFaces(const MenuFaces& faces) { logic().assignFaces(faces); }
MenuFace DonutEditorCanvas::ringFace() const { return logic().face(); }
void DonutEditorCanvas::flipRing() { logic().flip(); }
void DonutEditorCanvas::setRingSummary(const std::string& summary) {
    logic().setSummary(summary);
    update();
}

QString DonutEditorCanvas::hintText() { return QStringLiteral("팔레트에서 끌어 놓으세요"); }

// --- Input

void DonutEditorCanvas::mousePressEvent(QMouseEvent* event) {
    if (isDismissed()) return;
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // The flag tells a single press from the second press of a double click, which
        // mouseDoubleClickEvent sends as true.
        logic().press(viewPoint(event->position()), false);
    }
    event->accept();
}

void DonutEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isDismissed()) return;
    if (event->button() == Qt::LeftButton) logic().press(viewPoint(event->position()), true);
    event->accept();
}

void DonutEditorCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (isDismissed()) return;
    // A move with only another button held counts as hovering, not dragging.
    if (event->buttons() & Qt::LeftButton) logic().drag(viewPoint(event->position()));
    else logic().hover(viewPoint(event->position()));
}

void DonutEditorCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (isDismissed()) return;
    const Point at = viewPoint(event->position());
    if (event->button() == Qt::LeftButton) logic().release(at);
    else if (event->button() == Qt::RightButton) logic().secondaryClick(at);
    event->accept();
}

// Qt sends no more moves after a refused enter: a palette drag is always taken on entering,
// and each position answered in dragMoveEvent.
void DonutEditorCanvas::dragEnterEvent(QDragEnterEvent* event) {
    if (isDismissed() || !paletteID(event->mimeData())) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The answer is not used here, as the drag is taken whatever lies under the pointer; the call
    // only starts the preview.
    logic().externalHover(viewPoint(event->position()));
}

void DonutEditorCanvas::dragMoveEvent(QDragMoveEvent* event) {
    // The order matters: the logic hears of the position only when the view is live and the
    // payload is a palette item.
    if (!isDismissed() && paletteID(event->mimeData()) && logic().externalHover(viewPoint(event->position()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        // Refuses this position only. Qt goes on sending moves, so the drag can be taken again
        // further along.
        event->ignore();
    }
}

void DonutEditorCanvas::dragLeaveEvent(QDragLeaveEvent* event) {
    if (!isDismissed()) logic().dragExited();
    event->accept();
}

void DonutEditorCanvas::dropEvent(QDropEvent* event) {
    const auto id = isDismissed() ? std::nullopt : paletteID(event->mimeData());
    // A missing id stops the test before externalDrop runs, so a foreign payload never reaches the
    // logic.
    if (!id || !logic().externalDrop(*id, viewPoint(event->position()))) return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // A drop the model refused brings no faces change; the gap closes once the loop turns.
    QPointer<DonutEditorCanvas> self(this);
    // The view is the timer's context object, so the call is dropped if the view is destroyed
    // before the loop turns.
    QTimer::singleShot(0, this, [self] {
        if (self) self->logic().dropSettled();
    });
}

// --- Drawing

const QImage& DonutEditorCanvas::shadow(QSizeF size, double radius, double blur, double alpha, double pixelRatio) {
    // The key is rounded so that nearly equal sizes share one image: widths of 91.2 and 91.3 both
    // give 365 quarter points. Alpha is kept to thousandths and the pixel ratio to hundredths.
    const auto key = std::tuple{int(std::lround(size.width() * 4)), int(std::lround(size.height() * 4)),
                                int(std::lround(radius * 4)), int(std::lround(blur * 4)),
                                int(std::lround(alpha * 1000)), int(std::lround(pixelRatio * 100))};
    if (auto found = shadows_.find(key); found != shadows_.end()) return found->second;
    // A few sizes at most (the badge, one chip per label): a bound keeps a long session small.
    if (shadows_.size() > 64) shadows_.clear();
    // Room for the blur to fade out on each side. Callers must shift the image by the same amount:
    // 12 for the badge's blur of 6, 20 for the chip's blur of 10.
    const double pad = blur * 2;
    QImage shape(QSize(int(std::ceil((size.width() + 2 * pad) * pixelRatio)),
                       int(std::ceil((size.height() + 2 * pad) * pixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would otherwise show up in the blur.
    shape.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for blurring.
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixelRatio, pixelRatio);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(pad, pad, size.width(), size.height()), radius, radius);
    }
    QImage made = PaneDrawing::blurredShadow(shape, blur / 2 * pixelRatio, QColor(0, 0, 0, int(std::lround(alpha * 255))));
    // Lets the image be drawn in points: a badge shadow of 22 + 24 = 46 points holds 92 pixels at
    // a ratio of 2.
    made.setDevicePixelRatio(pixelRatio);
    return shadows_.emplace(key, std::move(made)).first->second;
}

void DonutEditorCanvas::paintMenu(QPainter& painter) {
    MenuSurfaceView::paintMenu(painter);
    const EditorRingLogic& ring = logic();
    painter.save();
    const Point origin = ring.origin();
    const double k = ring.fit();
    // From here to the restore, the helpers draw in ring coordinates, with the ring's origin at
    // zero.
    painter.translate(origin.x, origin.y);
    painter.scale(k, k);
    painter.setRenderHint(QPainter::Antialiasing);
    if (ring.displaysPlaceholderOnly()) paintHint(painter);
    // The badge stays away while a slice or a child is being dragged.
    if (!ring.draggingID() && !ring.draggingChild())
        if (const auto badge = ring.badgeCenter()) paintBadge(painter, *badge);
    paintChip(painter);
    paintGroupOutline(painter);
    painter.restore();
}

void DonutEditorCanvas::paintHint(QPainter& painter) {
    const bool dark = logic().theme().dark;
    const QFont font = menuFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    const double line = std::ceil(metrics.height() * 0.95);
    const double width = 200;
    // The hint begins above the ring's origin: a radius of 100 puts its top at -70.
    const double top = -0.7 * logic().radius();
    // Two lines at most; the second ends in an ellipsis when the text goes on.
    QTextLayout layout(hintText(), font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<QString> lines;
    const QString text = hintText();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
        l.setLineWidth(width);
        // The second line takes all the remaining text, not just what wrapped into it, so eliding
        // can show that more follows.
        if (lines.size() == 1) {
            lines.push_back(metrics.elidedText(text.mid(l.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.push_back(text.mid(l.textStart(), l.textLength()).trimmed());
    }
    layout.endLayout();
    painter.setFont(font);
    painter.setPen(dark ? QColor(218, 223, 232) : QColor(57, 64, 77));
    for (std::size_t i = 0; i < lines.size(); ++i)
        painter.drawText(QRectF(-width / 2, top + line * double(i), width, line), Qt::AlignHCenter | Qt::AlignTop,
                         lines[i]);
}

void DonutEditorCanvas::paintBadge(QPainter& painter, Point at) {
    const MenuTheme theme = logic().theme();
    const double ratio = devicePixelRatioF();
    const QRectF disc(at.x - 11, at.y - 11, 22, 22);
    const QImage& cast = shadow(disc.size(), 11, 6, theme.dark ? 0.42 : 0.16, ratio);
    // The offset of 12 is the shadow image's padding, twice its blur of 6.
    painter.drawImage(QPointF(disc.left() - 12, disc.top() - 12), cast);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.dark ? QColor(46, 48, 58) : QColor(Qt::white));
    painter.drawEllipse(disc);
    if (auto pencil = MenuSymbols::image("pencil", 11, accentOf(theme), QFont::Bold, ratio))
        painter.drawImage(QRectF(at.x - 5.5, at.y - 5.5, 11, 11), *pencil);
}

void DonutEditorCanvas::paintChip(QPainter& painter) {
    const EditorRingLogic& ring = logic();
    const auto point = ring.dragPoint();
    // Without a drag point there is no drag to show.
    if (!point) return;
    std::optional<MenuSlice> dragged;
    if (const auto& id = ring.draggingID()) {
        for (const MenuSlice& slice : ring.currentSlices())
            if (slice.id == *id) dragged = slice;
    } else if (const auto child = ring.draggingChild()) {
        const auto& children = ring.scene().children;
        // An index past the scene's current children leaves nothing to draw, and the chip is
        // skipped.
        if (child->second < int(children.size())) dragged = children[child->second];
    }
    if (!dragged) return;
    const MenuTheme theme = ring.theme();
    // An empty short label counts as none, and the full label is used.
    QString text = QString::fromStdString(dragged->shortLabel && !dragged->shortLabel->empty() ? *dragged->shortLabel
                                                                                                 : dragged->label);
    if (ring.removing()) text += QStringLiteral(" · 놓으면 제거");
    const QFont font = menuFont(12, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // The 34 points around the text are 26 before it, which hold the icon, and 8 after it. A text
    // 60 wide gives a chip 94 wide, starting 47 left of the drag point.
    const QRectF chip(point->x - (metrics.horizontalAdvance(text) + 34) / 2, point->y - 15,
                      metrics.horizontalAdvance(text) + 34, 30);
    const double ratio = devicePixelRatioF();
    const QImage& cast = shadow(chip.size(), 15, 10, theme.dark ? 0.42 : 0.16, ratio);
    painter.drawImage(QPointF(chip.left() - 20, chip.top() - 20), cast);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MenuDrawing::toQColor(ring.removing() ? MenuTheme::warning : theme.accent));
    painter.drawRoundedRect(chip, 15, 15);
    const std::string symbol = ring.removing() ? "trash" : dragged->symbol.value_or("circle");
    auto image = MenuSymbols::image(symbol, 11, Qt::white, QFont::DemiBold, ratio);
    // A name the icon table lacks falls back to the circle; if that fails too, the chip shows its
    // text alone.
    if (!image) image = MenuSymbols::image("circle", 11, Qt::white, QFont::DemiBold, ratio);
    if (image) painter.drawImage(QRectF(chip.left() + 10, point->y - 5.5, 11, 11), *image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Plain text: labels come from the library, which imports files.
    painter.drawText(QRectF(chip.left() + 26, point->y - 8, chip.width() - 26, metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void DonutEditorCanvas::paintGroupOutline(QPainter& painter) {
    const auto group = logic().previewGroup();
    const auto& items = logic().scene().arrangement->items();
    // The previewed group is an index into the arrangement, so it is checked against the current
    // items before use.
    if (!group || *group < 0 || *group >= int(items.size())) return;
    QPen pen(accentOf(logic().theme()), 2.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(MenuDrawing::toQPainterPath(items[*group].path));
}

} // namespace Kestrand
