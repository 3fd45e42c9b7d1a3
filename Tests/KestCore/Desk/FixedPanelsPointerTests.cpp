// test-label: fixed-start
// The fixed surfaces' update asks where the pointer is only where the plan
// can depend on it: elsewhere the answer must not change a single step.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/FixedPanelsPlanner.hpp"
#include "Support/TestSupport.hpp"

#include <set>
#include <sstream>

using namespace KestCore;
using Planner = FixedPanelsPlanner;

namespace {

// Three passes of a planner over one screen with the pointer held at `pointer`, each step
// written out with the frame it aims for.
std::string planned(const InterfaceConfig& config, Point pointer) {
    auto clock = std::make_shared<ManualClock>();
    clock->advance(std::chrono::hours(1));
    Planner planner(clock);
    const Rect frame{0, 0, 1440, 900};
    const std::vector<Planner::Screen> screens{{1, NotchPlacement{std::nullopt, frame, frame}}};
    const std::vector<Job> jobs;
    std::array<std::optional<Planner::Panel>, 4> panels;
    std::ostringstream out;
    for (int pass = 0; pass < 3; ++pass) {
        Planner::Inputs in{screens, 1, pointer, &config, &jobs, panels, false};
        for (const Planner::Step& s : planner.update(in)) {
            std::optional<Planner::Panel>& panel = panels[static_cast<std::size_t>(s.surface)];
            if (s.remove) panel.reset();
            if (s.create) panel = Planner::Panel{};
            if (panel && s.frame) panel->frame = *s.frame;
            if (panel && s.opening) panel->frame = *s.opening;
            if (panel && (s.show || s.opening)) panel->visible = true;
            out << int(s.surface) << (s.create ? " create" : "") << (s.remove ? " remove" : "")
                << (s.hide ? " hide" : "") << (s.show ? " show" : "") << " " << s.target.minX() << ","
                << s.target.minY() << " " << s.target.width() << "x" << s.target.height() << "\n";
        }
    }
    return out.str();
}

TEST(FixedPanelsPointer, ThePointerIsAskedForOnlyWhereThePlanFollowsIt) {
    RecipeSetup::install();
    struct Case {
        std::set<std::string> enabled;
        bool right = true;
    };
    const Case cases[] = {
        {{}},
        {{"Dynamic Island", "Bottom Dock", "Drop Widget"}},
        {{"Edge Sidebar"}},
        {{"Edge Sidebar"}, false},
        {{"Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"}},
    };
    for (const Case& c : cases) {
        InterfaceConfig config;
        config.enabled = c.enabled;
        config.edgeSide = c.right ? "오른쪽" : "왼쪽";
        const Point away{700, 500}, atEdge{c.right ? 1436.0 : 4.0, 450};
        const bool differs = planned(config, away) != planned(config, atEdge);
        std::string named;
        for (const std::string& s : c.enabled) named += s + ";";
        // Where the plan follows the pointer it must be asked for; where it is not asked for,
        // the plan must not follow it.
        if (differs) EXPECT_TRUE(Planner::usesPointer(config)) << named << " plans by a pointer never read";
        else EXPECT_FALSE(Planner::usesPointer(config)) << named << " asks the display for nothing";
    }
}

} // namespace
