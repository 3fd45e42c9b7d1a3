// Activation, the face flip, the progress ring, the appear animation and the frame loop.
#include "KestCore/MenuKit/Surface/MenuSurfaceMotion.hpp"
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore::MenuKit {

using Activation = MenuSurfaceState::Activation;
using Mode = MenuSurfaceState::Mode;
using Phase = ProgressTimeline::Phase;

namespace {

// Only under reduced motion; the other durations are the timeline's own.
constexpr double reducedCollapse = 0.12;
// How far past the ring's edge a click still opens the result.
constexpr double ringReach = 6;

// The pointer form of the cast gives null for any other arrangement instead of throwing.
// beginProgress() and progressRadius() both ask here, so the progress ring's centre and its size
// follow the same choice.
bool isRingArrangement(const MenuArrangement& arrangement) {
    return dynamic_cast<const RingArrangement*>(&arrangement) != nullptr;
}

} // namespace

// --- Activation

Activation MenuSurfaceState::activate(Point viewPoint, const std::optional<MenuDrop>& drop) {
    // While the ring is present a point chooses nothing, even after the job is done, until the
    // owner removes `progress`.
    if (progress) return Activation::nothing();
    const Point p = toModel(viewPoint);
    updateHover(p, clock());
    // Hover may have opened or closed a group: test against the scene as it is now.
    return activate(scene_.arrangement->hit(p), drop);
}

Activation MenuSurfaceState::activate(MenuHit h, const std::optional<MenuDrop>& drop) {
    // In preview the hub flips the face and a point outside does nothing, and both answer
    // "nothing" because the sample menu has nobody to cancel for. In the other modes both ask the
    // owner to cancel.
    if (h.kind == MenuHit::Kind::hole || h.kind == MenuHit::Kind::outside) {
        if (mode_ == MenuSurfaceState::Mode::preview) {
            if (h.kind == MenuHit::Kind::hole && canFlip()) flip();
            return Activation::nothing();
        }
        if (onCancel) onCancel();
        return Activation::cancelled();
    }

    // The range check covers hits handed in by a caller, which need not come from the present
    // scene. Only the presence of the child list makes a group, so an empty list counts too. Drag
    // mode reports the group without toggling it.
    if (const auto i = h.item();
        i && *i >= 0 && *i < static_cast<int>(scene_.slices.size()) && scene_.slices[*i].children) {
        if (MenuSurfaceState::togglesGroups(mode_)) {
            // With group 2 open, activating 2 closes it and activating 3 opens 3 in its place.
            // groupChanged() comes before setHit(), which reads the open group and the children
            // from the rebuilt scene.
            const auto before = tracker.open();
            if (before == *i) tracker.close();
            else tracker.openNow(*i);
            groupChanged(before);
            setHit(MenuHit::itemAt(*i));
            if (host_) host_->requestRedraw();
        }
        return Activation::groupAt(*i);
    }

    // A copy, so it stays valid even if the owner's callback rebuilds the scene.
    const auto chosen = slice(h);
    if (!chosen) return Activation::nothing();

    if (!chosen->enabled) {
        // A further click on a disabled slice replaces the stamp, and the shake starts over.
        // tick() drops it after shakeDuration.
        motion_->shake = MenuSurfaceState::Shake{h, clock()};
        if (host_) host_->beep();
        startAnimating();
        return Activation::disabled(*chosen);
    }

    // Without a callback a choice goes straight to the progress ring.
    const MenuChoiceOutcome outcome = onChoose ? onChoose(*chosen, drop) : MenuChoiceOutcome::progress;
    switch (outcome) {
    case MenuChoiceOutcome::progress: beginProgress(h); return Activation::chosen(*chosen);
    case MenuChoiceOutcome::close:
        // Only the start is stored: tick() measures closeDuration from it and then calls
        // onFinished. Until then the pointer and flip() have no effect.
        closingSince = clock();
        startAnimating();
        return Activation::chosen(*chosen);
    case MenuChoiceOutcome::ignore: break;
    }
    return Activation::nothing();
}

// --- Flip

bool MenuSurfaceState::canFlip() const { return !faces().back.empty() || face_ == MenuFace::back; }

void MenuSurfaceState::flip() {
    // canFlip() lets the back face through even when its list is empty, so a menu that has lost
    // its back entries can still return to the front.
    if (progress || closingSince || !canFlip()) return;
    // Copied before the rebuild replaces scene_, and later moved into the Flip so that the
    // outgoing face can still be drawn. The copy shares the arrangement.
    MenuSurfaceState::MenuScene old = scene_;
    // Without a known pointer the stagger starts at the top.
    const Point pointer = lastPointer_ ? toModel(*lastPointer_) : Point{0, -1};

    // The open group and the springs are keyed by index, and index 2 on one face is another entry
    // than index 2 on the other, so none of them may survive the change. face_ must be switched
    // before the rebuild, because displaySlices() chooses its list by it.
    tracker.close();
    face_ = face_ == MenuFace::front ? MenuFace::back : MenuFace::front;
    pops_.clear();
    childPops_.clear();
    rebuildScene(face_);

    if (reduceMotion()) motion_->flipState.reset();
    else motion_->flipState = MenuSurfaceState::Flip{std::move(old), clock(), MenuAngle::angle(pointer), pointer};

    // Assigned directly, not through setHit(), so that no hover is announced for the old face. The
    // updateHover() below then sees a slice under a resting pointer as a new hit.
    hit_ = MenuHit::outside();
    if (lastPointer_) updateHover(toModel(*lastPointer_), clock());

    if (onFlip) onFlip(face_);
    if (host_) host_->layoutChanged();
    startAnimating();
    if (host_) host_->requestRedraw();
}

// --- Appear

void MenuSurfaceState::beginAppear() {
    if (reduceMotion()) return;
    motion_->presentedAt = clock();
    motion_->appearArmed = true;
    startAnimating();
    if (host_) host_->requestRedraw();
}

// beginAppear() stamps a provisional start and arms; the first call here moves the start to `at`,
// and later calls return at once. Time lost before the first drawing is therefore not taken off
// the animation.
void MenuSurfaceState::appearStarts(double at) {
    if (!motion_->appearArmed) return;
    motion_->presentedAt = at;
    motion_->appearArmed = false;
    startAnimating();
}

// --- Progress ring

void MenuSurfaceState::beginProgress(MenuHit from) {
    // A ring arrangement keeps the default centre. Other arrangements place the progress ring on
    // the chosen entry's anchor, and an index out of range leaves the default.
    Point center;
    const MenuArrangement& arrangement = *scene_.arrangement;
    if (!isRingArrangement(arrangement)) {
        const auto anchor = [&](const std::vector<MenuShape>& shapes, int i) {
            if (i >= 0 && i < static_cast<int>(shapes.size())) center = shapes[i].anchor;
        };
        if (const auto i = from.item()) anchor(arrangement.items(), *i);
        else if (const auto i = from.child()) anchor(arrangement.children(), *i);
    }

    // A fresh Progress also clears both reported flags, so each job can report its hand-off and
    // its end once.
    MenuSurfaceState::Progress next;
    next.timeline = ProgressTimeline(clock());
    if (reduceMotion()) next.timeline.collapse = reducedCollapse;
    next.center = center;
    next.shown = Spring(0, 260, 30);
    progress = next;

    if (host_) host_->clearToolTip();
    startAnimating();
    if (host_) host_->requestRedraw();
}

void MenuSurfaceState::setProgress(double fraction) {
    if (!progress) return;
    progress->timeline.report(fraction);
    startAnimating();
}

void MenuSurfaceState::complete(bool success) {
    if (progress) progress->timeline.complete(success, clock());
    startAnimating();
}

// A second call returns early, so onHandOff runs at most once per job. The flag is set before the
// callback, and the callback comes last because it may remove `progress`.
void MenuSurfaceState::handOff() {
    if (!progress || progress->timeline.handOffAt) return;
    progress->timeline.handOff(clock());
    progress->handOffReported = true;
    // The hand-off still has to play out, whoever asked for it.
    startAnimating();
    if (onHandOff) onHandOff();
}

std::optional<ProgressTimeline::Phase> MenuSurfaceState::progressPhase() const {
    if (!progress) return std::nullopt;
    return progress->timeline.phase(clock());
}

// The phase alone does not tell how the job ended, so the outcome is tested as well.
bool MenuSurfaceState::resultIsClickable() const {
    const auto phase = progressPhase();
    if (!phase || (*phase != Phase::filling && *phase != Phase::holding)) return false;
    return progress->timeline.success == true;
}

// On a ring the size follows the hole, less 10, and stays within 30 to 48. An outer radius of 100
// with a hole ratio of 0.45 gives 35; 150 with 0.5 would give 65 and is held at 48.
double MenuSurfaceState::progressRadius() const {
    if (!isRingArrangement(*scene_.arrangement)) return 30 * look_.tileScale;
    const RingMetrics ring = ringMetrics();
    return std::max(30.0, std::min(48.0, ring.outerRadius * ring.holeRatio - 10));
}

bool MenuSurfaceState::progressContains(Point modelPoint) const {
    if (!progress) return false;
    const Vector d = modelPoint - progress->center;
    return d.length() <= progressRadius() + ringReach;
}

// --- Frame loop

void MenuSurfaceState::startAnimating() {
    // lastTick is reset only when the loop starts. Otherwise the first frame would count the idle
    // time before it, and a call during a running loop would swallow part of the next step.
    if (motion_->animating) return;
    motion_->animating = true;
    motion_->lastTick = clock();
    if (host_) host_->startFrames();
}

void MenuSurfaceState::stopAnimating() {
    motion_->animating = false;
    if (host_) host_->stopFrames();
}

void MenuSurfaceState::tick() {
    const double now = clock();
    // After a stall of 0.2 s the springs advance by 0.05 s only, and a clock that runs backwards
    // gives 0. The shake, the flip and the fades compare time stamps instead, so the limit does
    // not slow them.
    const double dt = std::clamp(now - motion_->lastTick, 0.0, MenuSurfaceState::maxFrameStep);
    motion_->lastTick = now;
    // An owner's callback may start something new while the loop still counts as running;
    // such a frame never stops the loop.
    bool calledOut = false;

    // A group's dwell can run out while the pointer rests. Waiting for it keeps the loop alive,
    // and past the deadline the last pointer position is probed again so that the tracker can act
    // on it.
    bool busy = tracker.pending().has_value();
    if (const auto deadline = tracker.deadline(); deadline && now >= *deadline && lastPointer_)
        updateHover(toModel(*lastPointer_), now);

    const auto stepAll = [&](std::map<int, Spring>& springs) {
        for (auto& [index, spring] : springs) {
            spring.step(dt);
            if (!spring.isSettled()) busy = true;
        }
    };
    stepAll(pops_);
    stepAll(childPops_);
    childReveal_.step(dt);
    if (!childReveal_.isSettled()) busy = true;

    if (motion_->shake && now - motion_->shake->start > MenuSurfaceState::shakeDuration) motion_->shake.reset();
    if (motion_->shake) busy = true;

    if (motion_->flipState && now - motion_->flipState->start >= MenuSurfaceState::flipDuration)
        motion_->flipState.reset();
    if (motion_->flipState) busy = true;

    if (progress) {
        Spring& shown = progress->shown;
        shown.target = progress->timeline.fraction;
        if (reduceMotion()) shown.snap();
        else shown.step(dt);

        const ProgressTimeline& timeline = progress->timeline;
        // The collapse does not count as running time: with a start at 10, a collapse of 0.12 and
        // a limit of 5, the hand-off comes once the clock is past 15.12.
        if (autoHandOffAfter && timeline.phase(now) == Phase::running && !timeline.completedAt &&
            now - timeline.start - timeline.collapse > *autoHandOffAfter && !progress->handOffReported) {
            handOff();
            calledOut = true;
        }
        // The hand-off's callback may have taken the ring away.
        if (progress) {
            if (progress->timeline.phase(now) != Phase::done) busy = true;
            else if (!progress->finishedReported) {
                // Set before the callback, which may remove `progress`. If the owner leaves the
                // ring in place, the flag keeps onFinished from running again on the next frame.
                progress->finishedReported = true;
                calledOut = true;
                if (onFinished) onFinished();
            }
        }
    }

    if (closingSince) {
        if (now - *closingSince > MenuSurfaceState::closeDuration) {
            // Cleared first, so that the callback runs once and may itself start another closing
            // fade without losing it here.
            closingSince.reset();
            calledOut = true;
            if (onFinished) onFinished();
        } else {
            busy = true;
        }
    }

    // While armed the duration is not tested, so the animation cannot run out before
    // appearStarts() gives its real start.
    if (motion_->appearArmed) busy = true;
    else if (motion_->presentedAt) {
        if (now - *motion_->presentedAt >= MenuSurfaceState::appearDuration) motion_->presentedAt.reset();
        else busy = true;
    }

    // Called on its own line so that a busy frame cannot skip the subclass's step through
    // short-circuiting.
    const bool extra = stepExtra(dt);
    if (host_) host_->requestRedraw();
    if (!extra && !busy && !calledOut) stopAnimating();
}

} // namespace KestCore::MenuKit
