// Activation, the face flip, the progress ring, the appear animation and the frame loop.
#include "KestCore/MenuKit/Geometry/MenuAngle.hpp"
#include "KestCore/MenuKit/Geometry/RingArrangement.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceMotion.hpp"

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

bool isRingArrangement(const MenuArrangement& arrangement) {
    return dynamic_cast<const RingArrangement*>(&arrangement) != nullptr;
}

} // namespace

// --- Activation

Activation MenuSurfaceMotion::activate(Point viewPoint, const std::optional<MenuDrop>& drop) {
    // While a progress ring is up nothing else can be chosen.
    if (s_.progress) return Activation::nothing();
    const Point p = s_.toModel(viewPoint);
    s_.updateHover(p, s_.clock());
    // Hover may have opened or closed a group: test against the scene as it is now.
    return activate(s_.scene_.arrangement->hit(p), drop);
}

// Decides in a fixed order: empty space, then groups, then disabled slices, then the owner's
// choice. Group items return before the slice lookup, so onChoose does not run for them.
Activation MenuSurfaceMotion::activate(MenuHit h, const std::optional<MenuDrop>& drop) {
    if (h.kind == MenuHit::Kind::hole || h.kind == MenuHit::Kind::outside) {
        // A preview is not cancelled by a click on empty space; its hole flips the menu instead,
        // if there is another face to show.
        if (s_.mode_ == MenuSurfaceState::Mode::preview) {
            if (h.kind == MenuHit::Kind::hole && canFlip()) flip();
            return Activation::nothing();
        }
        if (s_.onCancel) s_.onCancel();
        return Activation::cancelled();
    }

    if (const auto i = h.item();
        i && *i >= 0 && *i < static_cast<int>(s_.scene_.slices.size()) && s_.scene_.slices[*i].children) {
        if (MenuSurfaceState::togglesGroups(s_.mode_)) {
            // Read before the tracker changes, because groupChanged() is told which group was open
            // until now.
            const auto before = s_.tracker.open();
            if (before == *i) s_.tracker.close();
            else s_.tracker.openNow(*i);
            s_.groupChanged(before);
            s_.setHit(MenuHit::itemAt(*i));
            if (s_.host_) s_.host_->requestRedraw();
        }
        return Activation::groupAt(*i);
    }

    const auto chosen = s_.slice(h);
    if (!chosen) return Activation::nothing();

    if (!chosen->enabled) {
        // A disabled slice only shakes and beeps; onChoose is not asked.
        shake = MenuSurfaceState::Shake{h, s_.clock()};
        if (s_.host_) s_.host_->beep();
        startAnimating();
        return Activation::disabled(*chosen);
    }

    // Without an onChoose handler the choice counts as progress, so the ring still plays.
    const MenuChoiceOutcome outcome = s_.onChoose ? s_.onChoose(*chosen, drop) : MenuChoiceOutcome::progress;
    switch (outcome) {
    case MenuChoiceOutcome::progress: beginProgress(h); return Activation::chosen(*chosen);
    case MenuChoiceOutcome::close:
        // The menu does not finish here: tick() calls onFinished once closeDuration has passed,
        // and flip() refuses until then.
        s_.closingSince = s_.clock();
        startAnimating();
        return Activation::chosen(*chosen);
    case MenuChoiceOutcome::ignore: break;
    }
    // An ignored choice is reported as nothing, so a drop that led to it counts as not accepted.
    return Activation::nothing();
}

// --- Flip

bool MenuSurfaceMotion::canFlip() const { return !s_.faces().back.empty() || s_.face_ == MenuFace::back; }

void MenuSurfaceMotion::flip() {
    if (s_.progress || s_.closingSince || !canFlip()) return;
    // Copied before rebuildScene() replaces it, since the flip animation still needs the face that
    // is leaving.
    MenuSurfaceState::MenuScene old = s_.scene_;
    // Without a known pointer the stagger starts at the top.
    const Point pointer = s_.lastPointer_ ? s_.toModel(*s_.lastPointer_) : Point{0, -1};

    // The open group and the springs are keyed by index into the old face. Left in place, they
    // would apply to unrelated slices of the new one.
    s_.tracker.close();
    s_.face_ = s_.face_ == MenuFace::front ? MenuFace::back : MenuFace::front;
    s_.pops_.clear();
    s_.childPops_.clear();
    s_.rebuildScene(s_.face_);

    if (s_.reduceMotion()) flipState.reset();
    else flipState = MenuSurfaceState::Flip{std::move(old), s_.clock(), MenuAngle::angle(pointer), pointer};

    // The old hit belongs to the face that left. With a known pointer the hover is found again in
    // the new scene; otherwise it stays outside.
    s_.hit_ = MenuHit::outside();
    if (s_.lastPointer_) s_.updateHover(s_.toModel(*s_.lastPointer_), s_.clock());

    if (s_.onFlip) s_.onFlip(s_.face_);
    if (s_.host_) s_.host_->layoutChanged();
    startAnimating();
    if (s_.host_) s_.host_->requestRedraw();
}

// --- Appear

void MenuSurfaceMotion::beginAppear() {
    if (s_.reduceMotion()) return;
    // A provisional start. appearArmed keeps the frame loop running until appearStarts() puts the
    // real time in its place.
    presentedAt = s_.clock();
    appearArmed = true;
    startAnimating();
    if (s_.host_) s_.host_->requestRedraw();
}

void MenuSurfaceMotion::appearStarts(double at) {
    // Only the first call after beginAppear() counts; later ones would restart an animation
    // already under way.
    if (!appearArmed) return;
    presentedAt = at;
    appearArmed = false;
    startAnimating();
}

// --- Progress ring

void MenuSurfaceMotion::beginProgress(MenuHit from) {
    Point center;
    const MenuArrangement& arrangement = *s_.scene_.arrangement;
    // In a tile layout the progress ring sits on the anchor of the chosen item or child. Ring
    // layouts, and an index without a shape, keep the default centre.
    if (!isRingArrangement(arrangement)) {
        const auto anchor = [&](const std::vector<MenuShape>& shapes, int i) {
            if (i >= 0 && i < static_cast<int>(shapes.size())) center = shapes[i].anchor;
        };
        if (const auto i = from.item()) anchor(arrangement.items(), *i);
        else if (const auto i = from.child()) anchor(arrangement.children(), *i);
    }

    MenuSurfaceState::Progress next;
    next.timeline = ProgressTimeline(s_.clock());
    if (s_.reduceMotion()) next.timeline.collapse = reducedCollapse;
    next.center = center;
    // Starts at 0 and chases the timeline's fraction, which tick() sets as its target each frame.
    next.shown = Spring(0, 260, 30);
    s_.progress = next;

    if (s_.host_) s_.host_->clearToolTip();
    startAnimating();
    if (s_.host_) s_.host_->requestRedraw();
}

void MenuSurfaceMotion::setProgress(double fraction) {
    if (!s_.progress) return;
    s_.progress->timeline.report(fraction);
    startAnimating();
}

void MenuSurfaceMotion::complete(bool success) {
    if (s_.progress) s_.progress->timeline.complete(success, s_.clock());
    startAnimating();
}

void MenuSurfaceMotion::handOff() {
    // A hand-off happens once per progress, whether the owner or tick() asks for it.
    if (!s_.progress || s_.progress->timeline.handOffAt) return;
    s_.progress->timeline.handOff(s_.clock());
    s_.progress->handOffReported = true;
    // The hand-off still has to play out, whoever asked for it.
    startAnimating();
    // Called last, because the callback may take the progress away and nothing here may touch it
    // afterwards.
    if (s_.onHandOff) s_.onHandOff();
}

std::optional<ProgressTimeline::Phase> MenuSurfaceMotion::progressPhase() const {
    if (!s_.progress) return std::nullopt;
    return s_.progress->timeline.phase(s_.clock());
}

bool MenuSurfaceMotion::resultIsClickable() const {
    const auto phase = progressPhase();
    // Only a successful result that is filling or holding can be clicked; before and after that,
    // and on failure, a click does nothing.
    if (!phase || (*phase != Phase::filling && *phase != Phase::holding)) return false;
    return s_.progress->timeline.success == true;
}

double MenuSurfaceMotion::progressRadius() const {
    if (!isRingArrangement(*s_.scene_.arrangement)) return 30 * s_.look_.tileScale;
    const RingMetrics ring = s_.ringMetrics();
    // The hole's radius less 10, kept between 30 and 48. An outer radius of 120 with a hole ratio
    // of 0.4 gives 38; 200 gives 70, cut to 48.
    return std::max(30.0, std::min(48.0, ring.outerRadius * ring.holeRatio - 10));
}

bool MenuSurfaceMotion::progressContains(Point modelPoint) const {
    if (!s_.progress) return false;
    const Vector d = modelPoint - s_.progress->center;
    return d.length() <= progressRadius() + ringReach;
}

// --- Frame loop

void MenuSurfaceMotion::startAnimating() {
    // A running loop keeps its last tick. On a fresh start the time is reset, so the first step
    // does not span the idle period.
    if (animating) return;
    animating = true;
    lastTick_ = s_.clock();
    if (s_.host_) s_.host_->startFrames();
}

void MenuSurfaceMotion::stopAnimating() {
    animating = false;
    if (s_.host_) s_.host_->stopFrames();
}

void MenuSurfaceMotion::tick() {
    const double now = s_.clock();
    // A clock that steps back gives 0, and a long stall counts as one maxFrameStep, so the springs
    // cannot leap.
    const double dt = std::clamp(now - lastTick_, 0.0, MenuSurfaceState::maxFrameStep);
    lastTick_ = now;
    // An owner's callback may start something new while the loop still counts as running;
    // such a frame never stops the loop.
    bool calledOut = false;

    // A pending group keeps the frames coming, so its deadline is met even when the pointer rests
    // and sends no events. It is read before updateHover() can settle it, so that frame still
    // counts as busy.
    bool busy = s_.tracker.pending().has_value();
    if (const auto deadline = s_.tracker.deadline(); deadline && now >= *deadline && s_.lastPointer_)
        s_.updateHover(s_.toModel(*s_.lastPointer_), now);

    const auto stepAll = [&](std::map<int, Spring>& springs) {
        for (auto& [index, spring] : springs) {
            spring.step(dt);
            if (!spring.isSettled()) busy = true;
        }
    };
    stepAll(s_.pops_);
    stepAll(s_.childPops_);
    s_.childReveal_.step(dt);
    if (!s_.childReveal_.isSettled()) busy = true;

    if (shake && now - shake->start > MenuSurfaceState::shakeDuration) shake.reset();
    if (shake) busy = true;

    if (flipState && now - flipState->start >= MenuSurfaceState::flipDuration) flipState.reset();
    if (flipState) busy = true;

    if (s_.progress) {
        Spring& shown = s_.progress->shown;
        shown.target = s_.progress->timeline.fraction;
        if (s_.reduceMotion()) shown.snap();
        else shown.step(dt);

        const ProgressTimeline& timeline = s_.progress->timeline;
        // Time counts from the end of the collapse: with start 10, collapse 0.12 and a limit of 5,
        // the first running frame after 15.12 hands off. The timeline reference points into the
        // progress, so it must not be used once handOff() has called out.
        if (s_.autoHandOffAfter && timeline.phase(now) == Phase::running && !timeline.completedAt &&
            now - timeline.start - timeline.collapse > *s_.autoHandOffAfter && !s_.progress->handOffReported) {
            handOff();
            calledOut = true;
        }
        // The hand-off's callback may have taken the ring away.
        if (s_.progress) {
            // finishedReported is set before the callback, so onFinished runs once; mouseUp() sets
            // the same flag when a click ends the menu first.
            if (s_.progress->timeline.phase(now) != Phase::done) busy = true;
            else if (!s_.progress->finishedReported) {
                s_.progress->finishedReported = true;
                calledOut = true;
                if (s_.onFinished) s_.onFinished();
            }
        }
    }

    if (s_.closingSince) {
        if (now - *s_.closingSince > MenuSurfaceState::closeDuration) {
            // Cleared before the callback, so the owner finds a menu that is no longer closing and
            // the next frame does not report it again.
            s_.closingSince.reset();
            calledOut = true;
            if (s_.onFinished) s_.onFinished();
        } else {
            busy = true;
        }
    }

    if (appearArmed) busy = true;
    else if (presentedAt) {
        if (now - *presentedAt >= MenuSurfaceState::appearDuration) presentedAt.reset();
        else busy = true;
    }

    // Stepped on its own line, since inside the condition below a short-circuit could skip it.
    const bool extra = s_.stepExtra(dt);
    if (s_.host_) s_.host_->requestRedraw();
    // After a callback the loop runs at least one more frame, which stops it if nothing new has
    // begun.
    if (!extra && !busy && !calledOut) stopAnimating();
}

} // namespace KestCore::MenuKit
