// test-label: gallery
// The drag-mode gallery's rules without a window: the pretend run on a real menu state and a
// ticker the test steps, the silhouettes' fit, and the choices written into a real interface
// store over a temporary defaults file.
#include "KestCore/Desk/DragContext.hpp"
#include "KestCore/Desk/InterfaceSample.hpp"
#include "KestCore/MenuKit/Editor/Silhouette.hpp"
#include "KestCore/MenuKit/Editor/SimulatedRun.hpp"
#include "KestCore/MenuKit/Model/MenuSamples.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/GalleryModel.hpp"

#include "Support/FakeTextMeasurer.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using State = MenuSurfaceState;

// Redraw, tooltip, frame and beep requests are swallowed, and the size, light appearance and
// motion setting are constants, so a state's behaviour here doesn't depend on the machine running
// the test.
class QuietHost final : public MenuSurfaceHost {
public:
    void requestRedraw() override {}
    void setToolTip(const std::string&) override {}
    void clearToolTip() override {}
    void startFrames() override {}
    void stopFrames() override {}
    void beep() override {}
    void layoutChanged() override {}
    Size viewSize() const override { return {520, 520}; }
    bool isDark() const override { return false; }
    bool systemReducesMotion() const override { return false; }
};

// A ticker whose ticks the test calls; counts starts and stops.
struct SteppedTicker {
    // Stopping clears only the active flag and leaves this callback in place, so a test can still
    // fire a tick after the run has ended.
    std::function<void()> tick;
    int starts = 0, stops = 0;
    bool active = false;
    // Both lambdas capture this, so the ticker has to stay at its address and outlive the run that
    // holds them. That matters at the end too, because destroying a run calls the stop function.
    SimulatedRun::Ticker ticker() {
        return {[this](std::function<void()> t) {
                    tick = std::move(t);
                    ++starts;
                    active = true;
                },
                [this] {
                    ++stops;
                    active = false;
                }};
    }
};

// Member order matters. The state receives a pointer to the host and its clock reads now, so both
// come first. The run is declared after the ticker and is destroyed before it, which keeps the
// stop callback valid during teardown. Several lambdas capture this, so a rig must not be moved.
struct RunRig {
    QuietHost host;
    double now = 10;
    std::unique_ptr<State> state;
    SteppedTicker ticker;
    std::unique_ptr<SimulatedRun> run;
    std::vector<std::string> tried;

    RunRig() {
        const auto& sample = MenuSamples::image();
        state = std::make_unique<State>(CursorLayout::radial, sample.faces, MenuLook{}, sample.summary,
                                        State::Mode::preview, std::make_shared<KestTest::FakeTextMeasurer>(), &host);
        // Time moves only when a test changes now, so ring timing doesn't depend on how fast the
        // test runs.
        state->clock = [this] { return now; };
        run = std::make_unique<SimulatedRun>(ticker.ticker(), [this] { return state.get(); });
        // A choice notes the label, begins the pretend run and returns progress, which makes the
        // state show its ring. The run pointer is read when the choice happens, not when this
        // handler is installed.
        state->onChoose = [this](const MenuSlice& slice, const std::optional<MenuDrop>&) {
            tried.push_back(slice.label);
            run->begin();
            return MenuChoiceOutcome::progress;
        };
    }
    void choose(int item) { state->activate(MenuHit::itemAt(item)); }
};

} // namespace

// Each of the first eleven ticks adds 0.09, which reaches 0.99 with no completion time set. A
// twelfth equal step would give 1.08, but the ring must end at exactly 1.0, marked as a success
// and with its timer stopped.
TEST(GalleryRun, TwelveTicksFillTheRingMonotonicallyAndCompleteIt) {
    RunRig rig;
    rig.choose(0);
    ASSERT_TRUE(rig.state->progress) << "a preview choice starts the ring";
    ASSERT_EQ(rig.tried.size(), 1u);
    EXPECT_EQ(rig.tried[0], MenuSamples::image().faces.front.at(0).label);
    ASSERT_TRUE(rig.ticker.active);
    double last = rig.state->progress->timeline.fraction;
    for (int tick = 1; tick <= 11; ++tick) {
        // The clock moves along with the ticks, yet the expected fraction depends on the tick
        // number alone: tick 5 must read 0.45.
        rig.now += 0.05;
        rig.ticker.tick();
        const double fraction = rig.state->progress->timeline.fraction;
        EXPECT_GE(fraction, last) << "tick " << tick;
        EXPECT_NEAR(fraction, 0.09 * tick, 1e-9) << "tick " << tick;
        EXPECT_FALSE(rig.state->progress->timeline.completedAt) << "tick " << tick;
        last = fraction;
    }
    EXPECT_TRUE(rig.run->running());
    rig.ticker.tick();
    EXPECT_FALSE(rig.run->running());
    EXPECT_FALSE(rig.ticker.active) << "the twelfth tick stops the timer";
    EXPECT_DOUBLE_EQ(rig.state->progress->timeline.fraction, 1.0);
    ASSERT_TRUE(rig.state->progress->timeline.completedAt);
    EXPECT_TRUE(rig.state->progress->timeline.success);
    // A stray tick after the end changes nothing.
    rig.ticker.tick();
    // The ticker still holds its callback after the stop, so the extra tick really reaches the
    // finished run, which has to ignore it.
    EXPECT_DOUBLE_EQ(rig.state->progress->timeline.fraction, 1.0);

    // The reset brings the menu back: a new choice starts a new ring from nothing.
    resetAfterTry(*rig.state);
    // The finished ring, the closing time and the open tracker must all be cleared, so that the
    // next choice is accepted as if the menu had just appeared.
    EXPECT_FALSE(rig.state->progress);
    EXPECT_FALSE(rig.state->closingSince);
    EXPECT_FALSE(rig.state->tracker.open());
    rig.choose(1);
    ASSERT_TRUE(rig.state->progress);
    EXPECT_DOUBLE_EQ(rig.state->progress->timeline.fraction, 0.0);
    EXPECT_EQ(rig.tried.size(), 2u);
}

// Covers the run's own counter and timer handling with no menu state behind it. Five ticks give 5
// x 0.09 = 0.45, and beginning again in the middle of a run goes back to zero.
TEST(GalleryRun, ANewRunStopsTheOldTimerAndAGoneSurfaceOnlyCounts) {
    SteppedTicker ticker;
    State* surface = nullptr;
    // The surface is looked up through a callback, so the run has to cope with a null answer. Here
    // the answer is null from start to finish.
    SimulatedRun run(ticker.ticker(), [&surface] { return surface; });
    run.begin();
    for (int i = 0; i < 5; ++i) ticker.tick();
    EXPECT_NEAR(run.counter(), 0.45, 1e-9);
    run.begin();
    EXPECT_EQ(ticker.stops, 1) << "the old timer stops before the new one starts";
    EXPECT_EQ(ticker.starts, 2);
    EXPECT_DOUBLE_EQ(run.counter(), 0.0);
    // Without a surface the ticks count and still end the run at the twelfth.
    for (int i = 0; i < 11; ++i) ticker.tick();
    EXPECT_TRUE(run.running());
    ticker.tick();
    EXPECT_FALSE(run.running());
    // One stop came from the restart and one from the twelfth tick, so finishing stops the timer
    // exactly once.
    EXPECT_EQ(ticker.stops, 2);
    {
        // The ticker is declared before the run so that it is still alive when the run's
        // destruction calls its stop function.
        SteppedTicker other;
        auto later = std::make_unique<SimulatedRun>(other.ticker(), [] { return nullptr; });
        later->begin();
        later.reset();
        EXPECT_FALSE(other.active) << "destruction stops the timer";
    }
}

TEST(GallerySilhouette, EveryLayoutFillsNinetyThreePercentOfTheTighterAxisCentred) {
    struct Canvas {
        double w, h;
    };
    for (CursorLayout layout : GalleryModel::layouts) {
        const auto arrangement = silhouetteArrangement(layout);
        ASSERT_EQ(arrangement->items().size(), 7u) << caption(layout);
        const Rect b = arrangement->bounds();
        // A wide, a tall and a square canvas let either axis be the limiting one, whatever the
        // proportions of the layout.
        for (Canvas canvas : {Canvas{94, 40}, Canvas{40, 94}, Canvas{60, 60}}) {
            const auto fit = silhouetteFit(b, canvas.w, canvas.h);
            ASSERT_TRUE(fit) << caption(layout);
            // The larger of the two fill ratios must be 0.93. A 100 x 100 box on the 94 x 40
            // canvas would get scale 0.372: the height fills 37.2 of 40, while the width fills
            // only 37.2 of 94.
            const double width = b.width() * fit->scale, height = b.height() * fit->scale;
            const double tighter = std::max(width / canvas.w, height / canvas.h);
            EXPECT_NEAR(tighter, 0.93, 1e-9) << caption(layout) << " " << canvas.w << "x" << canvas.h;
            // The offset is added after scaling. Because the bounds need not start at zero, the
            // scaled left edge is included before half the width is added to reach the centre.
            EXPECT_NEAR(b.minX() * fit->scale + fit->offset.x + width / 2, canvas.w / 2, 1e-9) << caption(layout);
            EXPECT_NEAR(b.minY() * fit->scale + fit->offset.y + height / 2, canvas.h / 2, 1e-9) << caption(layout);
        }
    }
}

// An empty result tells the caller to draw nothing. A zero side would mean dividing by zero, and
// an infinite side would shrink the scale to zero, so each is refused, as is a canvas side of zero
// or below.
TEST(GallerySilhouette, NothingToFitDrawsNothing) {
    struct Case {
        const char* what;
        Rect bounds;
        double w, h;
    };
    const Case cases[] = {
        {"no items", Rect::null(), 94, 40},
        {"a box without width", Rect(0, 0, 0, 10), 94, 40},
        {"a box without height", Rect(0, 0, 10, 0), 94, 40},
        {"a canvas without width", Rect(0, 0, 10, 10), 0, 40},
        {"a canvas without height", Rect(0, 0, 10, 10), 94, -1},
        {"a box of infinite width", Rect(0, 0, INFINITY, 10), 94, 40},
    };
    for (const Case& c : cases) EXPECT_FALSE(silhouetteFit(c.bounds, c.w, c.h)) << c.what;
}

namespace {

// The folder comes first because the defaults path is built from it, and it is also destroyed
// last. The observation is declared after the settings and the counter, so it goes away before the
// things it depends on.
struct StoreRig {
    KestTest::TempFolder folder;
    std::filesystem::path defaults = folder / "defaults.json";
    std::unique_ptr<InterfaceSettings> settings;
    int writes = 0;
    InterfaceSettings::Observation heard;

    // A given record is on disk before the settings object is created. Without one no file is
    // written, and the settings start from their defaults.
    explicit StoreRig(std::optional<Json> record = std::nullopt) {
        if (record) folder.write("defaults.json", Json{{"interface.v1", *record}}.dump());
        // The provider returns a reference, so the catalogue is static and outlives the settings.
        // Its group names are the keys that byType uses in the records below.
        static const std::vector<QuickActionInputs> catalogue{{"이미지", {"png", "jpg"}}, {"문서", {"pdf"}}};
        settings = std::make_unique<InterfaceSettings>(
            defaults, []() -> const std::vector<QuickActionInputs>& { return catalogue; });
        // The counter goes up once for each observer call, not by watching the file. The handle is
        // kept in heard for the rig's lifetime.
        heard = settings->observe([this](const auto&, const auto&) { ++writes; });
    }
    // The file is read and parsed afresh on each call, so checks see what reached the disk and not
    // what the settings hold in memory.
    Json stored() const { return JsonText::parse(KestTest::readText(defaults)).at("interface.v1"); }
};

} // namespace

TEST(GalleryChoices, EachChoiceIsOneWriteAndTheIslandKeepsTheLayout) {
    StoreRig rig;
    GalleryModel model(*rig.settings);
    ASSERT_TRUE(model.selected(std::nullopt)) << "the default record has the island";
    // An empty choice stands for the island. Choosing it sets notchPrimary but leaves the stored
    // layout at Grid, and choosing a layout clears notchPrimary again. The repeated fan step shows
    // that an unchanged choice still notifies once.
    struct Step {
        DragMode choice;
        bool notchPrimary;
        const char* layout;
        DragMode selected;
        const char* title;
    };
    const Step steps[] = {
        {CursorLayout::grid, false, "Grid", CursorLayout::grid, "카드 그리드"},
        {std::nullopt, true, "Grid", std::nullopt, "다이나믹 아일랜드"},
        {CursorLayout::fan, false, "Fan", CursorLayout::fan, "부채꼴 메뉴"},
        {CursorLayout::fan, false, "Fan", CursorLayout::fan, "부채꼴 메뉴"},
    };
    int writes = 0;
    for (const Step& step : steps) {
        // A try is recorded before each choice, so the caption check below has something to be
        // cleared.
        model.tried("WEBP");
        model.choose(step.choice);
        EXPECT_EQ(rig.writes, ++writes) << step.title;
        EXPECT_EQ(rig.stored().at("notchPrimary"), step.notchPrimary) << step.title;
        EXPECT_EQ(rig.stored().at("layout"), step.layout) << step.title;
        EXPECT_TRUE(model.selected(step.selected)) << step.title;
        // The island and the layouts are counted together, because exactly one button in the whole
        // gallery may look selected.
        int chosen = model.selected(std::nullopt) ? 1 : 0;
        for (CursorLayout layout : GalleryModel::layouts) chosen += model.selected(layout) ? 1 : 0;
        EXPECT_EQ(chosen, 1) << "one button selected after " << step.title;
        EXPECT_EQ(model.title(), step.title);
        EXPECT_EQ(model.caption(), GalleryModel::invitation) << "a choice forgets the last try";
    }
}

// The default record selects the island, so erasing the key is not the same as keeping the
// default: a record without it reads as island off, and its layout decides.
TEST(GalleryChoices, AnAbsentNotchPrimarySelectsTheStoredLayout) {
    Json record = InterfaceConfig{}.toJson();
    record.erase("notchPrimary");
    record["layout"] = "Honeycomb";
    StoreRig rig(record);
    GalleryModel model(*rig.settings);
    EXPECT_FALSE(model.selected(std::nullopt));
    EXPECT_TRUE(model.selected(CursorLayout::honeycomb));
    EXPECT_EQ(model.title(), "육각형 벌집");
    EXPECT_EQ(rig.writes, 0) << "reading writes nothing";
}

// The png sample falls in the image group, whose Dock entry outranks the Radial default. Dropping
// that entry costs one write and lets Radial show through, while the document group keeps its
// Stack.
TEST(GalleryChoices, AGroupShapeWinsUntilItsLinkDropsIt) {
    Json record = InterfaceConfig{}.toJson();
    record["notchPrimary"] = false;
    record["layout"] = "Radial";
    record["byType"] = Json{{"이미지", "Dock"}, {"문서", "Stack"}};
    StoreRig rig(record);
    GalleryModel model(*rig.settings);
    ASSERT_EQ(model.sampleID(), "png");
    EXPECT_EQ(model.previewLayout(), CursorLayout::dock);
    EXPECT_EQ(model.title(), "가로형 독");
    EXPECT_EQ(model.overrideNote(), std::optional<std::string>("이미지 파일에 지정한 모양이 우선해요."));
    model.useDefaultShape();
    EXPECT_EQ(rig.writes, 1);
    EXPECT_FALSE(rig.stored().at("byType").contains("이미지"));
    EXPECT_TRUE(rig.stored().at("byType").contains("문서")) << "only the sample's group goes";
    EXPECT_EQ(model.previewLayout(), CursorLayout::radial);
    EXPECT_FALSE(model.overrideNote());

    // Samples: an unknown id shows the image set; a change forgets the last try.
    model.tried("PDF로 변환");
    EXPECT_TRUE(model.setSample("pdf"));
    EXPECT_EQ(model.caption(), GalleryModel::invitation);
    EXPECT_EQ(model.previewLayout(), CursorLayout::stack);
    model.tried("결과 폴더 열기");
    EXPECT_EQ(model.caption(), "시험한 작업 · 결과 폴더 열기");
    // The return value tells whether the sample id changed, and only a change resets the caption.
    // The unknown id below counts as a change from pdf, even though it then resolves to the png
    // sample.
    EXPECT_FALSE(model.setSample("pdf"));
    EXPECT_EQ(model.caption(), "시험한 작업 · 결과 폴더 열기") << "the same sample keeps the try";
    EXPECT_TRUE(model.setSample("nothing"));
    EXPECT_EQ(model.sample().id, "png");
}

TEST(GalleryChoices, TheIslandSampleWithoutFilesShowsTheStandInName) {
    StoreRig rig;
    DragContext context;
    // With an empty file list the activity still needs a name to show, so a fixed one is used. The
    // second call reuses the same context and must replace that name with the first file's name,
    // without its folder.
    updateNotchSample(context, *rig.settings, {}, {}, 0);
    ASSERT_TRUE(context.activity());
    EXPECT_EQ(context.activity()->filename, "IMG_2487.jpg");
    EXPECT_EQ(context.activity()->label, "변환 중");
    EXPECT_DOUBLE_EQ(context.activity()->progress, 0.72);
    // The sample's own first file otherwise.
    updateNotchSample(context, *rig.settings, MenuSamples::pdf().files, {}, 1);
    EXPECT_EQ(context.activity()->filename, MenuSamples::pdf().files.front().filename().string());
    EXPECT_TRUE(context.islandExpandedMore());
}
