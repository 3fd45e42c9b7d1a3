// test-label: menuinput
// What a menu surface does when the user acts on it: choosing, refusing, groups, the face
// flip, the progress ring and its hand-off, the frame loop, keys, wheel, clicks and drops.
// Everything runs on a clock the test steps and a host that records what it was asked.
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"

#include "Support/FakeTextMeasurer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;
using Mode = State::Mode;
using Kind = State::Activation::Kind;
using Phase = ProgressTimeline::Phase;

// One step of a 120 Hz frame loop. Time tolerances in the tests are given in multiples of it,
// because changes are noticed in a tick and not between two.
constexpr double frame = 1.0 / 120;

// Counts the requests and keeps the latest tool tip. The view size is fixed, so coordinates from
// one call of Rig::at stay comparable with the next.
class RecordingHost final : public MenuSurfaceHost {
public:
    void requestRedraw() override { ++redraws; }
    void setToolTip(const std::string& text) override { toolTip = text; }
    // A cleared tip and one that was never set both read as empty, so a test about clearing must
    // first see a text here.
    void clearToolTip() override { toolTip.clear(); }
    void startFrames() override { ++starts; }
    void stopFrames() override { ++stops; }
    void beep() override { ++beeps; }
    void layoutChanged() override { ++layouts; }
    Size viewSize() const override { return {520, 520}; }
    bool isDark() const override { return false; }
    bool systemReducesMotion() const override { return systemReduce; }

    int redraws = 0, starts = 0, stops = 0, beeps = 0, layouts = 0;
    std::string toolTip;
    // Writable by a test, to play a desktop that asks for reduced motion.
    bool systemReduce = false;
};

MenuSlice entry(std::string id, bool enabled = true) {
    MenuSlice s;
    // The label is built before the id is moved from on the next line; the other way round it
    // would read a moved-from string.
    s.label = id + " label";
    s.id = std::move(id);
    s.enabled = enabled;
    return s;
}

// A group is an ordinary entry that has children, so it is enabled and has a label of its own.
MenuSlice group(std::string id, std::vector<MenuSlice> children) {
    MenuSlice s = entry(std::move(id));
    s.children = std::move(children);
    return s;
}

// Item 0 plain, 1 disabled, 2 a group of two, 3 plain; the back has two entries.
MenuFaces fixtureFaces(bool withBack = true) {
    // Stays empty without a back, which leaves the menu no face to turn to.
    std::vector<MenuSlice> back;
    if (withBack) back = {entry("crop"), entry("rotate")};
    return MenuFaces({entry("jpg"), entry("off", false), group("more", {entry("avif"), entry("heic")}), entry("png")},
                     std::move(back));
}

// A state and everything it talks to; the clock only moves when the test says so.
struct Rig {
    // Declared before the state, which holds a pointer to it. Members are destroyed in reverse
    // order, so the host outlives the state.
    RecordingHost host;
    // Starts at 100 rather than 0, so a recorded start time of 100 shows that it was read from
    // this clock.
    double now = 100;
    std::unique_ptr<State> state;
    int cancels = 0, finishes = 0, handOffs = 0, openResults = 0, chooses = 0;
    std::vector<std::string> edits;
    std::vector<MenuFace> flips;
    std::optional<MenuDrop> lastDrop;
    std::optional<MenuChoiceOutcome> answer; // none leaves onChoose unset

    // By default a choice answers progress and thus starts the ring; tests of other answers pass
    // their own outcome.
    explicit Rig(Mode mode = Mode::click, CursorLayout layout = CursorLayout::radial, MenuLook look = {},
                 MenuFaces faces = fixtureFaces(),
                 std::optional<MenuChoiceOutcome> outcome = MenuChoiceOutcome::progress)
        : answer(outcome) {
        state = std::make_unique<State>(layout, std::move(faces), std::move(look), "PNG 1개", mode,
                                        std::make_shared<KestTest::FakeTextMeasurer>(), &host);
        // This and the callbacks below capture this, so a rig has to stay where it was built.
        state->clock = [this] { return now; };
        state->onCancel = [this] { ++cancels; };
        state->onFinished = [this] { ++finishes; };
        state->onHandOff = [this] { ++handOffs; };
        state->onOpenResult = [this] { ++openResults; };
        state->onEdit = [this](const MenuSlice& s) { edits.push_back(s.id); };
        state->onFlip = [this](MenuFace f) { flips.push_back(f); };
        // Without an answer the callback stays unset, which lets a test see what the state does
        // when no owner listens.
        if (answer) {
            state->onChoose = [this](const MenuSlice&, const std::optional<MenuDrop>& drop) {
                ++chooses;
                lastDrop = drop;
                return *answer;
            };
        }
    }

    // With these two operators, rig-> reaches the state while rig. reaches the recorded counts,
    // the host and the clock.
    State& operator*() { return *state; }
    State* operator->() { return state.get(); }

    // The view point of a hit in the current scene, checked against the arrangement.
    Point at(MenuHit h) const {
        const auto& arrangement = *state->scene().arrangement;
        // A point far away from the menu, used when the hit is neither an item, a child nor the
        // hole, so it stands for outside.
        Point model{4000, 4000};
        // The bounds-checked at() throws if the scene lacks the entry, for instance a child whose
        // group is closed. Open the group before asking for its children.
        if (auto i = h.item()) model = arrangement.items().at(*i).anchor;
        if (auto i = h.child()) model = arrangement.children().at(*i).anchor;
        if (h.kind == MenuHit::Kind::hole) model = {0, 0};
        // Asks the arrangement itself, so a point that lands on a neighbour is reported here and
        // not as a puzzling failure later in the test.
        EXPECT_EQ(arrangement.hit(model), h) << "fixture point misses its target";
        return state->toView(model);
    }

    // Steps the clock and the frame loop, one frame at a time, while the loop runs.
    void run(double seconds, double step = frame) {
        const double end = now + seconds;
        // The small tolerance keeps rounding in the summed steps from adding one more, almost
        // empty frame.
        while (now < end - 1e-12) {
            // The last step is cut so that the clock lands on the end exactly: 0.17 s is 20 full
            // frames and a rest of about 0.0033 s.
            now = std::min(now + step, end);
            // Time passes even when the loop has stopped, but a stopped loop gets no tick, just as
            // with a real host.
            if (state->isAnimating()) state->tick();
        }
    }
};

// --- Activation

TEST(MenuSurfaceActivation, TheOwnersAnswerDecidesWhatAChoiceDoes) {
    struct Case {
        const char* name;
        std::optional<MenuChoiceOutcome> answer;
        Kind kind;
        bool ring, closing;
    };
    // With no owner the state behaves as if the answer were progress. With ignore the entry counts
    // as not chosen, although the owner was asked.
    const Case cases[] = {
        {"no owner", std::nullopt, Kind::chosen, true, false},
        {"progress", MenuChoiceOutcome::progress, Kind::chosen, true, false},
        {"close", MenuChoiceOutcome::close, Kind::chosen, false, true},
        {"ignore", MenuChoiceOutcome::ignore, Kind::nothing, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Mode::click, CursorLayout::radial, {}, fixtureFaces(), c.answer);
        const auto result = rig->activate(MenuHit::itemAt(0));
        EXPECT_EQ(result.kind, c.kind);
        if (c.kind == Kind::chosen) {
            EXPECT_EQ(result, State::Activation::chosen(rig->scene().slices[0]));
        }
        EXPECT_EQ(rig->progress.has_value(), c.ring);
        EXPECT_EQ(rig->closingSince.has_value(), c.closing);
        // The owner is asked once, even when it then answers ignore.
        EXPECT_EQ(rig.chooses, c.answer ? 1 : 0);

        // Only the closing fade ends the menu, and only once it has run its 0.18 s.
        rig.run(0.17);
        EXPECT_EQ(rig.finishes, 0);
        // Brings the time to 0.20 s, past the end of the fade. The row with a running ring must
        // not finish here, since its job was never completed.
        rig.run(0.03);
        EXPECT_EQ(rig.finishes, c.closing ? 1 : 0);
        EXPECT_FALSE(rig->closingSince);
    }
}

TEST(MenuSurfaceActivation, ADisabledEntryShakesAndBeepsWithoutAskingTheOwner) {
    Rig rig;
    const auto result = rig->activate(MenuHit::itemAt(1));
    // The result carries the refused slice, so a caller can tell which entry it was.
    EXPECT_EQ(result, State::Activation::disabled(rig->scene().slices[1]));
    EXPECT_EQ(rig.chooses, 0);
    EXPECT_EQ(rig.host.beeps, 1);
    ASSERT_TRUE(rig->shake());
    EXPECT_EQ(rig->shake()->hit, MenuHit::itemAt(1));
    EXPECT_EQ(rig->shake()->start, 100);
    EXPECT_FALSE(rig->progress);
    // The shake is still there after 0.41 s and gone after 0.43 s, so its end lies between these
    // two.
    rig.run(0.41);
    EXPECT_TRUE(rig->shake());
    rig.run(0.02);
    EXPECT_FALSE(rig->shake());
}

TEST(MenuSurfaceActivation, HubAndOutsideDependOnTheMode) {
    struct Case {
        Mode mode;
        MenuHit hit;
        bool withBack;
        Kind kind;
        int cancels;
        MenuFace face;
    };
    const MenuHit hole = MenuHit::hole(), outside = MenuHit::outside();
    // In preview nothing cancels, and the hub turns the face when there is a back. The result is
    // nothing even when the face did turn, so the face is compared separately.
    const Case cases[] = {
        {Mode::preview, hole, true, Kind::nothing, 0, MenuFace::back},
        {Mode::preview, hole, false, Kind::nothing, 0, MenuFace::front},
        {Mode::preview, outside, true, Kind::nothing, 0, MenuFace::front},
        {Mode::click, hole, true, Kind::cancelled, 1, MenuFace::front},
        {Mode::click, outside, true, Kind::cancelled, 1, MenuFace::front},
        {Mode::drag, hole, true, Kind::cancelled, 1, MenuFace::front},
        {Mode::editor, outside, true, Kind::cancelled, 1, MenuFace::front},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " hole " << (c.hit == hole)
                                        << " back " << c.withBack);
        Rig rig(c.mode, CursorLayout::radial, {}, fixtureFaces(c.withBack));
        EXPECT_EQ(rig->activate(c.hit).kind, c.kind);
        EXPECT_EQ(rig.cancels, c.cancels);
        EXPECT_EQ(rig->face(), c.face);
    }
}

TEST(MenuSurfaceActivation, AGroupItemTogglesExceptInDragMode) {
    for (const Mode mode : {Mode::click, Mode::preview, Mode::editor, Mode::drag}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Rig rig(mode);
        const bool toggles = mode != Mode::drag;
        // Both presses return the group, whether it opens, closes or stays shut in drag mode. What
        // happened can be read from the tracker.
        EXPECT_EQ(rig->activate(MenuHit::itemAt(2)), State::Activation::groupAt(2));
        EXPECT_EQ(rig->tracker.open(), toggles ? std::optional(2) : std::nullopt);
        // The scene must follow the tracker at once: two children while the group is open, none
        // when it is not.
        EXPECT_EQ(rig->scene().children.size(), toggles ? 2u : 0u);
        EXPECT_EQ(rig->activate(MenuHit::itemAt(2)), State::Activation::groupAt(2));
        EXPECT_FALSE(rig->tracker.open());
        EXPECT_EQ(rig.chooses, 0);
    }
}

TEST(MenuSurfaceActivation, NothingIsChosenWhileTheRingShows) {
    Rig rig;
    // Here activate is given a view point instead of a hit and has to find the entry under it by
    // itself.
    ASSERT_EQ(rig->activate(rig.at(MenuHit::itemAt(0))).kind, Kind::chosen);
    // A copy, compared at the end to show that the refused presses neither restarted nor altered
    // the ring.
    const auto ring = rig->progress;
    EXPECT_EQ(rig->activate(rig.at(MenuHit::itemAt(3))).kind, Kind::nothing);
    EXPECT_EQ(rig->activate(rig.at(MenuHit::hole())).kind, Kind::nothing);
    EXPECT_EQ(rig.chooses, 1);
    EXPECT_EQ(rig.cancels, 0);
    EXPECT_EQ(rig->progress, ring);
}

// --- Flip

TEST(MenuSurfaceFlip, StartsTheStaggerFromThePointer) {
    struct Case {
        std::optional<Point> pointer; // model space
        double angle;
    };
    const double pi = std::numbers::pi;
    // The angle runs clockwise from the top, with y growing downwards: (60, 0) gives a quarter
    // turn, (0, 60) a half and (-40, -40) seven eighths. With no pointer it is 0.
    const Case cases[] = {
        {std::nullopt, 0},  {Point{-60, 0}, 1.5 * pi},    {Point{60, 0}, 0.5 * pi},
        {Point{0, 60}, pi}, {Point{-40, -40}, 1.75 * pi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Rig rig(Mode::preview);
        if (c.pointer) rig->pointerMoved(rig->toView(*c.pointer));
        // The generation has to grow with the new scene, so that anything keeping results for the
        // old one can notice the change.
        const std::uint64_t before = rig->sceneGeneration();
        rig->flip();
        EXPECT_EQ(rig->face(), MenuFace::back);
        EXPECT_EQ(rig->scene().face, MenuFace::back);
        EXPECT_EQ(rig->scene().slices.size(), 2u);
        EXPECT_GT(rig->sceneGeneration(), before);
        ASSERT_TRUE(rig->flipState());
        EXPECT_NEAR(rig->flipState()->pointerAngle, c.angle, 1e-9);
        // The face that is leaving is kept with the flip, while scene() already returns the new
        // one.
        EXPECT_EQ(rig->flipState()->old.face, MenuFace::front);
        EXPECT_EQ(rig->flipState()->start, 100);
        EXPECT_EQ(rig.flips, std::vector{MenuFace::back});
        EXPECT_TRUE(rig->isAnimating());
        // The flip is still running at 0.24 s and is dropped by 0.26 s.
        rig.run(0.24);
        EXPECT_TRUE(rig->flipState());
        rig.run(0.02);
        EXPECT_FALSE(rig->flipState());
    }
}

TEST(MenuSurfaceFlip, IsRefusedWhileBusyOrWithoutABack) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // rig as its argument.
        void (*prepare)(Rig&);
        bool withBack;
    };
    const Case cases[] = {
        {"no back", [](Rig&) {}, false},
        {"ring", [](Rig& r) { r->activate(MenuHit::itemAt(0)); }, true},
        {"closing", [](Rig& r) { r->closingSince = r.now; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Mode::click, CursorLayout::radial, {}, fixtureFaces(c.withBack));
        c.prepare(rig);
        // A refused flip has to leave no trace: same face, no animation and no report to onFlip.
        rig->flip();
        EXPECT_EQ(rig->face(), MenuFace::front);
        EXPECT_FALSE(rig->flipState());
        EXPECT_TRUE(rig.flips.empty());
    }
}

TEST(MenuSurfaceFlip, FlipsBackFromTheBackFaceAndClosesTheOpenGroup) {
    Rig rig(Mode::click);
    rig->activate(MenuHit::itemAt(2));
    ASSERT_TRUE(rig->tracker.open());
    // Gives the flip a focused entry to clear besides the open group. The hit, the group and the
    // pops refer to indexes of the old face and must not carry over.
    rig->moveFocus(+1);
    rig->flip();
    EXPECT_FALSE(rig->tracker.open());
    EXPECT_EQ(rig->hit(), MenuHit::outside());
    EXPECT_TRUE(rig->pops().empty());
    // Takes the back away while it is on show, which leaves the current face without entries.
    rig->setFaces(MenuFaces(fixtureFaces().front, {}));
    // The back is gone, but the face on show may still turn to the front.
    EXPECT_TRUE(rig->canFlip());
    // After this turn the front is showing and the back is empty, so there is no way to flip
    // again.
    rig->flip();
    EXPECT_EQ(rig->face(), MenuFace::front);
    EXPECT_FALSE(rig->canFlip());
}

// --- Progress ring

TEST(MenuSurfaceProgress, AQuickJobStillShowsItsRingForTheMinimumTime) {
    Rig rig;
    rig->activate(MenuHit::itemAt(0));
    const double start = rig.now;
    ASSERT_TRUE(rig->progress);
    EXPECT_EQ(rig->progress->timeline.start, start);
    rig.run(0.1);
    // The job reports success after 0.1 s, but the recorded completion is 0.9 s after the start.
    // It lies in the future, and the ring keeps running until then.
    rig->complete(true);
    ASSERT_TRUE(rig->progress->timeline.completedAt);
    const double completedAt = *rig->progress->timeline.completedAt;
    EXPECT_NEAR(completedAt, start + 0.9, 1e-9);

    struct Stage {
        double after; // seconds after completedAt
        Phase phase;
    };
    // The times bracket each change of phase: filling ends between 0.21 and 0.23 s, holding
    // between 1.21 and 1.23 s, fading between 1.49 and 1.53 s.
    const Stage stages[] = {
        {-0.01, Phase::running}, {0.01, Phase::filling}, {0.21, Phase::filling}, {0.23, Phase::holding},
        {1.21, Phase::holding},  {1.23, Phase::fading},  {1.49, Phase::fading},  {1.53, Phase::done},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.after);
        // run() takes a duration, so the wanted moment is turned into the time left from now.
        rig.run(completedAt + s.after - rig.now);
        EXPECT_EQ(rig->progressPhase(), s.phase);
        EXPECT_EQ(rig.finishes, s.phase == Phase::done ? 1 : 0);
    }
    EXPECT_FALSE(rig->isAnimating());
    // Starting the loop again on a finished ring must not report the end a second time.
    rig->startAnimating();
    rig.run(1);
    EXPECT_EQ(rig.finishes, 1);
    // The view never drops the ring itself: the owner closes or resets the menu.
    EXPECT_TRUE(rig->progress);
}

TEST(MenuSurfaceProgress, AMenuResetWhenFinishedStillSettles) {
    Rig rig(Mode::preview);
    rig->mouseMoved(rig.at(MenuHit::itemAt(0)));
    rig.run(1);
    // The hovered item has popped out fully, so there is something to take back after the reset.
    ASSERT_EQ(rig->pops().at(0).value, 1);
    rig->mouseUp(rig.at(MenuHit::itemAt(0)));
    rig->complete(true);
    // What the gallery does for its next try.
    rig->onFinished = [&] {
        ++rig.finishes;
        rig->progress.reset();
        rig->closingSince.reset();
        rig->tracker.close();
        rig->rebuildScene();
        rig->pointerExited();
    };
    // Long enough for the ring to run through its phases and for the pop to spring back after the
    // reset.
    rig.run(4);
    EXPECT_EQ(rig.finishes, 1);
    EXPECT_FALSE(rig->progress);
    EXPECT_EQ(rig->hit(), MenuHit::outside());
    EXPECT_EQ(rig->pops().at(0).value, 0);
    // The pop has to reach 0 before the loop stops; a loop that ended together with the ring would
    // leave the item standing out.
    EXPECT_FALSE(rig->isAnimating());
}

TEST(MenuSurfaceProgress, LateOrRepeatedReportsAreIgnored) {
    Rig rig;
    rig->activate(MenuHit::itemAt(0));
    rig->setProgress(0.5);
    // A lower number than the one already reported is ignored, so the ring does not run backwards.
    rig->setProgress(0.3);
    EXPECT_EQ(rig->progress->timeline.fraction, 0.5);
    // A job that divides by zero reports no number at all.
    rig->setProgress(std::nan(""));
    EXPECT_EQ(rig->progress->timeline.fraction, 0.5);
    // Values above 1 are cut to 1 and not dropped: the fraction moves from 0.5 to 1.
    rig->setProgress(7);
    EXPECT_EQ(rig->progress->timeline.fraction, 1);

    rig.run(2);
    rig->complete(false);
    // A copy of the timeline after the failure. The later success and the late progress must leave
    // it equal, so the first outcome stands.
    const auto first = rig->progress->timeline;
    rig.run(0.1);
    rig->complete(true);
    rig->setProgress(0.2);
    EXPECT_EQ(rig->progress->timeline, first);
    EXPECT_EQ(rig->progress->timeline.success, false);

    Rig handed;
    handed->activate(MenuHit::itemAt(0));
    handed.run(1);
    handed->handOff();
    handed->handOff();
    EXPECT_EQ(handed.handOffs, 1);
    // A job that completes after its hand-off sets no completion time, so the ring stays in the
    // hand-off phase and does not start filling.
    handed->complete(true);
    EXPECT_FALSE(handed->progress->timeline.completedAt);
    EXPECT_EQ(handed->progressPhase(), Phase::handingOff);
}

TEST(MenuSurfaceProgress, ALongJobIsHandedOffAfterItsTime) {
    struct Case {
        std::optional<double> after;
    };
    // The last case has no limit: its job is still running after 9 s and is never handed off.
    for (const Case c : {Case{5.0}, Case{2.0}, Case{std::nullopt}}) {
        SCOPED_TRACE(c.after.value_or(-1));
        Rig rig;
        rig->autoHandOffAfter = c.after;
        rig->activate(MenuHit::itemAt(0));
        const double start = rig.now;
        std::optional<double> handedAt, finishedAt;
        // Both callbacks are replaced to note the clock, which the rig's counters do not do.
        rig->onHandOff = [&] { handedAt = rig.now; };
        rig->onFinished = [&] {
            ++rig.finishes;
            finishedAt = rig.now;
        };
        // Covers the longest case: 0.3 s of collapse, 5 s of waiting and 0.32 s of hand-off come
        // to 5.62 s.
        rig.run(9);
        if (!c.after) {
            EXPECT_FALSE(handedAt);
            EXPECT_EQ(rig.finishes, 0);
            EXPECT_EQ(rig->progressPhase(), Phase::running);
            EXPECT_TRUE(rig->isAnimating());
            continue;
        }
        ASSERT_TRUE(handedAt);
        // The wait counts from the end of the 0.3 s collapse, so a limit of 2 s hands off just
        // after 2.3 s, in one of the next two frames.
        EXPECT_GT(*handedAt, start + 0.3 + *c.after);
        EXPECT_LT(*handedAt, start + 0.3 + *c.after + 2 * frame);
        EXPECT_TRUE(rig->progress->handOffReported);
        ASSERT_TRUE(finishedAt);
        EXPECT_EQ(rig.finishes, 1);
        // The hand-off ends in a finish without complete() being called. The tolerance allows for
        // both moments being noticed in a tick.
        EXPECT_NEAR(*finishedAt - *handedAt, 0.32, 1.5 * frame);
        EXPECT_FALSE(rig->isAnimating());
    }
}

TEST(MenuSurfaceProgress, OnlyAFinishedSuccessfulRingCanBeClicked) {
    struct Case {
        bool success;
        double after; // seconds after completedAt
        bool clickable;
    };
    // A success takes clicks while filling and holding, but not before its completion time or once
    // it fades. A failure takes none in the same phases.
    const Case cases[] = {
        {true, -0.1, false}, {true, 0.1, true},   {true, 1.0, true},
        {true, 1.3, false},  {false, 0.1, false}, {false, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.success << " " << c.after);
        Rig rig;
        rig->activate(MenuHit::itemAt(0));
        rig->complete(c.success);
        rig.run(*rig->progress->timeline.completedAt + c.after - rig.now);
        EXPECT_EQ(rig->resultIsClickable(), c.clickable);

        const Point center = rig->progress->center;
        // The clickable disc reaches 6 points beyond the ring. One click goes half a point outside
        // it and one half a point inside, which pins the edge down.
        const double reach = rig->progressRadius() + 6;
        rig->mouseUp(rig->toView({center.x + reach + 0.5, center.y}));
        EXPECT_EQ(rig.openResults, 0);
        rig->mouseUp(rig->toView({center.x, center.y + reach - 0.5}));
        EXPECT_EQ(rig.openResults, c.clickable ? 1 : 0);
        // A click on the result ends the menu at once, without waiting for the fade.
        EXPECT_EQ(rig.finishes, c.clickable ? 1 : 0);
        // The frame loop does not report the end a second time.
        rig.run(3);
        EXPECT_EQ(rig.finishes, 1);
    }
}

TEST(MenuSurfaceProgress, RingsCentreOnTheHubAndTilesOnTheChosenTile) {
    struct Case {
        CursorLayout layout;
        MenuLook look;
        MenuHit chosen;
        double radius;
    };
    MenuLook bigTiles;
    bigTiles.tileScale = 1.5;
    MenuLook smallRing;
    smallRing.outerRadius = 110;
    MenuLook wideHole;
    wideHole.outerRadius = 200;
    wideHole.holeRatio = 0.5;
    // The ring fits the hole and is held between 30 and 48: radius 110 gives 29.6 and becomes 30,
    // radius 200 with ratio 0.5 gives 90 and becomes 48. On tiles it scales with the tile, so 1.5
    // makes 30 into 45.
    const Case cases[] = {
        {CursorLayout::radial, {}, MenuHit::itemAt(3), 44},        // 150 × 0.36 − 10
        {CursorLayout::radial, smallRing, MenuHit::itemAt(0), 30}, // never under 30
        {CursorLayout::radial, wideHole, MenuHit::itemAt(0), 48},  // never over 48
        {CursorLayout::fan, {}, MenuHit::itemAt(3), 34.16},        // its own ring: 138 × 0.32 − 10
        {CursorLayout::dock, {}, MenuHit::itemAt(3), 30},
        {CursorLayout::grid, bigTiles, MenuHit::itemAt(0), 45},
        {CursorLayout::stack, {}, MenuHit::childAt(1), 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout));
        Rig rig(Mode::click, c.layout, c.look);
        // A child can be chosen once its group is open, so item 2 is pressed first.
        if (c.chosen.child()) rig->activate(MenuHit::itemAt(2));
        ASSERT_EQ(rig->activate(c.chosen).kind, Kind::chosen);
        ASSERT_TRUE(rig->progress);
        const bool ring = c.layout == CursorLayout::radial || c.layout == CursorLayout::fan;
        const auto& arrangement = *rig->scene().arrangement;
        const Point anchor = c.chosen.child() ? arrangement.children().at(*c.chosen.child()).anchor
                                              : arrangement.items().at(*c.chosen.item()).anchor;
        EXPECT_EQ(rig->progress->center, ring ? Point{} : anchor);
        // Guards the check above: if a tile happened to sit at the origin, it could not tell the
        // two placements apart.
        if (!ring) {
            EXPECT_NE(anchor, Point{});
        }
        EXPECT_NEAR(rig->progressRadius(), c.radius, 1e-9);
    }
}

TEST(MenuSurfaceProgress, ClearsTheToolTipOfTheHoveredEntry) {
    Rig rig;
    // Hovers the disabled entry to put a text into the tool tip; an empty tip from the start would
    // prove nothing.
    rig->pointerMoved(rig.at(MenuHit::itemAt(1)));
    ASSERT_FALSE(rig.host.toolTip.empty());
    rig->beginProgress(MenuHit::itemAt(0));
    EXPECT_TRUE(rig.host.toolTip.empty());
}

// --- Reduced motion

TEST(MenuSurfaceMotion, ReducedMotionDropsTheAnimations) {
    struct Case {
        const char* name;
        // No value leaves the decision to the host; either value set here outranks it.
        std::optional<bool> look;
        bool system;
        bool reduced;
    };
    const Case cases[] = {
        {"look on", true, false, true},
        {"look off beats the desktop", false, true, false},
        {"desktop", std::nullopt, true, true},
        {"neither", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuLook look;
        look.reduceMotion = c.look;
        Rig rig(Mode::preview, CursorLayout::radial, look);
        rig.host.systemReduce = c.system;

        rig->beginAppear();
        // With reduced motion the menu is there at once, so no appear time is kept.
        EXPECT_EQ(rig->presentedAt().has_value(), !c.reduced);
        rig->flip();
        EXPECT_EQ(rig->face(), MenuFace::back);
        EXPECT_EQ(rig->flipState().has_value(), !c.reduced);

        // The flip has put the back on show, so this chooses its first entry. In the animated rows
        // that works even though the flip is still running.
        rig->activate(MenuHit::itemAt(0));
        ASSERT_TRUE(rig->progress);
        // The collapse is shortened rather than removed.
        EXPECT_DOUBLE_EQ(rig->progress->timeline.collapse, c.reduced ? 0.12 : 0.3);
        rig->setProgress(0.6);
        // After a single frame the reduced ring already shows the reported 0.6, while the animated
        // one has barely left 0.
        rig.run(frame);
        if (c.reduced) EXPECT_EQ(rig->progress->shown.value, 0.6);
        else EXPECT_LT(rig->progress->shown.value, 0.1);
    }
}

// --- Appear and the frame loop

TEST(MenuSurfaceFrames, TheAppearCountsFromTheFirstDrawnFrame) {
    Rig rig;
    // Arms the animation but does not fix its start, so a slow first drawing takes nothing away
    // from it.
    rig->beginAppear();
    EXPECT_TRUE(rig->appearArmed());
    rig.run(1);
    // Still waiting for the drawing: the loop keeps running.
    EXPECT_TRUE(rig->isAnimating());
    // The waiting second does not count: the start is moved to the moment of this call.
    rig->appearStarts(rig.now);
    EXPECT_FALSE(rig->appearArmed());
    EXPECT_EQ(rig->presentedAt(), rig.now);
    const double drawn = rig.now;
    // The appear is still running 0.25 s after the drawing and over by 0.27 s, when the loop has
    // nothing left to do.
    rig.run(0.25);
    EXPECT_EQ(rig->presentedAt(), drawn);
    rig.run(0.02);
    EXPECT_FALSE(rig->presentedAt());
    EXPECT_FALSE(rig->isAnimating());
    // Reporting a drawn frame with nothing armed must not start the appear again.
    rig->appearStarts(rig.now);
    EXPECT_FALSE(rig->presentedAt());
}

// Counts the frame steps the subclass's own animation sees.
class SteppingState final : public MenuSurfaceState {
public:
    using MenuSurfaceState::MenuSurfaceState;
    // Returning true asks for another frame. With extraFrames at 3 the answers are true, true and
    // false, so the loop ends in its third tick; later calls stay false.
    bool stepExtra(double dt) override {
        steps.push_back(dt);
        return --extraFrames > 0;
    }
    std::vector<double> steps;
    int extraFrames = 0;
};

TEST(MenuSurfaceFrames, StepsAreCappedAndTheLoopStopsInItsFirstQuietFrame) {
    RecordingHost host;
    double now = 10;
    SteppingState state(CursorLayout::radial, fixtureFaces(), {}, "", Mode::click,
                        std::make_shared<KestTest::FakeTextMeasurer>(), &host);
    state.clock = [&] { return now; };

    state.extraFrames = 3;
    state.startAnimating();
    EXPECT_EQ(host.starts, 1);
    // The loop already runs, so the host is not asked to start its frames twice.
    state.startAnimating();
    EXPECT_EQ(host.starts, 1);
    // A normal gap passes as it is, a 2 s pause is cut to 0.05 s, and a clock that goes backwards
    // gives 0 instead of a negative step.
    for (const double gap : {0.01, 2.0, -1.0}) {
        now += gap;
        state.tick();
    }
    ASSERT_EQ(state.steps.size(), 3u);
    EXPECT_NEAR(state.steps[0], 0.01, 1e-9);
    EXPECT_EQ(state.steps[1], 0.05);
    EXPECT_EQ(state.steps[2], 0.0);
    EXPECT_EQ(host.stops, 1);
    EXPECT_FALSE(state.isAnimating());

    // A hover pop springs out; the loop ends in the very frame the spring settles.
    state.pointerMoved(state.toView(state.scene().arrangement->items()[0].anchor));
    ASSERT_TRUE(state.isAnimating());
    int frames = 0;
    // The limit turns a spring that does not settle into a failed check instead of an endless
    // test.
    while (state.isAnimating() && frames < 1000) {
        now += frame;
        state.tick();
        ++frames;
        if (state.isAnimating()) {
            EXPECT_FALSE(state.pops().at(0).isSettled()) << "frame " << frames;
        }
    }
    // The spring ends on exactly 1, not merely near it, and the loop has stopped a second time.
    EXPECT_TRUE(state.pops().at(0).isSettled());
    EXPECT_EQ(state.pops().at(0).value, 1);
    EXPECT_EQ(host.stops, 2);
}

TEST(MenuSurfaceFrames, ADwellThatRunsOutWhileThePointerRestsOpensTheGroup) {
    Rig rig;
    rig->pointerMoved(rig.at(MenuHit::itemAt(2)));
    // Entering the group item just notes it as waiting. No further pointer event follows, so the
    // frame loop alone has to open it, between 0.15 and 0.17 s.
    ASSERT_EQ(rig->tracker.pending(), 2);
    rig.run(0.15);
    EXPECT_FALSE(rig->tracker.open());
    rig.run(0.02);
    EXPECT_EQ(rig->tracker.open(), 2);
    EXPECT_EQ(rig->scene().children.size(), 2u);
}

// --- Keys

struct KeyCase {
    const char* name;
    std::uint16_t flipKey;
    std::vector<std::uint16_t> keys;
    MenuHit hit;
    // The group open after the last key; empty braces in the table mean none.
    std::optional<int> open;
    MenuFace face;
    int cancels;
};

TEST(MenuSurfaceKeys, KeysMoveTheFocusOpenGroupsAndCancel) {
    const std::uint16_t tab = 48, ret = 36, enter = 76, left = 123, right = 124, down = 125, up = 126, del = 51,
                        esc = 53;
    // The longer rows walk the fixture: Return focuses item 0, two steps right pass the disabled
    // item 1 and reach group 2, and Return enters it. Two steps down among its two children go
    // from 0 to 1 and back to 0.
    const KeyCase cases[] = {
        {"return focuses the first item", tab, {ret}, MenuHit::itemAt(0), {}, MenuFace::front, 0},
        {"left focuses the last item", tab, {left}, MenuHit::itemAt(3), {}, MenuFace::front, 0},
        {"up is left", tab, {up, up}, MenuHit::itemAt(2), {}, MenuFace::front, 0},
        {"right wraps", tab, {left, right}, MenuHit::itemAt(0), {}, MenuFace::front, 0},
        {"return on a closed group focuses its first child",
         tab,
         {ret, right, right, ret},
         MenuHit::childAt(0),
         2,
         MenuFace::front,
         0},
        {"down wraps among children",
         tab,
         {ret, right, right, enter, down, down},
         MenuHit::childAt(0),
         2,
         MenuFace::front,
         0},
        {"escape closes the group first",
         tab,
         {ret, right, right, ret, esc},
         MenuHit::itemAt(2),
         {},
         MenuFace::front,
         0},
        {"then escape cancels", tab, {ret, right, right, ret, esc, esc}, MenuHit::itemAt(2), {}, MenuFace::front, 1},
        {"delete is escape", tab, {del}, MenuHit::outside(), {}, MenuFace::front, 1},
        {"tab flips", tab, {ret, tab}, MenuHit::outside(), {}, MenuFace::back, 0},
        {"a flip key on an arrow flips", right, {right}, MenuHit::outside(), {}, MenuFace::back, 0},
        {"the other arrows still move", right, {right, left}, MenuHit::itemAt(1), {}, MenuFace::back, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        MenuLook look;
        look.flipKeyCode = c.flipKey;
        Rig rig(Mode::click, CursorLayout::radial, look);
        // Each key in these rows counts as taken, also when it cancels the menu or flips it.
        for (const auto key : c.keys) EXPECT_TRUE(rig->handleKey(key)) << key;
        EXPECT_EQ(rig->hit(), c.hit);
        EXPECT_EQ(rig->tracker.open(), c.open);
        EXPECT_EQ(rig->face(), c.face);
        EXPECT_EQ(rig.cancels, c.cancels);
        // Return only focuses or opens here; a choice would need another Return on a plain entry.
        EXPECT_EQ(rig.chooses, 0);
        if (c.hit.kind != MenuHit::Kind::outside) {
            EXPECT_TRUE(rig->focusedByKeyboard());
        }
    }
}

TEST(MenuSurfaceKeys, ReturnEntersAGroupWhetherOpenOrClosed) {
    struct Case {
        const char* name;
        bool dwell; // opened by resting the pointer on it, else closed
        std::uint16_t key;
    };
    for (const Case c : {Case{"open by dwell", true, 36}, Case{"open, keypad Enter", true, 76},
                         Case{"closed", false, 36}}) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.dwell) {
            rig->pointerMoved(rig.at(MenuHit::itemAt(2)));
            // Longer than the dwell, so the group is open while the focus is still on the group
            // item and not on a child.
            rig.run(0.2);
            ASSERT_EQ(rig->tracker.open(), 2);
        } else {
            // From no focus, three steps lead to items 0, 1 and 2. Focusing a group by key does
            // not start to open it.
            rig->moveFocus(+1);
            rig->moveFocus(+1);
            rig->moveFocus(+1);
            ASSERT_EQ(rig->hit(), MenuHit::itemAt(2));
            ASSERT_FALSE(rig->tracker.open());
        }
        EXPECT_TRUE(rig->handleKey(c.key));
        EXPECT_EQ(rig->tracker.open(), 2);
        EXPECT_EQ(rig->hit(), MenuHit::childAt(0));
        EXPECT_TRUE(rig->focusedByKeyboard());
        // The second Return chooses the first child.
        EXPECT_TRUE(rig->handleKey(c.key));
        EXPECT_EQ(rig.chooses, 1);
        ASSERT_TRUE(rig->progress);
        // On a ring layout the progress sits at the hub, even when the chosen entry is a child.
        EXPECT_EQ(rig->progress->center, Point{});
    }
}

TEST(MenuSurfaceKeys, TheImageSampleWalksByKeyboard) {
    const auto& sample = MenuSamples::image();
    Rig rig(Mode::click, CursorLayout::radial, {}, sample.faces);
    // Gives a dash for hits without a slice, so the hub or the outside can be compared like an
    // entry.
    const auto id = [&](MenuHit h) { return rig->slice(h) ? rig->slice(h)->id : std::string("-"); };

    EXPECT_TRUE(rig->handleKey(48));
    ASSERT_EQ(rig->face(), MenuFace::back);
    EXPECT_EQ(rig->scene().slices.front().id, "crop");
    EXPECT_TRUE(rig->handleKey(48));
    ASSERT_EQ(rig->face(), MenuFace::front);

    const auto& front = rig->scene().slices;
    const int n = static_cast<int>(front.size());
    // From no focus, right goes to item 0, and left then wraps to the last item.
    rig->handleKey(124);
    rig->handleKey(123);
    EXPECT_EQ(rig->hit(), MenuHit::itemAt(n - 1));
    rig->handleKey(124);
    EXPECT_EQ(rig->hit(), MenuHit::itemAt(0));
    while (id(rig->hit()) != "more" && rig->hit() != MenuHit::itemAt(n - 1)) rig->handleKey(124);
    // The walk stops at the last item at the latest, so a sample without this group fails here
    // instead of looping forever.
    ASSERT_EQ(id(rig->hit()), "more");
    const MenuHit more = rig->hit();
    rig->handleKey(36);
    EXPECT_EQ(rig->hit(), MenuHit::childAt(0));
    EXPECT_EQ(id(rig->hit()), "avif");
    // The first Escape leaves the children and puts the focus back on their group; the next one
    // cancels the menu.
    rig->handleKey(53);
    EXPECT_EQ(rig->hit(), more);
    EXPECT_EQ(rig.cancels, 0);
    rig->handleKey(53);
    EXPECT_EQ(rig.cancels, 1);
}

TEST(MenuSurfaceKeys, AnEmptyMenuHasNothingToFocus) {
    Rig rig(Mode::click, CursorLayout::dock, {}, MenuFaces());
    // The keys are taken although they change nothing, unlike an unknown key, which is passed on.
    for (const std::uint16_t key : {36, 124, 123, 125, 48}) EXPECT_TRUE(rig->handleKey(key)) << key;
    EXPECT_EQ(rig->hit(), MenuHit::outside());
    EXPECT_EQ(rig->face(), MenuFace::front);
    EXPECT_EQ(rig.chooses, 0);
    EXPECT_TRUE(rig->handleKey(53));
    EXPECT_EQ(rig.cancels, 1);
}

TEST(MenuSurfaceKeys, NoKeyIsTakenWhileTheRingShows) {
    Rig rig;
    // From here handleKey answers false even for Escape, so the key is left to the owner and a
    // running job is not cancelled by it.
    rig->activate(MenuHit::itemAt(0));
    for (const std::uint16_t key : {48, 36, 76, 123, 124, 125, 126, 51, 53, 0})
        EXPECT_FALSE(rig->handleKey(key)) << key;
    EXPECT_EQ(rig.cancels, 0);
    EXPECT_EQ(rig->face(), MenuFace::front);

    Rig idle;
    // A key without a meaning for the menu is refused and must not switch on the keyboard focus.
    EXPECT_FALSE(idle->handleKey(0)); // "a"
    EXPECT_FALSE(idle->focusedByKeyboard());
}

// --- Pointer, wheel and drops

TEST(MenuSurfaceInput, TheDragModeMenuIgnoresTheMouse) {
    Rig rig(Mode::drag);
    rig->mouseMoved(rig.at(MenuHit::itemAt(0)));
    EXPECT_EQ(rig->hit(), MenuHit::outside());
    // Not even the pointer's place is remembered, so a later flip could not start from a mouse
    // position that drag mode ignores.
    EXPECT_FALSE(rig->lastPointer());
    EXPECT_EQ(rig->mouseUp(rig.at(MenuHit::itemAt(0))).kind, Kind::nothing);
    rig->secondaryClick(rig.at(MenuHit::itemAt(0)));
    EXPECT_EQ(rig.chooses, 0);
    EXPECT_TRUE(rig.edits.empty());
    EXPECT_FALSE(rig->progress);

    // It follows the drag instead.
    EXPECT_TRUE(rig->dragMoved(rig.at(MenuHit::itemAt(0))));
    EXPECT_EQ(rig->hit(), MenuHit::itemAt(0));
    // The hub cancels a drop instead of taking it, so it is reported as no target.
    EXPECT_FALSE(rig->dragMoved(rig.at(MenuHit::hole())));
}

TEST(MenuSurfaceInput, ClickModeHoversAndChoosesOnMouseUp) {
    Rig rig(Mode::click);
    rig->mouseMoved(rig.at(MenuHit::itemAt(3)));
    EXPECT_EQ(rig->hit(), MenuHit::itemAt(3));
    // The release alone chooses; no press has to come before it.
    EXPECT_EQ(rig->mouseUp(rig.at(MenuHit::itemAt(3))), State::Activation::chosen(rig->scene().slices[3]));
    EXPECT_TRUE(rig->progress);

    // While the ring shows, hover changes nothing.
    rig->mouseMoved(rig.at(MenuHit::itemAt(0)));
    EXPECT_EQ(rig->hit(), MenuHit::itemAt(3));
}

TEST(MenuSurfaceInput, DropsAreAcceptedOnlyWhenChosen) {
    struct Case {
        const char* name;
        MenuHit target;
        Kind kind;
        std::string trace;
        int beeps, cancels;
    };
    const Case cases[] = {
        {"enabled", MenuHit::itemAt(3), Kind::chosen, "chosen(png)", 0, 0},
        {"group", MenuHit::itemAt(2), Kind::group, "group(2)", 0, 0},
        {"disabled", MenuHit::itemAt(1), Kind::disabled, "disabled(off)", 1, 0},
        {"hub", MenuHit::hole(), Kind::cancelled, "cancelled", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Mode::drag);
        // Taken before the drop, while the scene is still at rest and the ring does not block
        // anything.
        const Point target = rig.at(c.target);
        // "copy" only where the drop will be taken: a source told so records a copy.
        EXPECT_EQ(rig->dragMoved(target), c.kind == Kind::chosen);
        const MenuDrop drop{{"/tmp/사진 1.png", "/tmp/-leading.png"}, nullptr};
        // Accepted is true just for a real choice. A disabled entry still beeps and the hub still
        // cancels, but the files are refused.
        const auto result = rig->drop(target, drop);
        EXPECT_EQ(result.activation.kind, c.kind);
        EXPECT_EQ(result.accepted, c.kind == Kind::chosen);
        EXPECT_EQ(result.trace(), "menu performDrag result=" + c.trace);
        EXPECT_EQ(rig.host.beeps, c.beeps);
        EXPECT_EQ(rig.cancels, c.cancels);
        // Dropping on a group does not open it; in drag mode that takes resting on it, as the end
        // of this test does.
        EXPECT_FALSE(rig->tracker.open());
        EXPECT_EQ(rig.chooses, c.kind == Kind::chosen ? 1 : 0);
        if (c.kind == Kind::chosen) {
            EXPECT_EQ(rig.lastDrop, drop);
            // The ring shows now: no entry takes a drop any more.
            EXPECT_FALSE(rig->dragMoved(rig.at(MenuHit::itemAt(0))));
        }
    }
    // A group opened by resting the drag on it: its enabled children take the drop.
    Rig rig(Mode::drag);
    rig->dragMoved(rig.at(MenuHit::itemAt(2)));
    rig.run(0.2);
    ASSERT_EQ(rig->tracker.open(), 2);
    // The group stays no target even when open, since there is no single choice behind it.
    EXPECT_FALSE(rig->dragMoved(rig.at(MenuHit::itemAt(2))));
    EXPECT_TRUE(rig->dragMoved(rig.at(MenuHit::childAt(1))));
    EXPECT_TRUE(rig->drop(rig.at(MenuHit::childAt(1)), MenuDrop{{"/tmp/a.png"}, nullptr}).accepted);
}

TEST(MenuSurfaceInput, TheWheelFlipsOncePerNotch) {
    struct Event {
        double at; // seconds after the first
        double dx, dy;
        bool momentum;
    };
    struct Case {
        const char* name;
        Mode mode;
        bool wheelFlip;
        std::vector<Event> events;
        bool taken;
        int flips;
    };
    // A second notch after 0.2 s is swallowed but still taken, while one after 0.4 s turns the
    // face back. The delta with the larger size counts whatever its sign, and it has to exceed
    // 0.5.
    const Case cases[] = {
        {"two notches 0.2 s apart", Mode::click, true, {{0, 0, -1, false}, {0.2, 0, -1, false}}, true, 1},
        {"two notches 0.4 s apart", Mode::preview, true, {{0, 0, 3, false}, {0.4, 0, 3, false}}, true, 2},
        {"momentum never flips", Mode::click, true, {{0, 0, 4, true}, {1, 0, 4, true}}, true, 0},
        {"small deltas are taken but do not flip", Mode::drag, true, {{0, 0.3, 0.4, false}}, true, 0},
        {"the larger delta counts", Mode::click, true, {{0, -2, 0.4, false}}, true, 1},
        {"exactly 0.5 is no notch", Mode::click, true, {{0, 0, 0.5, false}}, true, 0},
        {"wheel flips off", Mode::click, false, {{0, 0, 5, false}}, false, 0},
        {"the editor scrolls", Mode::editor, true, {{0, 0, 5, false}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuLook look;
        look.wheelFlip = c.wheelFlip;
        Rig rig(c.mode, CursorLayout::radial, look);
        const double start = rig.now;
        for (const Event& e : c.events) {
            // Sets the clock without ticking, so the pause between notches has to be measured by
            // the clock and not by frames.
            rig.now = start + e.at;
            EXPECT_EQ(rig->scrollWheel(e.dx, e.dy, e.momentum), c.taken);
        }
        EXPECT_EQ(rig.flips.size(), static_cast<std::size_t>(c.flips));
    }
}

TEST(MenuSurfaceInput, TheSecondaryButtonAsksToEditTheEntryUnderIt) {
    Rig rig(Mode::preview);
    // Opens the group so that its child can be clicked.
    rig->activate(MenuHit::itemAt(2));
    rig->secondaryClick(rig.at(MenuHit::childAt(1)));
    // A disabled entry can still be edited, while the hub has no entry and adds nothing to the
    // list.
    rig->secondaryClick(rig.at(MenuHit::itemAt(1)));
    rig->secondaryClick(rig.at(MenuHit::hole()));
    EXPECT_EQ(rig.edits, (std::vector<std::string>{"heic", "off"}));

    // Once the ring shows, the secondary button is ignored too, so the list keeps its two ids.
    rig->activate(MenuHit::itemAt(0));
    ASSERT_TRUE(rig->progress);
    rig->secondaryClick(rig.at(MenuHit::itemAt(3)));
    EXPECT_EQ(rig.edits.size(), 2u);
}

} // namespace
