// test-label: menusurface
// The menu surface's state without a view: a recording host, a clock stepped by hand and the
// fixed-width measurer of Tests/Support.
#include "KestCore/MenuKit/Geometry/MenuArrangements.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"
#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KestCore;
using namespace KestCore::MenuKit;

namespace {

using State = MenuSurfaceState;

// Plays both sides of the host contract: tests set size, dark and reduces as answers, and read the
// counters and toolTip as the record of what the state asked for. The state gets it as a bare
// pointer, so tests declare it before the state, which is then destroyed first.
class RecordingHost final : public MenuSurfaceHost {
public:
    Size size{400, 400};
    bool dark = false;
    bool reduces = false;
    // Holds the last text shown; nullopt stands for no tool tip, whether it was cleared or never
    // set.
    std::optional<std::string> toolTip;
    int redraws = 0;
    int frameStarts = 0;
    int frameStops = 0;
    int beeps = 0;
    int layoutChanges = 0;

    void requestRedraw() override { ++redraws; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    void clearToolTip() override { toolTip.reset(); }
    void startFrames() override { ++frameStarts; }
    void stopFrames() override { ++frameStops; }
    void beep() override { ++beeps; }
    void layoutChanged() override { ++layoutChanges; }
    Size viewSize() const override { return size; }
    bool isDark() const override { return dark; }
    bool systemReducesMotion() const override { return reduces; }
};

// Counts what the label fitter asks for, to see whether a rebuild fitted anew or hit the cache.
class CountingMeasurer final : public MenuTextMeasuring {
public:
    // Mutable because width() is const in the interface and still has to count. Line heights pass
    // through uncounted, so a changed count means that some text width was asked for.
    mutable std::atomic<int> calls = 0;
    double width(std::string_view text, double size) const override {
        ++calls;
        return fake.width(text, size);
    }
    double lineHeight(double size) const override { return fake.lineHeight(size); }

private:
    KestTest::FakeTextMeasurer fake;
};

// Builds a leaf slice whose label falls back to its id when none is given. The label has to be set
// before the id is moved out, or the fallback would read a moved-from string.
MenuSlice entry(std::string id, std::string label = "", bool enabled = true,
                std::optional<std::string> reason = std::nullopt) {
    MenuSlice slice;
    slice.label = label.empty() ? id : label;
    slice.id = std::move(id);
    slice.enabled = enabled;
    slice.disabledReason = std::move(reason);
    return slice;
}

// With an empty children list the result equals a plain entry of the same id, which the "children
// emptied" case further down relies on.
MenuSlice group(std::string id, std::vector<MenuSlice> children) {
    MenuSlice slice = entry(std::move(id));
    slice.children = std::move(children);
    return slice;
}

std::vector<MenuSlice> entries(const std::vector<std::string>& ids) {
    std::vector<MenuSlice> out;
    for (const auto& id : ids) out.push_back(entry(id));
    return out;
}

std::shared_ptr<const MenuTextMeasuring> fakeMeasurer() { return std::make_shared<KestTest::FakeTextMeasurer>(); }

// Gives each state a fake measurer of its own, so no measurer is shared between two states under
// comparison. The host is passed on without ownership; a null one leaves the state running with no
// view behind it.
std::unique_ptr<State> makeState(CursorLayout layout, MenuFaces faces, MenuSurfaceHost* host = nullptr,
                                 State::Mode mode = State::Mode::click, MenuLook look = {}) {
    return std::make_unique<State>(layout, std::move(faces), std::move(look), "", mode, fakeMeasurer(), host);
}

// The editor's way of fading slices in and out.
class WeightedState final : public MenuSurfaceState {
public:
    // Weights must come one per front slice, in the same order, because displayWeights() hands
    // them back without looking at the slices it is asked about.
    WeightedState(CursorLayout layout, std::vector<MenuSlice> front, std::vector<double> weights)
        : MenuSurfaceState(layout, MenuFaces(std::move(front), {}), MenuLook{}, "", Mode::editor, fakeMeasurer()),
          weights_(std::move(weights)) {
        // The base constructor cannot reach the override below: during its run virtual calls stop
        // at the base class, and weights_ does not exist yet. Rebuilding here, once the member is
        // set, is what brings the weights into the scene.
        rebuildScene();
    }
    std::vector<double> displayWeights(const std::vector<MenuSlice>&) const override { return weights_; }

private:
    std::vector<double> weights_;
};

// Returns the positions that got a label, in ascending order. Placements run parallel to the
// slices with nullopt for an unlabelled one, so slots {x, none, y} give {0, 2}.
std::vector<int> labelledIndices(const State& state) {
    std::vector<int> out;
    const auto& placements = state.scene().itemPlacements;
    for (std::size_t i = 0; i < placements.size(); ++i)
        if (placements[i]) out.push_back(static_cast<int>(i));
    return out;
}

std::string name(CursorLayout layout) { return std::string(rawValue(layout)); }

constexpr double eps = 1e-9;

// An empty face must still yield an arrangement that can be asked for hits, and an envelope as
// large as that of a one-slice menu, so the view never gets a box of no size.
TEST(MenuSurfaceScene, EmptyFaceLaysOutNothingButKeepsOneSlotOfRoom) {
    for (CursorLayout layout : allCases<CursorLayout>()) {
        SCOPED_TRACE(name(layout));
        auto empty = makeState(layout, MenuFaces());
        const auto& scene = empty->scene();
        EXPECT_TRUE(scene.slices.empty());
        EXPECT_TRUE(scene.children.empty());
        EXPECT_TRUE(scene.itemPlacements.empty());
        EXPECT_TRUE(scene.itemFit.placements.empty());
        EXPECT_FALSE(scene.childFit);
        ASSERT_NE(scene.arrangement, nullptr);
        // The model's origin may count as the hole or as outside, depending on the layout; what
        // matters is that it never names an item, since there is no slice behind it.
        EXPECT_EQ(scene.arrangement->hit({0, 0}).kind == MenuHit::Kind::item, false);

        auto one = makeState(layout, MenuFaces({entry("a")}, {}));
        EXPECT_FALSE(empty->envelope().isEmpty());
        EXPECT_EQ(empty->envelope(), one->envelope());
    }
}

TEST(MenuSurfaceScene, BackFaceWidensTheEnvelopeOnlyWhenItHasSlices) {
    // Four slices on the half ring leave its top free, where a single slot would reach.
    const auto front = entries({"a", "b", "c", "d"});
    // Eight slices against the front's four, the first with six children, so the back needs more
    // room both closed and with its group open.
    const std::vector<MenuSlice> bigBack = {group("g", entries({"g1", "g2", "g3", "g4", "g5", "g6"})),
                                            entry("h"),
                                            entry("i"),
                                            entry("j"),
                                            entry("k"),
                                            entry("l"),
                                            entry("m"),
                                            entry("n")};
    for (CursorLayout layout : allCases<CursorLayout>()) {
        SCOPED_TRACE(name(layout));
        const Rect frontOnly = makeState(layout, MenuFaces(front, {}))->envelope();
        // A back face with the same slices as the front needs the same room, so the envelope must
        // stay exactly equal and not merely close.
        EXPECT_EQ(frontOnly, makeState(layout, MenuFaces(front, front))->envelope());
        // The back's group opens outside the closed front, so the box must take it in.
        const Rect withBack = makeState(layout, MenuFaces(front, bigBack))->envelope();
        // A union that changes nothing proves the new box contains the old one. The area check
        // after it then proves real growth; area alone would also pass for a larger box that had
        // moved off the front.
        EXPECT_EQ(withBack.united(frontOnly), withBack);
        EXPECT_GT(withBack.width() * withBack.height(), frontOnly.width() * frontOnly.height());
    }
}

TEST(MenuSurfaceScene, PlaceholderAndFadedSlicesGoUnlabelledWhileOthersKeepTheirIndex) {
    struct Case {
        CursorLayout layout;
        std::vector<std::string> ids;
        std::vector<double> weights;
        std::vector<int> labelled;
    };
    // A slice needs a weight above one half to be labelled: in the row {0, 0.5, 0.51, 1} the exact
    // half is dropped and 0.51 kept, which leaves indices 2 and 3. The placeholder id goes
    // unlabelled even at full weight.
    const Case cases[] = {
        {CursorLayout::radial, {"a", "__menu.placeholder", "c"}, {1, 1, 1}, {0, 2}},
        {CursorLayout::dock, {"a", "__menu.placeholder", "c"}, {1, 1, 1}, {0, 2}},
        {CursorLayout::fan, {"__menu.placeholder", "b", "c"}, {1, 1, 1}, {1, 2}},
        {CursorLayout::stack, {"a", "b", "c", "d"}, {1, 0.4, 0.6, 1}, {0, 2, 3}},
        {CursorLayout::radial, {"a", "b", "c", "d"}, {0, 0.5, 0.51, 1}, {2, 3}},
        {CursorLayout::grid, {"a", "b"}, {1, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout) + " " + ::testing::PrintToString(c.weights));
        WeightedState state(c.layout, entries(c.ids), c.weights);
        ASSERT_EQ(state.scene().itemPlacements.size(), c.ids.size());
        EXPECT_EQ(labelledIndices(state), c.labelled);
        // The two lists differ in shape: itemPlacements keeps an empty slot for an unlabelled
        // slice, while itemFit.placements is packed. Three ids with one placeholder give 3 slots
        // but 2 fitted placements.
        EXPECT_EQ(state.scene().itemFit.placements.size(), c.labelled.size());
    }
}

TEST(MenuSurfaceScene, SlicesBeyondWhatATileLayoutHoldsStayUnlabelled) {
    // A stored face may hold more than the model's limit; tiles show 12 of them, rings all.
    std::vector<std::string> ids;
    for (int i = 0; i < 15; ++i) ids.push_back("s" + std::to_string(i));
    struct Case {
        CursorLayout layout;
        std::size_t labelled;
    };
    const Case cases[] = {{CursorLayout::dock, 12}, {CursorLayout::stack, 12}, {CursorLayout::radial, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout));
        auto state = makeState(c.layout, MenuFaces());
        MenuFaces faces;
        // Assigning the member directly gets all 15 slices in, where passing them to the
        // constructor would shorten the list.
        faces.front = entries(ids); // past the constructor's cut
        state->setFaces(faces);
        ASSERT_EQ(state->scene().slices.size(), ids.size());
        const auto labelled = labelledIndices(*state);
        ASSERT_EQ(labelled.size(), c.labelled);
        // The indices ascend without repeats, so a count of 12 that ends at 11 can only be 0 to
        // 11. This one check shows that the slices left out are the last ones.
        EXPECT_EQ(labelled.back(), static_cast<int>(c.labelled) - 1);
    }
}

TEST(MenuSurfaceScene, LabelsAreFittedWhereFadingSlicesWillSettle) {
    // On a ring the weights size the wedges, so fading and settled arrangements differ.
    const auto slices = entries({"alpha", "beta", "gamma", "delta"});
    // Weights of 0.4 and 0.6 are on their way to 0 and 1, the values used by the settled state
    // below. Labels fitted for the end state do not jump or change size while the wedges are still
    // moving.
    WeightedState fading(CursorLayout::radial, slices, {1, 0.4, 0.6, 1});
    WeightedState settled(CursorLayout::radial, slices, {1, 0, 1, 1});

    const auto& fadingShapes = fading.scene().arrangement->items();
    const auto& settledShapes = settled.scene().arrangement->items();
    ASSERT_EQ(fadingShapes.size(), settledShapes.size());
    // Guards the test itself: if both arrangements had the same wedge here, the equal placements
    // checked next would prove nothing.
    EXPECT_NE(fadingShapes[2].zone, settledShapes[2].zone);

    EXPECT_EQ(fading.scene().itemPlacements, settled.scene().itemPlacements);
    EXPECT_EQ(fading.scene().itemFit.fontSize, settled.scene().itemFit.fontSize);
}

TEST(MenuSurfaceScene, AGroupsLabelMakesRoomForItsMark) {
    struct Case {
        CursorLayout layout;
        bool narrowed;
    };
    const Case cases[] = {
        {CursorLayout::radial, true},    {CursorLayout::fan, true},    {CursorLayout::dock, true},
        {CursorLayout::honeycomb, true}, {CursorLayout::wings, true},  {CursorLayout::stack, true},
        {CursorLayout::grid, true},      {CursorLayout::cross, false},
    };
    const std::vector<std::string> others = {"b", "c", "d"};
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c.layout));
        std::vector<MenuSlice> plain = entries(others);
        plain.insert(plain.begin(), entry("a", "변환 설정 모음집"));
        // The two menus differ in nothing but the children of slice 0, so a different placement of
        // its label can come only from the group mark. On the cross layout the mark costs the
        // label no room and the placements stay equal.
        std::vector<MenuSlice> grouped = plain;
        grouped[0].children = entries({"x"});
        const auto a = makeState(c.layout, MenuFaces(plain, {}));
        const auto b = makeState(c.layout, MenuFaces(grouped, {}));
        // Both placements are dereferenced next, so a missing label has to end the test here.
        ASSERT_TRUE(a->scene().itemPlacements[0] && b->scene().itemPlacements[0]);
        const auto& p = *a->scene().itemPlacements[0];
        const auto& q = *b->scene().itemPlacements[0];
        EXPECT_EQ(p != q, c.narrowed);
    }
}

TEST(MenuSurfaceScene, OnlyARealChangeOfLookOrFacesRebuilds) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; whatever they
        // change they must reach through the state passed in.
        void (*change)(State&);
        bool rebuilds;
        bool refits; // asks the measurer again
    };
    const Case cases[] = {
        {"equal look", [](State& s) { s.setLook(s.look()); }, false, false},
        {"equal faces", [](State& s) { s.setFaces(s.faces()); }, false, false},
        {"label scale",
         [](State& s) {
             MenuLook look = s.look();
             look.labelScale = 1.4;
             s.setLook(look);
         },
         true, true},
        {"accent only",
         [](State& s) {
             // A colour alters no text width, yet the labels are fitted anew: a look that differs
             // in any way tried here is treated as a new one, without sorting out which fields
             // matter to the text.
             MenuLook look = s.look();
             look.accentHex = "#112233";
             s.setLook(look);
         },
         true, true},
        {"back face", [](State& s) { s.setFaces(MenuFaces(s.faces().front, entries({"x"}))); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto measurer = std::make_shared<CountingMeasurer>();
        RecordingHost host;
        State state(CursorLayout::radial, MenuFaces(entries({"one", "two", "three"}), {}), MenuLook{}, "",
                    State::Mode::click, measurer, &host);
        // Baselines are read after construction, because the constructor already builds a scene
        // and measures its labels.
        const auto generation = state.sceneGeneration();
        const int calls = measurer->calls;
        const double fontSize = state.scene().itemFit.fontSize;
        c.change(state);
        EXPECT_EQ(state.sceneGeneration() != generation, c.rebuilds);
        EXPECT_EQ(measurer->calls != calls, c.refits);
        // Compared with zero and not with a baseline, so the rows with an equal look or equal
        // faces also require that construction asked for no redraw.
        EXPECT_EQ(host.redraws > 0, c.rebuilds);
        if (std::string(c.what) == "label scale") {
            EXPECT_GT(state.scene().itemFit.fontSize, fontSize);
        }
    }
}

TEST(MenuSurfaceScene, SeenStatesReuseTheirFittedLabels) {
    auto measurer = std::make_shared<CountingMeasurer>();
    const std::vector<MenuSlice> front = {entry("a"), group("g", entries({"g1", "g2", "g3"})), entry("c")};
    for (CursorLayout layout : {CursorLayout::radial, CursorLayout::grid}) {
        SCOPED_TRACE(name(layout));
        State state(layout, MenuFaces(front, entries({"b1", "b2"})), MenuLook{}, "", State::Mode::click, measurer);
        int calls = measurer->calls;
        // Reports whether widths were measured since the previous call and then moves the
        // baseline. Call it once after each step: a skipped call would blame the next step for
        // this one's measuring, and a second call would answer false.
        auto fittedAnew = [&] {
            const bool asked = measurer->calls != calls;
            calls = measurer->calls;
            return asked;
        };

        state.rebuildScene();
        EXPECT_FALSE(fittedAnew()) << "same state";
        // The tracker only notes which group is open; the scene takes it up at the rebuild that
        // follows. Slice 1 is the group in the front list.
        state.tracker.openNow(1);
        state.rebuildScene();
        EXPECT_TRUE(fittedAnew()) << "group opened for the first time";
        ASSERT_TRUE(state.scene().childFit);
        state.tracker.close();
        state.rebuildScene();
        EXPECT_FALSE(fittedAnew()) << "closed again";
        state.tracker.openNow(1);
        state.rebuildScene();
        EXPECT_FALSE(fittedAnew()) << "opened again";
        state.tracker.close();
        state.rebuildScene(MenuFace::back);
        EXPECT_TRUE(fittedAnew()) << "the other face's key";
        // No rebuild follows, so the measuring seen next must come from this call itself: it drops
        // the stored fits and fits the current scene again.
        state.invalidateScene();
        EXPECT_TRUE(fittedAnew()) << "an emptied cache";
    }
}

TEST(MenuSurfaceScene, AnOpenGroupThatNoLongerFitsClosesOnRebuild) {
    const auto children = entries({"c1", "c2", "c3"});
    struct Case {
        const char* what;
        std::vector<MenuSlice> before;
        std::vector<MenuSlice> after;
        // The group expected to be open after the change. Openness goes by index: in the first row
        // slice 0 is replaced, but index 1 still has children, so the group stays open.
        std::optional<int> open;
    };
    const Case cases[] = {
        {"still a group", {entry("a"), group("g", children)}, {entry("b"), group("g", children)}, 1},
        {"index past the end", {entry("a"), group("g", children)}, {entry("a")}, std::nullopt},
        {"no longer a group", {entry("a"), group("g", children)}, {entry("a"), entry("g")}, std::nullopt},
        {"children emptied", {entry("a"), group("g", children)}, {entry("a"), group("g", {})}, std::nullopt},
    };
    for (CursorLayout layout : {CursorLayout::radial, CursorLayout::honeycomb}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(layout) + " " + c.what);
            auto state = makeState(layout, MenuFaces(c.before, {}));
            state->tracker.openNow(1);
            state->rebuildScene();
            // Makes sure the group really was open in the scene; otherwise the rows that expect it
            // closed would pass without testing anything.
            ASSERT_EQ(state->scene().children.size(), children.size());
            // Tracker, arrangement, child list and child fit must agree after this one call. A
            // tracker still pointing at index 1 of a one-slice list would leave the rest of the
            // state with an index past the end.
            state->setFaces(MenuFaces(c.after, {}));
            EXPECT_EQ(state->tracker.open(), c.open);
            EXPECT_FALSE(state->tracker.pending());
            EXPECT_EQ(state->scene().arrangement->openGroup(), c.open);
            EXPECT_EQ(state->scene().children.size(), c.open ? children.size() : 0);
            EXPECT_EQ(state->scene().childFit.has_value(), c.open.has_value());
            EXPECT_EQ(state->slice(MenuHit::childAt(0)).has_value(), c.open.has_value());
        }
    }
}

TEST(MenuSurfaceScene, SliceForAHitStaysInsideTheLists) {
    auto state = makeState(CursorLayout::radial, MenuFaces(entries({"a", "b"}), {}));
    struct Case {
        MenuHit hit;
        std::optional<std::string> id;
    };
    // Two slices make 0 and 1 the valid indices, so 2 and -1 fall just outside at either end. The
    // child hit has no slice either, because no group is open.
    const Case cases[] = {
        {MenuHit::itemAt(0), "a"},           {MenuHit::itemAt(1), "b"},           {MenuHit::itemAt(2), std::nullopt},
        {MenuHit::itemAt(-1), std::nullopt}, {MenuHit::childAt(0), std::nullopt}, {MenuHit::hole(), std::nullopt},
        {MenuHit::outside(), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto slice = state->slice(c.hit);
        EXPECT_EQ(slice ? std::optional(slice->id) : std::nullopt, c.id)
            << static_cast<int>(c.hit.kind) << " " << c.hit.index;
    }
}

TEST(MenuSurfaceGeometry, FitShrinksTheMenuIntoTheViewButNeverEnlargesIt) {
    RecordingHost host;
    auto state = makeState(CursorLayout::radial, MenuSamples::image().faces, &host);
    const Rect box = state->envelope();
    struct Case {
        Size view;
        std::optional<double> fit; // exact, when known
    };
    // The scale is the tighter of the two side ratios, capped at 1. Half the width and three times
    // the height give ratios 0.5 and 3, so 0.5 wins. A view with a zero side counts as scale 1,
    // which keeps the scale above zero.
    const Case cases[] = {
        {{box.width() * 2, box.height() * 2}, 1.0},
        {{box.width(), box.height()}, 1.0},
        {{box.width() / 2, box.height() * 3}, 0.5},
        {{100, 50}, std::nullopt},
        {{0, 0}, 1.0},
        {{300, 0}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.view.width) + "x" + std::to_string(c.view.height));
        // The host is asked for its size on each call, so changing the field is enough and the
        // state needs no rebuild.
        host.size = c.view;
        const double k = state->fit();
        EXPECT_GT(k, 0);
        EXPECT_LE(k, 1);
        if (c.fit) {
            EXPECT_NEAR(k, *c.fit, eps);
        }
        if (c.view.width > 0 && c.view.height > 0) {
            // Centred, and inside the view.
            const Point mid = state->toView({box.midX(), box.midY()});
            EXPECT_NEAR(mid.x, c.view.width / 2, eps);
            EXPECT_NEAR(mid.y, c.view.height / 2, eps);
            EXPECT_LE(box.width() * k, c.view.width + eps);
            EXPECT_LE(box.height() * k, c.view.height + eps);
        }
        // A set ring centre overrides fitting: the scale becomes 1 whatever the view size, and the
        // origin is exactly that point. It has to be reset before the next row, or that row would
        // not see the fitted scale.
        state->ringCenter = Point{17, 23};
        EXPECT_EQ(state->fit(), 1);
        EXPECT_EQ(state->origin(), (Point{17, 23}));
        state->ringCenter.reset();
    }
}

TEST(MenuSurfaceGeometry, ToModelUndoesToView) {
    RecordingHost host;
    auto state = makeState(CursorLayout::honeycomb, MenuSamples::documents().faces, &host);
    struct Case {
        Size view;
        std::optional<Point> ringCenter;
    };
    const Case cases[] = {
        {{400, 400}, std::nullopt},    {{120, 900}, std::nullopt},   {{2000, 1500}, std::nullopt},
        {{400, 400}, Point{200, 200}}, {{50, 50}, Point{-30, 12.5}},
    };
    // Some points lie far outside any view used here, since the mapping must invert beyond the
    // menu too. The tolerance is 1e-6 and not eps because coordinates of 1e4 lose more digits on
    // the way there and back.
    const Point points[] = {{0, 0}, {150, -80}, {-12.25, 300}, {1e4, -1e4}};
    for (const Case& c : cases) {
        host.size = c.view;
        state->ringCenter = c.ringCenter;
        for (Point p : points) {
            const Point back = state->toModel(state->toView(p));
            EXPECT_NEAR(back.x, p.x, 1e-6) << c.view.width << "x" << c.view.height;
            EXPECT_NEAR(back.y, p.y, 1e-6) << c.view.width << "x" << c.view.height;
        }
        if (c.ringCenter) {
            EXPECT_EQ(state->toView({0, 0}), *c.ringCenter);
        }
    }
}

TEST(MenuSurfaceSummary, CountsFilesByTheirCommonExtension) {
    struct Case {
        std::vector<std::string> paths;
        std::string summary;
    };
    // The last extension counts, upper-cased, if every path shares it: x.png and Y.PNG give "PNG
    // 2개". A mix, or one path without an extension, falls back to the general word for files. A
    // trailing slash marks a folder, named as such only when it is alone. Upper-casing may
    // lengthen the text, as ß becomes SS.
    const Case cases[] = {
        {{}, ""},
        {{"/a/화면.png"}, "PNG 1개"},
        {{"/a/x.png", "/b/Y.PNG"}, "PNG 2개"},
        {{"/a/x.png", "/a/y.jpg"}, "파일 2개"},
        {{"/a/README"}, "파일 1개"},
        {{"/a/폴더/"}, "폴더 1개"},
        {{"/a/one/", "/a/two/"}, "파일 2개"},
        {{"/a/x.png", "/a/y.png", "/a/z.png"}, "PNG 3개"},
        {{"/a/x.png", "/a/y.png", "/a/z.png", "/a/w"}, "파일 4개"},
        {{"/a/archive.tar.gz"}, "GZ 1개"},
        {{"/a/b.straße"}, "STRASSE 1개"},
        {{"-- 보고서 최종.Pdf", "/a/.hidden.pdf"}, "PDF 2개"},
        {{"/a/x."}, "파일 1개"},
    };
    for (const Case& c : cases) EXPECT_EQ(State::summary(c.paths), c.summary) << ::testing::PrintToString(c.paths);
}

TEST(MenuSurfaceTheme, AccentFallsBackToTheDefaultForTextThatIsNoColour) {
    struct Case {
        std::string accent;
        bool dark;
        MenuColor expected;
    };
    // Hex digits are read with or without the leading # and in either case, while a colour name
    // such as "red" is not understood and yields the default. The dark flag comes from the host
    // and is independent of the accent.
    const Case cases[] = {
        {"#FF0000", true, MenuColor::bytes(255, 0, 0)},
        {"00ff00", false, MenuColor::bytes(0, 255, 0)},
        {"red", false, MenuTheme::defaultAccent},
        {"", true, MenuTheme::defaultAccent},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.dark = c.dark;
        MenuLook look;
        look.accentHex = c.accent;
        auto state = makeState(CursorLayout::dock, MenuFaces(), &host, State::Mode::click, look);
        EXPECT_EQ(state->theme(), (MenuTheme{c.dark, c.expected})) << c.accent;
    }
}

// Where a slice of the scene lies, in view coordinates.
Point viewPointOf(const State& state, int index) {
    const Point anchor = state.scene().arrangement->items().at(index).anchor;
    EXPECT_EQ(state.scene().arrangement->hit(anchor), MenuHit::itemAt(index));
    return state.toView(anchor);
}

int indexOf(const State& state, std::string_view id) {
    const auto& slices = state.scene().slices;
    for (std::size_t i = 0; i < slices.size(); ++i)
        if (slices[i].id == id) return static_cast<int>(i);
    // ASSERT macros need a void function, so the failure is recorded and index 0 returned. The
    // test goes on with the wrong slice but is already marked as failed.
    ADD_FAILURE() << "no slice " << id;
    return 0;
}

TEST(MenuSurfaceHover, RestingOnAGroupOpensItAfterTheDwell) {
    for (CursorLayout layout : {CursorLayout::radial, CursorLayout::dock, CursorLayout::wings}) {
        SCOPED_TRACE(name(layout));
        RecordingHost host;
        double now = 50;
        auto state = makeState(layout, MenuSamples::image().faces, &host, State::Mode::preview);
        // Captures the local by reference, so adding to now moves the state's time without any
        // waiting. That local is declared before the state and so outlives it.
        state->clock = [&now] { return now; };
        const int more = indexOf(*state, "more");
        const Point onMore = viewPointOf(*state, more);

        state->pointerMoved(onMore);
        EXPECT_EQ(state->hit(), MenuHit::itemAt(more));
        EXPECT_EQ(state->tracker.pending(), more);
        EXPECT_TRUE(state->isAnimating()) << "the dwell needs frames while the pointer rests";
        now += 0.1;
        // Frames are stopped by hand to show that a further move on the same slice starts them
        // again while the dwell is still running; without them a resting pointer would never see
        // the dwell end.
        state->stopAnimating();
        state->pointerMoved(onMore);
        EXPECT_TRUE(state->isAnimating());
        EXPECT_FALSE(state->tracker.open());
        EXPECT_TRUE(state->scene().children.empty());
        EXPECT_EQ(host.layoutChanges, 0);

        // The total rest is now 0.17, while at 0.1 the group was still shut, so the dwell ends
        // somewhere between the two. Moving on the same point must not restart it, or only 0.07
        // would have passed.
        now += 0.07;
        state->pointerMoved(onMore);
        EXPECT_EQ(state->tracker.open(), more);
        EXPECT_EQ(state->scene().arrangement->openGroup(), more);
        EXPECT_EQ(state->scene().children.size(), 4u);
        EXPECT_EQ(host.layoutChanges, 1);
        // The opening has just begun: the spring aims at 1 but no frame has moved it yet. The host
        // does not ask for reduced motion here, so it may not jump.
        EXPECT_EQ(state->childReveal().value, 0);
        EXPECT_EQ(state->childReveal().target, 1);
        EXPECT_EQ(state->hit(), MenuHit::itemAt(more));

        // Into the hub: the group closes again.
        now += 0.05;
        state->pointerMoved(state->toView({0, 0}));
        EXPECT_EQ(state->hit(), MenuHit::hole());
        EXPECT_FALSE(state->tracker.open());
        EXPECT_TRUE(state->scene().children.empty());
        EXPECT_EQ(host.layoutChanges, 2);
    }
}

TEST(MenuSurfaceHover, DisabledSlicesExplainThemselvesInTheToolTip) {
    RecordingHost host;
    const std::vector<MenuSlice> front = {
        entry("ok"), entry("bg", "배경 제거", false, "배경 제거 엔진을 설치해야 해요"), entry("off", "끔", false)};
    auto state = makeState(CursorLayout::radial, MenuFaces(front, {}), &host);
    std::vector<std::optional<std::string>> hovered;
    state->onHover = [&](const std::optional<MenuSlice>& slice) {
        hovered.push_back(slice ? std::optional(slice->id) : std::nullopt);
    };
    struct Case {
        MenuHit hit;
        std::optional<std::string> toolTip;
    };
    // The rows run in order on one state, so they test transitions. An enabled slice and the hole
    // must clear the text left by the row before, and a disabled slice without a reason of its own
    // gets the general sentence.
    const Case cases[] = {
        {MenuHit::itemAt(1), "배경 제거 엔진을 설치해야 해요"},
        {MenuHit::itemAt(2), "지금은 사용할 수 없어요"},
        {MenuHit::itemAt(0), std::nullopt},
        {MenuHit::itemAt(2), "지금은 사용할 수 없어요"},
        {MenuHit::hole(), std::nullopt},
    };
    for (const Case& c : cases) {
        state->setHit(c.hit);
        EXPECT_EQ(host.toolTip, c.toolTip) << c.hit.index;
    }
    // One callback for each of the five changes of hit, with nullopt when the pointer leaves the
    // slices for the hole.
    const std::vector<std::optional<std::string>> expected = {"bg", "off", "ok", "off", std::nullopt};
    EXPECT_EQ(hovered, expected);

    // The same through the pointer, on the sample menu.
    RecordingHost sampleHost;
    auto sample = makeState(CursorLayout::radial, MenuSamples::image().faces, &sampleHost, State::Mode::preview);
    sample->pointerMoved(viewPointOf(*sample, indexOf(*sample, "bg")));
    EXPECT_EQ(sampleHost.toolTip, "배경 제거 엔진을 설치해야 해요");
    sample->pointerExited();
    EXPECT_FALSE(sampleHost.toolTip);
}

TEST(MenuSurfaceHover, ReducedMotionMakesEveryPopJumpToItsTarget) {
    struct Case {
        std::optional<bool> look;
        bool system;
        bool host;
        bool jumps;
    };
    // The look decides if it says anything: false keeps motion even when the system reduces it.
    // Left unset, it follows the system through the host, and without a host motion stays on.
    const Case cases[] = {
        {true, false, true, true},          {std::nullopt, true, true, true},    {false, true, true, false},
        {std::nullopt, false, true, false}, {std::nullopt, false, false, false}, {true, false, false, true},
    };
    const std::vector<MenuSlice> front = {entry("a"), group("g", entries({"g1", "g2"})), entry("c")};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.look) + " system " + std::to_string(c.system) + " host " +
                     std::to_string(c.host));
        RecordingHost host;
        host.reduces = c.system;
        MenuLook look;
        look.reduceMotion = c.look;
        auto state =
            makeState(CursorLayout::radial, MenuFaces(front, {}), c.host ? &host : nullptr, State::Mode::click, look);
        EXPECT_EQ(state->reduceMotion(), c.jumps);

        state->tracker.openNow(1);
        // Opening through the tracker does not touch the scene or the springs; this call carries
        // the change over to them.
        state->groupChanged(std::nullopt);
        EXPECT_EQ(state->childReveal().target, 1);
        EXPECT_EQ(state->childReveal().value, c.jumps ? 1 : 0);

        state->setHit(MenuHit::itemAt(0));
        // The hovered slice aims at 1, the open group's slice is held part way at 0.45 and the
        // rest go to 0. setHit() leaves the tracker alone, so group 1 stays open while slice 0 is
        // hovered.
        const double targets[] = {1, 0.45, 0};
        ASSERT_EQ(state->pops().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const Spring& pop = state->pops().at(i);
            EXPECT_EQ(pop.target, targets[i]) << i;
            // No frame is stepped in this test, so a spring that animates is still at 0 whatever
            // its target, and one already at its target must have jumped.
            EXPECT_EQ(pop.value, c.jumps ? targets[i] : 0) << i;
            EXPECT_EQ(pop.velocity, 0) << i;
            EXPECT_EQ(pop.stiffness, 420);
            EXPECT_EQ(pop.damping, 26);
        }
        // Moving to a child raises that child's pop and lets go of slice 0, so one hover does not
        // leave two slices raised.
        state->setHit(MenuHit::childAt(1));
        ASSERT_EQ(state->childPops().size(), 2u);
        EXPECT_EQ(state->childPops().at(1).target, 1);
        EXPECT_EQ(state->childPops().at(1).value, c.jumps ? 1 : 0);
        EXPECT_EQ(state->childPops().at(0).target, 0);
        EXPECT_EQ(state->pops().at(0).target, 0);
    }
}

TEST(MenuSurfaceHover, LeavingTheViewClosesTheGroupExceptDuringADragOrAJob) {
    struct Case {
        State::Mode mode;
        bool job;
        bool closes;
    };
    // During a drag or a running job the exit must change nothing: both the open group and the hit
    // on its child survive. In the other modes the group closes and the hit becomes outside.
    const Case cases[] = {
        {State::Mode::click, false, true}, {State::Mode::preview, false, true}, {State::Mode::editor, false, true},
        {State::Mode::drag, false, false}, {State::Mode::click, true, false},
    };
    const std::vector<MenuSlice> front = {entry("a"), group("g", entries({"g1", "g2"})), entry("c")};
    for (const Case& c : cases) {
        // Packs mode and job into one number for the failure trace: the tens are the mode's value,
        // the last digit is 1 with a job.
        SCOPED_TRACE(static_cast<int>(c.mode) * 10 + c.job);
        RecordingHost host;
        auto state = makeState(CursorLayout::radial, MenuFaces(front, {}), &host, c.mode);
        state->tracker.openNow(1);
        state->groupChanged(std::nullopt);
        state->setHit(MenuHit::childAt(0));
        if (c.job) state->progress = State::Progress{};
        state->pointerExited();
        EXPECT_EQ(state->tracker.open().has_value(), !c.closes);
        EXPECT_EQ(state->scene().children.empty(), c.closes);
        EXPECT_EQ(state->hit(), c.closes ? MenuHit::outside() : MenuHit::childAt(0));
    }
}

TEST(MenuSurfaceHover, ThePointerIsIgnoredWhileAJobShowsOrTheMenuCloses) {
    RecordingHost host;
    auto state = makeState(CursorLayout::dock, MenuFaces(entries({"a", "b"}), {}), &host);
    // Taken before the state is blocked and used for all three moves, so the differing results
    // come from progress and closingSince and not from the position.
    const Point onA = viewPointOf(*state, 0);
    state->progress = State::Progress{};
    state->pointerMoved(onA);
    EXPECT_EQ(state->hit(), MenuHit::outside());
    // A move during a job is dropped whole: not even the position is remembered.
    EXPECT_FALSE(state->lastPointer());
    state->progress.reset();
    state->closingSince = 1.0;
    state->pointerMoved(onA);
    EXPECT_EQ(state->hit(), MenuHit::outside());
    // With both blocks lifted, the same move is taken at once and its position stored, so blocking
    // leaves nothing behind that has to be reset.
    state->closingSince.reset();
    state->pointerMoved(onA);
    EXPECT_EQ(state->hit(), MenuHit::itemAt(0));
    EXPECT_EQ(state->lastPointer(), onA);
}

} // namespace
