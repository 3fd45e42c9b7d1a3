/*
 * Paints the drag menu and passes its input to a DragMenuState, which holds the page, the hot
 * entry and the files. Mouse and wheel events are forwarded to the state, whose redraw callback
 * refreshes the accessible name and asks for a repaint. Painting then reads the state back: slices
 * first, the page bar next if there is one, the hub last. With glass on, the panes are returned as
 * shapes for someone else to render while the text and icons are still painted here. Screen
 * readers get a group with one element per state button, rebuilt when the page changes.
 */
#include "Kestrand/Menu/Surface/DragMenu.hpp"

#include "Kestrand/Menu/Drawing/MenuPanePainter.hpp"
#include "Kestrand/Menu/Drawing/MenuPathAdapter.hpp"
#include "Kestrand/Menu/Drawing/MenuSymbols.hpp"
#include "Kestrand/Menu/Drawing/MenuText.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PaintedAccessible.hpp"

#include "KestCore/MenuKit/Model/MenuTheme.hpp"
#include "KestCore/SystemKit/InteractionLog.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <utility>

namespace Kestrand {

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;

using MenuDrawing::toQColor;
using MenuGlass::MenuGlassPiece;

// Keeps the order of the entries, because draw uses the state's entry indices to look up the entry
// itself.
std::vector<DragMenuItem> itemsOf(const std::vector<MenuEntry>& entries) {
    std::vector<DragMenuItem> items;
    for (const MenuEntry& entry : entries) items.push_back({entry.label, entry.accessName()});
    return items;
}

// Counts Unicode code points, not bytes: "검색" is 6 bytes in UTF-8 but counts as 2. drawEntry picks
// smaller type from this count, so a byte count would shrink short Korean labels.
int characters(const std::string& text) { return int(QString::fromStdString(text).toUcs4().size()); }

// Multiplies the alpha already there instead of replacing it: a colour at 0.5 taken at 0.9 ends at
// 0.45.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(colour.alphaF() * alpha));
    return colour;
}

// The colours of one pass.
struct Inks {
    bool dark;
    // When true, panes leave draw as pieces and the plate and separator inks are never painted.
    bool glass;
    QColor plate, separator, label, secondary, disabled;
    MenuTheme::Accent paint;
};

Inks inksFor(bool dark, bool glass, const MenuColor& accent) {
    const SystemInks& system = systemInks(dark);
    // The values follow the declaration order of Inks, so a field added or moved there must be
    // matched here. The plate starts as an invalid colour and is set just below.
    Inks inks{dark, glass, {}, toQColor(system.separator), toQColor(system.label), toQColor(system.secondaryLabel),
              toQColor(system.disabledText), MenuTheme::accentPaint(accent)};
    inks.plate = dark ? QColor::fromRgbF(0.13f, 0.15f, 0.18f) : QColor::fromRgbF(0.97f, 0.98f, 0.99f);
    // Only the three text inks change over glass; the others keep the values set above.
    if (glass) {
        inks.label = dark ? QColor(242, 243, 246) : QColor(28, 30, 36);
        inks.secondary = dark ? QColor(218, 223, 232) : QColor(57, 64, 77);
        inks.disabled = dark ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.26f);
    }
    return inks;
}

// One line centred on y in a rectangle of `width` from x, cut at the tail. The line's measures
// are kept between passes; only a line wider than its room is elided.
void drawLine(QPainter& painter, const std::string& text, double points, QFont::Weight weight, const QColor& colour,
              double x, double y, double width, Qt::Alignment alignment) {
    MenuDrawing::MenuLine line = MenuDrawing::menuLine(QString::fromStdString(text), points, weight);
    // The line is a local copy, so cutting it does not disturb the original. The advance is
    // measured again because the alignment below depends on the width of the cut text.
    if (line.advance > width) {
        line.text = QFontMetricsF(line.font).elidedText(line.text, Qt::ElideRight, width);
        line.advance = QFontMetricsF(line.font).horizontalAdvance(line.text);
    }
    const double height = std::ceil(line.ascent + line.descent) + 2;
    // With x 10, width 100 and an advance of 60, right alignment starts at 50, centred at 30 and
    // left at 10.
    const double left = alignment & Qt::AlignRight     ? x + width - line.advance
                        : alignment & Qt::AlignHCenter ? x + (width - line.advance) / 2
                                                       : x;
    // Puts the middle of ascent plus descent on y. With y 50, ascent 9.5 and descent 2.7, the
    // height is 15 and the top is 50 - 7.5 + 1.4 = 43.9, which is 6.1 above the centre.
    const double top = y - height / 2 + (height - line.ascent - line.descent) / 2;
    MenuDrawing::drawMenuLine(painter, line, QPointF(left, top), colour);
}

// Here midX is the middle of the room, not its left edge; text wider than the room is still cut at
// the tail.
void centredLine(QPainter& painter, const std::string& text, double points, QFont::Weight weight, const QColor& colour,
                 double midX, double y, double width) {
    drawLine(painter, text, points, weight, colour, midX - width / 2, y, width, Qt::AlignHCenter);
}

// The symbol at its natural size (a square of `size` points) centred on the point; its width,
// or none without an image.
std::optional<double> drawIcon(QPainter& painter, const MenuEntry& entry, double size, const QColor& colour, QPointF at,
                               bool paint = true) {
    // The image is asked for at the density it will be shown at: a screen ratio of 2 and a menu
    // scale of 1.5 give 3. Reading m11 as the scale holds because the menu's transform only moves
    // and scales, without rotating.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() * painter.transform().m11() : 1;
    const auto image = MenuSymbols::image(entry.symbol(), size, colour, QFont::DemiBold, std::max(1.0, ratio));
    if (!image) return std::nullopt;
    // With paint off the call only measures, which the cross layout needs before it can place icon
    // and label together.
    if (paint) painter.drawImage(QRectF(at.x() - size / 2, at.y() - size / 2, size, size), *image);
    return size;
}

// The unit is the view's scale, since pieces are handed over in view coordinates and do not pass
// through the painter's transform. A strong style turns on emphasis and glow together.
MenuPaneStyle glassStyle(const Inks& inks, double unit, double scrim, double colour, bool strong) {
    MenuPaneStyle style;
    style.dark = inks.dark;
    style.tone = inks.dark ? MenuColor::bytes(18, 20, 26) : menuWhite;
    style.fillTop = inks.paint.top;
    style.fillBody = inks.paint.body;
    style.glowColor = inks.paint.glow;
    style.unit = unit;
    style.scrim = scrim;
    style.colour = colour;
    style.emphasis = strong ? 1 : 0;
    style.glow = strong ? 1 : 0;
    return style;
}

void addPiece(std::vector<MenuGlassPiece>& pieces, const QPainterPath& model, const QTransform& toView,
              MenuPaneStyle style) {
    const QPainterPath path = toView.map(model);
    // A shape without area, even a plain straight line along an axis, gives no piece, so the list
    // can be shorter than the number of panes.
    if (path.isEmpty() || path.boundingRect().isEmpty()) return;
    pieces.push_back({path, 1, style});
}

// Works in model units; the painter already carries the move and scale to the view. It must run
// after the pane is filled, or the fill would cover the text.
void drawEntry(QPainter& painter, const DragMenuState& state, const MenuEntry& entry, const MenuRegion& region,
               bool hot, const Inks& inks, const QColor& accent) {
    const Rect box = region.frame();
    const double x = region.label.x, y = region.label.y;
    QColor label, detail, icon;
    if (hot) {
        const QColor on = inks.glass ? toQColor(inks.paint.ink) : QColor(Qt::white);
        label = on;
        detail = withAlpha(on, 0.9);
        icon = on;
    } else {
        label = inks.label;
        detail = inks.secondary;
        // The accent is passed on fully opaque, whatever alpha it came with.
        icon = toQColor(entry.iconTint(inks.dark, MenuColor{accent.redF(), accent.greenF(), accent.blueF(), 1}));
    }
    const CursorLayout layout = state.pages().style;
    // The cross layout has a single row and never shows a detail; elsewhere the entry decides, and
    // may answer differently while hot.
    const bool withDetail = layout != CursorLayout::cross && entry.showsDetail(hot) && !entry.detail.empty();
    const int count = characters(entry.label);
    const auto semibold = QFont::DemiBold, medium = QFont::Medium;
    switch (layout) {
    case CursorLayout::wings: {
        drawIcon(painter, entry, 13.5, icon, {box.minX() + 17, y});
        // The text starts 30 in and stops 7 short of the right edge, so a box 100 wide leaves 63.
        // Below 69 the room stays at 32.
        const double left = box.minX() + 30, width = std::max(box.width() - 37, 32.0);
        if (withDetail) {
            drawLine(painter, entry.label, count > 6 ? 10 : 11.5, semibold, label, left, y - 6, width, Qt::AlignLeft);
            drawLine(painter, entry.detail, 8.5, medium, detail, left, y + 8, width, Qt::AlignLeft);
        } else {
            drawLine(painter, entry.label, count > 6 ? 10.5 : 12, semibold, label, left, y, width, Qt::AlignLeft);
        }
        break;
    }
    case CursorLayout::stack: {
        drawIcon(painter, entry, 13.5, icon, {box.minX() + 18, y});
        // A detail takes its column out of the label's room: a box 200 wide leaves 112 for the
        // label with a detail and 158 without.
        const double width = std::max(box.width() - (withDetail ? 88 : 42), 32.0);
        drawLine(painter, entry.label, count > 7 ? 10.5 : 12, semibold, label, box.minX() + 33, y, width, Qt::AlignLeft);
        if (withDetail) drawLine(painter, entry.detail, 9, medium, detail, box.maxX() - 10 - 48, y, 48, Qt::AlignRight);
        break;
    }
    case CursorLayout::cross: {
        const double points = count > 6 ? 10 : 11.5;
        const MenuDrawing::MenuLine line = MenuDrawing::menuLine(QString::fromStdString(entry.label), points, semibold);
        // Icon, gap and label are centred as one group. In a box 100 wide, an advance of 40.3
        // becomes 41, and with an icon of 12.5 and a gap of 4 the group is 57.5 wide, starting
        // 28.75 left of the middle. Without an image, 13 is still reserved for the icon.
        const double tw = std::min(std::ceil(line.advance), std::max(box.width() - 28, 24.0));
        const double iw = drawIcon(painter, entry, 12.5, icon, {}, false).value_or(13);
        const double start = box.midX() - (tw + iw + 4) / 2;
        drawIcon(painter, entry, 12.5, icon, {start + iw / 2, y});
        const double left = start + iw + 4;
        drawLine(painter, entry.label, points, semibold, label, left, y, std::max(tw, box.maxX() - left - 5), Qt::AlignLeft);
        break;
    }
    // Fan, radial and any other layout stack the icon above the label, around the region's own
    // label point. A detail makes it three rows, so the icon moves further up and the label close
    // to the centre.
    default: {
        const bool fan = layout == CursorLayout::fan;
        if (withDetail) {
            drawIcon(painter, entry, fan ? 12 : 13, icon, {x, y - (fan ? 13.5 : 14)});
            centredLine(painter, entry.label, count > 6 ? 10 : fan ? 11 : 11.5, semibold, label, x, y + 1.5,
                        region.textWidth);
            centredLine(painter, entry.detail, 8.5, medium, detail, x, y + 13, region.textWidth);
        } else {
            drawIcon(painter, entry, fan ? 13.5 : 15, icon, {x, y - 8.5});
            centredLine(painter, entry.label, count > 6 ? 10.5 : 12, semibold, label, x, y + 8.5, region.textWidth);
        }
        break;
    }
    }
}

// The menu for screen readers: a group named by the state's label whose buttons are the
// state's, made again when the page turns. A button holds the menu weakly.
class DragMenuButtonAccessible final : public PaintedElementAccessible {
public:
    // The index is the button's place in the state's list and the button is a snapshot from when
    // the element was made; a press goes by the index, the name and frame by the snapshot.
    DragMenuButtonAccessible(DragMenu* menu, int index, DragMenuState::Button button)
        : PaintedElementAccessible(menu), index_(index), button_(std::move(button)) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? QString::fromStdString(button_.label) : QString();
    }
    // Empty once the menu is gone; otherwise the frame goes from model to view and then to screen
    // coordinates.
    QRect rect() const override { return menu() ? onScreen(menu()->state().toView(button_.frame)) : QRect(); }
    QAccessible::State state() const override { return shownState(button_.enabled); }
    QStringList actionNames() const override { return button_.enabled ? QStringList{pressAction()} : QStringList{}; }
    // A press may turn the page and retire this very button: the state's own list is pressed.
    void doAction(const QString& name) override {
        if (!isValid() || name != pressAction() || !button_.enabled) return;
        // The list is a local copy, so the callback being run stays alive even if the press
        // changes the page. The index is checked against it because the current page may have
        // fewer buttons than the one this element was made for.
        auto buttons = menu()->state().buttons();
        if (std::size_t(index_) < buttons.size() && buttons[std::size_t(index_)].press) buttons[std::size_t(index_)].press();
    }

private:
    DragMenu* menu() const { return static_cast<DragMenu*>(host()); }

    int index_;
    DragMenuState::Button button_;
};

class DragMenuAccessible final : public PaintedGroupAccessible<DragMenuButtonAccessible> {
public:
    explicit DragMenuAccessible(DragMenu* menu) : PaintedGroupAccessible(menu) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && isValid()) return QString::fromStdString(menu()->state().accessibleLabel());
        return QAccessibleWidget::text(kind);
    }

private:
    DragMenu* menu() const { return static_cast<DragMenu*>(widget()); }

    void refresh() const override {
        if (!isValid()) return;
        // An empty built_ equals no page, so the first call always builds; later calls return here
        // until the page number changes.
        if (built_ == menu()->state().pages().page) return;
        // An old button may be the one being pressed.
        elements_.retireAll();
        int index = 0;
        for (DragMenuState::Button& button : menu()->state().buttons())
            elements_.add(new DragMenuButtonAccessible(menu(), index++, std::move(button)));
        built_ = menu()->state().pages().page;
    }

    // The page the elements were made for, mutable because refresh is const.
    mutable std::optional<int> built_;
};

// Null for any other object lets Qt go on to other factories. The type check here is what makes
// the static casts in the accessible classes valid.
QAccessibleInterface* dragMenuAccessibleFactory(const QString&, QObject* object) {
    if (auto* menu = dynamic_cast<DragMenu*>(object)) return new DragMenuAccessible(menu);
    return nullptr;
}

} // namespace

// The items are made from the entries_ member, as the parameter has been moved from by then. This
// relies on entries_ being declared before state_ in the class, because members are initialised in
// declaration order.
DragMenu::DragMenu(CursorPages pages, std::vector<MenuEntry> entries, Files files, MenuColor color, State::Mode mode,
                   Choose choose, Search search, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), color_(color),
      state_(std::move(pages), itemsOf(entries_), std::move(files), mode) {
    state_.choose = std::move(choose);
    state_.search = std::move(search);
    // The state calls this whenever the menu must be shown anew. Qt may merge several update calls
    // into one paint, so updatesAsked_ counts requests, not paints.
    state_.redraw = [this] {
        ++updatesAsked_;
        setAccessibleName(QString::fromStdString(state_.accessibleLabel()));
        update();
    };
    state_.trace = [](const std::string& line) { KestCore::InteractionLog::event([&] { return line; }); };
    installAccessibleFactory(dragMenuAccessibleFactory);
    // Without tracking, Qt reports moves only while a button is held, and hovering would not light
    // an entry.
    setMouseTracking(true);
    setAccessibleName(QString::fromStdString(state_.accessibleLabel()));
    // The preview takes no key focus.
    setFocusPolicy(mode == State::Mode::preview ? Qt::NoFocus : Qt::ClickFocus);
}

// An explicit choice wins over the system's scheme. It is asked at each paint, so a change shows
// with the next one.
bool DragMenu::isDark() const { return dark.value_or(ColorScheme::system() == ColorScheme::Scheme::dark); }

// Everything drawn comes from the arguments; the entries must be the list the state was built
// from, or the indices would point at the wrong ones. The returned pieces are in view coordinates,
// ordered slices, bar, hub, and there are none without glass.
std::vector<MenuGlassPiece> DragMenu::draw(QPainter& painter, const State& state, const std::vector<MenuEntry>& entries,
                                           const MenuColor& accentColour, bool dark, bool glass) {
    std::vector<MenuGlassPiece> pieces;
    const Inks inks = inksFor(dark, glass, accentColour);
    const QColor accent = toQColor(accentColour);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QTransform toView;
    // Points are scaled first and then moved: with origin (100, 100) and scale 2, model point (10,
    // 0) lands on (120, 100). Swapping the two calls would scale the origin as well.
    toView.translate(state.origin().x, state.origin().y);
    toView.scale(state.scale(), state.scale());
    painter.setTransform(toView, true);
    const double unit = state.scale();

    const auto& regions = state.regions();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // Regions are numbered within the page, entries across all pages; the hot entry is
        // compared by the latter.
        const int index = state.entryIndex(int(i));
        const MenuEntry& entry = entries[std::size_t(index)];
        const bool hot = state.hot() == index;
        QColor fill = inks.plate;
        double amount = 0;
        if (hot) {
            fill = accent;
            amount = dark ? 0.9 : 1.0;
        } else if (!entry.action) {
            const MenuColor plate{inks.plate.redF(), inks.plate.greenF(), inks.plate.blueF(), 1};
            fill = toQColor(plate.blended(0.16, accentColour));
            amount = 0.16;
        }
        QPainterPath path = MenuDrawing::toQPainterPath(regions[i].path);
        // Qt's default odd-even rule would leave holes where parts of the path overlap.
        path.setFillRule(Qt::WindingFill);
        if (glass) {
            // Glass ignores the fill and takes the amount instead. Amounts are 0, 0.16 or, for the
            // hot entry, 0.9 and up, so the last test makes only the hot slice strong.
            addPiece(pieces, path, toView, glassStyle(inks, unit, 0.32, amount, amount >= 0.9));
        } else {
            painter.fillPath(path, fill);
            painter.strokePath(path, hot ? QPen(withAlpha(Qt::white, 0.65), 2) : QPen(inks.separator, 1));
        }
        drawEntry(painter, state, entry, regions[i], hot, inks, accent);
    }

    if (state.hasBar()) {
        const Rect b = state.pages().bar();
        const QRectF bar(b.minX(), b.minY(), b.width(), b.height());
        QPainterPath rounded;
        rounded.addRoundedRect(bar, 10, 10);
        if (glass) {
            addPiece(pieces, rounded, toView, glassStyle(inks, unit, 0.5, 0, false));
        } else {
            painter.fillPath(rounded, inks.plate);
            painter.strokePath(rounded, QPen(inks.separator, 1));
        }
        const int page = state.pages().page, count = state.pageCount();
        for (const int direction : {-1, 1}) {
            // Pages count from 0: on page 0 of 3, back would be -1 and is disabled, forward is 1
            // and enabled, and the bar reads "1 / 3". A disabled direction keeps its ink even
            // under the pointer.
            const bool enabled = page + direction >= 0 && page + direction < count;
            QColor colour = inks.label;
            if (!enabled) colour = inks.disabled;
            else if (direction == state.hoverDirection())
                colour = !glass ? accent
                                : toQColor(dark ? accentColour.blended(0.32, menuWhite) : accentColour.blended(0.05, menuBlack));
            // With its middle 27 from the bar's end and 52 of room, each label stays between 1 and
            // 53 from that end.
            const double midX = direction < 0 ? bar.left() + 27 : bar.right() - 27;
            centredLine(painter, direction < 0 ? "‹ 이전" : "다음 ›", 11, QFont::DemiBold, colour, midX, bar.center().y(), 52);
        }
        centredLine(painter, "전체 검색", 11, QFont::DemiBold, inks.label, bar.center().x(), bar.center().y() - 5, 86);
        centredLine(painter, std::to_string(page + 1) + " / " + std::to_string(count), 9, QFont::Normal, inks.secondary,
                    bar.center().x(), bar.center().y() + 7, 70);
    }

    // The hub is centred on the model's origin and comes after the slices, so it covers whatever
    // of them reaches under it.
    const double r = state.centerRadius();
    QPainterPath hub;
    hub.addEllipse(QPointF(0, 0), r, r);
    if (glass) {
        addPiece(pieces, hub, toView, glassStyle(inks, unit, 0.5, 0, false));
    } else {
        painter.fillPath(hub, inks.plate);
        painter.strokePath(hub, QPen(inks.separator, 1));
    }
    // The text may use 1.9 radii of the hub's width: 76 of 80 for a radius of 40.
    centredLine(painter, State::summary(state.files()), state.pages().style == CursorLayout::radial ? 12 : 10,
                QFont::DemiBold, inks.label, 0, -6, r * 1.9);
    if (state.mode() == State::Mode::preview)
        centredLine(painter, "미리보기", 9, QFont::Normal, inks.secondary, 0, 9, r * 1.92);
    painter.restore();
    return pieces;
}

void DragMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Whether presentGlass is set decides the mode: unset, draw paints the panes itself and
    // returns nothing to hand on.
    const auto pieces = draw(painter, state_, entries_, color_, isDark(), bool(presentGlass));
    if (presentGlass) presentGlass(pieces);
}

void DragMenu::resizeEvent(QResizeEvent* event) {
    // The state must know each new size, since draw takes its origin and scale from it.
    state_.setViewSize({double(width()), double(height())});
    QWidget::resizeEvent(event);
}

void DragMenu::mouseMoveEvent(QMouseEvent* event) {
    state_.hover({event->position().x(), event->position().y()});
    event->accept();
}

void DragMenu::leaveEvent(QEvent* event) {
    state_.leave();
    QWidget::leaveEvent(event);
}

void DragMenu::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons do nothing, but their release is accepted too and so does not travel on to the
    // parent widget.
    if (event->button() == Qt::LeftButton) state_.click({event->position().x(), event->position().y()});
    event->accept();
}

void DragMenu::wheelEvent(QWheelEvent* event) {
    // Touchpads report pixels; a wheel reports notches of 120.
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 120.0;
    // One notch arrives as 1 and half a notch as 0.5, while touchpad values stay in pixels.
    // Momentum is passed along so the state can tell coasting from a finger's own scroll, and Qt's
    // milliseconds become seconds.
    state_.scroll(dy, event->phase() == Qt::ScrollMomentum, double(event->timestamp()) / 1000.0);
    event->accept();
}

} // namespace Kestrand
