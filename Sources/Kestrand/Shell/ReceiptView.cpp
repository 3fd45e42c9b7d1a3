/*
 * Draws the receipt card from a summary computed afresh from the desk's jobs and the followed ids,
 * so no job state is stored here. A desk change calls refresh(), which sets the button's
 * visibility, starts or stops the spinner timer and asks for a repaint; paintEvent() then draws
 * the card, the sign and two lines of text. The timer only advances angle_ and repaints. The desk
 * must outlive the view, which holds it by reference and unsubscribes in its destructor.
 */
#include "Kestrand/Shell/ReceiptView.hpp"

#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Platform/Files/DesktopOpen.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>


namespace Kestrand {

namespace {

constexpr int pad = 11;
constexpr int signWidth = 29;
constexpr int buttonSize = 26;

QColor green() { return QColor(52, 199, 89); }
QColor orange() { return QColor(255, 149, 0); }

void drawGlyph(QPainter& painter, char32_t glyph, const QColor& tint, double size, QPointF centre) {
    const QImage image = SymbolIcons::cachedImage(glyph, tint, size, painter.device()->devicePixelRatioF());
    // The image is measured in device pixels: 32 pixels at a ratio of 2 cover 16 logical units,
    // and centring needs the logical size.
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawImage(QRectF(centre - QPointF(logical.width() / 2, logical.height() / 2), logical), image);
}

} // namespace

ReceiptView::ReceiptView(QWidget* parent, KestCore::Desk& desk, std::set<std::string> ids)
    : QWidget(parent), desk_(desk), ids_(std::move(ids)) {
    setObjectName(QStringLiteral("receiptView"));
    setAttribute(Qt::WA_TranslucentBackground);
    reveal_ = new PressableButton(
        0.94,
        [this](QPainter& painter, const QRectF& box) {
            drawGlyph(painter, IconTable::glyph("folder"), palette().color(QPalette::WindowText), 16, box.center());
        },
        this);
    reveal_->setObjectName(QStringLiteral("receiptReveal"));
    const QString help = QString::fromStdString(KestCore::L10n::t("shell.receipt.reveal"));
    reveal_->setToolTip(help);
    reveal_->setAccessibleName(help);
    reveal_->setMinimumSize(buttonSize, buttonSize);
    reveal_->setCursor(Qt::PointingHandCursor);
    connect(reveal_, &QAbstractButton::clicked, this, [this] {
        // Computed at the click, so the file opened is the one the desk's jobs name now; without
        // one the click does nothing.
        if (std::optional<std::filesystem::path> file = summary().reveal)
            KestCore::DesktopOpen::revealInBackground({*file});
    });
    spin_ = new QTimer(this);
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes a full turn in 12 steps, just under a second.
        angle_ = (angle_ + 30) % 360;
        update();
    });
    // Subscribed only once reveal_ and spin_ exist, because refresh() uses both without a check.
    // The direct call after it sets the first state without waiting for a desk change.
    token_ = desk_.subscribe([this] { refresh(); });
    refresh();
}

// The subscribed callback holds a bare this, so it must be gone before the view is.
ReceiptView::~ReceiptView() { desk_.unsubscribe(token_); }

KestCore::ReceiptSummary ReceiptView::summary() const { return KestCore::ReceiptSummary::of(desk_.jobs(), ids_); }

void ReceiptView::refresh() {
    const KestCore::ReceiptSummary now = summary();
    // Desk changes that leave the title alone, such as mere progress, would otherwise repeat the
    // same log line.
    if (now.title != shownTitle_) {
        shownTitle_ = now.title;
        KestCore::InteractionLog::event([&] { return "receipt title=" + now.title; });
    }
    // Both conditions are needed: a result that exists while other jobs still run does not bring
    // up the button yet.
    reveal_->setVisible(now.allFinished && now.reveal.has_value());
    if (now.sign == KestCore::ReceiptSummary::Sign::spinner) spin_->start();
    else spin_->stop();
    update();
}

void ReceiptView::paintEvent(QPaintEvent*) {
    const KestCore::ReceiptSummary now = summary();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = studioDark(*this);
    // The half-unit inset centres the 1-wide outline inside the widget; on the bare edge half of
    // the stroke would be clipped.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, 15, 15);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96);
    painter.fillPath(shape, material);
    painter.setPen(QPen(primaryColor(dark, 0.13), 1));
    painter.drawPath(shape);

    const QRect inner = rect().adjusted(pad, pad, -pad, -pad);
    const QPointF signCentre(inner.left() + signWidth / 2.0, inner.center().y() + 0.5);
    using Sign = KestCore::ReceiptSummary::Sign;
    switch (now.sign) {
    case Sign::success:
        drawGlyph(painter, IconTable::glyph("checkmark.circle.fill"), green(), 28, signCentre);
        break;
    case Sign::warning:
        drawGlyph(painter, IconTable::glyph("exclamationmark.circle.fill"), orange(), 28, signCentre);
        break;
    case Sign::ring: {
        const QRectF ring(signCentre - QPointF(10, 10), QSizeF(20, 20));
        painter.setPen(QPen(primaryColor(dark, 0.15), 3.5));
        painter.drawEllipse(ring);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3.5, Qt::SolidLine, Qt::RoundCap));
        // Without rows the share stays 0 instead of dividing by zero.
        const double share = now.rows ? double(now.finished) / double(now.rows) : 0;
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 puts the start at the top and the minus runs clockwise: 1 of 4 rows gives -1440, a
        // quarter turn.
        painter.drawArc(ring, 90 * 16, -int(share * 360 * 16));
        break;
    }
    case Sign::spinner: {
        const QRectF ring(signCentre - QPointF(8, 8), QSizeF(16, 16));
        painter.setPen(QPen(primaryColor(dark, 0.55), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Negating angle_ turns the arc clockwise as it grows; the 270 degree span leaves a
        // quarter open, which makes the turning visible.
        painter.drawArc(ring, -angle_ * 16, 270 * 16);
        break;
    }
    }

    const int textLeft = inner.left() + signWidth + 11;
    // The text gives up the button's width and an 11 gap only while the button shows; otherwise it
    // runs to the inner edge.
    const int textRight = reveal_->isVisible() ? inner.right() - buttonSize - 11 : inner.right();
    const QFont headline = menuFont(13, QFont::DemiBold);
    const QFont caption = menuFont(11, QFont::Normal);
    const int headLine = QFontMetrics(headline).height(), captionLine = QFontMetrics(caption).height();
    // Centres both lines and the 3 between them as one block: heights of 16 and 13 make 32, so the
    // text starts 16 above the middle.
    const int top = inner.center().y() - (headLine + 3 + captionLine) / 2;
    painter.setFont(headline);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, top, textRight - textLeft, headLine), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(headline).elidedText(QString::fromStdString(now.title), Qt::ElideRight,
                                                       textRight - textLeft));
    painter.setFont(caption);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    painter.setPen(secondary);
    // Elided in the middle, so a long detail keeps its beginning and its end, whereas the title
    // loses its end.
    painter.drawText(QRect(textLeft, top + headLine + 3, textRight - textLeft, captionLine),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(caption).elidedText(QString::fromStdString(now.detail), Qt::ElideMiddle,
                                                      textRight - textLeft));
}

void ReceiptView::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(pad, pad, -pad, -pad);
    // QRect::right() is the last column inside the rectangle, hence the + 1: the 26 wide button
    // then ends exactly on the inner edge.
    reveal_->setGeometry(inner.right() - buttonSize + 1, inner.center().y() - buttonSize / 2, buttonSize, buttonSize);
}

} // namespace Kestrand
