#pragma once
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/IslandActivity.hpp"
#include "KestCore/Desk/NotchPlacement.hpp"
#include "KestCore/Kernel/Jobs/JobRecords.hpp"
#include "KestCore/Platform/Base/Geometry.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

// The small bar at the top centre that catches a drag (and that the island grows out of):
// 154 × 32 without a camera housing, else the housing's width raised to even plus 20, never
// less than 174, and the housing's height.
Size dragCatcherSize(const NotchPlacement& placement);

// Decides, for the four surfaces at the screen edges, which exist, where they sit, whether
// they are open, and when their content must be built again; the panels themselves belong
// to whoever applies the steps. Desktop coordinates, y growing downward. Main thread only.
class FixedPanelsPlanner {
public:
    using ScreenID = std::uintptr_t;
    static constexpr std::array<FixedSurface, 4> surfaces{FixedSurface::island, FixedSurface::edge,
                                                          FixedSurface::bottom, FixedSurface::widget};

    struct Screen {
        ScreenID id = 0;
        // Its frame, visible frame and camera housing.
        NotchPlacement placement;
    };
    // A surface's panel as it is now.
    struct Panel {
        Rect frame{0, 0, 0, 0};
        bool visible = false;
        double opacity = 1;
        bool operator==(const Panel&) const = default;
    };
    struct Inputs {
        std::vector<Screen> screens;
        std::optional<ScreenID> mainScreen;
        // Read only where usesPointer(config) says so; elsewhere it may be left unset.
        Point pointer;
        const InterfaceConfig* config = nullptr;
        // The desk's jobs, oldest first.
        const std::vector<Job>* jobs = nullptr;
        // By surface; none where the surface has no panel.
        std::array<std::optional<Panel>, 4> panels;
        bool reduceMotion = false;
    };

    // What to do to one surface's panel, in this order: remove it, or create it, build its
    // content, place it at `opening` and show it, set `frame`, show it, set `opacity`;
    // or hide it. Unset parts change nothing.
    struct Step {
        FixedSurface surface = FixedSurface::island;
        bool remove = false;
        bool hide = false;
        bool create = false;
        bool rebuild = false;
        // The content's state, with its island size and notch inset (island only).
        bool expanded = false;
        Size islandSize;
        double notchInset = 0;
        std::optional<Rect> opening;
        std::optional<Rect> frame;
        bool animate = false;
        bool show = false;
        std::optional<double> opacity;
        // Where the panel ends up; also when nothing moves it.
        Rect target;

        bool changes() const { return remove || hide || create || rebuild || opening || frame || show || opacity; }
    };

    explicit FixedPanelsPlanner(std::shared_ptr<const Clock> clock);

    DragContext& context() { return context_; }
    const DragContext& context() const { return context_; }

    // One step per surface in the order island, edge, bottom, widget; none at all when there
    // is no screen to place them on.
    std::vector<Step> update(const Inputs& inputs);
    // Whether update() looks at the pointer under that configuration: only the edge surface
    // follows it, so that an update without it need not ask the display where the pointer is.
    static bool usesPointer(const InterfaceConfig& config);

    // Every snapshot the job queue publishes, with the newest unfinished queue job.
    void queueUpdated(const JobSnapshot& snapshot, const JobSnapshot* active);

    // A file drag began on that screen. `firstGroup` is the file group of the first file.
    void start(std::vector<fs::path> files, std::optional<ScreenID> screen, const InterfaceConfig& config,
               const std::vector<Profile>& profiles, const std::optional<std::string>& firstGroup);

    // The island's last shown result, and until when.
    const std::optional<IslandActivity>& recentResult() const { return recentResult_; }
    Clock::TimePoint until() const { return until_; }

private:
    static constexpr std::size_t index(FixedSurface s) { return static_cast<std::size_t>(s); }

    std::shared_ptr<const Clock> clock_;
    DragContext context_;
    // The expanded flag each surface's content was built with.
    std::array<std::optional<bool>, 4> expanded_;
    std::optional<ScreenID> islandScreen_;
    double islandNotchInset_ = -1;
    std::optional<IslandActivity> queueActivity_;
    std::optional<IslandActivity> recentResult_;
    std::optional<std::string> completed_;
    Clock::TimePoint until_ = Clock::TimePoint::min();
    std::optional<ScreenID> screen_;
};

} // namespace KestCore
