/*
 * Makes the labels, buttons and tiles of the studio's sections and paints most of them by hand.
 * Scheme-dependent colours are looked up when a widget paints or when its palette, parent or
 * visibility changes, so one widget can serve the light and the dark scheme. Labels made by text()
 * carry a property that says which ink they use, and paintInk() and recolour() work from that
 * property alone. The small button's size and look are free functions, shared by SmallButton and
 * by views that have no button widget. Rebuilt lists drop their old widgets through retireRows()
 * or clear(), which put off the deletion until the event loop runs again.
 */
#include "Kestrand/Studio/StudioControls.hpp"

#include "KestCore/Desk/WorkflowEditorModel.hpp"
#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/ProminentButton.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace Kestrand::StudioControls {

namespace {

// Set to true or false on labels made by text(). recolour() asks only whether the property exists,
// so a primary label needs it too.
constexpr const char* secondaryProperty = "studioSecondaryInk";

void paintInk(QLabel* label) {
    const StudioPalette palette{studioDark(*label)};
    const QColor ink =
        studioColor(label->property(secondaryProperty).toBool() ? palette.secondaryInk() : palette.ink());
    // A palette change made below comes back here through changeEvent(); stopping at an equal
    // colour ends that round trip.
    if (label->palette().color(QPalette::WindowText) == ink) return;
    setTextColour(*label, ink);
}

// Takes its ink from the scheme it ends up in: made before it has a window,
// it cannot know whether that window is dark.
class InkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new parent can bring another scheme without a palette change of the label's own, so
        // both events lead to a fresh look at the ink.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) paintInk(this);
    }
    void showEvent(QShowEvent* event) override {
        paintInk(this);
        QLabel::showEvent(event);
    }
};

} // namespace

QLabel* heading(const QString& content, QWidget* parent) { return text(content, 13, QFont::DemiBold, false, parent); }

// The property has to be set before paintInk(), which reads it to choose the ink. Plain text keeps
// a name such as "<b>x</b>" as it was typed instead of reading it as markup.
QLabel* text(const QString& content, double points, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* label = new InkLabel(content, parent);
    label->setFont(StudioLook::font(points, weight));
    label->setTextFormat(Qt::PlainText);
    label->setProperty(secondaryProperty, secondary);
    paintInk(label);
    return label;
}

void retireRows(QWidget& list) {
    // Only the rows themselves are listed; what sits inside a row is deleted with it. Until the
    // deletion runs, the hidden rows are still children of the list.
    for (QWidget* child : list.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
}

// The returned layout has no parent, so the caller must add it to one. The labels belong to
// `parent` from the start.
QVBoxLayout* chainTexts(const KestCore::Profile& chain, QFont::Weight nameWeight, QWidget* parent) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(QString::fromStdString(chain.name), 13, nameWeight, false, parent));
    if (const std::string summary = KestCore::WorkflowEditorModel::summary(chain); !summary.empty())
        texts->addWidget(text(QString::fromStdString(summary), 9, QFont::Normal, true, parent));
    return texts;
}

// The text is kept in whole_ and not handed to QLabel, so text() does not return it. A new text
// changes the width hint as well as the picture, hence both updates.
void MiddleLabel::setWhole(const QString& text) {
    if (text == whole_) return;
    whole_ = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QSize MiddleLabel::minimumSizeHint() const { return {10, fontMetrics().height()}; }
// The spare pixel keeps a label at its hinted width from being elided over a rounding difference.
QSize MiddleLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(whole_) + 1, fontMetrics().height()}; }

void MiddleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(whole_, Qt::ElideMiddle, width()));
}

PressableButton* symbolButton(std::string symbol, double points, Ink ink, QWidget* parent) {
    auto* button = new PressableButton(0.96, {}, parent);
    // The colours, the enabled state and the pixel ratio are read at each paint, so the button
    // needs no new label when they change.
    button->setLabel([button, symbol = std::move(symbol), points, ink](QPainter& painter, const QRectF& rect) {
        const StudioPalette palette{studioDark(*button)};
        const QColor tint = studioColor(ink == Ink::primary     ? palette.ink()
                                        : ink == Ink::secondary ? palette.secondaryInk()
                                                                : palette.tertiaryInk(),
                                        button->isEnabled() ? 1.0 : 0.35);
        const QImage image = StudioLook::symbol(symbol, tint, points, button->devicePixelRatioF());
        // Logical size, not pixels: a 24 x 20 pixel image at ratio 2 measures 12 x 10, and in the
        // 18 x 18 frame it starts at (3, 4).
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    });
    button->setFixedSize(18, 18);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void recolour(QWidget* root) {
    // The search goes down through all descendants but does not include `root` itself. Labels
    // without the property keep their colours.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->property(secondaryProperty).isValid()) paintInk(label);
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Without a parent nobody else would delete the widget, so deleteLater() must follow.
            // The layout item is separate: takeAt() handed it over, and it is deleted here.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void FaintRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = studioDark(*this);
    painter.fillPath(StudioShape{QRectF(rect()), radius_}.path(), primaryColor(dark, dark ? 0.055 : 0.032));
}

namespace {

constexpr int smallPadX = 10, smallPadY = 4, chevronRoom = 12;
constexpr qreal smallRadius = 6;

const QFont& smallFont() {
    // Made on first use, when the application object exists, and shared by measuring and painting
    // so that the two agree.
    static const QFont font = StudioLook::font(11, QFont::Normal);
    return font;
}

class SmallButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return smallButtonSize(text(), menu() != nullptr); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The button also looks pressed while its menu is open.
        paintSmallButton(painter, rect(), text(), isDown() || (menu() && menu()->isVisible()), isEnabled(),
                         studioDark(*this), menu() != nullptr);
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            QColor ring = palette().color(QPalette::Highlight);
            ring.setAlphaF(0.6);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The inset is half the pen's width, which keeps the whole ring inside the widget.
            painter.drawPath(StudioShape{QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), smallRadius}.path());
        }
    }
};

} // namespace

// A text 40.2 wide and 13.4 high gives 41 + 20 = 61 by 14 + 8 = 22; a menu widens it to 73.
QSize smallButtonSize(const QString& text, bool menu) {
    const QFontMetricsF metrics(smallFont());
    return {int(std::ceil(metrics.horizontalAdvance(text))) + 2 * smallPadX + (menu ? chevronRoom : 0),
            int(std::ceil(metrics.height())) + 2 * smallPadY};
}

void paintSmallButton(QPainter& painter, const QRect& frame, const QString& text, bool down, bool enabled, bool dark,
                      bool menu) {
    // The painter may belong to a view that goes on painting, so its state is put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioShape shape{QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), smallRadius};
    painter.fillPath(shape.path(), primaryColor(dark, down ? (dark ? 0.2 : 0.12) : (dark ? 0.1 : 0.05)));
    painter.strokePath(shape.path(), QPen(primaryColor(dark, dark ? 0.2 : 0.14), 1));
    const StudioPalette palette{dark};
    const QColor ink = studioColor(palette.ink(), enabled ? 1.0 : 0.35);
    // The padding gives way before the text is cut.
    const QRect inside = frame.adjusted(smallPadX / 2, 0, -smallPadX / 2 - (menu ? chevronRoom : 0), 0);
    painter.setFont(smallFont());
    painter.setPen(ink);
    // For a text 40 wide with a menu the hinted frame is 72, which leaves 72 - 5 - 17 = 50 here;
    // the text is cut only once the frame is narrower than 62.
    painter.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(smallFont()).elidedText(text, Qt::ElideRight, inside.width()));
    if (menu) {
        const QImage chevron = StudioLook::symbol("chevron.down", ink, 8, painter.device()->devicePixelRatioF());
        const QSizeF size = chevron.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF(frame.right() - smallPadX - chevronRoom + 4, frame.center().y() - size.height() / 2 + 0.5), size),
                          chevron);
    }
    painter.restore();
}

QPushButton* smallButton(const QString& content, QWidget* parent) {
    auto* button = new SmallButton(content, parent);
    button->setFont(smallFont());
    // Inside a dialog a push button would otherwise become a candidate for the Return key.
    button->setAutoDefault(false);
    return button;
}

QPushButton* prominentButton(const QString& content, QWidget* parent) {
    // The studio's palette carries the swatch's accent as its highlight.
    auto* button = new ProminentButton(content, parent);
    button->setFont(StudioLook::font(12, QFont::DemiBold));
    return button;
}

QLineEdit* nameField(const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(StudioLook::font(13, QFont::Normal));
    field->setClearButtonEnabled(false);
    return field;
}

SymbolTile::SymbolTile(std::string symbol, double points, QSize size, qreal radius, qreal fillAlpha, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), points_(points), size_(size), radius_(radius),
      fillAlpha_(fillAlpha) {
    setFixedSize(size);
}

void SymbolTile::setTint(const QColor& tint) {
    tint_ = tint;
    update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Until setTint() gives a valid colour, the tile follows the palette's highlight.
    const QColor tint = tint_.isValid() ? tint_ : palette().color(QPalette::Highlight);
    if (fillAlpha_ > 0) {
        QColor fill = tint;
        fill.setAlphaF(fillAlpha_);
        painter.fillPath(StudioShape{QRectF(rect()), radius_}.path(), fill);
    }
    const QImage image = StudioLook::symbol(symbol_, tint, points_, devicePixelRatioF());
    if (image.isNull()) return;
    // The image's pixels are divided by its ratio before centring: 40 pixels at ratio 2 are 20
    // wide, and start at 6 in a tile of 32.
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical), image);
}

} // namespace Kestrand::StudioControls
