/*
 * Lays out and paints the content of the four fixed surfaces. Notices from the desk, the drag
 * context, the settings and the actions all go through schedule(), which folds them into one
 * refresh() on a later turn of the event loop. refresh() asks FixedLayouts for the surface's
 * layout and spreads it over pooled tiles and buttons, which are reused by slot and hidden when
 * not needed. On the island the work is split: child tiles carry the callbacks, while
 * paintIsland() draws from painted_ with springs that ask only for a repaint, not for a new
 * layout.
 */
#include "Kestrand/Surfaces/FixedView.hpp"

#include "Kestrand/Surfaces/IslandPane.hpp"
#include "Kestrand/Surfaces/IslandProgressPill.hpp"
#include "Kestrand/Surfaces/IslandTiles.hpp"
#include "Kestrand/Surfaces/NotchIslandShape.hpp"
#include "Kestrand/Surfaces/TargetTile.hpp"
#include "Kestrand/ViewKit/IconTable.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SymbolIcons.hpp"

#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

using KestCore::FixedSurface;
using KestCore::FixedTile;

// The painted frame lies this far inside the panel. The dock and the open edge add gap on top, so
// their content starts 9 + 6 = 15 pixels from the panel's border.
constexpr double inset = 9;
constexpr double frameRadius = 13;
constexpr double gap = 6;

QColor colour(const KestCore::QuickMenu::Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

// A missing value, one that is not a string and a read that throws all end in the default below.
std::string storedAppearance() {
    try {
        if (std::optional<KestCore::Json> value = KestCore::UserDefaults::value("appearance"); value && value->is_string())
            return value->get<std::string>();
    } catch (const std::exception&) {
        // An unreadable defaults file reads as no setting.
    }
    return "라이트";
}

QString text(const std::string& value) { return QString::fromStdString(value); }

class Views final : public FixedContentFactory {
public:
    QWidget* make(const FixedContentRequest& request, QWidget* panel) override {
        // All three are dereferenced throughout the view, so without one of them no view is made.
        if (!request.context || !request.desk || !request.settings) return nullptr;
        return new FixedView(request, panel);
    }
};

} // namespace

// What the view paints behind an island tile.
// Made once per layout: a frame of the spring paints it again.
struct FixedView::Painted {
    std::optional<IslandSquareTile> square; // an action's tile, else a round control
    // The id finds the tile's spring in motions_ and tells the "more" control from the one that
    // collapses the row.
    std::string id, symbol;
    QRectF frame;
    int z = 0;
    bool secondRow = false; // the second row's tiles and the collapse control
};

FixedView::FixedView(const FixedContentRequest& request, QWidget* parent, std::string appearance)
    : QWidget(parent), request_(request) {
    setAttribute(Qt::WA_TranslucentBackground);
    const bool island = request_.surface == FixedSurface::island;
    // The island is dark whatever the setting says. The other surfaces take the given appearance,
    // or the stored one if it is empty.
    scheme_ = island ? ColorScheme::Scheme::dark
                     : ColorScheme::resolve(appearance.empty() ? storedAppearance() : appearance);
    setPalette(ColorScheme::palette(scheme_));
    setAutoFillBackground(false);

    // The actions get plain pointers to these two adapters, so desk_ and drag_ must live at least
    // as long as actions_.
    desk_ = KestCore::fixedDesk(*request_.desk);
    drag_ = KestCore::fixedDrag(*request_.context);
    KestCore::FixedActions::Parts parts;
    parts.surface = request_.surface;
    parts.desk = desk_.get();
    parts.drag = drag_.get();
    parts.config = request_.settings->config();
    parts.reduceMotion = ColorScheme::reducesMotion();
    parts.expanded = request_.expanded;
    parts.notchInset = request_.notchInset;
    parts.navigate = request_.navigate;
    parts.pickFor = request_.pickFor;
    parts.onMoreToggle = request_.onMoreToggle;
    // The change reaches the context through this view's seam: a view rebuilt meanwhile drops it.
    parts.later = [this](std::function<void()> change) { QTimer::singleShot(0, this, std::move(change)); };
    parts.changed = [this] { schedule(); };
    actions_ = std::make_unique<KestCore::FixedActions>(std::move(parts));

    // Each token is kept with the model it came from, so the destructor can return it to the right
    // one.
    tokens_.push_back({request_.context, request_.context->subscribe([this] { schedule(); })});
    tokens_.push_back({request_.desk, request_.desk->subscribe([this] { schedule(); })});
    // The actions work from the config they were given, so a change has to be passed on before the
    // next layout asks them.
    settingsWatch_ = request_.settings->observe([this](const auto&, const KestCore::InterfaceConfig& after) {
        actions_->setConfig(after);
        schedule();
    });
    // Fires once, half a second after the view is made; a view built anew starts counting again.
    if (island) {
        overdue_.setSingleShot(true);
        overdue_.setInterval(500);
        connect(&overdue_, &QTimer::timeout, this, [this] { actions_->markOverdue(); });
        overdue_.start();
    }
    // Lays out at once and not through schedule(), so the view is complete when the constructor
    // returns.
    refresh();
}

// The callbacks hold this, so they are taken back first. The tiles are deleted by hand because
// QWidget would delete its children only after this class's members, the actions included, are
// gone.
FixedView::~FixedView() {
    for (auto [model, token] : tokens_) model->unsubscribe(token);
    // The tiles' closures point at the actions: they go first.
    for (TargetTile* tile : tiles_) delete tile;
    tiles_.clear();
}

namespace {

constexpr double brandDot = 8;
constexpr double brandSpacing = 7;
const QString brandName = QStringLiteral("Kestrand");

QFont brandFont() { return menuFont(13, QFont::DemiBold); }

} // namespace

// The layout of the open edge and paintBrand() both measure with this, so the space reserved and
// the space painted agree.
QSizeF FixedView::brandSize() {
    const QFontMetricsF metrics(brandFont());
    return {brandDot + brandSpacing + metrics.horizontalAdvance(brandName), std::max(brandDot, metrics.height())};
}

void FixedView::paintBrand(QPainter& painter, QPointF origin, const QColor& accent, const QColor& ink) {
    const QSizeF size = brandSize();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    // The dot is centred on the text's height: with a height of 18 it starts 5 below the origin.
    painter.drawEllipse(QRectF(origin.x(), origin.y() + (size.height() - brandDot) / 2, brandDot, brandDot));
    painter.setPen(ink);
    painter.setFont(brandFont());
    painter.drawText(QRectF(origin.x() + brandDot + brandSpacing, origin.y(), size.width() - brandDot - brandSpacing,
                            size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, brandName);
    painter.restore();
}

std::unique_ptr<FixedContentFactory> FixedView::factory() { return std::make_unique<Views>(); }

// The first notice sets the flag and a timer, and those that follow return at once, so three
// notices in a row give one layout. The timer is tied to this view and is dropped with it.
void FixedView::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        // A resize may have laid everything out in the meantime and cleared the flag; the timer
        // then has nothing left to do.
        if (pending_) refresh();
    });
}

void FixedView::resizeEvent(QResizeEvent*) { refresh(); }

// Fills the pooled tile at this slot and adds one if the pool is too short. Slots must be taken in
// sequence from 0, as usedTiles_++ does, since a new tile is appended at the end and then read
// back by its slot number. Reusing the widget lets a drag resting on it carry on through a new
// layout.
TargetTile* FixedView::tile(std::size_t slot, FixedTile made, const QRectF& frame) {
    if (slot >= tiles_.size()) {
        installTargetTileAccessibility();
        tiles_.push_back(new TargetTile(this));
    }
    TargetTile* tile = tiles_[slot];
    TargetTile::Values values;
    values.title = text(made.title);
    values.detail = text(made.detail);
    values.hexagon = made.hexagon;
    values.island = made.island;
    values.color = colour(made.color);
    values.validate = std::move(made.validate);
    values.execute = std::move(made.execute);
    values.clicked = std::move(made.clicked);
    values.dwell = std::move(made.dwell);
    values.dwellDelay = made.dwellDelay;
    values.targeting = std::move(made.targeting);
    tile->apply(values);
    if (!made.accessName.empty()) tile->setAccessibleName(text(made.accessName));
    // Rounds outwards so the widget covers its whole fractional frame: x 10.4 with width 20
    // becomes 10 to 31.
    tile->setGeometry(frame.toAlignedRect());
    // Raises the widget above its siblings, in keeping with the painting, which puts a higher z
    // later.
    if (made.z == 2) tile->raise();
    tile->show();
    return tile;
}

// Works like tile(), with its own pool and counter.
QAbstractButton* FixedView::button(std::size_t slot, const KestCore::FixedButton& made, const QRectF& frame) {
    if (slot >= buttons_.size()) buttons_.push_back(new PressableButton(0.96, {}, this));
    auto* button = static_cast<PressableButton*>(buttons_[slot]);
    const QString title = text(made.title);
    // Without a symbol, or with one the table does not know, the button shows its title instead.
    const std::optional<char32_t> glyph = made.symbol.empty() ? std::nullopt : IconTable::codepoint(made.symbol);
    // Title and glyph are copied into the painter function, as made does not outlive this call.
    // The ink is read at each paint and so follows the palette.
    button->setLabel([this, title, glyph](QPainter& painter, const QRectF& rect) {
        const QColor ink = palette().color(QPalette::WindowText);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = ink;
        fill.setAlphaF(0.08f);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (glyph) {
            // A button 24 high gets a glyph of 13.2, and one 40 high is held at 16.
            const double size = std::min(rect.height() * 0.55, 16.0);
            const QImage image = SymbolIcons::cachedImage(*glyph, ink, size, painter.device()->devicePixelRatioF());
            // The image is measured in device pixels. Dividing by its ratio gives the size to
            // draw: 32 pixels at a ratio of 2 take up 16.
            const QSizeF shown = QSizeF(image.size()) / image.devicePixelRatioF();
            painter.drawImage(QRectF(rect.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), image);
            return;
        }
        painter.setPen(ink);
        painter.setFont(menuFont(12, QFont::Medium));
        painter.drawText(rect, Qt::AlignCenter, painter.fontMetrics().elidedText(title, Qt::ElideRight, int(rect.width()) - 6));
    });
    button->setToolTip(text(made.help.empty() ? made.title : made.help));
    button->setAccessibleName(button->toolTip());
    // A reused button still has the connection of its last layout, and without this one click
    // would run both the old and the new action.
    button->disconnect(this);
    connect(button, &QAbstractButton::clicked, this, [clicked = made.clicked] {
        if (clicked) clicked();
    });
    button->setGeometry(frame.toAlignedRect());
    button->show();
    return button;
}

// Rebuilds the whole layout from the current state. Clearing the flag first lets a notice that
// arrives during the layout schedule another round.
void FixedView::refresh() {
    pending_ = false;
    usedTiles_ = usedButtons_ = 0;
    // The last layout is set aside because the island still needs its second row to show it
    // leaving.
    std::vector<Painted> before;
    before.swap(painted_);
    const QRectF inside = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    switch (request_.surface) {
    case FixedSurface::island: layoutIsland(std::move(before)); break;
    case FixedSurface::bottom: layoutDock(inside); break;
    case FixedSurface::edge: layoutEdge(inside); break;
    case FixedSurface::widget: layoutWidget(inside); break;
    }
    // Slots the new layout did not take are hidden, not deleted: after eight tiles, a layout with
    // five hides slots 5 to 7.
    for (std::size_t at = usedTiles_; at < tiles_.size(); ++at) tiles_[at]->hide();
    for (std::size_t at = usedButtons_; at < buttons_.size(); ++at) buttons_[at]->hide();
    update();
}

namespace {

KestCore::FixedRect fixedRect(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRectF qRect(const KestCore::FixedRect& r) { return {r.x, r.y, r.width, r.height}; }

} // namespace

// Finds the spring for a tile's id, making it on first use. It is kept by id and not by slot, so a
// tile that changes places keeps its progress.
IslandTileMotion& FixedView::motion(const FixedTile& made) {
    std::unique_ptr<IslandTileMotion>& motion = motions_[made.id];
    if (!motion) {
        motion = std::make_unique<IslandTileMotion>(false);
        if (motionClock_) motion->spring().setClock(motionClock_);
        motion->setOnChange([this] { update(); });
    }
    return *motion;
}

double FixedView::secondRowEntry() const { return secondRow_ ? secondRow_->value() : 0; }

// An id without a spring counts as not appeared, and paintIsland() then leaves out a round
// control.
double FixedView::appeared(const std::string& id) const {
    const auto found = motions_.find(id);
    return found == motions_.end() ? 0 : found->second->appeared();
}

bool FixedView::moving() const {
    if (secondRow_ && secondRow_->isMoving()) return true;
    return std::any_of(motions_.begin(), motions_.end(), [](const auto& entry) { return entry.second->isMoving(); });
}

// Springs that exist get the clock now; those made later take it from motionClock_.
void FixedView::setMotionClock(SpringAnimator::Clock clock) {
    motionClock_ = std::move(clock);
    if (secondRow_) secondRow_->setClock(motionClock_);
    for (auto& [id, motion] : motions_) motion->spring().setClock(motionClock_);
}

void FixedView::layoutIsland(std::vector<Painted> before) {
    const QSize full = request_.islandSize;
    // Two widths go in: the view's own, which changes while the panel's frame is animated, and the
    // full one from the request, given as 0 when it is empty.
    island_ = KestCore::FixedLayouts::island(
        *actions_, {double(width()), double(height()), full.isEmpty() ? 0.0 : double(full.width()),
                    request_.context->activity().has_value()});
    setAccessibleName(text(island_->accessLabel));
    if (island_->face == KestCore::FixedLayouts::Island::Face::pill) {
        // Needs an activity to be there; the layout was told just above whether one is.
        const KestCore::IslandActivity& activity = *request_.context->activity();
        // The pill is made once, then updated or hidden, so it is the same widget when the island
        // returns to this face.
        if (!pill_)
            pill_ = new IslandCircleProgressPill(activity, [navigate = request_.navigate] {
                if (navigate) navigate(std::string(KestCore::DeskSections::convert));
            }, this);
        else pill_->setActivity(activity);
        pill_->setGeometry(qRect(island_->frame).toAlignedRect());
        pill_->show();
    } else if (pill_) {
        pill_->hide();
    }
    // Row 1, its control, row 2, its control: the more control keeps its tile when the second row
    // opens under a drag resting on it.
    const bool animated = actions_->animated();
    const QColor accent = colour(actions_->accent());
    // Records what to paint, starts the tile's spring and fills the next child slot. The order of
    // the calls below therefore decides which widget serves which tile.
    auto place = [&](KestCore::FixedPlacedTile& placed, bool secondRow) {
        const FixedTile& made = placed.tile;
        Painted painted{std::nullopt, made.id, made.symbol, qRect(placed.frame), made.z, secondRow};
        // An action's tile is painted as a square from the context's action at this index. The
        // controls have no action and stay round.
        if (placed.action)
            painted.square = IslandSquareTile{request_.context->actions()[*placed.action], placed.frame.width, made.hot,
                                              made.dimmed, accent, made.order, made.shown, animated};
        painted_.push_back(std::move(painted));
        motion(made).show(made.shown, made.order, animated);
        // Comes last because made refers to the tile moved away here.
        tile(usedTiles_++, std::move(placed.tile), qRect(placed.frame));
    };
    // With no more tiles than rowLength they all belong to the first row, and the loop for the
    // second does nothing.
    const std::size_t firstRow = std::min(island_->tiles.size(), KestCore::FixedActions::rowLength);
    for (std::size_t at = 0; at < firstRow; ++at) place(island_->tiles[at], false);
    if (!island_->controls.empty()) place(island_->controls[0], false);
    for (std::size_t at = firstRow; at < island_->tiles.size(); ++at) place(island_->tiles[at], true);
    if (island_->controls.size() > 1) place(island_->controls[1], true);
    // A tile that left springs in again when it comes back.
    for (auto& [id, motion] : motions_)
        if (std::none_of(painted_.begin(), painted_.end(), [&id](const Painted& item) { return item.id == id; }))
            motion->show(false, 0, false);

    const bool open = island_->rows == 2;
    // Runs from 0 for closed to 1 for open. It starts at the state found now, so a view built with
    // the second row open shows it at once instead of unfolding it.
    if (!secondRow_) {
        secondRow_ = std::make_unique<SpringAnimator>(open ? 1 : 0, KestCore::FixedLayouts::islandSpringResponse,
                                                      KestCore::FixedLayouts::islandSpringDamping);
        if (motionClock_) secondRow_->setClock(motionClock_);
        secondRow_->setOnChange([this](double entry) {
            // Once the row has closed completely, its old tiles need no more painting.
            if (entry <= 0) leaving_.clear();
            update();
        });
        rowOpen_ = open;
    }
    if (open != rowOpen_) {
        rowOpen_ = open;
        // A row that opens again while still closing would otherwise be painted twice, from the
        // old copies and from painted_.
        leaving_.clear();
        if (!open)
            for (Painted& item : before)
                if (item.secondRow) leaving_.push_back(std::move(item));
        if (island_->springs && animated) secondRow_->animateTo(open ? 1 : 0);
        else secondRow_->jumpTo(open ? 1 : 0);
        // After a jump nothing is left to animate, so the copies go at once.
        if (!secondRow_->isMoving()) leaving_.clear();
    }
    // The hot tile's glow lies above its neighbours.
    std::stable_sort(painted_.begin(), painted_.end(), [](const Painted& a, const Painted& b) { return a.z < b.z; });
}

// The optional next tile takes the first slot when there is one, which moves the others along by
// one.
void FixedView::layoutDock(const QRectF& inside) {
    KestCore::FixedLayouts::Dock dock = KestCore::FixedLayouts::dock(*actions_, fixedRect(inside.adjusted(gap, gap, -gap, -gap)));
    button(usedButtons_++, dock.settings.button, qRect(dock.settings.frame));
    if (dock.next) tile(usedTiles_++, dock.next->tile, qRect(dock.next->frame));
    for (const KestCore::FixedPlacedTile& placed : dock.tiles) tile(usedTiles_++, placed.tile, qRect(placed.frame));
}

void FixedView::layoutEdge(const QRectF& inside) {
    const KestCore::Desk& desk = *request_.desk;
    KestCore::FixedLayouts::EdgeMetrics metrics;
    metrics.brandHeight = brandSize().height();
    // Must be the same font as the caption in paintEdge(), or the reserved height will not fit the
    // text.
    metrics.captionHeight = std::ceil(QFontMetricsF(menuFont(10.5, QFont::Normal)).height());
    // The closed handle is too small for the inner margin.
    const QRectF frame = request_.expanded ? inside.adjusted(gap, gap, -gap, -gap) : inside;
    // A negative pending count would turn into a huge number when converted to size_t, so it is
    // raised to 0 first.
    edge_ = KestCore::FixedLayouts::edge(*actions_, fixedRect(frame), desk.files().size(),
                                         std::size_t(std::max(0, desk.pending())), desk.jobs(), metrics);
    setAccessibleName(text(edge_->accessLabel));
    // The closed handle takes no slots, so refresh() hides all tiles and buttons and only the
    // symbol from paintEdge() remains.
    if (!edge_->open) return;
    tile(usedTiles_++, edge_->collect.tile, qRect(edge_->collect.frame));
    for (const KestCore::FixedPlacedTile& placed : edge_->actions) tile(usedTiles_++, placed.tile, qRect(placed.frame));
    for (const KestCore::FixedPlacedButton& placed : edge_->sections) button(usedButtons_++, placed.button, qRect(placed.frame));
    button(usedButtons_++, edge_->openStudio.button, qRect(edge_->openStudio.frame));
}

// The widget surface is one tile that fills the frame.
void FixedView::layoutWidget(const QRectF& inside) {
    const KestCore::FixedPlacedTile placed = KestCore::FixedLayouts::widget(*actions_, fixedRect(inside));
    tile(usedTiles_++, placed.tile, qRect(placed.frame));
}

// Paints what is not a child widget: the symbol of the closed handle or, when open, the brand, the
// divider, the caption and the running job. It reads edge_, so layoutEdge() must have run before.
void FixedView::paintEdge(QPainter& painter) {
    const QColor ink = palette().color(QPalette::WindowText);
    if (!edge_->open) {
        const std::optional<char32_t> glyph = IconTable::codepoint(edge_->symbol);
        if (!glyph) return;
        const QImage image = SymbolIcons::cachedImage(*glyph, ink, 16, painter.device()->devicePixelRatioF());
        const QSizeF shown = QSizeF(image.size()) / image.devicePixelRatioF();
        const QPointF centre = QRectF(rect()).center();
        painter.drawImage(QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown), image);
        return;
    }
    paintBrand(painter, qRect(edge_->brand).topLeft(), colour(actions_->accent()), ink);
    QColor faint = ink;
    faint.setAlphaF(0.15f);
    painter.fillRect(QRectF(edge_->brand.x, edge_->dividerY, edge_->brand.width, 1), faint);
    QColor secondary = ink;
    secondary.setAlphaF(0.65f);
    painter.setPen(secondary);
    painter.setFont(menuFont(10.5, QFont::Normal));
    painter.drawText(qRect(edge_->captionFrame), Qt::AlignLeft | Qt::AlignVCenter, text(edge_->caption));
    // The bar belongs to the job too, so without a label neither is drawn.
    if (!edge_->jobLabel) return;
    const QRectF label = qRect(edge_->jobFrame);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text(*edge_->jobLabel), Qt::ElideRight, int(label.width())));
    const QRectF bar = qRect(edge_->barFrame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(faint);
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    painter.setBrush(colour(actions_->accent()));
    // Fills the track from the left: a bar 120 wide at a fraction of 0.25 is filled for 30.
    painter.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(bar.width() * edge_->jobFraction, bar.height())),
                            bar.height() / 2, bar.height() / 2);
}

void FixedView::paintIsland(QPainter& painter) {
    const bool docked = request_.notchInset > 0;
    const bool drag = island_ && island_->face == KestCore::FixedLayouts::Island::Face::drag;
    // The clip's corners follow the second row in and out.
    const double entry = secondRowEntry();
    double radius = actions_->cornerRadius();
    // During a drag the radius is mixed from those for one and two rows: if they were 20 and 28,
    // an entry of 0.25 would give 22. The lower bound keeps a spring that swings past its end from
    // producing a negative radius.
    if (drag) {
        const double one = KestCore::islandCornerRadius(docked, true, false);
        const double two = KestCore::islandCornerRadius(docked, true, true);
        radius = std::max(0.0, one + (two - one) * entry);
    }
    IslandPane pane{!ColorScheme::systemReducesTransparency, radius, docked, request_.notchInset, docked ? 10.0 : 0.0};
    pane.paint(painter, rect());
    const QColor accent = colour(actions_->accent());
    // The distance from one row to the next, which the second row travels as it opens.
    const double rowStep = KestCore::FixedActions::squareSize + KestCore::FixedLayouts::islandSpacing;
    auto paintItem = [&](const Painted& item, double appeared) {
        painter.save();
        QPointF centre = item.frame.center();
        if (item.secondRow) {
            // At entry 0 the second row lies on top of the first, at 0.5 it is halfway down, and
            // at 1 it is in its place.
            centre.ry() -= (1 - entry) * rowStep;
            // The position may swing past its end with the spring, but the opacity has to stay
            // within 0 to 1.
            painter.setOpacity(std::clamp(entry, 0.0, 1.0));
        }
        if (item.square) {
            item.square->paint(painter, centre, appeared);
        } else if (appeared > 0) {
            const bool hot = item.id == "more" ? actions_->moreHot() : actions_->lessHot();
            // Grown and faded in like the square tiles.
            painter.setOpacity(painter.opacity() * std::clamp(appeared, 0.0, 1.0));
            // Moving to the centre before scaling makes the circle grow from its middle and not
            // from the view's corner.
            painter.translate(centre);
            // Grows from 0.86 to full size, passing 0.93 when half appeared.
            const double grown = 0.86 + 0.14 * appeared;
            painter.scale(grown, grown);
            IslandMoreCircle circle{item.symbol, hot, accent, item.frame.width(), true};
            circle.paint(painter, QPointF(0, 0));
        }
        painter.restore();
    };
    // Leaving tiles lie below the current ones. They are painted as fully appeared because
    // layoutIsland() has already set their own springs back, and only the row's entry moves and
    // fades them.
    for (const Painted& item : leaving_) paintItem(item, 1);
    for (const Painted& item : painted_) paintItem(item, appeared(item.id));
    if (island_ && !island_->emptyText.empty() && island_->shown) {
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.86f));
        painter.setFont(menuFont(13, QFont::Medium));
        const QRectF frame = qRect(island_->textFrame);
        painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text(island_->emptyText), Qt::ElideRight, int(frame.width())));
    }
}

// The island paints its own pane and tiles. The other surfaces get a rounded frame here, and their
// tiles and buttons then paint themselves over it as child widgets.
void FixedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (request_.surface == FixedSurface::island) {
        paintIsland(painter);
        return;
    }
    const QRectF frame = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(frame, frameRadius, frameRadius);
    painter.fillPath(shape, palette().color(QPalette::Window));
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (request_.surface == FixedSurface::edge && edge_) paintEdge(painter);
}

} // namespace Kestrand
