/*
 * Draws one toast as a card with icon, title, status, optional bar and a row of buttons, and sends
 * clicks and hover on to the shared model. State flows one way: a new item, a new theme or a
 * finished copy leads to rebuild(), which plans the buttons, measures everything and stores the
 * rectangles and the height. Painting then reads those stored rectangles and lines, so a change
 * that affects the layout has to go through rebuild() first. What stands still between progress
 * steps is kept in a cached image, and only the icon, texts and bar are drawn over it each time.
 */
#include "Kestrand/Feedback/ToastCard.hpp"

#include "Kestrand/ViewKit/HexColors.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

using namespace KestCore;
using Outcome = ToastOutcome;

namespace {

constexpr double iconSide = 26, closeSide = 12, headerSpacing = 10, stackSpacing = 8, barHeight = 5;
constexpr double buttonSpacing = 6, buttonPadX = 9, buttonPadY = 4;
// The text column below gives up 26 + 3 * 10 + 4 + 12 = 72 of this width to the rest of the
// header.
constexpr double contentWidth = ToastCard::cardWidth - 2 * ToastCard::padding;
// Widest the title and status may be: the header's icon, spacings, minimum spacer and close button.
constexpr double textWidth = contentWidth - iconSide - 3 * headerSpacing - 4 - closeSide;

// Made once: every update of every card measures with them.
const QFont& titleFont() {
    // Local to the function, so the font is made at the first call and not during static
    // initialisation, before the application object exists.
    static const QFont font = menuFont(13, QFont::DemiBold);
    return font;
}
const QFont& statusFont() {
    static const QFont font = menuFont(11.5, QFont::Normal);
    return font;
}
const QFont& buttonFont() {
    static const QFont font = menuFont(11.5, QFont::Medium);
    return font;
}

// A tinted glyph drawn once per size, colour and pixel ratio; cards repaint at every progress step.
QImage glyphImage(char32_t codepoint, const QColor& tint, double size, qreal ratio) {
    return SymbolIcons::cachedImage(codepoint, tint, size, ratio);
}

// A call without arguments picks this overload, since a plain function wins over an equally good
// template.
QString localized(std::string_view key) { return QString::fromStdString(L10n::t(key)); }
template <class... Arguments> QString localized(std::string_view key, const Arguments&... arguments) {
    return QString::fromStdString(L10n::t(key, arguments...));
}

QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(alpha);
    return colour;
}

// The status text, at most two lines, the second elided when more would follow.
struct StatusLines {
    // Holds one or two entries; an empty text still yields one empty line, so the header keeps its
    // height.
    QStringList lines;
    double height = 0;
};

// The loop shortens the head one character at a time and stops at 1, so the first line always
// takes something and the second always gets less than the whole text.
StatusLines statusLines(const QString& text) {
    const QFontMetricsF metrics(statusFont());
    StatusLines out;
    if (metrics.horizontalAdvance(text) <= textWidth) {
        out.lines << text;
    } else {
        // The longest head that fits, broken at its last blank where it has one.
        qsizetype fit = text.size();
        while (fit > 1 && metrics.horizontalAdvance(text.left(fit)) > textWidth) --fit;
        // One character past the head is searched too, so a word that ends exactly at the edge
        // stays whole. If 13 characters of "Copying files now" fit, the blank at 13 is found and
        // "files" stays; searching only the 13 would find the blank at 7 and push it down.
        const qsizetype blank = text.left(fit + 1).lastIndexOf(u' ');
        // Neither -1 (no blank) nor 0 (a leading blank) is used: the first would cut wrongly, the
        // second would leave the first line empty. A single long word is therefore broken inside.
        if (blank > 0) fit = blank;
        out.lines << text.left(fit) << metrics.elidedText(text.mid(fit).trimmed(), Qt::ElideRight, textWidth);
    }
    out.height = out.lines.size() * metrics.lineSpacing();
    return out;
}

} // namespace

// A text that does not parse as a colour gives the system purple, so callers always get a colour
// to paint with.
QColor ToastCard::hexColor(std::string_view hex) { return colorFromHex(hex).value_or(systemPurple()); }

// The close button has to exist before rebuild(), which moves it into the header.
ToastCard::ToastCard(ToastModel& model, ToastItem item, ThemeSettings theme, QWidget* parent)
    : QWidget(parent), model_(model), item_(std::move(item)), theme_(std::move(theme)) {
    close_ = new PressableButton(
        0.96,
        [this](QPainter& painter, const QRectF& rect) {
            // Ink and pixel ratio are asked for while painting, not captured, so a switch to dark
            // or to another screen needs no new button.
            const QImage glyph =
                SymbolIcons::image(IconTable::glyph("xmark"), studioColor(StudioPalette{dark()}.secondaryInk()),
                                   closeSide, devicePixelRatioF());
            painter.drawImage(
                QRectF(rect.center() - QPointF(closeSide / 2, closeSide / 2), QSizeF(closeSide, closeSide)), glyph);
        },
        this);
    close_->setFixedSize(int(closeSide), int(closeSide));
    close_->setToolTip(localized("toast.close"));
    close_->setAccessibleName(localized("toast.close"));
    // Captured by value: the click handler outlives this constructor. The other calls to the model
    // read the id from item_ when they happen.
    const std::string id = item_.id;
    QObject::connect(close_, &QAbstractButton::clicked, this, [this, id] { model_.close(id); });
    rebuild();
}

void ToastCard::setItem(ToastItem item) {
    item_ = std::move(item);
    rebuild();
}

// The layout takes nothing from the theme. The rebuild is wanted for its closing update(), after
// which painting picks up the accent, corner radius and progress style.
void ToastCard::setTheme(ThemeSettings theme) {
    theme_ = std::move(theme);
    rebuild();
}

// Follows the shadow in paintBackdrop(), blurred by 10 and moved down by 4: 10 at the sides, 10 -
// 4 = 6 above, 10 + 4 = 14 below. Change both together or the shadow is cut off.
QMargins ToastCard::shadowMargins() { return {10, 6, 10, 14}; }

QRectF ToastCard::cardRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins())); }

// The height is whatever rebuild() stored last and already includes the shadow margins; only the
// width adds them here.
QSize ToastCard::sizeHint() const {
    const QMargins m = shadowMargins();
    return {cardWidth + m.left() + m.right(), height_};
}

bool ToastCard::dark() const { return studioDark(*this); }

QColor ToastCard::accent() const { return hexColor(theme_.accentHex()); }

// Anything but a running job counts as 0. NaN has to be caught first, because clamp would let it
// through into the conversions to int; a finite 1.3 becomes 1.
double ToastCard::fraction() const {
    const auto* running = item_.outcome.as<Outcome::Running>();
    if (!running || !std::isfinite(running->fraction)) return 0;
    return std::clamp(running->fraction, 0.0, 1.0);
}

QString ToastCard::statusText() const {
    const Outcome& o = item_.outcome;
    if (o.is<Outcome::Queued>()) return localized("toast.queued");
    if (o.is<Outcome::Running>()) {
        // Three cases: no value means the job is moving, an empty one that it stalled without a
        // known file, any other names the file it waits on.
        if (item_.stalledOn)
            return item_.stalledOn->empty() ? localized("toast.stalledNoFile")
                                            : localized("toast.stalled", *item_.stalledOn);
        return localized("toast.running", static_cast<int>(std::lround(fraction() * 100)));
    }
    if (o.is<Outcome::Done>()) {
        QString text = localized("toast.done");
        // The count is added only from two outputs on; a single one leaves the plain text.
        if (item_.outputs.size() >= 2)
            text += QStringLiteral(" \u00B7 ") + localized("common.files", static_cast<int>(item_.outputs.size()));
        return text;
    }
    if (const auto* partial = o.as<Outcome::Partial>())
        return localized("toast.failed", partial->total, partial->failed);
    if (const auto* failed = o.as<Outcome::Failed>()) {
        QString text = localized("toast.failedAll");
        if (failed->message) text += QStringLiteral(" \u00B7 ") + QString::fromStdString(*failed->message);
        return text;
    }
    if (const auto* fonts = o.as<Outcome::MissingFonts>()) {
        std::string names;
        // The separator goes before each name once something is there, so "A" and "B" give "A, B"
        // with no trailing comma.
        for (const auto& name : fonts->names) names += (names.empty() ? "" : ", ") + name;
        return localized("toast.missingFonts", names);
    }
    if (o.is<Outcome::Cancelled>()) return localized("toast.cancelled");
    // Reached by a skipped job, the one outcome not asked for above.
    return localized("toast.skipped");
}

QColor ToastCard::statusColor() const {
    const Outcome& o = item_.outcome;
    // Stalling is asked along with the outcomes because a stalled job is still Running. The tone
    // is darker than that of the matching icon, as it colours small text.
    if (stalled() || o.is<Outcome::Partial>() || o.is<Outcome::MissingFonts>()) return hexColor("#C7801F");
    if (o.is<Outcome::Failed>()) return hexColor("#E5485F");
    return studioColor(StudioPalette{dark()}.secondaryInk());
}

// Has to agree with paintIcon(), which draws progress in just this case: the track is put into the
// backdrop on this answer.
bool ToastCard::hasRing() const { return item_.outcome.is<Outcome::Running>() && !stalled(); }

bool ToastCard::hasBar() const { return item_.outcome.is<Outcome::Running>() || item_.outcome.is<Outcome::Queued>(); }

// No value means there is a bar but no known progress, as for a queued job; paintEvent() then
// draws a fixed stub and barValueText() stays empty.
std::optional<double> ToastCard::barFraction() const {
    if (item_.outcome.is<Outcome::Running>()) return fraction();
    return std::nullopt;
}

// Cut, not rounded, so 100% appears only when the job is full: 0.996 gives 99%.
QString ToastCard::barValueText() const {
    if (!barFraction()) return {};
    return QString::number(static_cast<int>(*barFraction() * 100)) + u'%';
}

// Lists the buttons from left to right; rebuild() sets the last one against the right edge, which
// is where a prominent one goes. A partial result with outputs and a possible retry gives copy,
// retry, show. Retry needs both a handler in the model and an item that allows it.
std::vector<ToastCard::Planned> ToastCard::plan() const {
    const Outcome& o = item_.outcome;
    const bool outputs = !item_.outputs.empty();
    const bool retry = model_.onRetry && item_.retryable;
    std::vector<Planned> out;
    // Cancel stands out only once the job has stalled.
    if (o.is<Outcome::Queued>() || o.is<Outcome::Running>()) out.push_back({Kind::cancel, stalled()});
    else if (o.is<Outcome::Done>() || o.is<Outcome::Skipped>()) {
        if (outputs) out.push_back({Kind::show, true});
    } else if (o.is<Outcome::Partial>()) {
        out.push_back({Kind::copyDetails, false});
        if (retry) out.push_back({Kind::retry, false});
        if (outputs) out.push_back({Kind::show, true});
    } else if (o.is<Outcome::Failed>()) {
        out.push_back({Kind::copyDetails, false});
        if (retry) out.push_back({Kind::retry, true});
    } else if (o.is<Outcome::MissingFonts>()) {
        out.push_back({Kind::copyDetails, false});
        if (model_.onGetFonts) out.push_back({Kind::getFonts, true});
    } else if (o.is<Outcome::Cancelled>()) {
        if (retry) out.push_back({Kind::retry, false});
    }
    return out;
}

// Reads planned_, so plan() has to be stored first. The result keeps its length and order, which
// lets one index serve planned_, the titles and buttons_.
std::vector<ToastCard::Action> ToastCard::actions() const {
    std::vector<Action> out;
    for (const auto& planned : planned_) {
        QString title;
        switch (planned.kind) {
        case Kind::cancel: title = localized("toast.cancel"); break;
        case Kind::show: title = localized("toast.view"); break;
        case Kind::copyDetails: title = localized(copied_ ? "toast.copied" : "toast.copyDetails"); break;
        case Kind::retry: title = localized("toast.retry"); break;
        case Kind::getFonts: title = localized("toast.getFonts"); break;
        }
        out.push_back({title, planned.prominent});
    }
    return out;
}

void ToastCard::run(Kind kind) {
    // A copy, so the argument stays valid if the model answers by calling setItem() and replaces
    // item_ during the call.
    const std::string id = item_.id;
    switch (kind) {
    case Kind::cancel:
        if (model_.onCancel) model_.onCancel(id);
        break;
    case Kind::show:
        if (model_.reveal) model_.reveal(item_.outputs);
        break;
    case Kind::copyDetails:
        model_.copyDetails(id);
        copied_ = true;
        // The title changes to its "copied" form and with it the button's width, so the row is
        // measured again.
        rebuild();
        break;
    case Kind::retry: model_.retry(id); break;
    case Kind::getFonts:
        // The outcome and the handler are looked at again at the click, since either may have
        // changed after the row was planned.
        if (const auto* fonts = item_.outcome.as<Outcome::MissingFonts>(); fonts && model_.onGetFonts)
            model_.onGetFonts(fonts->names);
        break;
    }
}

// Works from top to bottom with y as the running edge. Rows that are absent add neither their
// height nor their spacing, and the height is fixed only at the end.
void ToastCard::rebuild() {
    planned_ = plan();
    const std::vector<Action> wanted = actions();
    // Buttons are made again only when the row changes its kinds; a title change just repaints.
    if (buttons_.size() != wanted.size()) {
        // Deleted later, not at once: this can run inside a button's own clicked signal, by way of
        // run(), and the sender must outlive it.
        for (auto* button : buttons_) button->deleteLater();
        buttons_.clear();
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            auto* button = new PressableButton(0.96, {}, this);
            // Holds the place, not the kind. Only a changed count makes new buttons, so when a
            // lone cancel turns into a lone show the same button stays and the lookup finds the
            // new kind. The bounds check covers a click on an old button from a longer row.
            QObject::connect(button, &QAbstractButton::clicked, this, [this, i] {
                if (i < planned_.size()) run(planned_[i].kind);
            });
            // A child added to a parent that is already visible stays hidden until it is shown.
            button->show();
            buttons_.push_back(button);
        }
    }
    const QMargins m = shadowMargins();
    const double x0 = m.left() + padding;
    double y = m.top() + padding;

    const QFontMetricsF title(titleFont());
    status_ = statusText();
    const StatusLines status = statusLines(status_);
    statusLines_ = status.lines;
    const double textHeight = title.height() + 2 + status.height;
    // The taller of icon and text sets the header, and the other is centred in it. With a title of
    // 16 and one status line of 14 the text takes 16 + 2 + 14 = 32, so the icon starts (32 - 26) /
    // 2 = 3 lower.
    const double header = std::max(iconSide, textHeight);
    iconRect_ = QRectF(x0, y + (header - iconSide) / 2, iconSide, iconSide);
    const double textX = x0 + iconSide + headerSpacing;
    titleRect_ = QRectF(textX, y + (header - textHeight) / 2, textWidth, title.height());
    statusRect_ = QRectF(textX, titleRect_.bottom() + 2, textWidth, status.height);
    // Progress steps keep the title: it is measured again only when it changes.
    if (const QString full = QString::fromStdString(item_.title()); full != fullTitle_ || title_.isEmpty()) {
        // The uncut title is kept for the comparison; a shortened one would never equal the item's
        // and would be measured every time.
        fullTitle_ = full;
        title_ = title.elidedText(full, Qt::ElideMiddle, titleRect_.width());
    }
    // Widgets sit on whole pixels, unlike the painted rectangles, hence the rounding.
    close_->move(int(std::lround(x0 + contentWidth - closeSide)), int(std::lround(y + (header - closeSide) / 2)));
    y += header;

    barRect_ = {};
    if (hasBar()) {
        y += stackSpacing;
        barRect_ = QRectF(x0, y, contentWidth, barHeight);
        y += barHeight;
    }
    if (!wanted.empty()) {
        y += stackSpacing;
        const QFontMetricsF metrics(buttonFont());
        const int height = int(std::ceil(metrics.height() + 2 * buttonPadY));
        double right = x0 + contentWidth;
        // Runs from the last button to the first; the test comes before the decrement because the
        // index is unsigned and could never fall below 0. With widths 50 and 60 the last starts 60
        // from the right edge and the one before it at 60 + 6 + 50 = 116.
        for (std::size_t i = wanted.size(); i-- > 0;) {
            const Action action = wanted[i];
            // Rounded up so the title is never wider than its button allows.
            const int width = int(std::ceil(metrics.horizontalAdvance(action.title) + 2 * buttonPadX));
            PressableButton* button = buttons_[i];
            button->setFixedSize(width, height);
            right -= width;
            button->move(int(std::lround(right)), int(std::lround(y)));
            right -= buttonSpacing;
            button->setAccessibleName(action.title);
            // Set at every rebuild, also on a kept button, since title and prominence are captured
            // by value. Accent and darkness are asked for while painting.
            button->setLabel([this, action](QPainter& painter, const QRectF& rect) {
                const QColor fill = action.prominent ? accent() : primaryColor(dark(), 0.07);
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawPath(StudioShape::capsule(rect).path());
                painter.setPen(action.prominent ? QColor(Qt::white) : primaryColor(dark()));
                painter.setFont(buttonFont());
                painter.drawText(rect, Qt::AlignCenter, action.title);
            });
        }
        y += height;
    }
    height_ = int(std::ceil(y + padding + m.bottom()));
    // Needs height_ from the line above, as sizeHint() returns it.
    setFixedSize(sizeHint());
    setAccessibleName(QString::fromStdString(item_.title()));
    // The percentage is spoken only where progress is known; a queued card gives just its status.
    setAccessibleDescription(hasBar() && barFraction() ? status_ + u' ' + barValueText() : status_);
    update();
}

// Each outcome with a fixed glyph returns early. A running job that has not stalled falls through
// to the ring, so the stalled test has to stay ahead of it.
void ToastCard::paintIcon(QPainter& painter, const QRectF& frame) const {
    const QColor secondary = studioColor(StudioPalette{dark()}.secondaryInk());
    const Outcome& o = item_.outcome;
    auto glyph = [&](char32_t codepoint, double size, const QColor& tint) {
        const QImage image = glyphImage(codepoint, tint, size, painter.device()->devicePixelRatioF());
        painter.drawImage(QRectF(frame.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), image);
    };
    if (o.is<Outcome::Queued>()) return glyph(IconTable::glyph("clock"), 18, secondary);
    if (o.is<Outcome::Running>() && stalled()) return glyph(IconTable::glyph("hourglass"), 19, hexColor("#E9A044"));
    if (o.is<Outcome::Done>()) return glyph(IconTable::glyph("checkmark.circle.fill"), 22, hexColor("#30A77D"));
    if (o.is<Outcome::Partial>() || o.is<Outcome::MissingFonts>())
        return glyph(IconTable::glyph("exclamationmark.triangle.fill"), 20, hexColor("#E9A044"));
    if (o.is<Outcome::Failed>()) return glyph(IconTable::glyph("xmark.octagon.fill"), 21, hexColor("#E5485F"));
    if (o.is<Outcome::Cancelled>()) return glyph(IconTable::glyph("stop.circle"), 21, secondary);
    if (o.is<Outcome::Skipped>()) return glyph(IconTable::glyph("arrow.uturn.right.circle"), 21, secondary);

    // The ring: 22 across inside the 26 frame, a faint track and the progress over it.
    const QColor tint = accent();
    const double p = fraction();
    const QRectF ring = frame.adjusted(2, 2, -2, -2);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Its track lies in the backdrop already.
    if (theme_.progressStyle == ProgressStyle::ticks) {
        painter.setPen(Qt::NoPen);
        // Twelve ticks, 30 degrees apart, each lit once progress has passed its start: at 0.5 the
        // ticks 0 to 5 are lit, at 0 none, at 1 all.
        for (int i = 0; i < 12; ++i) {
            // Saved for each tick, or the shifts and turns would add up from one to the next.
            painter.save();
            painter.translate(ring.center());
            painter.rotate(i * 30.0);
            painter.setBrush(p > i / 12.0 ? tint : withAlpha(tint, 0.2));
            // Lies 7.5 to 12.5 above the centre, just inside the frame's half of 13; the rotation
            // carries it to its place.
            painter.drawPath(StudioShape::capsule(QRectF(-1, -10 - 2.5, 2, 5)).path());
            painter.restore();
        }
    } else {
        // The arc below counts in sixteenths of a degree, negative being clockwise: 0.25 spans
        // -1440, and 0 is lifted to 0.02, which spans -115. At 3 wide on a ring inset by 2, the
        // stroke stays half a unit inside the frame.
        QPen pen(tint, 3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // From the top, clockwise; a job at 0 still shows a sliver.
        painter.drawArc(ring, 90 * 16, -int(std::lround(std::max(p, 0.02) * 360 * 16)));
    }
    painter.restore();
}

void ToastCard::paintBackdrop(QPainter& painter) {
    const bool isDark = dark();
    const bool compositor = PaneDrawing::compositorRunning();
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QColor window = palette().color(QPalette::Window);
    // The shadow and the card's face do not move with the progress: drawn again only when these change.
    // A progress ring's track stands still too; it goes in with them.
    const bool ring = hasRing();
    // Has to name everything the cached image is drawn from; whatever is missing here would go
    // stale on screen. Without a ring its colour and place are blanked, so a new accent alone does
    // not redraw the shadow.
    const BackdropKey key{size(), ratio, window.rgba(), isDark, theme_.cornerRadius, compositor,
                          ring ? accent().rgba() : 0, ring ? iconRect_ : QRectF()};
    if (backdrop_.isNull() || !(backdropKey_ == key)) {
        // Sized in device pixels, while the ratio set next lets the drawing go on in widget units:
        // 300 by 100 at 1.5 becomes 450 by 150.
        backdrop_ = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        backdrop_.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and the area around the card must be see-through.
        backdrop_.fill(Qt::transparent);
        QPainter layerPainter(&backdrop_);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect();
        const StudioShape shape{card, theme_.cornerRadius + 2};
        const QPainterPath path = shape.path(), border = shape.path(0.5);
        // A soft 10 pt blur loses nothing at half resolution, and costs a quarter.
        const PaneDrawing::Shadow shadow{QPointF(0, 4), 10, QColor(0, 0, 0, int(std::lround(0.18 * 255))), 0.5};
        PaneDrawing::drawWithShadow(layerPainter, card, shadow, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            // Without a compositor nothing shows through: the card stands opaque inside the window's mask.
            layer.fillPath(path, withAlpha(window, compositor ? 0.97 : 1));
            layer.strokePath(border, QPen(primaryColor(isDark, 0.1), 1));
        });
        if (ring) {
            layerPainter.setBrush(Qt::NoBrush);
            // Same inset and width as the arc in paintIcon(), so the progress covers its track
            // exactly.
            layerPainter.setPen(QPen(withAlpha(accent(), 0.18), 3));
            layerPainter.drawEllipse(iconRect_.adjusted(2, 2, -2, -2));
        }
        backdropKey_ = key;
    }
    painter.drawImage(QPointF(0, 0), backdrop_);
}

// Painted from back to front: the backdrop lies under the whole widget, shadow margins included,
// and everything after it relies on being on top.
void ToastCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    paintBackdrop(painter);

    paintIcon(painter, iconRect_);

    painter.setPen(primaryColor(isDark));
    painter.setFont(titleFont());
    painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter, title_);

    painter.setPen(statusColor());
    painter.setFont(statusFont());
    // The same spacing that statusLines() used for the height, so the lines fill statusRect_
    // exactly.
    const double line = QFontMetricsF(statusFont()).lineSpacing();
    for (qsizetype i = 0; i < statusLines_.size(); ++i)
        painter.drawText(QRectF(statusRect_.left(), statusRect_.top() + i * line, statusRect_.width(), line),
                         Qt::AlignLeft | Qt::AlignVCenter, statusLines_[i]);

    if (hasBar()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(primaryColor(isDark, 0.08));
        painter.drawPath(StudioShape::capsule(barRect_).path());
        // A queued job gets a stub of 8 percent. Any fill is at least 6 long, slightly more than
        // the bar's height of 5, so a job at 0 still shows a proper capsule.
        const double f = barFraction().value_or(0.08);
        painter.setBrush(accent());
        painter.drawPath(
            StudioShape::capsule(QRectF(barRect_.topLeft(), QSizeF(std::max(barRect_.width() * f, 6.0), barHeight)))
                .path());
    }
}

// Enter and leave report as a pair, with the id the card holds at that moment.
void ToastCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    model_.hover(item_.id, true);
}

void ToastCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    model_.hover(item_.id, false);
}

void ToastCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Repainting is enough: no measure depends on the palette, and the backdrop's key contains the
    // window colour and darkness, so the cached image renews itself.
    if (event->type() == QEvent::PaletteChange) update();
}

} // namespace Kestrand
