/*
 * Connects a Qt widget to TargetTileLogic, which decides about hovering, dwelling, dropping and
 * pressing. Events are turned into a point, the current size and a file list, and the logic's
 * answer is turned back into accepting or ignoring the event. The logic reports changes through
 * its changed callback, which schedules a repaint, and paintEvent then reads its state. File paths
 * are read when a drag enters, reused for its moves and read again at the drop. Leaving, hiding,
 * changing parent and destruction all clear the logic, so a hover does not outlive its cause.
 */
#include "Kestrand/Surfaces/TargetTile.hpp"

#include "KestCore/Desk/QuickMenu.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"

#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {

using KestCore::TileOutline;

// The main loop's timer; it runs while a drag from another program passes over the tile.
class QtDwellTimer final : public KestCore::DwellTimer {
public:
    QtDwellTimer() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The callback is moved out before it runs, so it may call start or stop itself
            // without destroying the function being executed, and a new callback it sets is kept.
            if (auto fire = std::exchange(fire_, {})) fire();
        });
    }
    void start(double seconds, std::function<void()> fire) override {
        fire_ = std::move(fire);
        // Starting again replaces the pending callback and restarts the wait. 0.35 s becomes 350
        // ms, and a negative time fires as soon as the event loop allows.
        timer_.start(std::max(0, static_cast<int>(std::lround(seconds * 1000))));
    }
    void stop() override {
        timer_.stop();
        // Dropping the callback also releases whatever it captured.
        fire_ = {};
    }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

QColor colour(KestCore::QuickMenu::Colour c) { return QColor::fromRgbF(c.red, c.green, c.blue); }

KestCore::TilePoint point(const QPointF& at) { return {at.x(), at.y()}; }

// Presents the tile to assistive tools as a button named by its tooltip, so apply has to keep the
// tooltip meaningful. The press action is listed only while the tile has a click handler.
class TargetTileAccessible final : public QAccessibleWidget {
public:
    explicit TargetTileAccessible(TargetTile* tile) : QAccessibleWidget(tile, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tile()->toolTip();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override {
        return tile()->hasClicked() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) tile()->press();
    }

private:
    // The cast holds because the constructor accepts nothing but a TargetTile.
    TargetTile* tile() const { return static_cast<TargetTile*>(widget()); }
};

QAccessibleInterface* targetTileFactory(const QString&, QObject* object) {
    // Returning null for other objects leaves them to Qt's remaining factories.
    if (auto* tile = qobject_cast<TargetTile*>(object)) return new TargetTileAccessible(tile);
    return nullptr;
}

} // namespace

void installTargetTileAccessibility() {
    // Every tile's constructor comes through here; the static makes the registration happen on the
    // first call only.
    static const bool installed = [] {
        QAccessible::installFactory(targetTileFactory);
        return true;
    }();
    (void)installed;
}

TargetTile::TargetTile(QWidget* parent)
    : QWidget(parent), logic_(std::make_unique<QtDwellTimer>()), tint_(colour(KestCore::QuickMenu::violet)) {
    installTargetTileAccessibility();
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    logic_.changed = [this] { update(); };
}

TargetTile::~TargetTile() {
    // The callback goes first, so that clearing the logic cannot ask for a repaint of a widget
    // being destroyed.
    logic_.changed = {};
    logic_.clear();
}

void TargetTile::apply(const Values& values) {
    logic_.targeting = values.targeting;
    logic_.island = values.island;
    title_ = values.title;
    logic_.hexagon = values.hexagon;
    tint_ = values.color.isValid() ? values.color : colour(KestCore::QuickMenu::violet);
    // Empty callbacks are replaced, so the logic can call both without testing them: without
    // validate every file list is refused, and without execute a drop does nothing. An empty
    // clicked is passed on as it is.
    logic_.validate = values.validate ? values.validate : [](const Files&) { return false; };
    logic_.execute = values.execute ? values.execute : [](const Files&) {};
    logic_.clicked = values.clicked;
    logic_.dwell = values.dwell;
    logic_.dwellDelay = values.dwellDelay;
    // Without a detail text the title serves as both tooltip and accessible name.
    const QString tip = values.detail.isEmpty() ? values.title : values.detail;
    setToolTip(tip);
    setAccessibleName(tip);
    update();
}

QPainterPath TargetTile::outlinePath() const {
    // Asked for afresh at the current size, so the outline follows a resize with nothing to
    // invalidate.
    const TileOutline outline = logic_.outline(width(), height());
    QPainterPath path;
    if (outline.kind == TileOutline::Kind::hexagon) {
        const auto points = outline.hexagonPoints();
        path.moveTo(points.front().x, points.front().y);
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
        path.closeSubpath();
    } else {
        path.addRoundedRect(QRectF(outline.left, outline.top, outline.width, outline.height), outline.radius,
                            outline.radius);
    }
    return path;
}

// Keeps only URLs that name local files: two files and a web address give two entries. Null data
// or data without URLs gives an empty list, which the handlers still pass on to be judged.
TargetTile::Files TargetTile::localFiles(const QMimeData* data) {
    Files files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

bool TargetTile::event(QEvent* event) {
    // Moved to another window or out of one: a hover in progress ends there.
    if (event->type() == QEvent::ParentAboutToChange) logic_.clear();
    return QWidget::event(event);
}

void TargetTile::paintEvent(QPaintEvent*) {
    // In island mode the widget paints nothing itself, yet it goes on taking drags and clicks.
    if (logic_.island) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outlinePath();
    const bool over = logic_.over();
    painter.fillPath(path, over ? tint_ : QColor::fromRgbF(0.14, 0.15, 0.19, 0.98));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, over ? 0.56 : 0.19), 1));
    painter.drawPath(path);

    // The font follows the height within limits: a 40-high tile gets 12.4, one under about 32 gets
    // 10 and one over about 45 gets 14.
    const QFont font = menuFont(std::clamp(0.31 * height(), 10.0, 14.0), QFont::DemiBold);
    const QFontMetricsF metrics(font);
    const double textHeight = std::ceil(metrics.ascent() + metrics.descent()) + 2;
    // Leaves 4 at each side and starts on a whole unit. A tile narrower than 8 gets no text width,
    // not a negative one.
    const QRectF textRect(4, std::floor((height() - textHeight) / 2), std::max(width() - 8.0, 0.0), textHeight);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     metrics.elidedText(title_, Qt::ElideRight, textRect.width()));
}

void TargetTile::dragEnterEvent(QDragEnterEvent* event) {
    // An enter refused here brings no moves, so it is taken whenever the files are: the
    // outline is tested on every move.
    // Read once per drag: a long list would otherwise be parsed again on every move.
    dragFiles_ = localFiles(event->mimeData());
    const Files& files = dragFiles_;
    if (!logic_.validate(files)) {
        event->ignore();
        return;
    }
    // Hovering starts with the enter itself, so the tile can react before the first move arrives.
    logic_.hover(point(event->position()), width(), height(), files);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TargetTile::dragMoveEvent(QDragMoveEvent* event) {
    // No answer rectangle: the next move must arrive, inside the cut corners too. A dwell tile
    // shows copy as well (there is no "noticed only" action) and refuses the drop itself.
    using Operation = KestCore::TargetTileLogic::Operation;
    // Uses the list stored at the enter; only the position and size are new on each move.
    if (logic_.hover(point(event->position()), width(), height(), dragFiles_) == Operation::none) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TargetTile::dragLeaveEvent(QDragLeaveEvent*) {
    logic_.clear();
    dragFiles_.clear();
}

void TargetTile::dropEvent(QDropEvent* event) {
    // Qt sends no leave after a drop, so the stored list is released here. The drop reads its
    // files from its own event and does not depend on that list.
    dragFiles_.clear();
    if (logic_.drop(point(event->position()), width(), height(), localFiles(event->mimeData()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TargetTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) logic_.press();
}

void TargetTile::hideEvent(QHideEvent* event) {
    // Ends a hover along with its pending dwell, so a tile that has gone from view does not act
    // later.
    logic_.clear();
    QWidget::hideEvent(event);
}

} // namespace Kestrand
