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

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

using KestCore::FixedSurface;
using KestCore::FixedTile;

constexpr double inset = 9;
constexpr double frameRadius = 13;
constexpr double gap = 6;
constexpr double islandGap = 8;

QColor colour(const KestCore::QuickMenu::Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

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
        if (!request.context || !request.desk || !request.settings) return nullptr;
        return new FixedView(request, panel);
    }
};

} // namespace

// What the view paints behind an island tile.
struct FixedView::Painted {
    std::optional<KestCore::DropAction> action; // a square tile, else a round control
    FixedTile spec;
    QRectF frame;
};

FixedView::FixedView(const FixedContentRequest& request, QWidget* parent, std::string appearance)
    : QWidget(parent), request_(request) {
    setAttribute(Qt::WA_TranslucentBackground);
    const bool island = request_.surface == FixedSurface::island;
    scheme_ = island ? ColorScheme::Scheme::dark
                     : ColorScheme::resolve(appearance.empty() ? storedAppearance() : appearance);
    setPalette(ColorScheme::palette(scheme_));
    setAutoFillBackground(false);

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

    tokens_.push_back({request_.context, request_.context->subscribe([this] { schedule(); })});
    tokens_.push_back({request_.desk, request_.desk->subscribe([this] { schedule(); })});
    settingsWatch_ = request_.settings->observe([this](const auto&, const KestCore::InterfaceConfig& after) {
        actions_->setConfig(after);
        schedule();
    });
    if (island) {
        overdue_.setSingleShot(true);
        overdue_.setInterval(500);
        connect(&overdue_, &QTimer::timeout, this, [this] { actions_->markOverdue(); });
        overdue_.start();
    }
    refresh();
}

FixedView::~FixedView() {
    for (auto [model, token] : tokens_) model->unsubscribe(token);
    // The tiles' closures point at the actions: they go first.
    for (TargetTile* tile : tiles_) delete tile;
    tiles_.clear();
}

namespace {

constexpr double brandDot = 8;
constexpr double brandSpacing = 6;
const QString brandName = QStringLiteral("Kestrand");

QFont brandFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace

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
    painter.drawEllipse(QRectF(origin.x(), origin.y() + (size.height() - brandDot) / 2, brandDot, brandDot));
    painter.setPen(ink);
    painter.setFont(brandFont());
    painter.drawText(QRectF(origin.x() + brandDot + brandSpacing, origin.y(), size.width() - brandDot - brandSpacing,
                            size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, brandName);
    painter.restore();
}

std::unique_ptr<FixedContentFactory> FixedView::factory() { return std::make_unique<Views>(); }

void FixedView::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (pending_) refresh();
    });
}

void FixedView::resizeEvent(QResizeEvent*) { refresh(); }

TargetTile* FixedView::tile(std::size_t slot, const FixedTile& spec, const QRectF& frame) {
    if (slot >= tiles_.size()) {
        installTargetTileAccessibility();
        tiles_.push_back(new TargetTile(this));
    }
    TargetTile* tile = tiles_[slot];
    TargetTile::Values values;
    values.title = text(spec.title);
    values.detail = text(spec.detail);
    values.hexagon = spec.hexagon;
    values.island = spec.island;
    values.color = colour(spec.color);
    values.validate = spec.validate;
    values.execute = spec.execute;
    values.clicked = spec.clicked;
    values.dwell = spec.dwell;
    values.dwellDelay = spec.dwellDelay;
    values.targeting = spec.targeting;
    tile->apply(values);
    if (!spec.accessName.empty()) tile->setAccessibleName(text(spec.accessName));
    tile->setGeometry(frame.toAlignedRect());
    if (spec.z == 2) tile->raise();
    tile->show();
    return tile;
}

QAbstractButton* FixedView::button(std::size_t slot, const KestCore::FixedButton& spec, const QRectF& frame) {
    if (slot >= buttons_.size()) buttons_.push_back(new PressableButton(0.96, {}, this));
    auto* button = static_cast<PressableButton*>(buttons_[slot]);
    const QString title = text(spec.title);
    const std::optional<char32_t> glyph = spec.symbol.empty() ? std::nullopt : IconTable::codepoint(spec.symbol);
    button->setLabel([this, title, glyph](QPainter& painter, const QRectF& rect) {
        const QColor ink = palette().color(QPalette::WindowText);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = ink;
        fill.setAlphaF(0.08f);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (glyph) {
            const double size = std::min(rect.height() * 0.55, 16.0);
            const QImage image = SymbolIcons::cachedImage(*glyph, ink, size, painter.device()->devicePixelRatioF());
            const QSizeF shown = QSizeF(image.size()) / image.devicePixelRatioF();
            painter.drawImage(QRectF(rect.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), image);
            return;
        }
        painter.setPen(ink);
        painter.setFont(menuFont(12, QFont::Medium));
        painter.drawText(rect, Qt::AlignCenter, painter.fontMetrics().elidedText(title, Qt::ElideRight, int(rect.width()) - 6));
    });
    button->setToolTip(text(spec.help.empty() ? spec.title : spec.help));
    button->setAccessibleName(button->toolTip());
    button->disconnect(this);
    connect(button, &QAbstractButton::clicked, this, [clicked = spec.clicked] {
        if (clicked) clicked();
    });
    button->setGeometry(frame.toAlignedRect());
    button->show();
    return button;
}

void FixedView::refresh() {
    pending_ = false;
    usedTiles_ = usedButtons_ = 0;
    painted_.clear();
    const QRectF inside = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    switch (request_.surface) {
    case FixedSurface::island: layoutIsland(); break;
    case FixedSurface::bottom: layoutDock(inside); break;
    case FixedSurface::edge: layoutEdge(inside); break;
    case FixedSurface::widget: layoutWidget(inside); break;
    }
    for (std::size_t at = usedTiles_; at < tiles_.size(); ++at) tiles_[at]->hide();
    for (std::size_t at = usedButtons_; at < buttons_.size(); ++at) buttons_[at]->hide();
    update();
}

void FixedView::layoutIsland() {
    const bool dragging = request_.expanded && !request_.context->files().empty();
    const std::optional<KestCore::IslandActivity>& activity = request_.context->activity();
    if (!dragging && activity) {
        if (!pill_)
            pill_ = new IslandCircleProgressPill(*activity, [navigate = request_.navigate] {
                if (navigate) navigate(std::string(KestCore::DeskSections::convert));
            }, this);
        else pill_->setActivity(*activity);
        const double top = request_.notchInset;
        pill_->setGeometry(QRectF(10, top + 6, std::max(0.0, width() - 20.0), std::max(0.0, height() - top - 12))
                               .toAlignedRect());
        pill_->show();
    } else if (pill_) {
        pill_->hide();
    }
    if (!dragging) return;
    KestCore::FixedActions::IslandRows rows = actions_->island(true);
    const double square = KestCore::FixedActions::squareSize;
    const double control = KestCore::FixedActions::controlSize;
    const bool two = !rows.second.empty();
    const double top = request_.notchInset;
    const double rowHeight = square + islandGap;
    const double firstY = top + std::max(0.0, (height() - top - (two ? 2 : 1) * rowHeight + islandGap) / 2);
    auto placeRow = [&](const std::vector<FixedTile>& specs, const FixedTile* end, double y) {
        const std::size_t n = specs.size();
        const double width = n * square + (n ? n - 1 : 0) * islandGap + (end ? islandGap + control : 0);
        double x = (this->width() - width) / 2;
        for (std::size_t at = 0; at < n; ++at) {
            const QRectF frame(x, y, square, square);
            const KestCore::DropAction& action = request_.context->actions()[std::size_t(specs[at].order)];
            painted_.push_back({action, specs[at], frame});
            tile(usedTiles_++, specs[at], frame);
            x += square + islandGap;
        }
        if (end) {
            const QRectF frame(x, y + (square - control) / 2, control, control);
            painted_.push_back({std::nullopt, *end, frame});
            tile(usedTiles_++, *end, frame);
        }
    };
    placeRow(rows.first, &rows.more, firstY);
    if (two) placeRow(rows.second, rows.less ? &*rows.less : nullptr, firstY + rowHeight);
    // The hot tile's glow lies above its neighbours.
    std::stable_sort(painted_.begin(), painted_.end(), [](const Painted& a, const Painted& b) { return a.spec.z < b.spec.z; });
}

void FixedView::layoutDock(const QRectF& inside) {
    KestCore::FixedActions::Dock dock = actions_->dock();
    const double height = std::clamp(inside.height() - 2 * gap, 33.0, 36.0);
    const double y = inside.center().y() - height / 2;
    const double settingsWidth = 30;
    button(usedButtons_++, dock.settings, QRectF(inside.right() - gap - settingsWidth, y, settingsWidth, height));
    const double left = inside.left() + gap;
    double right = inside.right() - 2 * gap - settingsWidth;
    if (dock.next) {
        right -= KestCore::FixedActions::nextPageWidth;
        tile(usedTiles_++, *dock.next, QRectF(right + gap, y, KestCore::FixedActions::nextPageWidth, height));
        right -= gap;
    }
    if (dock.collect) {
        tile(usedTiles_++, *dock.collect, QRectF(left, y, std::max(0.0, right - left), height));
        return;
    }
    const std::size_t n = dock.tiles.size();
    if (n == 0) return;
    const double width = std::max((right - left - (n - 1) * gap) / n, dock.tiles.front().minWidth);
    for (std::size_t at = 0; at < n; ++at) tile(usedTiles_++, dock.tiles[at], QRectF(left + at * (width + gap), y, width, height));
}

void FixedView::layoutEdge(const QRectF& inside) {
    KestCore::FixedActions::Edge edge = actions_->edge();
    const double left = inside.left() + gap, width = std::max(0.0, inside.width() - 2 * gap);
    double y = inside.top() + gap;
    tile(usedTiles_++, edge.collect, QRectF(left, y, width, 36));
    y += 36 + gap;
    for (const FixedTile& action : edge.actions) {
        tile(usedTiles_++, action, QRectF(left, y, width, 36));
        y += 36 + gap;
    }
    for (const KestCore::FixedButton& section : edge.sections) {
        button(usedButtons_++, section, QRectF(left, y, width, 28));
        y += 28 + gap;
    }
    button(usedButtons_++, edge.openStudio, QRectF(left, std::max(y, inside.bottom() - gap - 28), width, 28));
}

void FixedView::layoutWidget(const QRectF& inside) {
    tile(usedTiles_++, actions_->collectTile(), inside.adjusted(gap, gap, -gap, -gap));
}

void FixedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (request_.surface == FixedSurface::island) {
        const double radius = actions_->cornerRadius();
        const bool docked = request_.notchInset > 0;
        IslandPane pane{!ColorScheme::systemReducesTransparency, radius, docked, request_.notchInset, docked ? 10.0 : 0.0};
        pane.paint(painter, rect());
        const QColor accent = colour(actions_->accent());
        for (const Painted& item : painted_) {
            if (item.action) {
                IslandSquareTile square{*item.action, item.frame.width(), item.spec.hot, item.spec.dimmed, accent,
                                        item.spec.order, item.spec.shown, actions_->animated()};
                square.paint(painter, item.frame.center());
            } else {
                const bool hot = item.spec.id == "more" ? actions_->moreHot() : actions_->lessHot();
                IslandMoreCircle circle{item.spec.symbol, hot, accent, item.frame.width(), item.spec.shown};
                circle.paint(painter, item.frame.center());
            }
        }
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
}

} // namespace Kestrand
