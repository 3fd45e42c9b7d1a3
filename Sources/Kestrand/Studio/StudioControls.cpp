#include "Kestrand/Studio/StudioControls.hpp"

#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/ProminentButton.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>

namespace Kestrand::StudioControls {

namespace {

constexpr const char* secondaryProperty = "studioSecondaryInk";

void paintInk(QLabel* label) {
    const StudioPalette palette{studioDark(*label)};
    const QColor ink =
        studioColor(label->property(secondaryProperty).toBool() ? palette.secondaryInk() : palette.ink());
    if (label->palette().color(QPalette::WindowText) == ink) return;
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
}

// Takes its ink from the scheme it ends up in: made before it has a window,
// it cannot know whether that window is dark.
class InkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) paintInk(this);
    }
    void showEvent(QShowEvent* event) override {
        paintInk(this);
        QLabel::showEvent(event);
    }
};

} // namespace

QLabel* heading(const QString& content, QWidget* parent) { return text(content, 13, QFont::DemiBold, false, parent); }

QLabel* text(const QString& content, double points, QFont::Weight weight, bool secondary, QWidget* parent) {
    auto* label = new InkLabel(content, parent);
    label->setFont(StudioLook::font(points, weight));
    label->setTextFormat(Qt::PlainText);
    label->setProperty(secondaryProperty, secondary);
    paintInk(label);
    return label;
}

void MiddleLabel::setWhole(const QString& text) {
    if (text == whole_) return;
    whole_ = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QSize MiddleLabel::minimumSizeHint() const { return {10, fontMetrics().height()}; }
QSize MiddleLabel::sizeHint() const { return {fontMetrics().horizontalAdvance(whole_) + 1, fontMetrics().height()}; }

void MiddleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(whole_, Qt::ElideMiddle, width()));
}

PressableButton* symbolButton(std::string symbol, double points, Ink ink, QWidget* parent) {
    auto* button = new PressableButton(0.96, {}, parent);
    button->setLabel([button, symbol = std::move(symbol), points, ink](QPainter& painter, const QRectF& rect) {
        const StudioPalette palette{studioDark(*button)};
        const QColor tint = studioColor(ink == Ink::primary     ? palette.ink()
                                        : ink == Ink::secondary ? palette.secondaryInk()
                                                                : palette.tertiaryInk(),
                                        button->isEnabled() ? 1.0 : 0.35);
        const QImage image = StudioLook::symbol(symbol, tint, points, button->devicePixelRatioF());
        const QSizeF size = image.deviceIndependentSize();
        painter.drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image);
    });
    button->setFixedSize(18, 18);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void recolour(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->property(secondaryProperty).isValid()) paintInk(label);
}

void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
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

QPushButton* smallButton(const QString& content, QWidget* parent) {
    auto* button = new QPushButton(content, parent);
    button->setFont(StudioLook::font(11, QFont::Normal));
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
    const QColor tint = tint_.isValid() ? tint_ : palette().color(QPalette::Highlight);
    if (fillAlpha_ > 0) {
        QColor fill = tint;
        fill.setAlphaF(fillAlpha_);
        painter.fillPath(StudioShape{QRectF(rect()), radius_}.path(), fill);
    }
    const QImage image = StudioLook::symbol(symbol_, tint, points_, devicePixelRatioF());
    if (image.isNull()) return;
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical), image);
}

} // namespace Kestrand::StudioControls
