// test-label: gallery
// The drag-mode page on the offscreen platform over a real desk and interface store in a
// temporary defaults file: the nine buttons' writes, the island example's states, a slice
// clicked in the menu preview running its pretend conversion, the group-shape note, and the
// silhouettes' pixels. Pictures in build/test-artefacts/gallery/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Gallery/DragModePicker.hpp"
#include "Kestrand/Menu/Gallery/MenuPreview.hpp"
#include "Kestrand/Menu/Gallery/ModeSilhouette.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/IslandPreviewBox.hpp"
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Records/Json.hpp"

#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using KestCore::Json;
using KestCore::MenuKit::CursorLayout;

// The parts are declared in the order they depend on each other: the folder before the file path,
// the queue's context before the desk, and the settings before their observation and the page.
// Destruction runs the other way.
struct PickerBench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    QObject context;
    std::unique_ptr<KestCore::Desk> desk;
    std::unique_ptr<KestCore::InterfaceSettings> settings;
    // Goes up once for each change the settings report, so a test can tell one combined write from
    // two.
    int writes = 0;
    KestCore::InterfaceSettings::Observation heard;
    std::unique_ptr<DragModePicker> page;

    // The record has to be on disk before the settings are built on that file. Without a record no
    // file is written here and the page starts from the defaults.
    explicit PickerBench(std::optional<Json> record = std::nullopt) {
        KestCore::RecipeSetup::install();
        if (record) folder.write("defaults.json", Json{{"interface.v1", *record}}.dump());
        desk = std::make_unique<KestCore::Desk>(
            KestCore::Desk::Setup{std::make_shared<QtMainQueue>(&context), defaults, {}, {}});
        settings = std::make_unique<KestCore::InterfaceSettings>(defaults, recipeCatalogue());
        // Registered once the settings exist, so building them does not count and a fresh bench
        // stands at 0.
        heard = settings->observe([this](const auto&, const auto&) { ++writes; });
        page = std::make_unique<DragModePicker>(*settings, *desk, DragModePicker::Parts{defaults});
        page->resize(640, 720);
        page->show();
        settle();
    }
    // The page holds on to the settings and the desk, so it goes first.
    ~PickerBench() { page.reset(); }
    void settle() {
        // Handling one event can post another, such as a layout followed by a repaint; several
        // passes let such chains run out.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // Reads the file afresh, so a test sees what reached the disk and not what the settings object
    // holds in memory.
    Json stored() const { return KestCore::JsonText::parse(KestTest::readText(defaults)).at("interface.v1"); }
    void click(QWidget* widget) {
        // A fatal assertion in a helper leaves just this function: a missing widget is reported
        // and not clicked, but the calling test runs on.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        settle();
    }
    QImage shot(const std::string& name) {
        // Both the box and the island inside it animate, and a grab in between would show a
        // half-way size. The wait's result is ignored, so after 5 seconds the picture is taken
        // anyway.
        if (page->islandBox() && page->islandBox()->isVisible())
            QTest::qWaitFor([this] { return !page->islandBox()->moving() && !page->islandBox()->island()->moving(); }, 5000);
        const QImage image = page->grab().toImage();
        image.save(QString::fromStdString(KestTest::artefact("gallery", name).string()));
        return image;
    }
};

Json layoutRecord(const char* layout) {
    // Starts from a complete default record and replaces two values. With notchPrimary false the
    // page opens on the menu preview for the layout instead of the island.
    Json r = KestCore::InterfaceConfig{}.toJson();
    r["notchPrimary"] = false;
    r["layout"] = layout;
    return r;
}

// Clicks an item of the preview's menu at its anchor.
void clickItem(MenuSurfaceView& surface, int item) {
    const auto& state = surface.state();
    // at() throws for an item the arrangement lacks, so a wrong index cannot turn into a click
    // somewhere else.
    const auto anchor = state.scene().arrangement->items().at(std::size_t(item)).anchor;
    const auto at = state.toView(anchor);
    // The anchor is in the scene's coordinates and was converted to the view's above; mouse
    // positions are whole pixels, hence the rounding.
    QTest::mouseClick(&surface, Qt::LeftButton, Qt::NoModifier, QPoint(int(std::lround(at.x)), int(std::lround(at.y))));
}

} // namespace

TEST(DragModePicker, TheDefaultShowsTheIslandAndAChoiceIsOneWrite) {
    PickerBench bench;
    // An empty layout asks for the island's button.
    QAbstractButton* island = bench.page->modeButton(std::nullopt);
    ASSERT_TRUE(island);
    EXPECT_EQ(island->accessibleName(), QStringLiteral("다이나믹 아일랜드 · 기본"));
    EXPECT_TRUE(island->isChecked());
    // isVisibleTo asks whether the widget would show with the page, regardless of the page's own
    // state on screen.
    EXPECT_TRUE(bench.page->islandBox()->isVisibleTo(bench.page.get()));
    EXPECT_FALSE(bench.page->preview()) << "no menu surface is made while the island shows";
    EXPECT_TRUE(bench.page->previewStates()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("다이나믹 아일랜드"));
    EXPECT_EQ(bench.writes, 0);
    bench.shot("island-ko.png");

    bench.click(bench.page->modeButton(CursorLayout::grid));
    // The click changes both the layout and notchPrimary, and the two have to arrive as a single
    // change.
    EXPECT_EQ(bench.writes, 1);
    EXPECT_EQ(bench.stored().at("layout"), "Grid");
    EXPECT_EQ(bench.stored().at("notchPrimary"), false);
    EXPECT_TRUE(bench.page->modeButton(CursorLayout::grid)->isChecked());
    EXPECT_FALSE(island->isChecked());
    EXPECT_EQ(bench.page->modeButton(CursorLayout::grid)->accessibleName(), QStringLiteral("카드 그리드"));
    // The preview did not exist before the click, so it is fetched anew and checked before use.
    ASSERT_TRUE(bench.page->preview());
    EXPECT_TRUE(bench.page->preview()->isVisibleTo(bench.page.get()));
    EXPECT_FALSE(bench.page->previewStates()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.page->preview()->layout(), CursorLayout::grid);
    EXPECT_EQ(bench.page->previewBox()->height(), 240);

    // Back to the island keeps the layout for next time.
    bench.click(island);
    EXPECT_EQ(bench.writes, 2);
    EXPECT_EQ(bench.stored().at("notchPrimary"), true);
    EXPECT_EQ(bench.stored().at("layout"), "Grid");
}

TEST(DragModePicker, TheIslandStatesSizeTheBox) {
    PickerBench bench;
    IslandPreviewBox* box = bench.page->islandBox();
    struct Case {
        int state;
        int boxHeight;
        bool extraRow;
        int widest;
    };
    // State 0 comes last so that it is reached by a change. The box has to shrink back from 186 to
    // 144 and drop the extra row, which a look at the opening state would not prove.
    const Case cases[] = {{1, 186, true, 548}, {2, 144, false, 252}, {0, 144, false, 548}};
    for (const Case& c : cases) {
        bench.click(bench.page->previewStates()->segment(c.state));
        // The height is animated and means something only once the box has stopped.
        ASSERT_TRUE(QTest::qWaitFor([box] { return !box->moving(); }, 5000));
        EXPECT_EQ(box->box()->height(), c.boxHeight) << "state " << c.state;
        EXPECT_EQ(bench.page->sampleContext().islandExpandedMore(), c.extraRow) << "state " << c.state;
        // An upper bound, not an exact width: the island may be narrower than its state allows.
        EXPECT_LE(box->island()->width(), c.widest) << "state " << c.state;
        if (c.state == 1) bench.shot("island-more-ko.png");
        if (c.state == 2) bench.shot("island-progress-ko.png");
    }
    EXPECT_EQ(bench.writes, 0) << "preview states are never stored";
    ASSERT_TRUE(bench.page->sampleContext().activity());
    EXPECT_DOUBLE_EQ(bench.page->sampleContext().activity()->progress, 0.72);
}

TEST(DragModePicker, AClickedSliceRunsThePretendConversionAndTheMenuComesBack) {
    PickerBench bench(layoutRecord("Radial"));
    MenuPreview* preview = bench.page->preview();
    ASSERT_TRUE(preview);
    MenuSurfaceView* surface = preview->surface();
    ASSERT_TRUE(surface);
    EXPECT_FALSE(surface->state().autoHandOffAfter);
    bench.shot("radial-ko.png");
    // A copy taken before the click, so the caption is compared with the slice as it was when
    // chosen.
    const std::string label = surface->state().currentSlices().at(2).label;
    clickItem(*surface, 2);
    EXPECT_EQ(bench.page->caption()->text(), QString::fromStdString("시험한 작업 · " + label));
    ASSERT_TRUE(surface->state().progress);
    EXPECT_TRUE(preview->timerRunning());
    // The ring fills and completes: read from the surface as the run's ticks arrive.
    double last = 0;
    bool monotone = true;
    // qWaitFor runs the event loop between calls, which is what lets the preview's timer tick.
    // Each call takes one sample: 0.3 then 0.5 keeps the flag, 0.5 then 0.4 clears it for good. A
    // missing ring returns early so the empty progress is never read.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!surface->state().progress) return false;
        const auto& timeline = surface->state().progress->timeline;
        monotone = monotone && timeline.fraction >= last;
        last = timeline.fraction;
        return timeline.completedAt.has_value();
    }, 10000));
    EXPECT_TRUE(monotone);
    EXPECT_DOUBLE_EQ(surface->state().progress->timeline.fraction, 1.0);
    EXPECT_TRUE(surface->state().progress->timeline.success);
    EXPECT_FALSE(preview->timerRunning()) << "the run stops its timer at the end";
    bench.shot("radial-done-ko.png");
    // After the success plays out the menu is at rest again, without a ring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !surface->state().progress; }, 15000));
    // The same object also means that the surface pointer taken at the start was valid throughout
    // the run.
    EXPECT_EQ(bench.page->preview(), preview) << "the same preview stays";
    EXPECT_EQ(bench.writes, 0) << "trying writes nothing";
}

TEST(DragModePicker, ALookChangeKeepsThePreviewAndASampleChangeReplacesIt) {
    PickerBench bench(layoutRecord("Dock"));
    ASSERT_TRUE(bench.page->preview());
    // Compared relatively, since opening the page has already built a preview.
    const int builds = bench.page->previewBuilds();
    // Edits a copy of the current settings and hands it back whole, so the accent is the one
    // difference.
    KestCore::InterfaceConfig config = bench.settings->config();
    config.accent = "보라";
    bench.settings->setConfig(config);
    bench.settle();
    EXPECT_EQ(bench.page->previewBuilds(), builds);
    // Puts a tried job in the caption first; otherwise the last check could not show that a new
    // sample resets it.
    bench.page->model().tried("WEBP");
    bench.click(bench.page->samples()->segment(1));
    EXPECT_EQ(bench.page->model().sampleID(), "pdf");
    EXPECT_EQ(bench.page->previewBuilds(), builds + 1);
    // The preview is asked for again because the sample change replaced the earlier one.
    EXPECT_EQ(bench.page->preview()->sampleID(), "pdf");
    EXPECT_EQ(bench.page->caption()->text(), QStringLiteral("칸을 눌러 시험해 보세요. 실제 파일은 예시와 같은 위치에 놓으면 돼요."));
}

TEST(DragModePicker, AGroupShapeShowsTheNoteAndItsLinkDropsIt) {
    Json record = layoutRecord("Radial");
    // The record says Radial, but the entry for images says Dock. The page opens on an image
    // sample, so the entry wins and the title reads "가로형 독".
    record["byType"] = Json{{"이미지", "Dock"}};
    PickerBench bench(record);
    ASSERT_TRUE(bench.page->overrideNote()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.page->overrideNote()->text(), QStringLiteral("이미지 파일에 지정한 모양이 우선해요."));
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("가로형 독"));
    EXPECT_EQ(bench.page->preview()->layout(), CursorLayout::dock);
    bench.shot("override-ko.png");
    bench.click(bench.page->useDefaultLink());
    EXPECT_EQ(bench.writes, 1);
    // Removing the entry is enough: the stored layout was Radial all along, and title and preview
    // fall back to it.
    EXPECT_FALSE(bench.stored().at("byType").contains("이미지"));
    EXPECT_FALSE(bench.page->overrideNote()->isVisibleTo(bench.page.get()));
    EXPECT_EQ(bench.page->title()->text(), QStringLiteral("원형 메뉴"));
    EXPECT_EQ(bench.page->preview()->layout(), CursorLayout::radial);
}

TEST(DragModePicker, TheRadialSilhouetteIsAFullRingAndTheFanAnUpperHalf) {
    const QColor tint(255, 0, 0), secondary(0, 0, 255);
    struct Case {
        CursorLayout layout;
        bool lowerHalfInked;
    };
    for (const Case c : {Case{CursorLayout::radial, true}, Case{CursorLayout::fan, false}}) {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        // On a transparent ground the alpha alone tells whether a pixel was drawn.
        image.fill(Qt::transparent);
        {
            // The block around these lines ends the painter before the image is saved and read.
            QPainter painter(&image);
            ModeSilhouette(c.layout).paint(painter, QRectF(0, 0, 200, 200), tint, secondary);
        }
        image.save(QString::fromStdString(KestTest::artefact("gallery", std::string("silhouette-") +
                                                                 std::string(KestCore::MenuKit::caption(c.layout)) +
                                                                 ".png").string()));
        // Inked bounds and colours.
        int top = 200, bottom = -1, left = 200, right = -1, reds = 0, blues = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const QColor p = image.pixelColor(x, y);
                // Skips faint edge pixels, so the bounds and the colour counts rest on solid ink.
                if (p.alpha() < 200) continue;
                // The bounds start inside out (200 and -1), so the first inked pixel sets all
                // four. With no ink bottom stays -1, which the assertion after the loop catches.
                top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
                if (p.red() > 200 && p.blue() < 50) ++reds;
                if (p.blue() > 200 && p.red() < 50) ++blues;
            }
        ASSERT_GE(bottom, 0) << "something is drawn";
        EXPECT_GT(reds, 0) << "the first item in the tint";
        // One red item against six blue ones would give about 6 to 1; asking for more than 5
        // leaves room for edge pixels.
        EXPECT_GT(blues, 5 * reds) << "six items in the secondary colour";
        // The tighter axis is filled to 93 %.
        EXPECT_NEAR(std::max(right - left + 1, bottom - top + 1), 186, 3);
        // A ring: the centre is empty; points all round at mid radius are inked.
        const int cx = (left + right) / 2;
        // A full ring has its centre in the middle of the inked box. The fan is the upper half, so
        // its centre lies on the bottom edge.
        const int cy = c.lowerHalfInked ? (top + bottom) / 2 : bottom;
        // Half the width is the outer radius for both shapes; half the height would be wrong for
        // the fan.
        const double radius = (right - left) / 2.0;
        // For the fan the probe moves 5 pixels up, from the edge of the drawing into the hole.
        EXPECT_LT(image.pixelColor(cx, c.lowerHalfInked ? cy : cy - 5).alpha(), 50) << "the hole is clear";
        int inked = 0, probes = 0;
        for (int degrees = 0; degrees < 360; degrees += 10) {
            const double a = degrees * std::numbers::pi / 180;
            const double up = std::cos(a); // 0 degrees points up
            // Keeps the fan's probes off its flat ends and the empty lower half. The cosine is
            // 0.34 at 70 degrees and 0.17 at 80, so 0 to 70 and 290 to 350 remain: 15 probes
            // against the ring's 36.
            if (!c.lowerHalfInked && up < 0.2) continue;
            ++probes;
            // At 0.8 of the radius the probes fall within the band. Sine goes with x because 0
            // degrees points up, and y subtracts because it grows downwards: 90 degrees lands
            // straight to the right of the centre.
            const int x = int(std::lround(cx + std::sin(a) * radius * 0.8));
            const int y = int(std::lround(cy - up * radius * 0.8));
            // The bounds are tested first, since pixelColor must not be asked for a point outside
            // the image.
            if (x >= 0 && y >= 0 && x < 200 && y < 200 && image.pixelColor(x, y).alpha() > 100) ++inked;
        }
        // Up to 8 probes may fall into gaps between wedges: at least 28 of 36 have to hit for the
        // ring, and 7 of 15 for the fan.
        EXPECT_GE(inked, probes - 8) << KestCore::MenuKit::caption(c.layout) << ": ring gaps only between wedges";
        if (!c.lowerHalfInked) {
            EXPECT_LT(bottom - top, right - left) << "the fan is an upper half";
        }
    }
}

TEST(DragModePicker, PicturesInEachLanguageAndScheme) {
    for (const char* language : {"ko", "en", "ja"}) {
        KestTest::InterfaceLanguage scope(language);
        for (bool dark : {false, true}) {
            // A new bench for each picture pair, so the island click below cannot carry over into
            // the next pass.
            PickerBench bench(layoutRecord("Honeycomb"));
            // The palette is set on the finished page, so this also exercises recolouring widgets
            // that already exist.
            bench.page->setPalette(ColorScheme::palette(dark ? ColorScheme::Scheme::dark : ColorScheme::Scheme::light));
            bench.settle();
            // Japanese in the dark scheme gives "-ja-dark.png"; the light scheme adds no word.
            const std::string suffix = std::string("-") + language + (dark ? "-dark" : "") + ".png";
            bench.shot("page-honeycomb" + suffix);
            bench.click(bench.page->modeButton(std::nullopt));
            bench.shot("page-island" + suffix);
        }
    }
}
