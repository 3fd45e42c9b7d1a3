// test-label: surface-actions
// What the fixed surfaces' tiles and buttons do, against a desk and a drag of the test's own,
// driven through the real tile mechanics on a timer the test fires itself.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/FixedActions.hpp"
#include "KestCore/Desk/TargetTileLogic.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <deque>
#include <string>
#include <vector>

using namespace KestCore;
using Files = std::vector<fs::path>;

namespace {

// Records calls instead of doing work. All calls share one log, so a test can check their order as
// well as their number, while submitted and collected keep the full arguments.
struct FakeDesk final : FixedDesk {
    struct Submitted {
        Files files;
        std::string recipe;
        RunOptions options;
        std::optional<std::vector<Recipe>> steps;
    };
    RunOptions deskOptions;
    std::vector<Profile> saved;
    std::vector<std::string> log;
    std::vector<Submitted> submitted;
    std::vector<Files> collected;

    RunOptions options() const override { return deskOptions; }
    const std::vector<Profile>& profiles() const override { return saved; }
    void run(const DropAction& action, const Files& files) override {
        // Logs the action's own id, which is the profile's when there is one, and the number of
        // files, as in "run ID-사진 2".
        log.push_back("run " + action.id() + " " + std::to_string(files.size()));
    }
    void submit(const Files& files, const Recipe& recipe, const RunOptions& options,
                const std::optional<std::vector<Recipe>>& steps) override {
        log.push_back("submit " + recipe.id);
        submitted.push_back({files, recipe.id, options, steps});
    }
    void apply(const Profile& profile) override { log.push_back("apply " + profile.name); }
    void clearProfile() override { log.push_back("clear"); }
    void collect(const Files& files) override {
        log.push_back("collect");
        collected.push_back(files);
    }
};

// Plain storage for the state that the actions both read and write. Tiles built earlier do not
// follow a change here, so tests ask FixedActions for new rows after changing it.
struct FakeDrag final : FixedDrag {
    Files dragged;
    std::vector<DropAction> offered;
    std::optional<std::string> target;
    bool more = false;
    int changes = 0;

    const Files& files() const override { return dragged; }
    const std::vector<DropAction>& actions() const override { return offered; }
    const std::optional<std::string>& targetID() const override { return target; }
    void setTargetID(const std::optional<std::string>& id) override {
        target = id;
        ++changes;
    }
    bool islandExpandedMore() const override { return more; }
    void setIslandExpandedMore(bool value) override {
        more = value;
        ++changes;
    }
};

// TargetTileLogic owns the timer through a unique_ptr, so the state lives outside and is held by
// reference. That way the test can still read the delay and fire the callback.
struct FakeTimer final : DwellTimer {
    struct State {
        bool running = false;
        double seconds = 0;
        std::function<void()> fire;
    };
    explicit FakeTimer(State& state) : state(state) {}
    // A new start replaces the earlier delay and callback, so at most one wait is pending.
    void start(double seconds, std::function<void()> fire) override { state = {true, seconds, std::move(fire)}; }
    // The delay and callback stay in place. Only the running flag decides whether Driven::fire may
    // call back.
    void stop() override { state.running = false; }
    State& state;
};

// A tile as the actions make it, put into the real tile mechanics, 54 × 54.
struct Driven {
    // Must come before logic: the timer inside logic refers to this state, and members are
    // destroyed in reverse order.
    FakeTimer::State timer;
    TargetTileLogic logic{std::make_unique<FakeTimer>(timer)};
    // Copies the tile's callbacks, so a Driven goes on working after the rows it came from have
    // been rebuilt.
    explicit Driven(const FixedTile& tile) {
        logic.island = tile.island;
        logic.hexagon = tile.hexagon;
        logic.validate = tile.validate;
        logic.execute = tile.execute;
        logic.clicked = tile.clicked;
        logic.dwell = tile.dwell;
        logic.dwellDelay = tile.dwellDelay;
        logic.targeting = tile.targeting;
    }
    // The pointer rests at the centre of the 54 × 54 tile, a point inside both the square and the
    // hexagon shape.
    TargetTileLogic::Operation hover(const Files& files) { return logic.hover({27, 27}, 54, 54, files); }
    bool drop(const Files& files) { return logic.drop({27, 27}, 54, 54, files); }
    // Plays the end of the dwell. The result is false when no wait is running, which is how tests
    // see that a tile has no dwell or that it was already used up.
    bool fire() {
        if (!timer.running) return false;
        // Cleared first, so one start allows one firing.
        timer.running = false;
        timer.fire();
        return true;
    }
};

const Recipe& recipe(std::string_view id) {
    const Recipe* found = Recipe::find(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

Profile preset(std::string name, std::string action, std::int64_t quality = 80, std::int64_t pixels = 1200) {
    Profile profile;
    // The id has to be built before the next line moves the name away.
    profile.id = "ID-" + name;
    profile.name = std::move(name);
    profile.action = std::move(action);
    profile.quality = quality;
    profile.pixels = pixels;
    profile.pages = "2-3";
    return profile;
}

// Joins the actions to the fake desk and drag and records what goes to the outside: sections
// opened, recipes picked, toggles, redraws and postponed changes.
struct Rig {
    FakeDesk desk;
    FakeDrag drag;
    std::vector<std::string> navigated;
    std::vector<std::string> picked;
    int toggles = 0;
    int redraws = 0;
    std::deque<std::function<void()>> queue;
    // Declared last and so destroyed first, while the desk, drag and lists it points to still
    // exist. The callbacks hold this Rig's address, so a Rig must stay where it was built.
    std::unique_ptr<FixedActions> actions;

    // Recipes and language are set before any tile is made, because the tests look recipes up by
    // id and compare Korean texts.
    explicit Rig(FixedSurface surface = FixedSurface::island, bool expanded = true) {
        RecipeSetup::install();
        L10n::setLanguage("ko");
        make(surface, expanded);
    }
    // Replaces the actions but keeps the desk, the drag and all records, so one test can go
    // through several surfaces. A config given to the earlier actions is not passed on here.
    void make(FixedSurface surface, bool expanded, double notchInset = 0) {
        FixedActions::Parts parts;
        parts.surface = surface;
        parts.desk = &desk;
        parts.drag = &drag;
        parts.expanded = expanded;
        parts.notchInset = notchInset;
        parts.navigate = [this](const std::string& section) { navigated.push_back(section); };
        parts.pickFor = [this](const Recipe& r) {
            picked.push_back(r.id);
            // Written to the desk's log too, so that a pick can be placed in order against apply
            // and clear.
            desk.log.push_back("pick " + r.id);
        };
        parts.onMoreToggle = [this] { ++toggles; };
        // Postponed changes wait here until runQueue, which lets a test look at the state between
        // the firing and the change.
        parts.later = [this](std::function<void()> change) { queue.push_back(std::move(change)); };
        parts.changed = [this] { ++redraws; };
        // Counts each recipe as available, so the results do not depend on the programs installed
        // on the machine.
        parts.available = [](const Recipe&) { return true; };
        actions = std::make_unique<FixedActions>(std::move(parts));
    }
    void runQueue() {
        while (!queue.empty()) {
            // Taken out of the queue before it runs, so a change that postpones another can add to
            // the queue. The loop runs that one as well.
            auto next = std::move(queue.front());
            queue.pop_front();
            next();
        }
    }
    // `count` distinct plain offers of recipes that take pictures.
    void offer(std::size_t count) {
        // The file need not exist; its name is all that is given to accepts().
        drag.dragged = {"/photos/a.png"};
        drag.offered.clear();
        for (const Recipe& r : Recipe::catalog())
            if (drag.offered.size() < count && r.accepts("/photos/a.png")) drag.offered.push_back({r, std::nullopt});
        // A failed fatal assertion leaves only this helper. The calling test goes on with fewer
        // offers than it asked for.
        ASSERT_EQ(drag.offered.size(), count);
    }
};

} // namespace

// Four ways to build a tile share one rule: each file must suit the recipe, and an empty drag is
// refused. A single unsuitable file, such as b.pdf beside a.png for webp, refuses the whole drag.
TEST(FixedActions, ActionRecipeAndPresetTilesTakeOnlyFilesTheirRecipeAcceptsEveryOne) {
    Rig rig;
    const Recipe& webp = recipe("webp");
    const std::vector<std::pair<std::string, FixedTile>> tiles = {
        {"action", rig.actions->actionTile({webp, std::nullopt})},
        {"square", rig.actions->squareActionTile({webp, std::nullopt}, 54, 0, true)},
        {"recipe", rig.actions->tile(webp)},
        {"preset", rig.actions->presetTile(preset("웹", "webp"))},
    };
    struct Case {
        Files files;
        bool taken;
    } cases[] = {
        {{"/in/a.pdf"}, false},
        {{"/in/a.png", "/in/b.pdf"}, false},
        {{}, false},
        {{"/in/a.png", "/in/b.jpg"}, true},
    };
    for (const auto& [name, tile] : tiles)
        for (const Case& c : cases) {
            SCOPED_TRACE(name + " " + std::to_string(c.files.size()));
            rig.desk.log.clear();
            // A new Driven for each case, so no highlight or timer is left from the case before.
            Driven driven(tile);
            const auto operation = driven.hover(c.files);
            EXPECT_EQ(operation != TargetTileLogic::Operation::none, c.taken);
            EXPECT_EQ(driven.logic.over(), c.taken) << "a refused drag does not highlight";
            EXPECT_EQ(driven.drop(c.files), c.taken);
            // The tiles reach the desk by different calls, run for an action and submit for a
            // preset, so only the presence of a log entry is compared.
            EXPECT_EQ(rig.desk.log.empty(), !c.taken);
        }
}

// Quality is held to 1 to 100 and pixels to 1 to 8192: 0/20000 becomes 1/8192 and 150/-5 becomes
// 100/1, while values inside or on the limits stay as they are.
TEST(FixedActions, PresetTileClampsItsValuesAndRunsItsChainOnTheDeskOptions) {
    Rig rig;
    // Neither the desk's 70 nor its pages may reach the run, since the preset brings its own. The
    // destination is not part of a preset and must come through.
    rig.desk.deskOptions.quality = 70;
    rig.desk.deskOptions.destination = "/out";
    struct Case {
        std::int64_t quality, pixels;
        std::int64_t wantQuality, wantPixels;
    } cases[] = {{0, 20000, 1, 8192}, {150, -5, 100, 1}, {55, 800, 55, 800}, {1, 8192, 1, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality) + "/" + std::to_string(c.pixels));
        rig.desk.submitted.clear();
        const Profile profile = preset("사진", "image-jpg", c.quality, c.pixels);
        const FixedTile tile = rig.actions->presetTile(profile);
        EXPECT_EQ(tile.title, "사진");
        EXPECT_EQ(tile.detail, "프리셋 · 사진");
        tile.execute({"/in/a.png"});
        ASSERT_EQ(rig.desk.submitted.size(), 1u);
        const auto& run = rig.desk.submitted[0];
        EXPECT_EQ(run.recipe, "image-jpg");
        EXPECT_EQ(run.options.quality, c.wantQuality);
        EXPECT_EQ(run.options.pixels, c.wantPixels);
        EXPECT_EQ(run.options.pages, "2-3");
        EXPECT_EQ(run.options.destination, fs::path("/out")) << "the desk's other options stay";
        // The preset has no steps of its own, so its action alone becomes a chain of one.
        ASSERT_TRUE(run.steps);
        ASSERT_EQ(run.steps->size(), 1u);
        EXPECT_EQ(run.steps->front().id, "image-jpg");
    }
    // A chain whose action the catalogue no longer has takes nothing.
    EXPECT_FALSE(rig.actions->presetTile(preset("낡은", "no-such-recipe")).validate({"/in/a.png"}));
}

// The order in the log is the point: the preset is applied, or an old one cleared, and only then
// is the recipe picked. The reverse order would fail here though both calls were made.
TEST(FixedActions, ClicksApplyOrClearThePresetBeforeChoosingTheRecipe) {
    Rig rig;
    const Recipe& jpg = recipe("image-jpg");
    const Profile profile = preset("사진", "image-jpg");
    struct Case {
        std::string name;
        FixedTile tile;
        std::vector<std::string> log;
    } cases[] = {
        {"plain action", rig.actions->actionTile({jpg, std::nullopt}), {"clear", "pick image-jpg"}},
        {"preset action", rig.actions->actionTile({jpg, profile}), {"apply 사진", "pick image-jpg"}},
        {"square preset", rig.actions->squareActionTile({jpg, profile}, 54, 0, true), {"apply 사진", "pick image-jpg"}},
        {"favourite", rig.actions->tile(jpg), {"clear", "pick image-jpg"}},
        {"preset", rig.actions->presetTile(profile), {"apply 사진", "pick image-jpg"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.desk.log.clear();
        Driven driven(c.tile);
        // press() plays a click without a drag, so it goes through clicked and not through
        // validate and execute.
        EXPECT_TRUE(driven.logic.press());
        EXPECT_EQ(rig.desk.log, c.log);
        EXPECT_TRUE(rig.navigated.empty());
    }
    // The action tile's title and detail name the preset, else the recipe.
    EXPECT_EQ(rig.actions->actionTile({jpg, profile}).title, "사진");
    EXPECT_EQ(rig.actions->actionTile({jpg, std::nullopt}).detail, jpg.name);
    // A drop runs the action itself (the profile's chain comes with it).
    rig.desk.log.clear();
    // Calls the drop handler directly. A single entry in the log also shows that a drop does not
    // apply the preset to the desk first.
    rig.actions->actionTile({jpg, profile}).execute({"/in/a.png", "/in/b.png"});
    EXPECT_EQ(rig.desk.log, std::vector<std::string>{"run ID-사진 2"});
}

// Eight actions just fill the first row, so there is nothing more to unfold and the control
// becomes a plain way into the studio.
TEST(FixedActions, MoreControlWithEightActionsOpensTheStudioAndIgnoresARestingDrag) {
    Rig rig;
    rig.offer(8);
    const FixedActions::IslandRows rows = rig.actions->island(true);
    EXPECT_EQ(rows.first.size(), 8u);
    EXPECT_TRUE(rows.second.empty());
    EXPECT_FALSE(rows.less);
    EXPECT_EQ(rows.more.title, "더 보기");
    EXPECT_EQ(rows.more.detail, "작업실 열기");
    EXPECT_EQ(rows.more.accessName, "작업실 열기");
    EXPECT_FALSE(rows.more.dwell);

    Driven driven(rows.more);
    // Without a dwell the control answers a drag with copy. With one, as in the next test, it
    // answers with generic and refuses the drop.
    EXPECT_EQ(driven.hover(rig.drag.dragged), TargetTileLogic::Operation::copy);
    EXPECT_FALSE(driven.fire()) << "no dwell to wait for";
    EXPECT_TRUE(driven.drop(rig.drag.dragged)) << "a drop is taken and does nothing";
    EXPECT_TRUE(rig.desk.log.empty());
    EXPECT_FALSE(rig.drag.more);
    EXPECT_TRUE(driven.logic.press());
    EXPECT_EQ(rig.navigated, std::vector<std::string>{"변환"});
    EXPECT_EQ(rig.toggles, 0);
}

TEST(FixedActions, NineActionsOpenTheSecondRowAfterTheDwellAndTheLessControlClosesIt) {
    Rig rig;
    // Seventeen is one more than two rows of eight can hold, so the last offer must be left out of
    // the second row.
    rig.offer(17);
    FixedActions::IslandRows rows = rig.actions->island(true);
    EXPECT_EQ(rows.more.title, "더 보기");
    EXPECT_EQ(rows.more.detail, "올려 두거나 눌러 더 많은 작업 보기");
    EXPECT_EQ(rows.more.accessName, "더 많은 작업 보기");
    EXPECT_EQ(rows.more.symbol, "ellipsis");

    Driven more(rows.more);
    // Entering the tile starts the wait and marks it as hot. Neither the row nor the toggle count
    // changes until the timer fires and the queue is run.
    EXPECT_EQ(more.hover(rig.drag.dragged), TargetTileLogic::Operation::generic);
    EXPECT_TRUE(rig.actions->moreHot());
    EXPECT_DOUBLE_EQ(more.timer.seconds, 0.25);
    ASSERT_TRUE(more.fire());
    EXPECT_FALSE(rig.drag.more) << "the change waits for the next loop turn";
    EXPECT_EQ(rig.toggles, 0);
    rig.runQueue();
    EXPECT_TRUE(rig.drag.more);
    EXPECT_EQ(rig.toggles, 1);
    EXPECT_FALSE(more.drop(rig.drag.dragged)) << "a dwell control refuses drops";
    EXPECT_FALSE(rig.actions->moreHot());

    // The rows are a snapshot taken when island() is called, so they are fetched again to see the
    // opened state.
    rows = rig.actions->island(true);
    ASSERT_EQ(rows.second.size(), 8u) << "the second row holds at most 8";
    // The order goes on from the first row: eight tiles use 0 to 7, so the second row starts at 8
    // with the ninth offer.
    EXPECT_EQ(rows.second.front().order, 8);
    EXPECT_EQ(rows.second.front().id, rig.drag.offered[8].id());
    // With the second row open, the same control turns into the way to the studio, and closing
    // moves to a separate control.
    EXPECT_EQ(rows.more.title, "작업실");
    EXPECT_EQ(rows.more.detail, "작업실 열기");
    ASSERT_TRUE(rows.less);
    EXPECT_EQ(rows.less->title, "접기");
    EXPECT_EQ(rows.less->detail, "8개만 보기");
    EXPECT_EQ(rows.less->symbol, "chevron.up");

    Driven less(*rows.less);
    less.hover(rig.drag.dragged);
    EXPECT_TRUE(rig.actions->lessHot());
    // Closing waits longer than opening, 0.35 seconds against 0.25.
    EXPECT_DOUBLE_EQ(less.timer.seconds, 0.35);
    ASSERT_TRUE(less.fire());
    rig.runQueue();
    EXPECT_FALSE(rig.drag.more);
    EXPECT_EQ(rig.toggles, 2);

    // A click does the same at once.
    rows = rig.actions->island(true);
    Driven click(rows.more);
    // No runQueue is needed here: unlike the dwell, a click changes the row before press()
    // returns.
    EXPECT_TRUE(click.logic.press());
    EXPECT_TRUE(rig.drag.more);
    EXPECT_EQ(rig.toggles, 3);
    EXPECT_TRUE(rig.navigated.empty());
}

// When a drag moves between neighbouring tiles, the new tile can report its entry before the old
// one reports the leave. A leave may therefore clear the target only while it is still that tile's
// own.
TEST(FixedActions, ALateLeaveOfTheOldTileLeavesTheNewTargetAlone) {
    Rig rig;
    rig.offer(3);
    FixedActions::IslandRows rows = rig.actions->island(true);
    Driven first(rows.first[0]), second(rows.first[1]);
    first.hover(rig.drag.dragged);
    EXPECT_EQ(rig.drag.target, rows.first[0].id);
    // The second tile takes over the target while the first has not yet been left.
    second.hover(rig.drag.dragged);
    first.logic.clear();
    EXPECT_EQ(rig.drag.target, rows.first[1].id);

    rows = rig.actions->island(true);
    // Each pair is hot, then dimmed. The second tile is the target, so it alone is hot and raised
    // to z 2, and the others are dimmed.
    const std::vector<std::pair<bool, bool>> looks = {{false, true}, {true, false}, {false, true}};
    for (std::size_t at = 0; at < looks.size(); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(rows.first[at].hot, looks[at].first);
        EXPECT_EQ(rows.first[at].dimmed, looks[at].second);
        EXPECT_EQ(rows.first[at].z, looks[at].first ? 2 : 0);
        EXPECT_EQ(rows.first[at].order, int(at));
    }
    second.logic.clear();
    EXPECT_FALSE(rig.drag.target);
    rows = rig.actions->island(true);
    // Without a target nothing is dimmed either: dimming needs some other tile to be hot.
    for (const FixedTile& tile : rows.first) EXPECT_FALSE(tile.hot || tile.dimmed);
    // A plain-action drop on an island tile runs it; sidebar tiles tell no target.
    EXPECT_FALSE(rig.actions->actionTile(rig.drag.offered[0]).targeting);
}

// The page count is the item count divided by five and rounded up, but at least one, so 10 items
// make two pages and none still make one. A page outside the range is pulled to the nearest end: 7
// items at page 3 show page 1, and -4 shows page 0.
TEST(FixedActions, DockPagesFiveAtATimeAndWraps) {
    struct Case {
        std::size_t count;
        int dockPage;
        int page, pages;
        bool next;
    } cases[] = {
        {0, 0, 0, 1, false}, {5, 0, 0, 1, false}, {6, 0, 0, 2, true},  {7, 3, 1, 2, true},
        {11, 2, 2, 3, true}, {11, 9, 2, 3, true}, {10, 2, 1, 2, true}, {3, -4, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " @" + std::to_string(c.dockPage));
        const DockPaging paging = DockPaging::of(c.count, c.dockPage);
        EXPECT_EQ(paging.page, c.page);
        EXPECT_EQ(paging.pages, c.pages);
        EXPECT_EQ(paging.next, c.next);
        // Past the last page it returns to 0: for 11 items on page 2 of three, (2 + 1) % 3 is 0.
        EXPECT_EQ(paging.following(), (c.page + 1) % c.pages);
    }
}

// Favourites come first and presets after them, in one list of 3 + 4 = 7 items. Page 0 holds the
// three favourites with P0 and P1, and page 1 holds P2 and P3.
TEST(FixedActions, DockOfThreeFavouritesAndFourPresetsCyclesItsTwoPages) {
    Rig rig(FixedSurface::bottom, false);
    InterfaceConfig config;
    config.favorites = {"image-jpg", "webp", "resize"};
    rig.actions->setConfig(config);
    for (int at = 0; at < 4; ++at) rig.desk.saved.push_back(preset("P" + std::to_string(at), "image-jpg"));

    std::vector<int> pages;
    for (int step = 0; step < 3; ++step) {
        // Fetched anew on each step, since a Dock shows the page that was current when it was
        // made.
        FixedActions::Dock dock = rig.actions->dock();
        pages.push_back(dock.paging.page);
        ASSERT_TRUE(dock.next);
        EXPECT_EQ(dock.next->title, "›");
        EXPECT_EQ(dock.next->detail, "다음 즐겨찾기");
        EXPECT_DOUBLE_EQ(dock.next->maxWidth, 28);
        // The collect tile is missing while there are favourites or presets to show.
        EXPECT_FALSE(dock.collect);
        if (step == 0) {
            ASSERT_EQ(dock.tiles.size(), 5u);
            EXPECT_EQ(dock.tiles[2].detail, recipe("resize").name);
            EXPECT_EQ(dock.tiles[3].detail, "프리셋 · P0");
        }
        if (step == 1) {
            ASSERT_EQ(dock.tiles.size(), 2u);
            EXPECT_EQ(dock.tiles[1].title, "P3");
        }
        // Each rest of a drag on it is one page on; the click is the same.
        Driven next(*dock.next);
        // Steps 0 and 2 turn the page by a resting drag and step 1 by a click. No runQueue is
        // needed before the next dock() shows the new page.
        if (step % 2 == 0) {
            next.hover({"/in/a.png"});
            EXPECT_DOUBLE_EQ(next.timer.seconds, 0.55);
            ASSERT_TRUE(next.fire());
            EXPECT_FALSE(next.drop({"/in/a.png"}));
        } else {
            EXPECT_TRUE(next.logic.press());
        }
    }
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0}));
    EXPECT_GE(rig.redraws, 2);

    // Fewer items while on a later page show the last page there is.
    rig.desk.saved.resize(2);
    rig.actions->dock().next->clicked();
    EXPECT_EQ(rig.actions->dock().paging.page, 0) << "5 items: one page";
    EXPECT_FALSE(rig.actions->dock().next);
}

TEST(FixedActions, CollectTilesAndButtonsReachTheDeskAndTheirSections) {
    Rig rig(FixedSurface::bottom, false);
    InterfaceConfig config;
    config.favorites = {"image-jpg"};
    rig.actions->setConfig(config);
    // image-jpg does not take a sound file, so the dock has no tile left and offers collecting in
    // their place.
    rig.drag.dragged = {"/in/a.mp3"};
    FixedActions::Dock dock = rig.actions->dock();
    EXPECT_TRUE(dock.tiles.empty()) << "no favourite takes the dragged sound";
    ASSERT_TRUE(dock.collect);
    EXPECT_EQ(dock.collect->title, "작업실에 수집");
    EXPECT_EQ(dock.settings.symbol, "slider.horizontal.3");
    EXPECT_EQ(dock.settings.help, "독 설정");
    EXPECT_TRUE(dock.settings.pressStyle);
    // This opens the first section in the navigated list that is checked near the end of the test.
    dock.settings.clicked();

    struct Case {
        FixedSurface surface;
        std::string title, detail;
    } cases[] = {{FixedSurface::edge, "파일 모으기", ""},
                 {FixedSurface::bottom, "작업실에 수집", ""},
                 {FixedSurface::widget, "＋ 수집", "작업실에 파일 추가"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The drag, the desk and the records carry over, so collected and navigated grow across
        // the three surfaces.
        rig.make(c.surface, true);
        const FixedTile tile = rig.actions->collectTile();
        EXPECT_EQ(tile.title, c.title);
        EXPECT_EQ(tile.detail, c.detail);
        Driven driven(tile);
        // A sound and a text file together are taken: collecting asks only that there is at least
        // one file. The drop collects, and the click after it only opens a section.
        EXPECT_TRUE(driven.drop({"/in/a.mp3", "/in/b.txt"}));
        EXPECT_TRUE(driven.logic.press());
        EXPECT_FALSE(tile.validate({}));
    }
    EXPECT_EQ(rig.desk.collected.size(), 3u);
    EXPECT_EQ(rig.desk.collected.back(), (Files{"/in/a.mp3", "/in/b.txt"}));

    rig.make(FixedSurface::edge, true);
    // Without offers the edge panel lists its sections. With offers, as after the next offer(5),
    // it shows the first three actions instead.
    rig.drag.offered.clear();
    FixedActions::Edge edge = rig.actions->edge();
    for (const FixedButton& button : edge.sections) button.clicked();
    edge.openStudio.clicked();
    EXPECT_EQ(edge.openStudio.title, "작업실 열기");
    // One entry from the dock's settings, three from the clicks on the collect tiles, four from
    // the edge's sections and a last one from its studio button make nine.
    EXPECT_EQ(rig.navigated, (std::vector<std::string>{"인터페이스", "변환", "변환", "변환", "변환", "프리셋", "폴더 감시",
                                                       "최근 결과", "변환"}));
    rig.offer(5);
    edge = rig.actions->edge();
    EXPECT_EQ(edge.actions.size(), 3u);
    EXPECT_TRUE(edge.sections.empty());
}

TEST(FixedActions, PinsKeepFavouriteOrderAndRepeatsAndOnlyWhatTakesTheDrag) {
    // There is no Rig in this test to install the recipes.
    RecipeSetup::install();
    const std::vector<Recipe>& catalogue = Recipe::catalog();
    const auto all = [](const Recipe&) { return true; };
    const auto noWebp = [](const Recipe& r) { return r.id != "webp"; };
    struct Case {
        std::vector<std::string> favorites;
        Files files;
        std::function<bool(const Recipe&)> available;
        std::vector<std::string> want;
    } cases[] = {
        {{"webp", "image-jpg", "webp"}, {}, all, {"webp", "image-jpg", "webp"}},
        {{"webp", "nothing-such", "pack-zip"}, {}, all, {"webp", "pack-zip"}},
        {{"webp", "image-jpg", "pack-zip"}, {}, noWebp, {"image-jpg", "pack-zip"}},
        {{"webp", "pack-zip"}, {"/in/a.txt"}, all, {"pack-zip"}},
        {{"webp", "image-jpg"}, {"/in/a.png", "/in/b.pdf"}, all, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Recipe& r : fixedPins(c.favorites, c.files, catalogue, c.available)) got.push_back(r.id);
        EXPECT_EQ(got, c.want);
    }
    // Saved chains are offered by the same test as a drag's actions.
    const std::vector<Profile> saved = {preset("a", "image-jpg"), preset("b", "no-such"), preset("c", "pack-zip")};
    std::vector<std::string> names;
    for (const Profile& p : fixedProfiles(saved, {"/in/a.png"})) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

// The larger radius needs both expanded and more to shrink: 38 becomes 30 when not docked, and 30
// becomes 26 when docked. With more set on a collapsed island it stays at 30.
TEST(FixedActions, IslandCornerRadiusAndLatestJob) {
    struct Case {
        bool docked, expanded, more;
        double radius;
    } cases[] = {{false, false, false, 38}, {false, true, true, 30}, {false, true, false, 38},
                 {true, false, false, 30},  {true, true, true, 26},  {true, false, true, 30}};
    for (const Case& c : cases) EXPECT_EQ(islandCornerRadius(c.docked, c.expanded, c.more), c.radius);

    Rig rig(FixedSurface::island, true);
    // Nine offers are the fewest that leave something for the second row, which showing more
    // depends on.
    rig.offer(9);
    rig.drag.more = true;
    // An inset of 32 counts as docked and gives 26. The same state with an inset of 0 gives 30.
    rig.make(FixedSurface::island, true, 32);
    EXPECT_EQ(rig.actions->cornerRadius(), 26);
    rig.make(FixedSurface::island, true, 0);
    EXPECT_EQ(rig.actions->cornerRadius(), 30);
    rig.make(FixedSurface::edge, true, 0);
    EXPECT_FALSE(rig.actions->showsMore()) << "only the island has a second row";
    // The drag's more flag is still set here, yet with eight offers there is no second row to
    // show.
    rig.offer(8);
    rig.make(FixedSurface::island, true, 0);
    EXPECT_FALSE(rig.actions->showsMore());

    auto job = [](std::string id, bool done) {
        Job j;
        j.id = std::move(id);
        j.done = done;
        return j;
    };
    // An empty list gives null, so callers must check before use. Otherwise the last job still
    // running wins, b before the finished c, and when all are done the last job in the list.
    EXPECT_EQ(latestJob({}), nullptr);
    const std::vector<Job> running = {job("a", false), job("b", false), job("c", true)};
    EXPECT_EQ(latestJob(running)->id, "b");
    const std::vector<Job> finished = {job("a", true), job("b", true)};
    EXPECT_EQ(latestJob(finished)->id, "b");
}

// The second mark changes nothing and so asks for no redraw, which keeps the count at 1.
TEST(FixedActions, OverdueIsSetOnceAndAnimationFollowsTheSettings) {
    Rig rig;
    rig.actions->markOverdue();
    rig.actions->markOverdue();
    EXPECT_TRUE(rig.actions->islandOverdue());
    EXPECT_EQ(rig.redraws, 1);
    InterfaceConfig config;
    config.animate = false;
    config.accent = "주황";
    rig.actions->setConfig(config);
    EXPECT_FALSE(rig.actions->animated());
    EXPECT_EQ(rig.actions->accent(), QuickMenu::color("주황"));
    // A recipe tile takes its colour from the configured accent, so it has to be built after
    // setConfig to show the new one.
    EXPECT_EQ(rig.actions->tile(recipe("webp")).color, QuickMenu::color("주황"));
}
