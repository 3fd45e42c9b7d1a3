/*
 * Paints one message as selectable text on a rounded fill, using a QTextDocument for wrapping and
 * a QTextCursor for the selection. Size queries, painting and hit testing share that one document,
 * and each sets the wrap width it needs through layOut() first. Mouse and keyboard handlers move
 * the cursor and request a repaint, which draws the selection from it. A font change measures the
 * text again and discards the remembered width.
 */
#include "Kestrand/Phone/MessageBubble.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace Kestrand {

MessageBubble::MessageBubble(const QString& text, QColor fill, QColor ink, QWidget* parent)
    : QWidget(parent), cursor_(&document_), fill_(fill), ink_(ink) {
    document_.setDocumentMargin(0);
    document_.setUndoRedoEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_.setDefaultTextOption(option);
    document_.setPlainText(text);
    document_.setDefaultFont(font());
    cursor_ = QTextCursor(&document_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Click focus lets the copy and select-all keys arrive once the bubble is clicked, while Tab
    // passes it by.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(text);
    // Null marks the call from here: it takes the first measurement without passing an event to
    // QWidget.
    changeEvent(nullptr);
}

QString MessageBubble::text() const { return document_.toPlainText(); }

QString MessageBubble::selectedText() const {
    // The document writes line breaks as paragraph separators.
    QString text = cursor_.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

// Wraps the text for a full bubble width, padding included. Repeated calls with one width cost
// nothing, because laidOutWidth_ records what the document was last wrapped to. The floor of 1
// matters: a negative text width would turn wrapping off.
void MessageBubble::layOut(int width) const {
    const int textWidth = std::max(1, width - 2 * paddingX);
    if (textWidth == laidOutWidth_) return;
    document_.setTextWidth(textWidth);
    laidOutWidth_ = textWidth;
}

int MessageBubble::heightForWidth(int width) const {
    layOut(width);
    // Rounded up so the last line is not cut: a text height of 33.2 counts as 34 before padding.
    return static_cast<int>(std::ceil(document_.size().height())) + 2 * paddingY;
}

// Asks for the width at which no line needs wrapping, and the height that belongs to it.
QSize MessageBubble::sizeHint() const {
    const int width = naturalWidth_ + 2 * paddingX;
    return {width, heightForWidth(width)};
}

QSize MessageBubble::minimumSizeHint() const {
    // Any width down to a character or two; the height then comes from heightForWidth.
    return {2 * paddingX + 2 * fontMetrics().averageCharWidth(), fontMetrics().height() + 2 * paddingY};
}

void MessageBubble::changeEvent(QEvent* event) {
    if (event && event->type() != QEvent::FontChange) {
        QWidget::changeEvent(event);
        return;
    }
    document_.setDefaultFont(font());
    // The longest line unwrapped; one pixel more keeps rounding from wrapping it.
    document_.setTextWidth(-1);
    naturalWidth_ = static_cast<int>(std::ceil(document_.idealWidth())) + 1;
    // The measurement above left the document unwrapped. Since layOut() asks for at least 1, -1
    // never matches and the next call wraps again.
    laidOutWidth_ = -1;
    updateGeometry();
    if (event) QWidget::changeEvent(event);
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, fill_);
    // A size query may have left the document wrapped for some other width, so it is brought back
    // to the real one before drawing.
    layOut(width());
    painter.translate(paddingX, paddingY);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, ink_);
    // The painter has already moved by the padding, so the clip is in document coordinates and
    // starts at 0, 0.
    context.clip = QRectF(0, 0, width() - 2 * paddingX, height() - 2 * paddingY);
    if (cursor_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor_;
        // The highlight is the ink colour at 28 percent opacity, which lets it follow whatever
        // colours the bubble was given.
        QColor shade = ink_;
        shade.setAlphaF(0.28);
        selection.format.setBackground(shade);
        selection.format.setForeground(ink_);
        context.selections.push_back(selection);
    }
    document_.documentLayout()->draw(&painter, context);
}

int MessageBubble::positionAt(const QPoint& point) const {
    layOut(width());
    // A fuzzy hit gives the nearest position for points outside the text, such as the padding. A
    // miss returns -1, which is no valid cursor position and becomes 0.
    const int at = document_.documentLayout()->hitTest(QPointF(point - QPoint(paddingX, paddingY)), Qt::FuzzyHit);
    return std::max(0, at);
}

void MessageBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int at = positionAt(event->position().toPoint());
    // Shift keeps the anchor: with it at 3, a shift-click at 9 selects 3 to 9. A plain click moves
    // both ends and so clears the selection.
    cursor_.setPosition(at, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    update();
}

void MessageBubble::mouseMoveEvent(QMouseEvent* event) {
    // Move events report no single button, so the held ones are checked instead.
    if (!(event->buttons() & Qt::LeftButton)) return;
    cursor_.setPosition(positionAt(event->position().toPoint()), QTextCursor::KeepAnchor);
    if (cursor_.hasSelection())
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    update();
}

void MessageBubble::mouseDoubleClickEvent(QMouseEvent* event) {
    cursor_.setPosition(positionAt(event->position().toPoint()));
    // Leaves the anchor at the start of the word, so dragging on from a double click extends from
    // there.
    cursor_.select(QTextCursor::WordUnderCursor);
    update();
}

void MessageBubble::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        cursor_.select(QTextCursor::Document);
        update();
    } else {
        // Other keys go to the base class, which lets a parent widget handle them.
        QWidget::keyPressEvent(event);
    }
}

void MessageBubble::copy() const {
    // With nothing selected the clipboard keeps its present content.
    if (cursor_.hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

} // namespace Kestrand
