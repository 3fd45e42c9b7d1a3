/*
 * Decides where each fixed panel should be and what must change to get it there, without touching
 * a window. `start` records a drag and its screen, `queueUpdated` records queue activity, and
 * `update` compares the wanted state with the panels passed in and returns steps. Between passes
 * it remembers which content was last built, the island's screen and the latest result with its
 * expiry time. Those memories are updated as the steps are issued, so the planner counts on the
 * steps being carried out.
 */
#include "KestCore/Desk/FixedPanelsPlanner.hpp"

#include <algorithm>
#include <cmath>

namespace KestCore {

namespace {

constexpr auto resultShown = std::chrono::seconds(4);

const FixedPanelsPlanner::Screen* findScreen(const std::vector<FixedPanelsPlanner::Screen>& screens,
                                             const std::optional<FixedPanelsPlanner::ScreenID>& id) {
    if (!id) return nullptr;
    for (const FixedPanelsPlanner::Screen& screen : screens)
        if (screen.id == *id) return &screen;
    return nullptr;
}

// Windows sit on whole pixels: a half-pixel target would never equal the placed window, and
// every pass would move it again.
Rect whole(const Rect& r) {
    return Rect{std::round(r.minX()), std::round(r.minY()), std::round(r.width()), std::round(r.height())};
}

// A width that clears a camera housing of that width by `gap`, and is at least `least`.
double besideNotch(double notchWidth, double gap, double least) {
    // Half the width is rounded up before doubling, so the housing part is a whole, even number of
    // pixels: 185 becomes 93 * 2 = 186. With a gap of 24 that makes 210, and a least width of 252
    // would win.
    return std::max(std::ceil(notchWidth / 2) * 2 + gap, least);
}

} // namespace

Size dragCatcherSize(const NotchPlacement& placement) {
    if (!placement.notch) return {154, 32};
    // For a housing 185 wide this gives 186 + 20 = 206, at the housing's own height.
    return {besideNotch(placement.notch->width(), 0, 154) + 20, placement.notch->height()};
}

FixedPanelsPlanner::FixedPanelsPlanner(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

void FixedPanelsPlanner::queueUpdated(const JobSnapshot& snapshot, const JobSnapshot* active) {
    // A null `active` clears the queue's activity, while a finished snapshot is still kept below
    // as the recent result.
    queueActivity_ = active ? std::optional(IslandActivity::of(*active)) : std::nullopt;
    if (isFinished(snapshot.state)) {
        recentResult_ = IslandActivity::of(snapshot);
        until_ = clock_->now() + resultShown;
    }
}

void FixedPanelsPlanner::start(std::vector<fs::path> files, std::optional<ScreenID> screen,
                               const InterfaceConfig& config, const std::vector<Profile>& profiles,
                               const std::optional<std::string>& firstGroup) {
    screen_ = screen;
    // Starts on the drag's screen, but may then follow the pointer in `update`, while `screen_`
    // keeps the other surfaces in place.
    islandScreen_ = screen;
    std::vector<std::string> preferred;
    // The group's pins are looked up before `files` is moved away below; without files, a group or
    // an entry for it, `preferred` stays empty.
    if (!files.empty() && firstGroup && config.pinnedByGroup) {
        auto found = config.pinnedByGroup->find(*firstGroup);
        if (found != config.pinnedByGroup->end()) preferred = found->second;
    }
    context_.start(std::move(files), config.favorites, profiles, preferred);
}

bool FixedPanelsPlanner::usesPointer(const InterfaceConfig& config) { return config.shows(FixedSurface::edge); }

std::vector<FixedPanelsPlanner::Step> FixedPanelsPlanner::update(const Inputs& in) {
    std::vector<Step> steps;
    const Screen* chosen = findScreen(in.screens, screen_);
    if (!chosen) chosen = findScreen(in.screens, in.mainScreen);
    // Without a screen or a configuration no step is returned at all, not even a removal, so
    // existing panels are left as they are.
    if (!chosen || !in.config) return steps;
    const InterfaceConfig& config = *in.config;
    const Rect& V = chosen->placement.visibleFrame;
    const Point M = in.pointer;
    const Clock::TimePoint now = clock_->now();
    static const std::vector<Job> noJobs;
    const std::vector<Job>& jobs = in.jobs ? *in.jobs : noJobs;

    // The newest finished desk job is shown once, for four seconds from when it is first seen.
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
        if (!job->done) continue;
        // Comparing ids keeps later passes from restarting the four seconds for the same job. The
        // walk ends at the newest finished job whether or not it is new.
        if (job->id != completed_) {
            recentResult_ = IslandActivity::of(*job);
            completed_ = job->id;
            until_ = now + resultShown;
        }
        break;
    }

    steps.reserve(surfaces.size());
    for (FixedSurface surface : surfaces) {
        const std::size_t at = index(surface);
        const std::optional<Panel>& panel = in.panels[at];
        Step step;
        step.surface = surface;
        if (!config.shows(surface)) {
            step.remove = panel.has_value();
            // Forgetting the expansion forces a rebuild when the surface is turned on again.
            expanded_[at].reset();
            steps.push_back(step);
            continue;
        }

        bool expanded = true;
        Rect target;
        double inset = 0;
        const bool island = surface == FixedSurface::island;
        const NotchPlacement* placement = nullptr;
        switch (surface) {
        case FixedSurface::bottom: {
            // Leaves 6 pixels on each side of a narrow screen: a visible width of 400 gives 388.
            // Wide screens stop at 478.
            double w = std::min(V.width() - 12, 478.0);
            target = Rect{V.midX() - w / 2, V.maxY() - 5 - 54, w, 54};
            break;
        }
        case FixedSurface::widget: target = Rect{V.maxX() - 104, V.maxY() - 15 - 51, 89, 51}; break;
        case FixedSurface::edge: {
            const bool left = config.edgeSide == "왼쪽";
            const double edge = left ? V.minX() + 4 : V.maxX() - 4;
            // Opening takes a pointer close to the handle: with the left edge at 0, x must be
            // under 34 and y within 75 of the middle. The open panel is 164 wide, so without the
            // second condition it would close as soon as the pointer moved into it.
            const bool near = std::abs(M.x - edge) < 30 && std::abs(M.y - V.midY()) < 75;
            // Once open, it stays open while the pointer is over it (with a small margin).
            expanded = near || (expanded_[at].value_or(false) && panel && panel->frame.inset(-8, -8).contains(M));
            const Size size = expanded ? Size{164, 298} : Size{31, 60};
            target = Rect{left ? V.minX() : V.maxX() - size.width, V.midY() - size.height / 2, size.width, size.height};
            break;
        }
        case FixedSurface::island: {
            const bool drag = !context_.files().empty() && config.notchPrimary.value_or(false);
            // An unfinished desk job comes first, newest first, then the queue's activity, then
            // the recent result until it expires. The context is told even when there is none,
            // which clears the previous activity.
            std::optional<IslandActivity> activity;
            for (auto job = jobs.rbegin(); job != jobs.rend(); ++job)
                if (!job->done) {
                    activity = IslandActivity::of(*job);
                    break;
                }
            if (!activity) activity = queueActivity_;
            if (!activity && recentResult_ && now < until_) activity = recentResult_;
            context_.setActivity(activity);
            if (!drag && !activity) {
                // The panel is hidden, not removed, and its remembered expansion stays, so it can
                // return without a rebuild if its content still fits.
                step.hide = panel && panel->visible;
                steps.push_back(step);
                continue;
            }
            // While files are dragged the island moves to the screen under the pointer. If no
            // screen contains the pointer, it keeps the last one.
            if (!context_.files().empty())
                for (const Screen& screen : in.screens)
                    if (screen.placement.screenFrame.contains(M)) {
                        islandScreen_ = screen.id;
                        break;
                    }
            const Screen* own = findScreen(in.screens, islandScreen_);
            placement = &(own ? own : chosen)->placement;
            const std::optional<Rect>& notch = placement->notch;
            const double N = notch ? notch->height() : 0;
            // The same 136 and 76 that the island layout uses for two rows and one. A second row
            // needs both the open state and more than eight actions.
            const double C =
                drag && context_.islandExpandedMore() && context_.actions().size() > 8 ? 136.0 : 76.0;
            expanded = drag;
            // Under a housing the panel is 20 wider, because the docked layout leaves 10 pixels on
            // each side, and taller by the housing's height. Both cases give the tiles a 548-pixel
            // frame.
            if (drag) target = notch ? placement->anchoredRect(568, C + N) : placement->anchoredRect(548, C);
            else
                target = notch ? placement->anchoredRect(besideNotch(notch->width(), 24, 252) + 20, N + 76)
                               : placement->anchoredRect(252, 76);
            inset = N;
            const double contentHeight = expanded ? C : 76;
            // Uses the full drag width even for the pill, so this can differ from the target's
            // size.
            step.islandSize =
                (notch ? placement->anchoredRect(568, contentHeight + N) : placement->anchoredRect(548, contentHeight))
                    .size;
            step.notchInset = inset;
            break;
        }
        }
        target = whole(target);
        step.target = target;
        step.expanded = expanded;

        // From here `now` is a working copy of the panel and hides the time of the same name.
        Panel now = panel.value_or(Panel{});
        step.create = !panel;
        // Content is built for one expansion state and one notch inset, so a change in either
        // needs a new build, such as when the island moves from a screen with a housing to one
        // without.
        step.rebuild = step.create || !expanded_[at] || *expanded_[at] != expanded ||
                       (island && inset != islandNotchInset_);
        if (step.rebuild) {
            expanded_[at] = expanded;
            if (island) islandNotchInset_ = inset;
        }
        // The island grows out of a small bar under the top edge when it opens.
        if (island && expanded && !now.visible && config.animate && !in.reduceMotion) {
            const Size bar = dragCatcherSize(*placement);
            step.opening = whole(placement->anchoredRect(bar.width, bar.height));
            // The copy is treated as already visible at the bar's size, so the checks below plan
            // the growth to the target and leave `show` false.
            now.frame = *step.opening;
            now.visible = true;
        }
        if (!(now.frame == target)) {
            step.frame = target;
            // Only growth or shrinking in place is animated: same top edge, and centres less than
            // a pixel apart, since rounding can shift them slightly. A move to another position
            // jumps.
            step.animate = island && now.frame.minY() == target.minY() &&
                           std::abs(now.frame.midX() - target.midX()) < 1 && now.visible && config.animate &&
                           !in.reduceMotion;
        }
        step.show = !now.visible;
        // The island ignores the configured opacity and stays fully opaque.
        const double opacity = island ? 1.0 : config.opacity;
        if (now.opacity != opacity) step.opacity = opacity;
        steps.push_back(step);
    }
    return steps;
}

} // namespace KestCore
