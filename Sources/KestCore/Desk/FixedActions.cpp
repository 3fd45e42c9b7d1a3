/*
 * Builds the tiles that the fixed surfaces (island, dock, edge, widget) show, from the desk, the
 * current drag and the configured favorites. Small adapters put Desk and DragContext behind the
 * FixedDesk and FixedDrag interfaces, and free functions hold the rules for filtering, paging and
 * shape. FixedActions combines them: island(), dock() and edge() each return a fresh set of tiles
 * whose callbacks act on the desk, the drag or the navigation. Changes to hover flags or the dock
 * page are reported through parts_.changed. Many callbacks capture this object, so such tiles must
 * not be used after it is gone.
 */
#include "KestCore/Desk/FixedActions.hpp"

#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <algorithm>
#include <array>

namespace KestCore {

namespace {

// Forwards to a Desk it does not own; the Desk has to outlive it.
class DeskSeam final : public FixedDesk {
public:
    explicit DeskSeam(Desk& desk) : desk_(desk) {}
    RunOptions options() const override { return desk_.options(); }
    const std::vector<Profile>& profiles() const override { return desk_.profiles(); }
    void run(const DropAction& action, const std::vector<fs::path>& files) override { action.run(files, desk_); }
    void submit(const std::vector<fs::path>& files, const Recipe& recipe, const RunOptions& options,
                const std::optional<std::vector<Recipe>>& steps) override {
        desk_.submit(files, recipe, options, steps);
    }
    void apply(const Profile& profile) override { desk_.apply(profile); }
    // Expressed as choosing the desk's current recipe again, so the recipe itself stays the same.
    void clearProfile() override { desk_.useRecipe(desk_.recipe()); }
    void collect(const std::vector<fs::path>& files) override { desk_.collect(files); }

private:
    Desk& desk_;
};

// Holds only a reference, so the context must outlive it. Setting an equal value stays silent,
// because DragContext compares before it notifies.
class DragSeam final : public FixedDrag {
public:
    explicit DragSeam(DragContext& context) : context_(context) {}
    const std::vector<fs::path>& files() const override { return context_.files(); }
    const std::vector<DropAction>& actions() const override { return context_.actions(); }
    const std::optional<std::string>& targetID() const override { return context_.targetID(); }
    void setTargetID(const std::optional<std::string>& id) override { context_.setTargetID(id); }
    bool islandExpandedMore() const override { return context_.islandExpandedMore(); }
    void setIslandExpandedMore(bool more) override { context_.setIslandExpandedMore(more); }

private:
    DragContext& context_;
};

// True for an empty list, which lets the pins and profiles show while no files are dragged. Where
// a drop needs files, acceptsAll() adds that test.
bool acceptsEvery(const Recipe& recipe, const std::vector<fs::path>& files) {
    return std::all_of(files.begin(), files.end(), [&](const fs::path& file) { return recipe.accepts(file); });
}

// A std::string because the navigate callback takes one and a string_view does not convert to it
// implicitly.
const std::string convertSection(DeskSections::convert);

} // namespace

std::unique_ptr<FixedDesk> fixedDesk(Desk& desk) { return std::make_unique<DeskSeam>(desk); }
std::unique_ptr<FixedDrag> fixedDrag(DragContext& context) { return std::make_unique<DragSeam>(context); }

// Keeps the order of the favorites, not of the catalogue. Ids not in the catalogue are skipped,
// and an id listed twice gives two pins.
std::vector<Recipe> fixedPins(const std::vector<std::string>& favorites, const std::vector<fs::path>& files,
                              const std::vector<Recipe>& catalogue,
                              const std::function<bool(const Recipe&)>& available) {
    std::vector<Recipe> pins;
    for (const std::string& id : favorites) {
        auto found = std::find_if(catalogue.begin(), catalogue.end(), [&](const Recipe& r) { return r.id == id; });
        if (found == catalogue.end()) continue;
        if (available(*found) && acceptsEvery(*found, files)) pins.push_back(*found);
    }
    return pins;
}

// Uses the same test as the drag offers, so a profile shows here exactly when dropActionsFor()
// would offer it for these files.
std::vector<Profile> fixedProfiles(const std::vector<Profile>& saved, const std::vector<fs::path>& files) {
    std::vector<Profile> offered;
    for (const Profile& profile : saved)
        if (offeredRecipe(profile, files)) offered.push_back(profile);
    return offered;
}

// Prefers the last job still running, else the last job of all: with A and B running and C done,
// the result is B. The pointer goes into the caller's vector and is good only while that vector is
// unchanged; an empty list gives null.
const Job* latestJob(const std::vector<Job>& jobs) {
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job)
        if (!job->done) return &*job;
    return jobs.empty() ? nullptr : &jobs.back();
}

// The strict comparison means a row that is exactly full has no second row, even if the flag is
// still set.
bool islandShowsMore(FixedSurface surface, bool expanded, bool expandedMore, std::size_t actions) {
    return surface == FixedSurface::island && expanded && expandedMore && actions > FixedActions::rowLength;
}

// The second row counts only while expanded. The radius goes from 30 to 26 when docked and from 38
// to 30 otherwise.
double islandCornerRadius(bool docked, bool expanded, bool showsMore) {
    const bool tall = expanded && showsMore;
    if (docked) return tall ? 26 : 30;
    return tall ? 30 : 38;
}

DockPaging DockPaging::of(std::size_t count, int dockPage) {
    DockPaging paging;
    // The cap keeps the conversion to int and the sum in the next line from overflowing.
    const int n = static_cast<int>(std::min<std::size_t>(count, 1u << 30));
    // Rounds up, and an empty list still has one page: 2 * perPage + 1 items give 3 pages.
    paging.pages = std::max(1, (n + perPage - 1) / perPage);
    // Clamps a page number left over from a longer list to the last page that has items. For 2 *
    // perPage + 1 items that is 2 * perPage / perPage = 2; for none it is 0.
    paging.page = std::min(std::max(dockPage, 0), std::max(n - 1, 0) / perPage);
    paging.next = n > perPage;
    return paging;
}

// Fills in the parts that have a sensible default so the methods can call them unchecked; calling
// an empty std::function would throw. changed and onMoreToggle may stay empty and are tested at
// each use. desk and drag get no default and are dereferenced directly, so they must be set.
FixedActions::FixedActions(Parts parts) : parts_(std::move(parts)) {
    if (parts_.catalogue.empty()) parts_.catalogue = Recipe::catalog();
    if (!parts_.available) parts_.available = [](const Recipe& recipe) { return recipe.available(); };
    if (!parts_.navigate) parts_.navigate = [](const std::string&) {};
    if (!parts_.pickFor) parts_.pickFor = [](const Recipe&) {};
    // Without a scheduler the change runs at once, inside the dwell callback.
    if (!parts_.later) parts_.later = [](std::function<void()> change) { change(); };
}

// Stores before reporting, so a rebuild started by changed reads the new value. Equal values
// return early, which keeps repeated hover events from causing rebuilds.
void FixedActions::setFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    if (parts_.changed) parts_.changed();
}

void FixedActions::markOverdue() { setFlag(islandOverdue_, true); }

std::vector<Recipe> FixedActions::pins() const {
    return fixedPins(parts_.config.favorites, parts_.drag->files(), parts_.catalogue, parts_.available);
}

// Availability comes from the recipes themselves here, through offeredRecipe(), whereas pins()
// asks the injected available callback.
std::vector<Profile> FixedActions::profiles() const {
    return fixedProfiles(parts_.desk->profiles(), parts_.drag->files());
}

bool FixedActions::showsMore() const {
    return islandShowsMore(parts_.surface, parts_.expanded, parts_.drag->islandExpandedMore(),
                           parts_.drag->actions().size());
}

// Only an island with a positive notch inset counts as docked.
double FixedActions::cornerRadius() const {
    return islandCornerRadius(parts_.surface == FixedSurface::island && parts_.notchInset > 0, parts_.expanded,
                              showsMore());
}

bool FixedActions::acceptsAll(const Recipe& recipe, const FixedTile::Files& files) const {
    return !files.empty() && acceptsEvery(recipe, files);
}

// The desk is brought to the action's state first, so it already holds the right profile, or none,
// when pickFor runs.
void FixedActions::clickAction(const DropAction& action) const {
    if (action.profile) parts_.desk->apply(*action.profile);
    else parts_.desk->clearProfile();
    parts_.pickFor(action.recipe);
}

// Sets the flag before telling the controller, so the controller reads the new state.
std::function<void()> FixedActions::toggleMore(bool more) const {
    // The drag context and the controller outlive a content build; this object may not.
    FixedDrag* drag = parts_.drag;
    std::function<void()> told = parts_.onMoreToggle;
    return [drag, told, more] {
        drag->setIslandExpandedMore(more);
        if (told) told();
    };
}

// The callbacks take copies of the action and its recipe, since the drag's list is replaced or
// cleared when a drag starts or ends. validate looks only at the recipe; the chain was checked
// when the offer was built.
FixedTile FixedActions::actionTile(const DropAction& action) const {
    FixedTile tile;
    tile.id = action.id();
    tile.title = action.profile ? action.profile->name : QuickMenu::label(action.recipe);
    tile.detail = action.profile ? action.profile->name : action.recipe.name;
    tile.color = accent();
    tile.validate = [this, recipe = action.recipe](const FixedTile::Files& files) { return acceptsAll(recipe, files); };
    tile.execute = [this, action](const FixedTile::Files& files) { parts_.desk->run(action, files); };
    tile.clicked = [this, action] { clickAction(action); };
    tile.minWidth = 42;
    tile.minHeight = 30;
    tile.maxHeight = 36;
    return tile;
}

FixedTile FixedActions::squareActionTile(const DropAction& action, double size, int at, bool shown) const {
    FixedTile tile = actionTile(action);
    const std::optional<std::string>& target = parts_.drag->targetID();
    tile.island = true;
    // With no target no tile is hot or dimmed. Once one tile is the target, it is hot and the
    // others are dimmed.
    tile.hot = target && *target == tile.id;
    tile.dimmed = target && *target != tile.id;
    tile.z = tile.hot ? 2 : 0;
    tile.order = at;
    tile.shown = shown;
    // Captures the drag pointer and the id, not this object.
    tile.targeting = [drag = parts_.drag, id = tile.id](bool on) {
        if (on) drag->setTargetID(id);
        // A later tile may already have taken the target.
        else if (drag->targetID() == id) drag->setTargetID(std::nullopt);
    };
    // Replaces the oblong limits that actionTile() set, making the tile a fixed square.
    tile.minWidth = tile.maxWidth = tile.minHeight = tile.maxHeight = size;
    return tile;
}

FixedTile FixedActions::tile(const Recipe& recipe) const {
    FixedTile tile;
    tile.id = recipe.id;
    tile.title = QuickMenu::label(recipe);
    tile.detail = recipe.name;
    tile.color = accent();
    tile.validate = [this, recipe](const FixedTile::Files& files) { return acceptsAll(recipe, files); };
    tile.execute = [this, recipe](const FixedTile::Files& files) {
        // Options are read at the drop, so changes made after the tile was built still count. The
        // empty last argument means the recipe runs alone.
        parts_.desk->submit(files, recipe, parts_.desk->options(), std::nullopt);
    };
    tile.clicked = [this, recipe] {
        parts_.desk->clearProfile();
        parts_.pickFor(recipe);
    };
    tile.minWidth = 42;
    tile.minHeight = 33;
    tile.maxHeight = 36;
    return tile;
}

FixedTile FixedActions::presetTile(const Profile& profile) const {
    FixedTile tile;
    tile.id = profile.id;
    tile.title = profile.name;
    tile.detail = L10n::t("surface.preset", profile.name);
    tile.color = accent();
    tile.minWidth = 45;
    tile.minHeight = 33;
    tile.maxHeight = 36;
    auto found = std::find_if(parts_.catalogue.begin(), parts_.catalogue.end(),
                              [&](const Recipe& r) { return r.id == profile.action; });
    // The dock offers only chains that resolve; a stale one takes nothing and does nothing.
    if (found == parts_.catalogue.end()) {
        // Returns early without execute or clicked, so this tile still shows the profile's name
        // but has no action behind it.
        tile.validate = [](const FixedTile::Files&) { return false; };
        return tile;
    }
    const Recipe recipe = *found;
    tile.validate = [this, recipe](const FixedTile::Files& files) { return acceptsAll(recipe, files); };
    tile.execute = [this, recipe, profile](const FixedTile::Files& files) {
        // Starts from a copy of the desk's options and replaces only the three values a profile
        // stores, with the same limits as DropAction::submission(). The preset's values apply here
        // even when resolved() gives no chain.
        RunOptions options = parts_.desk->options();
        options.quality = std::clamp<std::int64_t>(profile.quality, 1, 100);
        options.pixels = std::clamp<std::int64_t>(profile.pixels, 1, 8192);
        options.pages = profile.pages;
        parts_.desk->submit(files, recipe, options, profile.resolved());
    };
    tile.clicked = [this, recipe, profile] {
        parts_.desk->apply(profile);
        parts_.pickFor(recipe);
    };
    return tile;
}

// Has two roles: while a second row exists but is hidden, a click or a dwell opens it; otherwise a
// click goes to the convert section and no dwell is set.
FixedTile FixedActions::moreControl(double size, bool showingMore, bool hasMore, bool shown) {
    const bool expandable = hasMore && !showingMore;
    FixedTile tile;
    tile.id = "more";
    tile.island = true;
    tile.symbol = "ellipsis";
    tile.color = accent();
    tile.title = L10n::t(expandable || !showingMore ? "surface.more" : "surface.studio");
    tile.detail = L10n::t(expandable ? "surface.moreDetail" : "surface.openStudio");
    tile.accessName = L10n::t(expandable ? "surface.moreAccess" : "surface.openStudio");
    tile.hot = moreHot_;
    tile.shown = shown;
    if (expandable) {
        tile.clicked = toggleMore(true);
        // The dwell change goes through later, while a click applies it directly. later is copied
        // into the callback, so a deferred change does not depend on this object.
        tile.dwell = [later = parts_.later, change = toggleMore(true)] { later(change); };
    } else {
        tile.clicked = [navigate = parts_.navigate] { navigate(convertSection); };
    }
    tile.dwellDelay = 0.25;
    tile.targeting = [this](bool on) { setFlag(moreHot_, on); };
    tile.minWidth = tile.maxWidth = tile.minHeight = tile.maxHeight = size;
    return tile;
}

// Mirrors moreControl() in its opening role. Its dwell delay is longer, 0.35 against 0.25, so
// resting on it closes the row less readily than the other opens it.
FixedTile FixedActions::collapseMoreControl(double size, bool shown) {
    FixedTile tile;
    tile.id = "less";
    tile.island = true;
    tile.symbol = "chevron.up";
    tile.color = accent();
    tile.title = L10n::t("surface.less");
    tile.detail = tile.accessName = L10n::t("surface.lessDetail");
    tile.hot = lessHot_;
    tile.shown = shown;
    tile.clicked = toggleMore(false);
    tile.dwell = [later = parts_.later, change = toggleMore(false)] { later(change); };
    tile.dwellDelay = 0.35;
    tile.targeting = [this](bool on) { setFlag(lessHot_, on); };
    tile.minWidth = tile.maxWidth = tile.minHeight = tile.maxHeight = size;
    return tile;
}

// Sets no validate, so the tile itself puts no condition on the files. For the island the title
// stays empty; island() does not use this tile.
FixedTile FixedActions::collectTile() const {
    FixedTile tile;
    tile.id = "collect";
    tile.color = accent();
    switch (parts_.surface) {
    case FixedSurface::edge: tile.title = L10n::t("surface.collect.edge"); break;
    case FixedSurface::bottom: tile.title = L10n::t("surface.collect.dock"); break;
    case FixedSurface::widget:
        tile.title = L10n::t("surface.collect.widget");
        tile.detail = L10n::t("surface.collect.widgetDetail");
        break;
    case FixedSurface::island: break;
    }
    tile.execute = [desk = parts_.desk](const FixedTile::Files& files) { desk->collect(files); };
    tile.clicked = [navigate = parts_.navigate] { navigate(convertSection); };
    return tile;
}

FixedTile FixedActions::nextPageTile(const DockPaging& paging) {
    FixedTile tile;
    tile.id = "next";
    tile.title = "›";
    tile.detail = L10n::t("surface.nextPage");
    tile.color = accent();
    const int following = paging.following();
    // The page to go to is fixed when the tile is built. A second click or dwell on the same tile
    // then finds dockPage_ already there and does nothing, rather than skipping a page.
    tile.clicked = [this, following] {
        if (dockPage_ == following) return;
        dockPage_ = following;
        if (parts_.changed) parts_.changed();
    };
    tile.dwell = tile.clicked;
    tile.minWidth = tile.maxWidth = nextPageWidth;
    tile.minHeight = 33;
    tile.maxHeight = 36;
    return tile;
}

// The second row goes on where the first stops, at index rowLength, and offers from 2 * rowLength
// on are left out. The more control is built in both states, the less control only while the
// second row shows.
FixedActions::IslandRows FixedActions::island(bool shown) {
    const std::vector<DropAction>& actions = parts_.drag->actions();
    const bool showingMore = showsMore();
    IslandRows rows;
    for (std::size_t at = 0; at < std::min(actions.size(), rowLength); ++at)
        rows.first.push_back(squareActionTile(actions[at], squareSize, static_cast<int>(at), shown));
    if (showingMore)
        for (std::size_t at = rowLength; at < std::min(actions.size(), 2 * rowLength); ++at)
            rows.second.push_back(squareActionTile(actions[at], squareSize, static_cast<int>(at), shown));
    rows.more = moreControl(controlSize, showingMore, actions.size() > rowLength, shown);
    if (showingMore) rows.less = collapseMoreControl(controlSize, shown);
    return rows;
}

// Pages over pins and profiles as one list, pins first. With 3 pins and 2 profiles, index 4 is the
// second profile, saved[4 - 3].
FixedActions::Dock FixedActions::dock() {
    const std::vector<Recipe> recipes = pins();
    const std::vector<Profile> saved = profiles();
    const std::size_t count = recipes.size() + saved.size();
    Dock dock;
    // Paging is clamped on each build and dockPage_ itself is left alone, so a shorter list cannot
    // make the first index run past the end.
    dock.paging = DockPaging::of(count, dockPage_);
    const std::size_t first = static_cast<std::size_t>(dock.paging.page) * DockPaging::perPage;
    for (std::size_t at = first; at < std::min(count, first + DockPaging::perPage); ++at)
        dock.tiles.push_back(at < recipes.size() ? tile(recipes[at]) : presetTile(saved[at - recipes.size()]));
    if (count == 0) dock.collect = collectTile();
    if (dock.paging.next) dock.next = nextPageTile(dock.paging);
    dock.settings = {"", "slider.horizontal.3", L10n::t("surface.dockSettings"), true,
                     [navigate = parts_.navigate] { navigate(std::string(DeskSections::interface)); }};
    return dock;
}

FixedActions::Edge FixedActions::edge() const {
    Edge edge;
    const std::vector<DropAction>& actions = parts_.drag->actions();
    for (std::size_t at = 0; at < std::min(actions.size(), edgeActions); ++at)
        edge.actions.push_back(actionTile(actions[at]));
    // Sections stand in when the drag has no offers, which covers both no drag and files that
    // nothing accepts.
    if (actions.empty()) {
        constexpr std::array sections{DeskSections::convert, DeskSections::presets, DeskSections::watchFolder,
                                      DeskSections::recent};
        // Each callback owns its section name as a string, which is also the type navigate needs.
        for (std::string_view section : sections)
            edge.sections.push_back({std::string(section), "", "", true,
                                     [navigate = parts_.navigate, name = std::string(section)] { navigate(name); }});
    }
    edge.collect = collectTile();
    edge.openStudio = {L10n::t("surface.openStudio"), "", "", false,
                       [navigate = parts_.navigate] { navigate(convertSection); }};
    return edge;
}

} // namespace KestCore
