/*
 * Draws and runs a drop target that doubles as a button. Pointer and drag events only set two
 * flags; look() turns them into one of three looks, and paintEvent() draws from that, so a state
 * change is a flag and a repaint. A drop goes to the process-wide intake, which decides whether it
 * takes the data and hands files to the view's own submit callback. DropArea wraps one view and
 * passes new values to its setters, so hover and drag state outlive an update.
 */
#include "Kestrand/ViewKit/DropView.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Base/UserError.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

// sizeHint() and paintEvent() both lay out from these, so a change here keeps the hint and the
// drawing in step.
constexpr double symbolSize = 18, titlePoints = 14, hintPoints = 11.5;
constexpr double lineSpacing = 2, symbolSpacing = 11, sideMargin = 16;

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

// Built on first use, so it can be read or replaced at any point of start-up. setIntake() swaps
// types, receiver and alert together; a reference from intake() sees the new values.
DropView::Intake& currentIntake() {
    static DropView::Intake intake{
        {QStringLiteral("text/uri-list")},
        [](const QMimeData& data, const DropView::Submit& submit) {
            DropView::Files files;
            // Links that are not local files are skipped, not refused: two files and a web address
            // submit two files, a web address alone returns false and the drop is ignored.
            for (const QUrl& url : data.urls())
                if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
            if (files.empty()) return false;
            submit(std::move(files));
            return true;
        },
        [](const QString& text) { QMessageBox::warning(QApplication::activeWindow(), QString(), text); },
    };
    return intake;
}

char32_t dropSymbol() {
    if (const auto glyph = IconTable::codepoint("arrow.down.doc")) return *glyph;
    return IconTable::glyph("photo.on.rectangle.angled");
}

} // namespace

void DropView::setIntake(Intake intake) { currentIntake() = std::move(intake); }
const DropView::Intake& DropView::intake() { return currentIntake(); }

QString DropView::dragText() { return QStringLiteral("여기에 놓으면 바로 추가돼요"); }

DropView::DropView(Submit submit, const QString& title, const QString& hint, const QColor& accent,
                   std::function<void()> onClick, QWidget* parent)
    : QWidget(parent), submit_(std::move(submit)), title_(title), hint_(hint), accent_(accent) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setOnClick(std::move(onClick));
}

// The hand cursor tells the user a click does something; with an empty handler the view falls back
// to the cursor it inherits.
void DropView::setOnClick(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    if (onClick_) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

// The text's width is part of sizeHint(), so the layout must be told as well as the painter.
// setHint() does the same; setAccent() changes colours alone and only repaints.
void DropView::setTitle(const QString& title) {
    title_ = title;
    updateGeometry();
    update();
}

void DropView::setHint(const QString& hint) {
    hint_ = hint;
    updateGeometry();
    update();
}

void DropView::setAccent(const QColor& accent) {
    accent_ = accent;
    update();
}

// A drag wins over hovering, as both flags can be set at once.
DropView::Look DropView::look() const {
    if (inside_) return Look::dragInside;
    return hovering_ ? Look::hovered : Look::idle;
}

QString DropView::detailText() const { return inside_ ? dragText() : hint_; }

QSize DropView::sizeHint() const {
    const QFontMetricsF title(menuFont(titlePoints, QFont::DemiBold)), hint(menuFont(hintPoints, QFont::Normal));
    // The drag text is measured along with the hint it replaces, so the wanted width stays the
    // same when a drag enters. A widest line of 200 gives 18 + 11 + 200 + 2 * 16 = 261.
    const double text = std::max({title.horizontalAdvance(title_), hint.horizontalAdvance(hint_),
                                  hint.horizontalAdvance(dragText())});
    const double height = title.height() + lineSpacing + hint.height();
    return QSize(int(std::ceil(symbolSize + symbolSpacing + text + 2 * sideMargin)), int(std::ceil(height + 2 * sideMargin)));
}

void DropView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    const QColor secondary = withAlpha(label, 0.6);

    QColor fill, stroke, tint;
    double width = 1.0;
    bool dashed = true;
    switch (look()) {
    case Look::dragInside:
        fill = withAlpha(accent_, 0.13), stroke = withAlpha(accent_, 0.88), tint = accent_, width = 1.75, dashed = false;
        break;
    case Look::hovered:
        fill = withAlpha(accent_, 0.06), stroke = withAlpha(accent_, 0.45), tint = accent_, width = 1.25;
        break;
    case Look::idle:
        fill = withAlpha(label, 0.032), stroke = withAlpha(label, 0.2), tint = secondary, width = 1.0;
        break;
    }
    const QRectF bounds = rect();
    QPainterPath background;
    background.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(background, fill);

    // At the hovered width of 1.25 the pattern becomes 4 and 3.2 pen widths, which is again 5 and
    // 4 pixels; without the division the dashes would grow with the pen.
    QPen pen(stroke, width);
    // Qt measures dashes in pen widths; the pattern is 5 on, 4 off in pixels.
    if (dashed) pen.setDashPattern({5 / width, 4 / width});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(borderInset, borderInset, -borderInset, -borderInset), borderRadius,
                            borderRadius);

    const QFont titleFont = menuFont(titlePoints, QFont::DemiBold), hintFont = menuFont(hintPoints, QFont::Normal);
    const QFontMetricsF titleMetrics(titleFont), hintMetrics(hintFont);
    const QString detail = detailText();
    // The row of symbol and text is centred, but keeps its side margin and cuts the text when
    // space runs out. At width 300 with text 200, room is 239, the row 229 and left 35.5. At width
    // 200, room is 139, so the text is elided to 139 and left is 16.
    const double room = std::max(0.0, bounds.width() - 2 * sideMargin - symbolSize - symbolSpacing);
    const double text = std::min(room, std::max(titleMetrics.horizontalAdvance(title_), hintMetrics.horizontalAdvance(detail)));
    const double row = symbolSize + symbolSpacing + text;
    const double left = std::max(sideMargin, (bounds.width() - row) / 2);
    const double block = titleMetrics.height() + lineSpacing + hintMetrics.height();
    const double top = (bounds.height() - block) / 2;

    // Asked for at the screen's pixel ratio and drawn into a box of logical size, so the symbol
    // stays sharp on dense screens.
    const QImage symbol = SymbolIcons::cachedImage(dropSymbol(), tint, symbolSize, devicePixelRatioF());
    painter.drawImage(QRectF(left, (bounds.height() - symbolSize) / 2, symbolSize, symbolSize), symbol);

    const double x = left + symbolSize + symbolSpacing;
    painter.setPen(label);
    painter.setFont(titleFont);
    // drawText() at a point takes the baseline, hence the ascent added to the top of each line.
    painter.drawText(QPointF(x, top + titleMetrics.ascent()), titleMetrics.elidedText(title_, Qt::ElideRight, text));
    painter.setPen(secondary);
    painter.setFont(hintFont);
    painter.drawText(QPointF(x, top + titleMetrics.height() + lineSpacing + hintMetrics.ascent()),
                     hintMetrics.elidedText(detail, Qt::ElideRight, text));
}

// Returning early when nothing changed saves a repaint; setInside() does the same.
void DropView::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

void DropView::setInside(bool inside) {
    if (inside_ == inside) return;
    inside_ = inside;
    update();
}

void DropView::enterEvent(QEnterEvent*) { setHovering(true); }
void DropView::leaveEvent(QEvent*) { setHovering(false); }

// Without a click handler the base class gets the event and it can travel on to the parent. With
// one, letting go outside the view calls nothing, so a press can be taken back by moving away.
void DropView::mouseReleaseEvent(QMouseEvent* event) {
    if (!onClick_) return QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
}

void DropView::dragEnterEvent(QDragEnterEvent* event) {
    bool offered = false;
    for (const QString& type : intake().types) offered = offered || event->mimeData()->hasFormat(type);
    // One known type is enough, but the source must also allow copying: a drag that offers only a
    // move is refused. The inside look follows this answer, so a refused drag leaves the view as
    // it was.
    const bool accepted = offered && (event->possibleActions() & Qt::CopyAction);
    setInside(accepted);
    if (accepted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropView::dragLeaveEvent(QDragLeaveEvent*) { setInside(false); }

void DropView::dropEvent(QDropEvent* event) {
    // The look is reset before the intake runs, or the view would stay lit behind a question it
    // shows.
    setInside(false);
    // Copies: the intake may show a modal question and the event must stay valid meanwhile.
    const Intake current = intake();
    // Stays false when the intake throws, so a failed drop is reported through `alert` and then
    // ignored like a declined one.
    bool taken = false;
    try {
        taken = current.receive && current.receive(*event->mimeData(), submit_);
    } catch (const KestCore::UserError& error) {
        if (current.alert) current.alert(QString::fromStdString(error.message()));
    } catch (const std::exception& error) {
        if (current.alert) current.alert(QString::fromUtf8(error.what()));
    }
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropView::changeEvent(QEvent* event) {
    // A scheme change arrives as a new palette: the label colours follow it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

DropArea::DropArea(Values values, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout has no margins, so the view fills the area. It is a child of the area and is
    // destroyed with it, which keeps `view_` valid for the area's whole life.
    view_ = new DropView(std::move(values.submit), values.title, values.hint, values.accent, std::move(values.onClick), this);
    layout->addWidget(view_);
}

void DropArea::apply(Values values) {
    view_->setSubmit(std::move(values.submit));
    view_->setOnClick(std::move(values.onClick));
    view_->setTitle(values.title);
    view_->setHint(values.hint);
    view_->setAccent(values.accent);
}

} // namespace Kestrand
