#pragma once
#include "Kestrand/Surfaces/FixedContent.hpp"

#include "KestCore/Desk/FixedPanelsPlanner.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

class QScreen;
class QWidget;

namespace Kestrand {

// The four drop surfaces at the screen edges as panels that never take the focus, sit above
// other windows on every desktop and stay off the taskbar. Main thread only.
class FixedPanels {
public:
    struct Parts {
        KestCore::Desk* desk = nullptr;
        KestCore::InterfaceSettings* settings = nullptr;
        std::shared_ptr<const KestCore::Clock> clock;
        std::function<void(const std::string&)> navigate;
        std::function<void(const KestCore::Recipe&)> pickFor;
        // Empty: placeholder views.
        std::unique_ptr<FixedContentFactory> content;
    };
    // What was done to the panels, for tests and the benchmark.
    struct Counts {
        std::uint64_t created = 0, removed = 0, contents = 0, frames = 0, shown = 0, hidden = 0, opacities = 0;
    };

    explicit FixedPanels(Parts parts);
    ~FixedPanels();
    FixedPanels(const FixedPanels&) = delete;
    FixedPanels& operator=(const FixedPanels&) = delete;

    // Places, shows, hides and rebuilds what changed; cheap when nothing did.
    void update();
    // Whether update() would change nothing until the desk, the settings, the queue or the
    // screens change or a drag starts: the last one changed nothing, no surface follows the
    // pointer, no drag is shown and no result is waiting to be put away.
    bool atRest() const;
    // Runs when the queue or a drag gives the surfaces something new to show.
    std::function<void()> onChange;
    void queueUpdated(const KestCore::JobSnapshot& snapshot, const KestCore::JobSnapshot* active);
    // A file drag began on that screen (none: the main screen).
    void start(std::vector<std::filesystem::path> files, QScreen* screen);
    KestCore::DragContext& context() { return planner_.context(); }

    // Where the surfaces sit on that screen (X11 reports no camera housing).
    static KestCore::NotchPlacement placement(const QScreen& screen);

    // The surface's panel while it is enabled.
    QWidget* panel(KestCore::FixedSurface surface) const;
    const Counts& counts() const { return counts_; }

private:
    struct Entry;
    void apply(const KestCore::FixedPanelsPlanner::Step& step);

    Parts parts_;
    KestCore::FixedPanelsPlanner planner_;
    std::array<std::unique_ptr<Entry>, 4> entries_;
    Counts counts_;
    bool changed_ = true;
    // Held weakly by the views' callbacks.
    std::shared_ptr<FixedPanels*> self_;
};

} // namespace Kestrand
