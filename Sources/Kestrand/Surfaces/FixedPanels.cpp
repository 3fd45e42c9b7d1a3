/*
 * Carries out on real windows what FixedPanelsPlanner decides. update() gathers the screens, the
 * pointer, the jobs and the present state of each panel, and the planner answers with steps that
 * apply() performs on entries_, one slot for each surface. queueUpdated() and start() only feed
 * the planner and call onChange; the panels themselves follow at the next update(). atRest() tells
 * a caller when further updates can be skipped.
 */
#include "Kestrand/Surfaces/FixedPanels.hpp"

#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"
#include "Kestrand/ViewKit/Shelf.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace Kestrand {

namespace {

using KestCore::FixedPanelsPlanner;
using KestCore::FixedSurface;
using KestCore::Rect;

constexpr int frameMillis = 220;

// The casts drop fractions, so 10.7 becomes 10.
QRect toQt(const Rect& r) { return QRect(int(r.minX()), int(r.minY()), int(r.width()), int(r.height())); }
Rect fromQt(const QRect& r) { return Rect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

// The screen's address serves as its identity, so an id means something only while that QScreen
// exists.
FixedPanelsPlanner::ScreenID idOf(const QScreen* screen) { return reinterpret_cast<FixedPanelsPlanner::ScreenID>(screen); }

// A surface's panel: cut to its shape where no compositor blends it.
class FixedShelf final : public Shelf {
public:
    // The panel has no parent widget, so its Entry alone owns it. The flags here and the
    // attributes below keep the keyboard focus in the window that has it when the panel appears.
    FixedShelf(FixedSurface surface, bool translucent)
        : Shelf(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowDoesNotAcceptFocus),
          surface_(surface), translucent_(translucent) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        if (translucent) setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QString::fromUtf8(std::string(KestCore::rawValue(surface)).c_str()));
        // Placed exactly where it is put, over the desktop's bars too; a window the manager
        // does not take is on every desktop and on no taskbar.
        setAllowsScreenTop(true);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        Shelf::resizeEvent(event);
        // The mask has a fixed size and must be cut again at each resize. translucent_ is settled
        // when the panel is made, so a compositor that starts or stops later counts only for
        // panels created after that.
        if (!translucent_) setMask(PaneDrawing::shapeMask({fixedShape(surface_, QSizeF(event->size()))}));
    }

private:
    FixedSurface surface_;
    bool translucent_;
};

} // namespace

struct FixedPanels::Entry {
    std::unique_ptr<FixedShelf> shelf;
    // Both pointers refer to children of the shelf that can be deleted on their own, the motion by
    // itself when it stops. QPointer turns null then, which the checks in state() and apply() rely
    // on.
    QPointer<QWidget> content;
    QPointer<QPropertyAnimation> motion;
    QRect motionEnd;
    double opacity = 1;

    // What the planner compares against: a moving panel counts as already there.
    FixedPanelsPlanner::Panel state() const {
        const bool moving = motion && motion->state() == QAbstractAnimation::Running;
        return {moving ? fromQt(motionEnd) : fromQt(shelf->geometry()), shelf->isVisible(), opacity};
    }
};

// The planner takes the clock out of parts_, so parts_ has to stay declared before planner_.
// entries_ comes after both and is destroyed before them, which lets the views unsubscribe from
// the planner's context while it still exists.
FixedPanels::FixedPanels(Parts parts)
    : parts_(std::move(parts)), planner_(parts_.clock), self_(std::make_shared<FixedPanels*>(this)) {
    if (!parts_.content) parts_.content = placeholderContent();
}

// Defined here because destroying entries_ needs the complete Entry type, which the header only
// declares.
FixedPanels::~FixedPanels() = default;

QWidget* FixedPanels::panel(FixedSurface surface) const {
    const auto& entry = entries_[static_cast<std::size_t>(surface)];
    return entry ? entry->shelf.get() : nullptr;
}

void FixedPanels::queueUpdated(const KestCore::JobSnapshot& snapshot, const KestCore::JobSnapshot* active) {
    planner_.queueUpdated(snapshot, active);
    if (onChange) onChange();
}

void FixedPanels::start(std::vector<std::filesystem::path> files, QScreen* screen) {
    // Without a given screen the primary one is used; if there is none either, the planner is told
    // of no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    std::optional<std::string> group;
    // Must be read before files is moved into the planner. The first file decides the group for
    // the whole drag, and an empty drag has none.
    if (!files.empty()) group = parts_.settings->group(files.front());
    planner_.start(std::move(files), screen ? std::optional(idOf(screen)) : std::nullopt, parts_.settings->config(),
                   parts_.desk->profiles(), group);
    if (onChange) onChange();
}

KestCore::NotchPlacement FixedPanels::placement(const QScreen& screen) {
    // No inset, no areas beside a housing.
    KestCore::NotchPlacement::Screen read;
    read.frame = fromQt(screen.geometry());
    read.visibleFrame = fromQt(screen.availableGeometry());
    return KestCore::NotchPlacement::of(read);
}

void FixedPanels::update() {
    FixedPanelsPlanner::Inputs in;
    const QList<QScreen*> screens = QGuiApplication::screens();
    in.screens.reserve(screens.size());
    for (QScreen* screen : screens) in.screens.push_back({idOf(screen), placement(*screen)});
    if (QScreen* main = QGuiApplication::primaryScreen()) in.mainScreen = idOf(main);
    in.config = &parts_.settings->config();
    // Each tick at rest would otherwise be a round trip to the display.
    if (FixedPanelsPlanner::usesPointer(*in.config)) {
        const QPoint pointer = QCursor::pos();
        in.pointer = {double(pointer.x()), double(pointer.y())};
    }
    in.jobs = &parts_.desk->jobs();
    // A slot without a panel keeps the default value in the inputs.
    for (std::size_t at = 0; at < entries_.size(); ++at)
        if (entries_[at]) in.panels[at] = entries_[at]->state();
    in.reduceMotion = ColorScheme::reducesMotion();
    // Tells atRest() whether this round did anything: it stays false only if no step reports a
    // change.
    changed_ = false;
    for (const FixedPanelsPlanner::Step& step : planner_.update(in))
        if (step.changes()) {
            changed_ = true;
            apply(step);
        }
}

// changed_ starts out true, so this cannot hold before an update() has run and found nothing to
// do.
bool FixedPanels::atRest() const {
    return !changed_ && !FixedPanelsPlanner::usesPointer(parts_.settings->config()) &&
           planner_.context().files().empty() && parts_.clock->now() >= planner_.until();
}

// The order matters. Removing and hiding end the step at once; otherwise the panel is created,
// then filled, then placed and shown, so it does not appear before its view is in it.
void FixedPanels::apply(const FixedPanelsPlanner::Step& step) {
    std::unique_ptr<Entry>& entry = entries_[static_cast<std::size_t>(step.surface)];
    if (step.remove) {
        // Destroying the shelf also deletes its children, the view and a running motion among
        // them.
        entry.reset();
        ++counts_.removed;
        return;
    }
    if (step.hide) {
        if (entry) entry->shelf->hide();
        ++counts_.hidden;
        return;
    }
    // A missing entry is made even if the step does not ask for it, since everything below
    // dereferences it.
    if (step.create || !entry) {
        entry = std::make_unique<Entry>();
        entry->shelf = std::make_unique<FixedShelf>(step.surface, PaneDrawing::compositorRunning());
        auto* layout = new QVBoxLayout(entry->shelf.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The view never sizes its panel.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        ++counts_.created;
    }
    FixedShelf& shelf = *entry->shelf;
    if (step.rebuild) {
        // On the first build the pointer is null and this does nothing. Later the old view goes
        // before its successor is made, so the two never share the layout.
        delete entry->content;
        FixedContentRequest request;
        request.surface = step.surface;
        request.context = &planner_.context();
        request.desk = parts_.desk;
        request.settings = parts_.settings;
        request.expanded = step.expanded;
        request.islandSize = QSize(int(step.islandSize.width), int(step.islandSize.height));
        request.notchInset = step.notchInset;
        request.navigate = parts_.navigate;
        request.pickFor = parts_.pickFor;
        // The view may keep this callback longer than the panels live; the weak pointer has then
        // expired and the call does nothing.
        request.onMoreToggle = [weak = std::weak_ptr<FixedPanels*>(self_)] {
            if (auto self = weak.lock()) (*self)->update();
        };
        entry->content = parts_.content->make(request, &shelf);
        // A factory may return null, and the panel then stays empty.
        if (entry->content) shelf.layout()->addWidget(entry->content);
        ++counts_.contents;
    }
    // Puts the panel at its starting place without motion. If the same step also has an animated
    // frame, that motion starts from here, because it reads the shelf's geometry as its start
    // value.
    if (step.opening) {
        shelf.setGeometry(toQt(*step.opening));
        shelf.show();
        shelf.raise();
        ++counts_.frames;
        ++counts_.shown;
    }
    if (step.frame) {
        const QRect target = toQt(*step.frame);
        // Two running motions would both write the geometry. Stopping the old one leaves the panel
        // where it has got to, and the new one goes on from there.
        if (entry->motion) entry->motion->stop();
        if (step.animate) {
            auto* motion = new QPropertyAnimation(&shelf, "geometry", &shelf);
            motion->setDuration(frameMillis);
            motion->setEasingCurve(QEasingCurve::OutCubic);
            motion->setStartValue(shelf.geometry());
            motion->setEndValue(target);
            entry->motion = motion;
            entry->motionEnd = target;
            motion->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            shelf.setGeometry(target);
        }
        ++counts_.frames;
    }
    if (step.show) {
        shelf.show();
        shelf.raise();
        ++counts_.shown;
    }
    if (step.opacity) {
        shelf.setWindowOpacity(*step.opacity);
        // Kept because state() reports it to the planner at the next update().
        entry->opacity = *step.opacity;
        ++counts_.opacities;
    }
}

} // namespace Kestrand
