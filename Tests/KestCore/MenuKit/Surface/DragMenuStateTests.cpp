// test-label: dragmenu
// The paged preview menu without a window: fit, hits, page turns, hover, clicks, wheel paging
// and the screen reader's view, on eight sample entries in pages of six.
#include "KestCore/MenuKit/Surface/DragMenuState.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;

// Drives the paged drag menu without a window, feeding it points, wheel events and button presses
// and watching page, hot entry and callbacks. Rig owns a state in a 400 by 400 view and counts
// what it reports. Positions are worked out in the menu's own coordinates and converted to view
// coordinates before they reach click or hover. Several tests are step tables run in order on one
// state, so each row depends on those before it.
std::vector<DragMenuItem> sampleItems(int count) {
    const char* labels[] = {"JPG", "PNG", "WebP", "PDF", "크기 조정", "HEIC", "TIFF", "AVIF", "GIF", "BMP", "ICO", "SVG"};
    std::vector<DragMenuItem> items;
    for (int i = 0; i < count; ++i) items.push_back({labels[i % 12], std::string(labels[i % 12]) + " 만들기"});
    return items;
}

// A state in a 400×400 view that records what it tells its owner.
struct Rig {
    DragMenuState state;
    // The counters only ever grow, so tests that need the effect of one step take the value before
    // it and compare the difference.
    int redraws = 0;
    std::vector<std::string> traces;
    // An entry is recorded by its index among all entries and the hub as an empty optional, so
    // order and target can be checked together.
    std::vector<std::optional<int>> chosen;
    int searches = 0;

    // The default of six entries a page splits eight entries into pages of six and two.
    explicit Rig(int count, CursorLayout layout = CursorLayout::radial, int capacity = 6)
        : state(CursorPages(layout, count, capacity), sampleItems(count), {"/tmp/a.png"}) {
        // Set before the callbacks are connected, so the first fitting cannot add to the redraw
        // count.
        state.setViewSize({400, 400});
        // This and the callbacks below capture the Rig's own address, so a Rig must stay where it
        // was built; a copy would report into the old one.
        state.redraw = [this] { ++redraws; };
        state.trace = [this](const std::string& line) { traces.push_back(line); };
        state.choose = [this](std::optional<int> index, const DragMenuState::Files& files) {
            EXPECT_EQ(files, DragMenuState::Files{"/tmp/a.png"});
            chosen.push_back(index);
        };
        state.search = [this](const DragMenuState::Files&) { ++searches; };
    }
    // Clicks and hovers take view points, while regions and bar are in model units, so each point
    // goes through here.
    Point view(Point model) const { return state.toView(model); }
    // The label point lies inside its region.
    Point regionCentre(int position) const { return view(state.regions()[std::size_t(position)].label); }
    // The distance is in model units from the bar's left edge, at mid height, so it does not
    // depend on the current scale.
    Point barPoint(double fromLeft) const {
        const Rect bar = state.pages().bar();
        return view({bar.minX() + fromLeft, bar.midY()});
    }
    Point barPointFromRight(double fromRight) const {
        const Rect bar = state.pages().bar();
        return view({bar.maxX() - fromRight, bar.midY()});
    }
};

TEST(DragMenuState, PagesAreFittedAndTurnedByTheBar) {
    Rig rig(8);
    ASSERT_EQ(rig.state.pageCount(), 2);
    EXPECT_EQ(rig.state.regions().size(), 6u);
    EXPECT_EQ(rig.state.accessibleLabel(), "Radial · 1/2 · JPG, PNG, WebP, PDF, 크기 조정, HEIC");
    // One scale, centred: the bounds' middle lands on the view's middle and one side fills it.
    const Rect bounds = rig.state.pages().bounds();
    const Point middle = rig.view({bounds.midX(), bounds.midY()});
    EXPECT_NEAR(middle.x, 200, 1e-9);
    EXPECT_NEAR(middle.y, 200, 1e-9);
    // The longer side of the bounds times the scale gives the full 400, which shows that the scale
    // is as large as fits.
    EXPECT_NEAR(std::max(bounds.width(), bounds.height()) * rig.state.scale(), 400, 1e-9);
    // model undoes toView, within rounding, for a point away from the centre as well.
    const Point back = rig.state.model(rig.view({12.5, -7}));
    EXPECT_NEAR(back.x, 12.5, 1e-9);
    EXPECT_NEAR(back.y, -7, 1e-9);

    struct Step {
        const char* name;
        Point at;
        int page;              // afterwards
        std::size_t regions;   // afterwards
        int redraws;           // added by the click
        int searches;          // added
    };
    // The rows continue from each other: after "next" the second page stays until the click at
    // 52.9 goes back. The clicks at 52.9 and 53.1 sit on either side of the boundary between the
    // previous zone and the search area. Turning past either end costs no redraw.
    const std::vector<Step> steps = {
        {"previous on the first page", rig.barPoint(10), 0, 6, 0, 0},
        {"the middle searches", rig.barPoint(100), 0, 6, 0, 1},
        {"next", rig.barPointFromRight(10), 1, 2, 1, 0},
        {"next on the last page", rig.barPointFromRight(52.5), 1, 2, 0, 0},
        {"edge of the previous zone", rig.barPoint(52.9), 0, 6, 1, 0},
        {"just past it", rig.barPoint(53.1), 0, 6, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int redraws = rig.redraws, searches = rig.searches;
        rig.state.click(s.at);
        EXPECT_EQ(rig.state.pages().page, s.page);
        EXPECT_EQ(rig.state.regions().size(), s.regions);
        EXPECT_EQ(rig.redraws - redraws, s.redraws);
        EXPECT_EQ(rig.searches - searches, s.searches);
        // A click on the bar must not fall through to an entry or the hub.
        EXPECT_TRUE(rig.chosen.empty());
    }
    // The last step left the first page showing, so this turns to entries 6 and 7, the only two on
    // the second page.
    rig.state.click(rig.barPointFromRight(1));
    EXPECT_EQ(rig.state.accessibleLabel(), "Radial · 2/2 · TIFF, AVIF");
}

TEST(DragMenuState, ClicksChooseEntriesByTheirIndexAmongAllOrTheHub) {
    Rig rig(8);
    rig.state.click(rig.regionCentre(2));
    // The origin of the model is the centre of the hub.
    rig.state.click(rig.view({0, 0}));
    rig.state.turn(1);
    // Position 1 on the second page is entry 6 + 1 = 7, so the page's offset has to be added
    // before the owner is told.
    rig.state.click(rig.regionCentre(1));
    // Between the hub and the regions' outer edge or far outside: nothing.
    rig.state.click({1, 1});
    EXPECT_EQ(rig.chosen, (std::vector<std::optional<int>>{2, std::nullopt, 7}));
    // The hub's radius in the radial layout grows with the menu; 25 elsewhere.
    const Rect& menu = rig.state.pages().menuBounds;
    // The radial hub takes 0.17 of the menu's shorter side after subtracting 8, but not less than
    // 36.
    EXPECT_DOUBLE_EQ(rig.state.centerRadius(), std::max(36.0, (std::min(menu.width(), menu.height()) - 8) * 0.17));
    EXPECT_DOUBLE_EQ(Rig(8, CursorLayout::grid).state.centerRadius(), 25);
}

TEST(DragMenuState, HoverTracesTargetsAndRedrawsOnlyOnChange) {
    Rig rig(8);
    // Each row's redraws and traces are those added since the row before. Repeating a target adds
    // nothing, and the bar zones redraw without a trace. The hub leaves hot empty, so only the
    // trace tells it from no target.
    struct Move {
        const char* name;
        Point at;
        std::optional<int> hot;
        int direction;
        int redraws; // added
        std::vector<std::string> traces; // added
    };
    const std::vector<Move> moves = {
        {"an entry", rig.regionCentre(1), 1, 0, 1, {"target PNG"}},
        {"the same entry again", rig.regionCentre(1), 1, 0, 0, {}},
        {"another", rig.regionCentre(4), 4, 0, 1, {"target 크기 조정"}},
        {"the hub", rig.view({0, 0}), std::nullopt, 0, 1, {"target center"}},
        {"the next zone", rig.barPointFromRight(5), std::nullopt, 1, 1, {}},
        {"still there", rig.barPointFromRight(6), std::nullopt, 1, 0, {}},
        {"the middle", rig.barPoint(100), std::nullopt, 0, 1, {}},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        const int redraws = rig.redraws;
        const std::size_t traced = rig.traces.size();
        rig.state.hover(m.at);
        EXPECT_EQ(rig.state.hot(), m.hot);
        EXPECT_EQ(rig.state.hoverDirection(), m.direction);
        EXPECT_EQ(rig.redraws - redraws, m.redraws);
        // Compares only the lines added by this move, from the old length onward.
        EXPECT_EQ(std::vector<std::string>(rig.traces.begin() + long(traced), rig.traces.end()), m.traces);
    }
    // Hovering the next zone never turns the page by itself.
    EXPECT_EQ(rig.state.pages().page, 0);
    rig.state.hover(rig.regionCentre(0));
    rig.state.leave();
    EXPECT_FALSE(rig.state.hot());
    const int redraws = rig.redraws;
    rig.state.leave();
    // The first leave already cleared the hot entry, so the second has nothing to change and must
    // not redraw.
    EXPECT_EQ(rig.redraws, redraws) << "leaving twice changes nothing";
    // A turn clears the hot entry.
    rig.state.hover(rig.regionCentre(0));
    rig.state.turn(1);
    EXPECT_FALSE(rig.state.hot());
}

TEST(DragMenuState, TheWheelTurnsAtMostOnceInAThirdOfASecond) {
    struct Event {
        const char* name;
        double dy;
        bool momentum;
        double time;
        int page; // afterwards
    };
    // Negative movement goes forward and positive goes back. The small and the momentum events do
    // not start the waiting time, since a real notch at the same moment still turns. After that
    // turn at 1.0, the event at 1.25 is ignored and the one at 1.3 is taken.
    const std::vector<Event> events = {
        {"too small", -0.1, false, 1.0, 0},
        {"momentum", -3, true, 1.0, 0},
        {"a notch down: next", -1, false, 1.0, 1},
        {"0.25 s later", 1, false, 1.25, 1},
        {"0.3 s after the turn", 1, false, 1.3, 0},
        {"up on the first page", 1, false, 2.0, 0},
    };
    Rig rig(8);
    for (const Event& e : events) {
        SCOPED_TRACE(e.name);
        rig.state.scroll(e.dy, e.momentum, e.time);
        EXPECT_EQ(rig.state.pages().page, e.page);
    }
    // One page: no bar, and the wheel, the zones and the search do nothing.
    Rig single(5);
    EXPECT_EQ(single.state.pageCount(), 1);
    EXPECT_FALSE(single.state.hasBar());
    single.state.scroll(-1, false, 5);
    // The bar's rectangle can be asked for even when no bar is shown; here it only serves to aim
    // the clicks at where the zones would be.
    const Rect bar = single.state.pages().bar();
    single.state.click(single.view({bar.minX() + 5, bar.midY()}));
    single.state.click(single.view({bar.midX(), bar.midY()}));
    EXPECT_EQ(single.state.pages().page, 0);
    EXPECT_EQ(single.searches, 0);
    EXPECT_EQ(single.redraws, 0);
}

TEST(DragMenuState, ScreenReadersGetEntriesAndTheBarsButtons) {
    Rig rig(8);
    auto buttons = rig.state.buttons();
    // Six entries come first, then previous, search and next, so the bar's buttons start at index
    // 6 on this page.
    ASSERT_EQ(buttons.size(), 9u);
    EXPECT_EQ(buttons[0].label, "JPG 만들기");
    // Button frames are in the model's coordinates, the same as the regions, and not in view
    // points.
    EXPECT_EQ(buttons[0].frame, rig.state.regions()[0].frame());
    struct Expect {
        std::size_t at;
        const char* label;
        bool enabled;
    };
    for (const Expect& e : {Expect{6, "이전 페이지", false}, Expect{7, "전체 검색", true}, Expect{8, "다음 페이지", true}}) {
        SCOPED_TRACE(e.label);
        EXPECT_EQ(buttons[e.at].label, e.label);
        EXPECT_EQ(buttons[e.at].enabled, e.enabled);
        // The callback is left empty for a disabled button, so it must be tested before it is
        // called.
        EXPECT_EQ(bool(buttons[e.at].press), e.enabled) << "a disabled button presses nothing";
    }
    // The search button takes what is left between the two zones, one at each end of the bar.
    EXPECT_DOUBLE_EQ(buttons[7].frame.width(), rig.state.pages().bar().width() - 2 * DragMenuState::barZone);
    buttons[3].press();
    buttons[8].press();
    EXPECT_EQ(rig.chosen, (std::vector<std::optional<int>>{3}));
    EXPECT_EQ(rig.state.pages().page, 1);
    // The list describes the page it was made for, so it has to be fetched again after a turn. Two
    // entries and three bar buttons make five, with previous now at index 2.
    buttons = rig.state.buttons();
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0].label, "TIFF 만들기");
    EXPECT_TRUE(buttons[2].enabled);
    EXPECT_FALSE(buttons[4].enabled);
    buttons[1].press();
    // The second button on the second page reports 7, its index among all entries.
    EXPECT_EQ(rig.chosen.back(), 7);
    EXPECT_EQ(Rig(4).state.buttons().size(), 4u) << "one page: no bar buttons";
}

// The pages are told of nine entries but only four items are given. The count must drop to four,
// or regions would refer to items that do not exist.
TEST(DragMenuState, PagesForMoreEntriesThanGivenShrinkToThem) {
    DragMenuState state(CursorPages(CursorLayout::radial, 9, 6), sampleItems(4), {});
    state.setViewSize({300, 300});
    EXPECT_EQ(state.pages().count, 4);
    EXPECT_EQ(state.pageCount(), 1);
    EXPECT_EQ(state.regions().size(), 4u);
    EXPECT_EQ(state.accessibleLabel(), "Radial · 1/1 · JPG, PNG, WebP, PDF");
    state.hover(state.toView(state.regions()[3].label));
    EXPECT_EQ(state.hot(), 3);
    EXPECT_EQ(state.buttons().size(), 4u);
    // No entries at all: the hub alone.
    DragMenuState empty(CursorPages(CursorLayout::radial, 0, 6), {}, {});
    empty.setViewSize({300, 300});
    std::vector<std::optional<int>> chosen;
    empty.choose = [&](std::optional<int> index, const DragMenuState::Files&) { chosen.push_back(index); };
    // With no entries the hub can still be chosen, and it reports an empty optional as usual.
    empty.click(empty.toView({0, 0}));
    EXPECT_EQ(chosen, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_EQ(DragMenuState::summary({}), "0개 파일");
}

// Extensions are compared without regard to case and shown in capitals. Only the last part counts,
// so "a.tar.gz" and "b.gz" share GZ. Mixed extensions, or a file without one, lead to the plain
// count of files, even for a single file.
TEST(DragMenuState, TheSummaryNamesOneSharedExtensionOrCountsFiles) {
    struct Case {
        DragMenuState::Files files;
        const char* summary;
    };
    const Case cases[] = {
        {{"/a/a.png", "/b/b.PNG", "/c.png"}, "3 PNG"},
        {{"/a.png", "/b.jpeg"}, "2개 파일"},
        {{"/x/Photo.Jpg"}, "1 JPG"},
        {{}, "0개 파일"},
        {{"/a.png", "/notes"}, "2개 파일"},
        {{"/a/README"}, "1개 파일"},
        {{"/a.tar.gz", "/b.gz"}, "2 GZ"},
    };
    for (const Case& c : cases) EXPECT_EQ(DragMenuState::summary(c.files), c.summary);
}

} // namespace
