/*
 * Shows an example island centred in a rounded box and springs both between sizes. The state and
 * the number of actions in the drag context give target() its sizes; retarget() puts the sizes now
 * on screen in from_ and the new ones in to_, and the spring's progress from 0 to 1 drives
 * apply(), which sets the geometry. A change of state first lets makeIsland() replace the view if
 * it must switch between expanded and collapsed. A resize skips the motion and applies the new
 * sizes directly.
 */
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"

#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/ViewKit/BoxLayouts.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/MenuFontMeasurer.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"

#include "KestCore/Desk/FixedActions.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace {
constexpr double fullWidth = 548, progressWidth = 252;
constexpr double rowHeight = 76, twoRowsHeight = 136;
constexpr double springResponse = 0.34, springDamping = 0.8;
} // namespace

// The rounded, faintly filled box the island sits in.
class IslandPreviewBox::Box final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), studioDark(*this));
    }
};

void IslandPreviewBox::paintBox(QPainter& painter, const QRectF& frame, bool dark) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioShape shape{frame, 14};
    painter.fillPath(shape.path(), primaryColor(dark, dark ? 0.045 : 0.035));
    // The border lies inside the edge.
    painter.setPen(QPen(primaryColor(dark, dark ? 0.09 : 0.075), 0.75));
    painter.setBrush(Qt::NoBrush);
    // The pen is 0.75 wide and centred on its path, so an inset of half that, 0.375, puts the
    // stroke's outer side on the frame's edge.
    painter.drawPath(shape.path(0.375));
    painter.restore();
}

// The spring starts at 1, meaning at rest on to_, so the first retarget() reads the current sizes
// correctly.
IslandPreviewBox::IslandPreviewBox(const FixedContentRequest& request, int height, const QString& note, QWidget* parent,
                                   int extra)
    : QWidget(parent), request_(request), height_(height), extra_(extra), spring_(1, springResponse, springDamping) {
    request_.surface = KestCore::FixedSurface::island;
    // An example: nothing on it leads anywhere.
    request_.islandSize = {};
    request_.notchInset = 0;
    request_.navigate = [](const std::string&) {};
    request_.pickFor = [](const KestCore::Recipe&) {};
    request_.onMoreToggle = nullptr;

    auto* stack = vbox(this, 12);
    box_ = new Box(this);
    box_->setFixedHeight(boxHeight(state_));
    stack->addWidget(box_);
    if (!note.isEmpty()) {
        note_ = new QLabel(note, this);
        note_->setWordWrap(true);
        note_->setFont(menuFont(12, QFont::Normal));
        setTextColour(*note_, studioColor(StudioPalette{studioDark(*this)}.secondaryInk()));
        stack->addWidget(note_);
    }
    makeIsland();
    spring_.setOnChange([this](double progress) { apply(progress); });
    // A context change at rest springs to the new sizes. One that arrives during a motion ends it
    // and puts the new sizes in place at once.
    if (request_.context) contextToken_ = request_.context->subscribe([this] { retarget(!spring_.isMoving()); });
    from_ = to_ = target();
    apply(1);
}

QWidget* IslandPreviewBox::box() const { return box_; }

IslandPreviewBox::~IslandPreviewBox() {
    // The callback captures this, so it must not outlive the box. A token of 0 stands for no
    // subscription.
    if (request_.context && contextToken_) request_.context->unsubscribe(contextToken_);
}

// The width gives way to the box: 400 wide leaves 400 - 24 = 376 for an open island, while 600
// leaves 576 and the island keeps its 548. Below 24 the room is 0, not negative. The second row
// needs both the extra-row state and more actions than one row holds.
QSize IslandPreviewBox::islandSize(int state, std::size_t actions, int boxWidth) {
    const double room = std::max(0, boxWidth - 2 * margin);
    const double width = std::min(state == progress ? progressWidth : fullWidth, room);
    const bool twoRows = state == extraRow && actions > KestCore::FixedActions::rowLength;
    return {int(std::lround(width)), int(twoRows ? twoRowsHeight : rowHeight)};
}

IslandPreviewBox::Sizes IslandPreviewBox::target() const {
    const std::size_t actions = request_.context ? request_.context->actions().size() : 0;
    const QSize island = islandSize(state_, actions, width());
    return {double(boxHeight(state_)), double(island.width()), double(island.height())};
}

void IslandPreviewBox::makeIsland() {
    const bool expanded = state_ != progress;
    // The opened and extra-row states are both expanded, so moving between them keeps the same
    // view and changes just its size.
    if (island_ && islandExpanded_ == expanded) return;
    delete island_;
    islandExpanded_ = expanded;
    FixedContentRequest request = request_;
    request.expanded = expanded;
    island_ = new FixedView(request, box_);
    island_->setAttribute(Qt::WA_TransparentForMouseEvents);
    island_->setFocusPolicy(Qt::NoFocus);
    auto* shadow = new QGraphicsDropShadowEffect(island_);
    shadow->setColor(QColor(0, 0, 0, int(std::lround(0.22 * 255))));
    shadow->setBlurRadius(10);
    shadow->setOffset(0, 4);
    island_->setGraphicsEffect(shadow);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    island_->show();
}

void IslandPreviewBox::setState(int state) {
    // Unknown states and the current one are ignored. Past this check state_ must be set first,
    // because makeIsland() and target() both read it.
    if (state < opened || state > progress || state == state_) return;
    state_ = state;
    makeIsland();
    retarget(true);
}

void IslandPreviewBox::retarget(bool animated) {
    // Works out the sizes on screen before to_ and the spring change, so an interrupted motion
    // goes on from where it stands. Halfway from a height of 76 to 136 the island is 106 high, and
    // the next motion starts at 106.
    const Sizes now{from_.box + (to_.box - from_.box) * spring_.value(),
                    from_.width + (to_.width - from_.width) * spring_.value(),
                    from_.height + (to_.height - from_.height) * spring_.value()};
    from_ = now;
    to_ = target();
    if (!animated || ColorScheme::reducesMotion() || !isVisible()) {
        spring_.jumpTo(1);
        apply(1);
        return;
    }
    // from_ now holds the sizes on screen, so progress can restart at 0 without a visible jump.
    spring_.jumpTo(0);
    spring_.animateTo(1);
}

void IslandPreviewBox::apply(double progress) {
    const double box = from_.box + (to_.box - from_.box) * progress;
    const double w = from_.width + (to_.width - from_.width) * progress;
    const double h = from_.height + (to_.height - from_.height) * progress;
    box_->setFixedHeight(int(std::lround(box)));
    if (!island_) return;
    const QSize size(int(std::lround(w)), int(std::lround(h)));
    // Falls back on this widget's own width while the box has none. The island is then centred:
    // 376 by 76 in a box of 400 by 100 lands at 12, 12.
    const int boxWidth = box_->width() > 0 ? box_->width() : width();
    island_->setGeometry(QRect(QPoint((boxWidth - size.width()) / 2, (int(std::lround(box)) - size.height()) / 2), size));
}

void IslandPreviewBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width is no motion: the sizes follow at once.
    from_ = to_ = target();
    // Ends a motion still under way, which was heading for sizes worked out from the old width.
    spring_.jumpTo(1);
    apply(1);
}

} // namespace Kestrand
