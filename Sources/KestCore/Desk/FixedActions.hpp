#pragma once
// What every tile and button of the fixed surfaces does, without a toolkit: each tile is a plain
// value of closures that the surface view hands to its drop tiles and draws.
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/DropAction.hpp"
#include "KestCore/Desk/QuickMenu.hpp"
#include "KestCore/SystemKit/Settings/InterfaceConfig.hpp"

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KestCore {

namespace fs = std::filesystem;

// The desk as the tiles use it; the view binds the one desk (fixedDesk), tests a fake.
class FixedDesk {
public:
    virtual ~FixedDesk() = default;
    virtual RunOptions options() const = 0;
    virtual const std::vector<Profile>& profiles() const = 0;
    virtual void run(const DropAction& action, const std::vector<fs::path>& files) = 0;
    virtual void submit(const std::vector<fs::path>& files, const Recipe& recipe, const RunOptions& options,
                        const std::optional<std::vector<Recipe>>& steps) = 0;
    virtual void apply(const Profile& profile) = 0;
    // The active preset is dropped; the chosen recipe stays.
    virtual void clearProfile() = 0;
    virtual void collect(const std::vector<fs::path>& files) = 0;
};
std::unique_ptr<FixedDesk> fixedDesk(Desk& desk);

// The shared drag as the tiles use it; fixedDrag binds the one DragContext.
class FixedDrag {
public:
    virtual ~FixedDrag() = default;
    virtual const std::vector<fs::path>& files() const = 0;
    virtual const std::vector<DropAction>& actions() const = 0;
    virtual const std::optional<std::string>& targetID() const = 0;
    virtual void setTargetID(const std::optional<std::string>& id) = 0;
    virtual bool islandExpandedMore() const = 0;
    virtual void setIslandExpandedMore(bool more) = 0;
};
std::unique_ptr<FixedDrag> fixedDrag(DragContext& context);

// One drop tile: what the view's tile shows, takes and runs, and the room it may take.
struct FixedTile {
    using Files = std::vector<fs::path>;
    static constexpr double unlimited = std::numeric_limits<double>::infinity();

    std::string id; // island action tiles: the action's id
    std::string title;
    std::string detail;     // the tooltip
    std::string accessName; // for screen readers; the detail when empty
    std::string symbol;     // the round controls' circle
    bool hexagon = false;
    bool island = false;
    QuickMenu::Colour color = QuickMenu::violet;
    std::function<bool(const Files&)> validate = [](const Files& files) { return !files.empty(); };
    std::function<void(const Files&)> execute = [](const Files&) {};
    std::function<void()> clicked;
    std::function<void()> dwell;
    double dwellDelay = 0.55;
    std::function<void(bool)> targeting;
    double minWidth = 0, maxWidth = unlimited, minHeight = 0, maxHeight = unlimited;
    // Island tiles: the drop target's highlight, the others' dimming, the stacking and the reveal.
    bool hot = false;
    bool dimmed = false;
    int z = 0;
    int order = 0;
    bool shown = true;
};

// A push button of the surfaces.
struct FixedButton {
    std::string title;
    std::string symbol; // an image instead of a title
    std::string help;
    bool pressStyle = false;
    std::function<void()> clicked;
};

// The favourites by id, in order (unknown ids skipped, repeats kept), that can run and take
// every dragged file; all available favourites when nothing is dragged.
std::vector<Recipe> fixedPins(const std::vector<std::string>& favorites, const std::vector<fs::path>& files,
                              const std::vector<Recipe>& catalogue,
                              const std::function<bool(const Recipe&)>& available);
// The saved chains a drag of these files may offer, in order.
std::vector<Profile> fixedProfiles(const std::vector<Profile>& saved, const std::vector<fs::path>& files);
// The last unfinished job, else the last job; none without jobs.
const Job* latestJob(const std::vector<Job>& jobs);
bool islandShowsMore(FixedSurface surface, bool expanded, bool expandedMore, std::size_t actions);
double islandCornerRadius(bool docked, bool expanded, bool showsMore);

// The bottom dock's paging over `count` items, five to a page.
struct DockPaging {
    static constexpr int perPage = 5;
    int page = 0;  // the page shown
    int pages = 0; // at least 1
    bool next = false;
    // The page after the shown one, wrapping to 0.
    int following() const { return (page + 1) % pages; }
    static DockPaging of(std::size_t count, int dockPage);
};

// The tiles and buttons of one fixed surface and the view state they share. Main thread only;
// the view keeps it as long as one content build and draws what it builds.
class FixedActions {
public:
    struct Parts {
        FixedSurface surface = FixedSurface::island;
        FixedDesk* desk = nullptr;
        FixedDrag* drag = nullptr;
        InterfaceConfig config;
        bool reduceMotion = false;
        bool expanded = false;
        double notchInset = 0;
        std::function<void(const std::string&)> navigate;
        std::function<void(const Recipe&)> pickFor;
        std::function<void()> onMoreToggle;
        // Runs the change on the next main-loop turn.
        std::function<void(std::function<void()>)> later;
        // The view state changed: draw again.
        std::function<void()> changed;
        // Empty: the catalogue and each recipe's own availability.
        std::vector<Recipe> catalogue;
        std::function<bool(const Recipe&)> available;
    };

    static constexpr double squareSize = 54;
    static constexpr double controlSize = 36;
    static constexpr std::size_t rowLength = 8;
    static constexpr std::size_t edgeActions = 3;
    static constexpr double nextPageWidth = 28;

    explicit FixedActions(Parts parts);
    // The tiles' closures point at this object.
    FixedActions(const FixedActions&) = delete;
    FixedActions& operator=(const FixedActions&) = delete;

    const Parts& parts() const { return parts_; }
    void setConfig(const InterfaceConfig& config) { parts_.config = config; }

    // View state.
    int dockPage() const { return dockPage_; }
    bool moreHot() const { return moreHot_; }
    bool lessHot() const { return lessHot_; }
    bool islandOverdue() const { return islandOverdue_; }
    // The island's reveal wait elapsed or was cancelled.
    void markOverdue();

    // Derived values.
    std::vector<Recipe> pins() const;
    std::vector<Profile> profiles() const;
    bool showsMore() const;
    double cornerRadius() const;
    QuickMenu::Colour accent() const { return QuickMenu::color(parts_.config.accent); }
    bool animated() const { return !parts_.reduceMotion && parts_.config.animate; }

    FixedTile actionTile(const DropAction& action) const;
    FixedTile squareActionTile(const DropAction& action, double size, int at, bool shown) const;
    FixedTile tile(const Recipe& recipe) const;
    FixedTile presetTile(const Profile& profile) const;
    FixedTile moreControl(double size, bool showingMore, bool hasMore, bool shown);
    FixedTile collapseMoreControl(double size, bool shown);
    // The surface's collect tile (none on the island).
    FixedTile collectTile() const;
    FixedTile nextPageTile(const DockPaging& paging);

    // The island's rows of action tiles: up to 8, and the next 8 while the second row is open.
    struct IslandRows {
        std::vector<FixedTile> first, second;
        FixedTile more;
        std::optional<FixedTile> less;
    };
    IslandRows island(bool shown);
    // The dock's page of favourites then presets, its next-page tile, or the collect tile alone.
    struct Dock {
        DockPaging paging;
        std::vector<FixedTile> tiles;
        std::optional<FixedTile> next;
        std::optional<FixedTile> collect;
        FixedButton settings;
    };
    Dock dock();
    // The expanded sidebar's first actions, or its section buttons when nothing is offered.
    struct Edge {
        std::vector<FixedTile> actions;
        std::vector<FixedButton> sections;
        FixedTile collect;
        FixedButton openStudio;
    };
    Edge edge() const;

private:
    bool acceptsAll(const Recipe& recipe, const FixedTile::Files& files) const;
    void clickAction(const DropAction& action) const;
    std::function<void()> toggleMore(bool more) const;
    void setFlag(bool& flag, bool value);

    Parts parts_;
    int dockPage_ = 0;
    bool moreHot_ = false;
    bool lessHot_ = false;
    bool islandOverdue_ = false;
};

} // namespace KestCore
