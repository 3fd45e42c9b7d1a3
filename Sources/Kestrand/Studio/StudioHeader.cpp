/*
 * Builds the row above a studio section and paints its capsule buttons. A state given to setState
 * goes to apply, which sets the title, asks the model which buttons the section has and gives the
 * buttons their faces. setFace fixes a button's size from its face and paint lays the same face
 * out from the same constants, so the two must change together. Inks are worked out in apply and
 * stored in the faces, which is why a palette change runs apply again with the last state.
 */
#include "Kestrand/Studio/StudioHeader.hpp"

#include "Kestrand/Studio/StudioParts.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/FixedDigits.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace Kestrand {

namespace SM = KestCore::StudioModel;

namespace {

constexpr qreal paddingX = 11;
constexpr qreal paddingY = 6;
constexpr qreal spacing = 5;
constexpr qreal symbolSize = 11.5;
constexpr qreal textSize = 12;
constexpr qreal badgeSize = 10.5;

QFont badgeFont() { return StudioLook::font(badgeSize, QFont::Bold); }

// The 5 on either side of the digits is the inset at which paint starts drawing them; change both
// or the number sits off centre.
qreal badgeWidth(int count) { return fixedDigitsWidth(QString::number(count), badgeFont()) + 2 * 5; }

// The section's name, cut with an ellipsis where the row has no more room.
class TitleLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Cut at paint time against the current width, so a resize needs no new text and the label
    // still holds the whole name.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }
};

} // namespace

StudioHeaderButton::StudioHeaderButton(QWidget* parent)
    : PressableButton(0.96, {}, parent) {
    setLabel([this](QPainter& painter, const QRectF& frame) { paint(painter, frame); });
    setCursor(Qt::PointingHandCursor);
}

// The text is painted and not set as the button's own, so the accessible name has to be given
// separately.
void StudioHeaderButton::setFace(Face face) {
    face_ = std::move(face);
    setAccessibleName(face_.text);
    const QFontMetricsF metrics(StudioLook::font(textSize, face_.weight));
    // For a text 60 wide: 2 * 11 + 11.5 + 5 + 60 = 98.5, rounded up to 99. A badge 16 wide adds 5
    // + 16, making 119.5 and so 120.
    qreal width = 2 * paddingX + symbolSize + spacing + metrics.horizontalAdvance(face_.text);
    if (face_.badge) width += spacing + badgeWidth(*face_.badge);
    const QSize size(qCeil(width), qCeil(2 * paddingY + std::max(metrics.height(), symbolSize)));
    // Skipping an equal size spares the row a new layout. The update below is still needed, as a
    // new ink or symbol can leave the size unchanged.
    if (size != minimumSize() || size != maximumSize()) setFixedSize(size);
    update();
}

void StudioHeaderButton::paint(QPainter& painter, const QRectF& frame) {
    studioGlass(painter, StudioShape::capsule(frame), true, ColorScheme::systemReducesTransparency, palette());
    qreal x = paddingX;
    const QImage image = StudioLook::symbol(face_.symbol, face_.symbolInk, symbolSize, devicePixelRatioF());
    if (!image.isNull()) {
        // The image is in device pixels: 23 tall at a ratio of 2 is drawn 11.5 tall.
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawImage(QRectF(QPointF(x, (frame.height() - size.height()) / 2), size), image);
    }
    // Moves on by the nominal symbol size even when there is no image, so the text starts where
    // setFace left room for it.
    x += symbolSize + spacing;
    const QFont font = StudioLook::font(textSize, face_.weight);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(face_.text);
    painter.setFont(font);
    painter.setPen(face_.textInk);
    // The extra 1 is slack against rounding at the text's end. It is left out of the advance
    // below, which has to match the width setFace measured.
    painter.drawText(QRectF(x, 0, textWidth + 1, frame.height()), Qt::AlignVCenter | Qt::AlignLeft, face_.text);
    x += textWidth + spacing;
    if (!face_.badge) return;
    const QString digits = QString::number(*face_.badge);
    const QFont digitsFont = badgeFont();
    const QFontMetricsF digitMetrics(digitsFont);
    // The badge has 1 above and below its digits. In a frame 27 tall with digits 13 tall it is 15
    // tall and starts at 6, and the baseline lies at 7 plus the ascent.
    const QRectF capsule(x, (frame.height() - digitMetrics.height() - 2) / 2, badgeWidth(*face_.badge),
                         digitMetrics.height() + 2);
    painter.fillPath(StudioShape::capsule(capsule).path(), face_.badgeFill);
    const qreal baseline = capsule.top() + 1 + digitMetrics.ascent();
    drawFixedDigits(painter, QPointF(capsule.left() + 5, baseline), digits, digitsFont, Qt::white);
}

StudioHeader::StudioHeader(Actions actions, QWidget* parent)
    : QWidget(parent), title_(new TitleLabel(this)), dragMode_(new StudioHeaderButton(this)),
      addFiles_(new StudioHeaderButton(this)), queue_(new StudioHeaderButton(this)) {
    setFixedHeight(barHeight);
    auto* row = hbox(this, 10);
    title_->setFont(StudioLook::font(22, QFont::Bold));
    // A section name of any length takes only the room left: the window keeps its minimum.
    title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Qt takes a minimum of 0 as unset and would fall back on the label's hint, as wide as its
    // text; 1 is enough to override it.
    title_->setMinimumWidth(1);
    row->addWidget(title_, 1);
    row->addSpacing(8);
    auto* buttons = new QWidget(this);
    buttons_ = buttons;
    auto* cluster = hbox(buttons, 8);
    // Adding the buttons to this layout makes them children of the cluster's widget, though they
    // were created on the header.
    for (StudioHeaderButton* button : {dragMode_, addFiles_, queue_}) cluster->addWidget(button, 0, Qt::AlignVCenter);
    auto* glass = new StudioGlassCluster(8, buttons, this);
    glass_ = glass;
    glass->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(glass, 0, Qt::AlignVCenter);
    dragMode_->setToolTip(QStringLiteral("드래그 모드 선택"));
    queue_->setToolTip(QStringLiteral("작업 큐 열기/닫기"));
    // The handlers copy the callbacks, so they don't depend on the constructor's argument. An
    // empty callback makes the click do nothing.
    connect(dragMode_, &QAbstractButton::clicked, this, [run = actions.dragMode] { if (run) run(); });
    connect(addFiles_, &QAbstractButton::clicked, this, [run = actions.addFiles] { if (run) run(); });
    connect(queue_, &QAbstractButton::clicked, this, [run = actions.toggleQueue] { if (run) run(); });
}

// applied_ lets the first state through even if it equals a default State; comparing alone would
// leave the buttons without faces.
void StudioHeader::setState(const State& state) {
    // Told on every desk change (each job's progress): the buttons are faced anew only
    // when what they show moved.
    if (applied_ && state == state_) return;
    apply(state);
}

void StudioHeader::apply(const State& state) {
    applied_ = true;
    // On a palette change the argument is state_ itself, and the copy onto itself changes nothing.
    // If that comes before any setState, the default state is applied.
    state_ = state;
    const StudioPalette palette{studioDark(*this)};
    const QColor ink = studioColor(palette.ink());
    title_->setText(QString::fromStdString(SM::headerTitle(state.section)));
    QPalette titlePalette;
    titlePalette.setColor(QPalette::WindowText, ink);
    // Set on the label alone: a new palette on the header would bring a PaletteChange back to it
    // and run apply again.
    title_->setPalette(titlePalette);

    const SM::HeaderControls controls = SM::headerControls(state.section);
    dragMode_->setVisible(controls.dragMode);
    addFiles_->setVisible(controls.addFiles);
    queue_->setVisible(controls.queueToggle);
    dragMode_->setFace({"cursorarrow.rays", state.accent, QString::fromStdString(state.dragModeLabel), QFont::Medium,
                        ink, std::nullopt, {}});
    addFiles_->setFace({"plus", state.accent, QStringLiteral("파일 추가…"), QFont::Medium, ink, std::nullopt, {}});
    // Symbol ink and text ink are decided apart: the model rules on the symbol, the open drawer on
    // the text. The heavier weight of an open drawer can widen the button, and an empty badge
    // leaves the count out.
    queue_->setFace({std::string(SM::queueSymbol(state.pending)),
                     SM::queueSymbolAccented(state.showQueue, state.pending) ? state.accent
                                                                            : studioColor(palette.secondaryInk()),
                     QStringLiteral("작업 큐"), state.showQueue ? QFont::DemiBold : QFont::Medium,
                     state.showQueue ? state.accent : ink, SM::queueBadge(state.pending, state.jobs), state.accent});
    // The row takes the buttons' new widths now, not a few event rounds later, inside out.
    for (QWidget* level : {buttons_, glass_, static_cast<QWidget*>(this)})
        if (level->layout()) level->layout()->activate();
}

// The whole name, even while the row shows it cut.
QString StudioHeader::title() const { return title_->text(); }

void StudioHeader::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) apply(state_);
    QWidget::changeEvent(event);
}

} // namespace Kestrand
