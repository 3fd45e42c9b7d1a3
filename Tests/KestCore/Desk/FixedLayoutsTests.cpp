// test-label: surface-layouts
// Where the fixed surfaces put their tiles and texts, against a desk and a drag of the test's own.
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/FixedLayouts.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/TestSupport.hpp"

#include <string>
#include <vector>

using namespace KestCore;
using Files = std::vector<fs::path>;

namespace {

// Checks where FixedLayouts places the tiles, buttons and texts of the island, sidebar, dock and
// widget. A test fills the desk and drag of a Rig, has make turn them into a FixedActions, hands
// that to a layout function with a size or rectangle, and reads the returned struct. The actions
// hold pointers to the rig's desk and drag, so those two are the shared state and must outlive the
// actions. Expected positions are worked out from the insets and gaps, not copied from a second
// layout call.
struct Desk final : FixedDesk {
    std::vector<Profile> saved;
    RunOptions options() const override { return {}; }
    const std::vector<Profile>& profiles() const override { return saved; }
    void run(const DropAction&, const Files&) override {}
    void submit(const Files&, const Recipe&, const RunOptions&, const std::optional<std::vector<Recipe>>&) override {}
    void apply(const Profile&) override {}
    void clearProfile() override {}
    void collect(const Files&) override {}
};

// Setters store the value and tell no one, so a test can write the fields directly and gets the
// same result as through the interface.
struct Drag final : FixedDrag {
    Files dragged;
    std::vector<DropAction> offered;
    std::optional<std::string> target;
    bool more = false;
    const Files& files() const override { return dragged; }
    const std::vector<DropAction>& actions() const override { return offered; }
    const std::optional<std::string>& targetID() const override { return target; }
    void setTargetID(const std::optional<std::string>& id) override { target = id; }
    bool islandExpandedMore() const override { return more; }
    void setIslandExpandedMore(bool value) override { more = value; }
};

// Must stay where it was built: make stores the addresses of desk and drag and captures this. The
// actions are declared last, so they are destroyed first, while everything they point to still
// exists.
struct Rig {
    Desk desk;
    Drag drag;
    std::vector<std::string> navigated;
    std::unique_ptr<FixedActions> actions;

    Rig() {
        RecipeSetup::install();
        // Expected titles and captions are compared as Korean text, so the language has to be
        // fixed before anything is laid out.
        L10n::setLanguage("ko");
    }
    // Replaces the previous actions, so a reference from an earlier call is dead once this is
    // called again. Tests that lay out several times therefore pass the result straight on, or
    // keep one reference and call this once.
    FixedActions& make(FixedSurface surface, bool expanded, double notchInset = 0, bool reduceMotion = false,
                       InterfaceConfig config = {}) {
        FixedActions::Parts parts;
        parts.surface = surface;
        parts.desk = &desk;
        parts.drag = &drag;
        parts.expanded = expanded;
        parts.notchInset = notchInset;
        parts.reduceMotion = reduceMotion;
        parts.config = std::move(config);
        parts.navigate = [this](const std::string& section) { navigated.push_back(section); };
        parts.pickFor = [](const Recipe&) {};
        // Runs the change on the spot instead of queueing it, so its effect is in place when the
        // call returns and no event loop is needed.
        parts.later = [](std::function<void()> change) { change(); };
        // Answers yes for any recipe, which keeps the results independent of what the machine
        // running the test has installed.
        parts.available = [](const Recipe&) { return true; };
        actions = std::make_unique<FixedActions>(std::move(parts));
        return *actions;
    }
    // `count` distinct offers of recipes that take a PNG, repeated when the catalogue runs out.
    void offer(std::size_t count) {
        // Overwrites the dragged files, so a test that wants other files has to set them after
        // calling offer.
        drag.dragged = {"/photos/a.png"};
        drag.offered.clear();
        std::vector<const Recipe*> taking;
        for (const Recipe& r : Recipe::catalog())
            if (r.accepts("/photos/a.png")) taking.push_back(&r);
        // Guards the modulo below against division by zero. A failed ASSERT leaves just this
        // helper, not the calling test, and the offers then stay empty.
        ASSERT_FALSE(taking.empty());
        // Wraps round the matching recipes: if 12 took a PNG, offers 12 to 19 would repeat the
        // first eight. Repeated ids do no harm, because tiles are compared with offers by index.
        for (std::size_t at = 0; at < count; ++at) drag.offered.push_back({*taking[at % taking.size()], std::nullopt});
    }
};

Profile chain(std::string name) {
    Profile profile;
    profile.id = "ID-" + name;
    // Comes after the id is built, because the move leaves name without a dependable value.
    profile.name = std::move(name);
    profile.action = "webp";
    return profile;
}

} // namespace

// Heights follow from the rows: one row is 11 + 54 + 11 = 76, two are 11 + 54 + 6 + 54 + 11 = 136.
// With a 32-pixel notch the frame starts at 32 and the tiles 8 below that, so one row ends at 94
// and the frame at 108, leaving 14. Eight tiles fill a row and two rows are the limit, so 20
// offers give 16 tiles.
TEST(FixedLayouts, IslandDragFaceRowsControlsFrameAndClip) {
    struct Case {
        std::size_t actions;
        bool more;
        double notch;
        std::size_t tiles, rows, controls;
        double height, radius, firstY;
    } cases[] = {
        {8, false, 0, 8, 1, 1, 76, 38, 11},
        {8, true, 0, 8, 1, 1, 76, 38, 11}, // the second row needs a ninth action
        {9, true, 0, 9, 2, 2, 136, 30, 11},
        {9, false, 0, 8, 1, 1, 76, 38, 11},
        {20, true, 0, 16, 2, 2, 136, 30, 11},
        {3, false, 32, 3, 1, 1, 76, 30, 32 + 8},
        {20, true, 32, 16, 2, 2, 136, 26, 32 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.actions) + (c.more ? " more" : "") + " notch " + std::to_string(c.notch));
        Rig rig;
        // Offers and the second-row flag are set before the layout call, which derives the row
        // count from both.
        rig.offer(c.actions);
        rig.drag.more = c.more;
        FixedActions& actions = rig.make(FixedSurface::island, true, c.notch);
        // The space is 200 high, more than any height in the table, so a frame that simply filled
        // it would fail.
        const FixedLayouts::Island island = FixedLayouts::island(actions, {600, 200, 600, false});
        ASSERT_EQ(island.face, FixedLayouts::Island::Face::drag);
        EXPECT_EQ(island.tiles.size(), c.tiles);
        EXPECT_EQ(island.rows, c.rows);
        // Stops here on a wrong count, since the control checks below index into the vector.
        ASSERT_EQ(island.controls.size(), c.controls);
        EXPECT_EQ(island.frame.height, c.height);
        // A notch costs 10 pixels on either side, 600 - 2 × 10 = 580. Tile positions are therefore
        // measured from the frame's own x.
        EXPECT_EQ(island.frame.width, c.notch > 0 ? 580 : 600);
        EXPECT_EQ(island.clipRadius, c.radius);
        EXPECT_EQ(island.tiles.front().frame.y, c.firstY);
        EXPECT_TRUE(island.emptyText.empty());
        // Tiles run left to right by 54 + 6 from the 12-pixel inset; row 2 carries the order 8 + index.
        for (std::size_t at = 0; at < island.tiles.size(); ++at) {
            const FixedPlacedTile& tile = island.tiles[at];
            EXPECT_EQ(tile.tile.order, static_cast<int>(at));
            EXPECT_EQ(tile.action, at);
            EXPECT_EQ(tile.tile.id, rig.drag.offered[at].id());
            // For tile 9, 9 % 8 is 1, so it stands 12 + 60 = 72 from the frame's left edge and one
            // 60-pixel row pitch below the first row.
            EXPECT_EQ(tile.frame.x, island.frame.x + 12 + static_cast<double>(at % 8) * 60);
            EXPECT_EQ(tile.frame.y, c.firstY + (at < 8 ? 0 : 60));
            EXPECT_EQ(tile.frame.width, 54);
        }
        // The last row of tiles leaves the tile frame's bottom inset below it.
        const double bottom = island.tiles.back().frame.bottom();
        EXPECT_EQ(island.frame.bottom() - bottom, c.notch > 0 ? 14 : 11);
        // The controls sit at the far end, centred in their 36 × 54 frames.
        EXPECT_EQ(island.controls[0].frame.right(), island.frame.right() - 12);
        // A 36-high button centred in a 54-high row starts (54 - 36) / 2 = 9 below the top of that
        // row.
        EXPECT_EQ(island.controls[0].frame.y, c.firstY + 9);
        EXPECT_EQ(island.controls[0].tile.id, "more");
        if (c.controls == 2) EXPECT_EQ(island.controls[1].frame.y, c.firstY + 60 + 9);
    }
}

// The third number passed to the layout, 600, is the full width, and 70% of it is 420: 419 still
// hides the content and 420 shows it. Reduced motion, animation switched off and an overdue reveal
// each show it at 300 already. Of these, reduced motion alone also turns the springs off.
TEST(FixedLayouts, IslandRevealWaitsForSeventyPercentUnlessMotionIsOffOrOverdue) {
    struct Case {
        double width;
        bool reduce, animate, overdue;
        bool shown, springs;
    } cases[] = {
        {300, false, true, false, false, true}, {419, false, true, false, false, true},
        {420, false, true, false, true, true},  {300, true, true, false, true, false},
        {300, false, false, false, true, true}, {300, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.reduce ? " reduce" : "") + (c.animate ? "" : " still") +
                     (c.overdue ? " overdue" : ""));
        Rig rig;
        rig.offer(4);
        InterfaceConfig config;
        config.animate = c.animate;
        FixedActions& actions = rig.make(FixedSurface::island, true, 0, c.reduce, config);
        // Has to happen before the layout call, which copies the outcome into the returned island
        // and its tiles.
        if (c.overdue) actions.markOverdue();
        const FixedLayouts::Island island = FixedLayouts::island(actions, {c.width, 76, 600, false});
        EXPECT_EQ(island.shown, c.shown);
        EXPECT_EQ(island.springs, c.springs);
        // The reveal is one decision for the whole face: tiles and control carry the same flag as
        // the island.
        for (const FixedPlacedTile& tile : island.tiles) EXPECT_EQ(tile.tile.shown, c.shown);
        EXPECT_EQ(island.controls.at(0).tile.shown, c.shown);
    }
}

// Covers the faces without tiles. An expanded island keeps the drag face even with nothing offered
// and fills it with a sentence, while a collapsed one depends on the last layout argument: true
// gives the pill, false the empty face.
TEST(FixedLayouts, IslandWithoutActionsSaysSoAndTheCollapsedFaceIsThePillOrNothing) {
    Rig rig;
    // Nothing is offered because the test leaves the offers empty; the extension itself is not
    // looked up here.
    rig.drag.dragged = {"/docs/a.xyz"};
    FixedLayouts::Island island = FixedLayouts::island(rig.make(FixedSurface::island, true), {600, 76, 600, false});
    EXPECT_EQ(island.face, FixedLayouts::Island::Face::drag);
    EXPECT_TRUE(island.tiles.empty());
    EXPECT_TRUE(island.controls.empty());
    EXPECT_EQ(island.emptyText, "이 파일에 사용할 수 있는 작업이 없어요");
    EXPECT_EQ(island.textFrame.x, 12);

    rig.drag.dragged.clear();
    island = FixedLayouts::island(rig.make(FixedSurface::island, false), {300, 40, 300, false});
    EXPECT_EQ(island.face, FixedLayouts::Island::Face::empty);
    for (double notch : {0.0, 32.0}) {
        island = FixedLayouts::island(rig.make(FixedSurface::island, false, notch), {300, 80, 300, true});
        EXPECT_EQ(island.face, FixedLayouts::Island::Face::pill);
        const double side = notch > 0 ? 10 : 0;
        // Without a notch the pill fills its space, {0, 0, 300, 80}. With 32 it loses the notch
        // height at the top and 10 at either side, {10, 32, 280, 48}.
        EXPECT_EQ(island.frame, (FixedRect{side, notch, 300 - 2 * side, 80 - notch}));
        EXPECT_EQ(island.clipRadius, islandCornerRadius(notch > 0, false, false));
    }
}

// One file is announced by its full name, extension included; the name here has a space and
// non-ASCII letters, which must come through unchanged. Two files use the same summary as the menu
// surface.
TEST(FixedLayouts, IslandAccessLabelIsTheFileNameOrTheSummary) {
    Rig rig;
    rig.offer(2);
    // Follows offer, which would otherwise put its own PNG back.
    rig.drag.dragged = {"/photos/한 장.png"};
    EXPECT_EQ(FixedLayouts::island(rig.make(FixedSurface::island, true), {600, 76, 600, false}).accessLabel, "한 장.png");
    rig.drag.dragged = {"/photos/a.png", "/photos/b.png"};
    const std::string summary = MenuKit::MenuSurfaceState::summary({"/photos/a.png", "/photos/b.png"});
    // Without this check, two empty strings would compare equal below and the label test would
    // prove nothing.
    EXPECT_FALSE(summary.empty());
    EXPECT_EQ(FixedLayouts::island(rig.make(FixedSurface::island, true), {600, 76, 600, false}).accessLabel, summary);
}

TEST(FixedLayouts, SidebarClosedHandleFollowsTheSide) {
    // The first entry spells out std::pair so that the bare braces after it can take its type. An
    // empty side gets the right-hand symbol.
    for (const auto& [side, symbol] : {std::pair{"왼쪽", "sidebar.left"}, {"오른쪽", "sidebar.right"}, {"", "sidebar.right"}}) {
        Rig rig;
        InterfaceConfig config;
        config.edgeSide = side;
        const FixedLayouts::Edge edge =
            FixedLayouts::edge(rig.make(FixedSurface::edge, false, 0, false, config), {9, 9, 13, 42}, 0, 0, {});
        EXPECT_FALSE(edge.open);
        EXPECT_EQ(edge.symbol, symbol);
        EXPECT_EQ(edge.accessLabel, "Edge Sidebar");
    }
}

// At most three offers become tiles, so five give three. With none offered, the four section
// buttons take their place. A finished job is still shown when it is the last in the list, and
// without jobs there is no label.
TEST(FixedLayouts, SidebarOpenShowsThreeActionsOrTheSectionsThenCountsAndTheLatestJob) {
    struct Case {
        std::size_t offered;
        std::size_t collected, pending;
        std::vector<Job> jobs;
        std::size_t actions, sections;
        std::string caption;
        std::optional<std::string> job;
    };
    Job done, running;
    done.label = "끝난 일";
    done.done = true;
    done.fraction = 1;
    running.label = "하는 중";
    running.fraction = 0.4;
    const Case cases[] = {
        {5, 0, 0, {}, 3, 0, "수집 0 · 대기 0", std::nullopt},
        {0, 12, 3, {done, running}, 0, 4, "수집 12 · 대기 3", "하는 중"},
        {2, 1, 0, {done}, 2, 0, "수집 1 · 대기 0", "끝난 일"},
    };
    // The 164 × 298 open panel from the planner tests, less 9 on each side.
    const FixedRect inside{9, 9, 146, 280};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Rig rig;
        if (c.offered) rig.offer(c.offered);
        const FixedLayouts::Edge edge =
            FixedLayouts::edge(rig.make(FixedSurface::edge, true), inside, c.collected, c.pending, c.jobs);
        ASSERT_TRUE(edge.open);
        EXPECT_EQ(edge.collect.tile.title, "파일 모으기");
        EXPECT_EQ(edge.collect.frame.height, 36);
        EXPECT_EQ(edge.actions.size(), c.actions);
        // An ASSERT, because the loop below indexes four sections.
        ASSERT_EQ(edge.sections.size(), c.sections);
        if (c.sections) {
            const std::vector<std::string> titles = {"변환", "프리셋", "폴더 감시", "최근 결과"};
            for (std::size_t at = 0; at < 4; ++at) {
                EXPECT_EQ(edge.sections[at].button.title, titles[at]);
                EXPECT_EQ(edge.sections[at].pressScale, 0.96);
                // Clicking adds to the rig's list, so the comparison after the loop proves that
                // each button navigates once, in order, under its own title.
                edge.sections[at].button.clicked();
            }
            EXPECT_EQ(rig.navigated, titles);
        }
        EXPECT_EQ(edge.caption, c.caption);
        EXPECT_EQ(edge.jobLabel, c.job);
        EXPECT_EQ(edge.openStudio.button.title, "작업실 열기");
        // One column, 9 apart, inside the frame, in the order the sidebar lists them.
        std::vector<FixedRect> column = {edge.brand, edge.collect.frame};
        for (const auto& tile : edge.actions) column.push_back(tile.frame);
        for (const auto& button : edge.sections) column.push_back(button.frame);
        // The layout gives the divider as a bare y; a 1-high rectangle lets the spacing loop treat
        // it like any other item.
        column.push_back({inside.x, edge.dividerY, inside.width, 1});
        column.push_back(edge.captionFrame);
        // Job label and progress bar take up room only when there is a job. Left in the column
        // otherwise, they would break the run of 9-pixel gaps.
        if (c.job) {
            column.push_back(edge.jobFrame);
            column.push_back(edge.barFrame);
        }
        column.push_back(edge.openStudio.frame);
        EXPECT_EQ(column.front().y, inside.y);
        for (std::size_t at = 1; at < column.size(); ++at) EXPECT_DOUBLE_EQ(column[at].y, column[at - 1].bottom() + 9) << at;
        // The tolerance absorbs rounding from summed heights. Together with the minimum of 30
        // below, it means the column has to fit without squeezing the action tiles flat.
        EXPECT_LE(column.back().bottom(), inside.bottom() + 1e-9);
        for (const auto& tile : edge.actions) EXPECT_GE(tile.frame.height, 30);
    }
}

// Favourites and chains form one list that is cut into fives. With 3 + 4 = 7 items, page one holds
// five, page two holds two, and a second click wraps round to page one. Exactly five fit one page
// and need no next button; an empty list leaves a tile for collecting.
TEST(FixedLayouts, DockPagesFavouritesThenChainsFiveAtATime) {
    struct Case {
        std::size_t favourites, chains;
        int clicks;
        std::vector<std::string> titles;
        bool next;
    };
    const Case cases[] = {
        {3, 4, 0, {"f0", "f1", "f2", "c0", "c1"}, true},
        {3, 4, 1, {"c2", "c3"}, true},
        {3, 4, 2, {"f0", "f1", "f2", "c0", "c1"}, true},
        {0, 6, 0, {"c0", "c1", "c2", "c3", "c4"}, true},
        {0, 6, 1, {"c5"}, true},
        {5, 0, 0, {"f0", "f1", "f2", "f3", "f4"}, false},
        {0, 0, 0, {"작업실에 수집"}, false},
    };
    // Favourites are picture recipes; the test names them by index.
    std::vector<std::string> ids;
    for (const Recipe& r : Recipe::catalog())
        if (r.accepts("/photos/a.png") && ids.size() < 5) ids.push_back(r.id);
    ASSERT_EQ(ids.size(), 5u);
    const FixedRect inside{9, 9, 700, 40};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.favourites) + "+" + std::to_string(c.chains) + " clicks " + std::to_string(c.clicks));
        Rig rig;
        InterfaceConfig config;
        // Iterator arithmetic takes a signed offset, hence the cast from size_t.
        config.favorites.assign(ids.begin(), ids.begin() + static_cast<long>(c.favourites));
        for (std::size_t at = 0; at < c.chains; ++at) rig.desk.saved.push_back(chain("c" + std::to_string(at)));
        FixedActions& actions = rig.make(FixedSurface::bottom, true, 0, false, config);
        // Every click comes from a fresh layout that is then thrown away, so the page reached has
        // to be kept outside it. The same actions object must serve the clicks and the final
        // layout.
        for (int click = 0; click < c.clicks; ++click) FixedLayouts::dock(actions, inside).next->tile.clicked();
        const FixedLayouts::Dock dock = FixedLayouts::dock(actions, inside);
        std::vector<std::string> titles;
        for (const FixedPlacedTile& tile : dock.tiles) {
            std::string title = tile.tile.title;
            // Recipe titles depend on the catalogue and the language, so favourites are recognised
            // by id and renamed f0 to f4. Chain ids start with \"ID-\", match none of these, and
            // keep their names.
            for (std::size_t at = 0; at < ids.size(); ++at)
                if (tile.tile.id == ids[at]) title = "f" + std::to_string(at);
            titles.push_back(title);
        }
        EXPECT_EQ(titles, c.titles);
        ASSERT_EQ(dock.next.has_value(), c.next);
        EXPECT_EQ(dock.settings.button.symbol, "slider.horizontal.3");
        EXPECT_EQ(dock.settings.button.help, "독 설정");
        // A row left to right, 5 apart, the settings button last, nothing past the frame.
        std::vector<FixedRect> row;
        for (const auto& tile : dock.tiles) row.push_back(tile.frame);
        if (dock.next) {
            EXPECT_EQ(dock.next->tile.title, "›");
            EXPECT_EQ(dock.next->frame.width, 28);
            row.push_back(dock.next->frame);
        }
        row.push_back(dock.settings.frame);
        EXPECT_EQ(row.front().x, inside.x);
        for (std::size_t at = 1; at < row.size(); ++at) EXPECT_NEAR(row[at].x, row[at - 1].right() + 5, 1e-9) << at;
        // With both ends and the gaps fixed, the tiles have to share whatever width the buttons
        // leave, even on a page holding a single tile. Shared widths may be fractions, hence the
        // tolerance.
        EXPECT_NEAR(row.back().right(), inside.right(), 1e-9);
    }
}

// The single tile takes the given rectangle unchanged, offset included.
TEST(FixedLayouts, WidgetFillsTheInsideWithTheCollectTile) {
    Rig rig;
    const FixedPlacedTile tile = FixedLayouts::widget(rig.make(FixedSurface::widget, true), {9, 9, 100, 70});
    EXPECT_EQ(tile.tile.title, "＋ 수집");
    EXPECT_EQ(tile.tile.detail, "작업실에 파일 추가");
    EXPECT_EQ(tile.frame, (FixedRect{9, 9, 100, 70}));
}
