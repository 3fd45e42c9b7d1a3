// test-label: backgroundwindow
// The background window offscreen, opened the application's way
// (ToolLauncher::open) over photos made at test time: the header's canvas
// line and shape buttons, the batch section, the slider labels, the selected
// swatch's border probed in a grab, the colour panel and the picture chooser
// (both stubbed), per-photo styles, and a batch save writing real files.
// Pictures in ko, en and ja go to build/test-artefacts/backgroundwindow/.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Background/BackgroundToolView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/Tools/ToolViews.hpp"

#include "KestCore/Kernel/Library/BuiltInPresets.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace K = KestCore;
using namespace Kestrand;
using KestTest::pumpUntil;
using KestTest::quoted;

// Searches all descendants of root, at any depth, but not root itself, and root must not be null.
// The dynamic_cast matches on the C++ type, so T needs no Q_OBJECT of its own. Without a match the
// result is null, which the tests use to tell that some other view was opened.
template <class T> T* childOf(QObject* root) {
    for (QObject* child : root->findChildren<QObject*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// The largest difference in one channel, 0 to 255, not a sum: (245, 245, 247) against (240, 245,
// 250) gives 5. A tolerance in the tests is therefore a limit for each channel by itself.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// Each test gets its own folder, home and result. The windows belong to the launcher rather than
// to the fixture, so TearDown has to close them before these members go.
class BackgroundWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue is shared by the whole process, so only the first test installs it and later
        // ones find it there.
        if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        // The tests compare literal Korean texts, so the language is fixed before any window is
        // built.
        K::L10n::setLanguage("ko");
        BackgroundToolView::registerKind();
    }
    void TearDown() override {
        // Closing a window takes it out of the live list: close from a copy. A render still on its
        // worker when the program ends would paint while Qt goes away, so each is let finish.
        std::vector<QPointer<QWidget>> open;
        // The answer of pumpUntil is not checked: a render that does not finish in time does not
        // keep its window from being closed below.
        for (auto [key, window] : ToolLauncher::live()) {
            open.emplace_back(window);
            if (auto* view = childOf<BackgroundToolView>(window))
                pumpUntil([view] { return !view->editor()->rendering() && !view->editor()->busy(); });
        }
        // Closing one window may destroy others or itself; a QPointer turns null when its widget
        // goes, so the test before close() skips those.
        for (const auto& window : open)
            if (window) window->close();
        QApplication::processEvents();
        // The language outlives a test, and the last one here ends in Japanese.
        K::L10n::setLanguage("ko");
    }
    // ImageMagick picks the file format from the extension in name. A failed run is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value, and the path is
    // returned either way.
    K::fs::path photo(const std::string& name, int width = 1000, int height = 500, const char* colour = "blue") {
        const K::fs::path file = folder / name;
        EXPECT_EQ(KestTest::runShell("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:" +
                                     colour + " " + quoted(file))
                      .status,
                  0);
        return file;
    }
    // Opens the window; `loaded` waits for the first preview.
    BackgroundToolView* open(std::vector<K::fs::path> files, bool loaded = true) {
        // The callback writes to this fixture's result, so the window must not report after the
        // fixture is gone.
        ToolWindowController* window = ToolLauncher::open(K::ToolWindowKind::background, std::move(files), std::nullopt,
                                                          std::nullopt, [this](const K::ToolResult& r) { result = r; });
        if (!window) return nullptr;
        // Has to be set before show(): the widget is then laid out and can be grabbed without
        // appearing on a screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(1000, 700);
        window->show();
        // Null when the window holds another view, so callers check the pointer first. The wait
        // below is not checked here; a test that depends on the finished preview asserts on it
        // itself.
        auto* view = childOf<BackgroundToolView>(window);
        if (view && loaded) settle(view);
        return view;
    }
    // True once a preview stands with no render under way, or once an error is set. An error
    // therefore counts as settled too, and false means that neither came in time.
    static bool settle(BackgroundToolView* view) {
        return pumpUntil([view] {
            const auto& e = *view->editor();
            return (e.preview() && !e.rendering()) || e.error();
        });
    }

    KestTest::IsolatedHome home;
    KestTest::TempFolder folder;
    // Empty until the window reports its outcome, which makes it the signal that a whole batch is
    // done.
    std::optional<K::ToolResult> result;
};

} // namespace

// Follows the path from the preset's tool to its window kind and on to the launcher. It calls the
// launcher directly, not through open(), because the kind has to come from the preset.
TEST_F(BackgroundWindowTest, TheBuiltInPresetOpensThisWindowThroughTheApplicationsViews) {
    KEST_REQUIRE_PROGRAM("convert");
    registerToolViews();
    const auto preset = K::BuiltInPresets::preset("tool-background");
    ASSERT_TRUE(preset && preset->tool);
    const K::ToolWindowKind kind = K::toolWindowKind(*preset->tool);
    ASSERT_EQ(kind, K::ToolWindowKind::background);
    ToolWindowController* window =
        ToolLauncher::open(kind, {photo("p.jpg")}, std::nullopt, std::nullopt, [](const K::ToolResult&) {});
    ASSERT_TRUE(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    EXPECT_EQ(window->windowTitle().toStdString(), "배경 넣기 — p.jpg");
    auto* view = childOf<BackgroundToolView>(window);
    ASSERT_TRUE(view) << "a placeholder opened instead";
    EXPECT_EQ(view->context()->editor, view->editor()) << "the context holds the editor";
    ASSERT_TRUE(settle(view));
}

TEST_F(BackgroundWindowTest, HeaderCanvasLineShapesAndTheBatchSection) {
    KEST_REQUIRE_PROGRAM("convert");
    const K::fs::path p = photo("p.jpg"), q = photo("q.png", 600, 600, "red");
    {
        // With loaded false, open() does not wait for the preview, so the checks below see the
        // window in its opening state.
        BackgroundToolView* single = open({p}, false);
        ASSERT_TRUE(single);
        // Before the first load: the opening placeholder with its indicator, nothing to save.
        ToolPlaceholder* placeholder = single->stage()->placeholder();
        ASSERT_TRUE(placeholder);
        EXPECT_TRUE(placeholder->loading());
        EXPECT_FALSE(single->footer()->primaryButton()->isEnabled());
        EXPECT_TRUE(single->fileLabel()->detail().isEmpty());
        ASSERT_TRUE(settle(single));
        // isVisibleTo asks whether the section would show if the view did, so the answer does not
        // depend on the window's own state.
        EXPECT_FALSE(single->batchSection()->isVisibleTo(single)) << "one file";
        EXPECT_TRUE(single->footer()->primaryButton()->isEnabled());
        single->window()->close();
        QApplication::processEvents();
    }
    BackgroundToolView* view = open({p, q});
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->batchSection()->isVisibleTo(view));
    EXPECT_EQ(view->batchSegments()->current(), 0) << "모두 같은 모양";
    // The default padding of 0.08 adds 80 px on each side of the 1000×500 photo: 1000 + 160 by 500
    // + 160.
    EXPECT_EQ(view->fileLabel()->detail().toStdString(), "1160 × 660 px");
    // Each shape only enlarges the 1160×660 canvas. Button 2 widens it, 660 × 16 / 9 = 1173.3,
    // shown as 1173; button 1 raises the height to 1160; button 3 raises it to 1160 × 5 / 4 =
    // 1450. Button 0 comes last, so the way back to the unshaped canvas is checked as well.
    struct Case {
        int button;
        const char* line;
    } cases[] = {{2, "1173 × 660 px"}, {1, "1160 × 1160 px"}, {3, "1160 × 1450 px"}, {0, "1160 × 660 px"}};
    for (const Case& c : cases) {
        view->shapeButtons()[std::size_t(c.button)]->click();
        QApplication::processEvents();
        EXPECT_EQ(view->fileLabel()->detail().toStdString(), c.line) << c.button;
        // Exactly one button may be lit, so the others are checked for having gone out.
        for (std::size_t i = 0; i < view->shapeButtons().size(); ++i)
            EXPECT_EQ(view->shapeButtons()[i]->isOn(), int(i) == c.button) << c.button << " lights " << i;
        // The chips are never clicked here: they share the buttons' order and must follow the same
        // choice.
        for (std::size_t i = 0; i < view->canvasChips()->chips().size(); ++i)
            EXPECT_EQ(view->canvasChips()->chips()[i]->isChecked(), int(i) == c.button) << "chip " << i;
    }
    EXPECT_EQ(view->shapeButtons()[2]->toolTip().toStdString(), "캔버스 16:9");
}

TEST_F(BackgroundWindowTest, SliderLabelsAreTruncatedWholeNumbers) {
    KEST_REQUIRE_PROGRAM("convert");
    BackgroundToolView* view = open({photo("p.jpg")});
    ASSERT_TRUE(view);
    // The pointer to member lets one loop set different fields. 0.0799 is 7.99 %, shown as 7%, and
    // 0.999 is 99.9, shown as 99, where rounding would give 8% and 100. The shadow has no percent
    // sign.
    struct Case {
        double K::BackgroundStyle::*field;
        double value;
        std::size_t slider;
        const char* shown;
    } cases[] = {
        {&K::BackgroundStyle::padding, 0.0799, 0, "7%"}, {&K::BackgroundStyle::padding, 0.30, 0, "30%"},
        {&K::BackgroundStyle::radius, 0.0399, 1, "3%"},  {&K::BackgroundStyle::shadow, 0.5, 2, "50"},
        {&K::BackgroundStyle::shadow, 0.999, 2, "99"},
    };
    for (const Case& c : cases) {
        // Starts from the current style, so the fields set by earlier cases stay and only one
        // changes at a time.
        K::BackgroundStyle s = view->editor()->style();
        s.*(c.field) = c.value;
        view->editor()->setStyle(s);
        QApplication::processEvents();
        EXPECT_EQ(view->sliders()[c.slider]->shownValue().toStdString(), c.shown) << c.value;
    }
    // A drag writes the value ÷ 100.
    view->sliders()[0]->drag(12.5);
    // The half survives: only the label is cut to a whole number, not the stored padding.
    EXPECT_DOUBLE_EQ(view->editor()->style().padding, 0.125);
}

TEST_F(BackgroundWindowTest, TheSelectedSwatchHasTheAccentBorder) {
    KEST_REQUIRE_PROGRAM("convert");
    BackgroundToolView* view = open({photo("p.jpg")});
    ASSERT_TRUE(view);
    view->swatches()[5]->click();
    QApplication::processEvents();
    ASSERT_EQ(view->editor()->style().fill, K::BackgroundFill::gradient(5));
    const QColor accent = toolAccent();
    // Rows down the middle of a swatch, from its top edge: how many read as the accent and not the gradient.
    const auto accentRows = [&](std::size_t index) {
        QAbstractButton* swatch = view->swatches()[index];
        EXPECT_GE(swatch->width(), BackgroundToolView::swatchMinWidth);
        EXPECT_EQ(swatch->height(), BackgroundToolView::swatchHeight);
        // The rows counted below are pixels of this grab, which equal points only at a device
        // pixel ratio of 1.
        const QImage shot = swatch->grab().toImage();
        const int x = shot.width() / 2;
        // The gradient itself, below any border: a row that reads as it is no border.
        const QColor inside = shot.pixelColor(x, 8);
        int rows = 0;
        // A row counts only if it is within 40 of the accent and more than 40 from the gradient.
        // The second condition keeps a gradient that happens to resemble the accent from passing
        // as a border.
        for (int y = 0; y < 6; ++y)
            if (const QColor c = shot.pixelColor(x, y); distance(c, accent) <= 40 && distance(c, inside) > 40) ++rows;
        return rows;
    };
    // 2.5 points: two whole rows and one shared with the gradient.
    const int selected = accentRows(5);
    // Rows 0 and 1 must count; row 2 is a blend and may fall on either side of the tolerance.
    EXPECT_GE(selected, 2);
    EXPECT_LE(selected, 3);
    EXPECT_EQ(accentRows(0), 0);
    EXPECT_EQ(accentRows(6), 0);
    EXPECT_EQ(view->swatches()[5]->toolTip().toStdString(), "숲");
    EXPECT_EQ(view->swatches()[5]->accessibleName().toStdString(), "그라데이션 숲");
    EXPECT_EQ(view->swatches()[5]->focusPolicy(), Qt::NoFocus);
}

// The kinds go by index: 0 gradient, 1 solid colour, 2 picture. The steps build on each other,
// each starting from the fill the one before it left.
TEST_F(BackgroundWindowTest, FillKindsColourPanelAndPicture) {
    KEST_REQUIRE_PROGRAM("convert");
    const K::fs::path backdrop = photo("x.jpg", 300, 200, "green");
    BackgroundToolView* view = open({photo("p.jpg")});
    ASSERT_TRUE(view);
    K::BackgroundEditor& e = *view->editor();

    // After preset 5, 단색 then 그라데이션 starts again at preset 0.
    view->swatches()[5]->click();
    view->setFillKind(1);
    // These components come to about 245, 245 and 247 of 255, the light grey that the language
    // test looks for in the pixels.
    EXPECT_EQ(e.style().fill, K::BackgroundFill::solid({0.96, 0.96, 0.97}));
    EXPECT_TRUE(view->colourWell()->isVisibleTo(view));
    EXPECT_FALSE(view->swatches()[0]->isVisibleTo(view));
    view->setFillKind(0);
    EXPECT_EQ(e.style().fill, K::BackgroundFill::gradient(0));

    // The colour panel: a chosen colour becomes the fill; cancelling keeps it.
    view->setFillKind(1);
    // Channels are divided by 255, so 51, 102 and 204 become 0.2, 0.4 and 0.8. The second colour
    // is given as HSV to check that it is converted to RGB. The order matters: an invalid QColor
    // stands for cancelling, and the red it expects is the one chosen just before.
    struct ColourCase {
        QColor chosen;
        K::BackgroundFill::RGBA expected;
    } colours[] = {
        {QColor(51, 102, 204), {0.2, 0.4, 0.8}},
        {QColor::fromHsvF(0, 1, 1), {1, 0, 0}},
        {QColor(), {1, 0, 0}}, // cancelled
    };
    for (const ColourCase& c : colours) {
        // Replaces the panel, which would otherwise wait for a user. It must be set before the
        // click that calls it.
        view->chooseColour = [&c](const QColor&) { return c.chosen; };
        view->colourWell()->click();
        const auto* solid = e.style().fill.asSolid();
        ASSERT_TRUE(solid);
        EXPECT_NEAR(solid->colour.r, c.expected.r, 1e-6);
        EXPECT_NEAR(solid->colour.g, c.expected.g, 1e-6);
        EXPECT_NEAR(solid->colour.b, c.expected.b, 1e-6);
    }

    // 사진: cancelling keeps the fill and the control; a picture is used and named.
    const K::BackgroundFill before = e.style().fill;
    view->choosePicture = [](const std::string&) { return std::nullopt; };
    view->setFillKind(2);
    EXPECT_EQ(e.style().fill, before);
    // The control has to go back to the solid segment, or it would show a kind that the fill does
    // not have.
    EXPECT_EQ(view->fillSegments()->current(), 1);
    view->choosePicture = [&](const std::string& message) {
        EXPECT_EQ(message, "배경으로 쓸 사진을 고르세요");
        return std::optional(backdrop);
    };
    view->setFillKind(2);
    EXPECT_EQ(e.style().fill, K::BackgroundFill::picture(backdrop));
    EXPECT_EQ(view->fillSegments()->current(), 2);
    EXPECT_TRUE(view->changePicture()->isVisibleTo(view));
    EXPECT_EQ(view->pictureName()->text().toStdString(), "x.jpg");
    ASSERT_TRUE(settle(view));
    EXPECT_FALSE(e.backdropError());

    // A backdrop that went away: the warning, and the grey it falls back to.
    K::fs::remove(backdrop);
    // No file is ever made under this name, so reading it must fail whatever was kept from x.jpg.
    const K::fs::path other = folder / "gone.jpg";
    view->choosePicture = [&](const std::string&) { return std::optional(other); };
    view->changePicture()->click();
    // settle() would not do here: a backdrop that cannot be read still yields a preview, so a
    // finished preview does not show that the warning has arrived.
    ASSERT_TRUE(pumpUntil([&] { return e.backdropError().has_value() && !e.rendering(); }));
    EXPECT_EQ(*e.backdropError(), "배경 사진을 읽을 수 없어요: gone.jpg");
    QApplication::processEvents();
    // toAlignedRect rounds outwards, so the outermost pixels may be only partly covered by the
    // picture. The probe goes 3 px inwards, which is still backdrop and not photo.
    const QRect at = view->stage()->pictureRect().toAlignedRect();
    const QImage shot = view->stage()->grab().toImage();
    const QColor corner = shot.pixelColor(at.left() + 3, at.top() + 3);
    EXPECT_LE(distance(corner, QColor(230, 230, 230)), 8) << corner.name().toStdString();
}

TEST_F(BackgroundWindowTest, PerPhotoStylesAndTheBatchSaveWriteRealFiles) {
    KEST_REQUIRE_PROGRAM("convert");
    const K::fs::path p = photo("p.jpg"), q = photo("q.png", 600, 400, "red");
    BackgroundToolView* view = open({p, q});
    ASSERT_TRUE(view);
    K::BackgroundEditor& e = *view->editor();
    view->batchSegments()->segment(1)->click();
    EXPECT_FALSE(e.sameForAll());
    // In per-photo mode the drag changes only the current photo, p; the shared style keeps its
    // 0.08.
    view->sliders()[0]->drag(20);
    EXPECT_DOUBLE_EQ(e.style().padding, 0.20);
    view->context()->setIndex(1);
    ASSERT_TRUE(settle(view));
    EXPECT_DOUBLE_EQ(e.style().padding, 0.08) << "q keeps the shared style";
    EXPECT_EQ(view->sliders()[0]->shownValue().toStdString(), "8%");
    view->context()->setIndex(0);
    ASSERT_TRUE(settle(view));
    EXPECT_DOUBLE_EQ(e.style().padding, 0.20) << "p's own padding again";
    EXPECT_EQ(view->sliders()[0]->shownValue().toStdString(), "20%");

    // Save both: each is written beside its source with its own padding.
    ASSERT_TRUE(view->footer()->primaryButton()->isEnabled());
    view->footer()->primaryButton()->click();
    // The first save moves on to q by itself. The second click has to wait until q has its preview
    // and the editor is no longer busy.
    ASSERT_TRUE(pumpUntil([&] { return view->context()->index() == 1 && e.preview() && !e.busy(); }))
        << e.error().value_or("");
    view->footer()->primaryButton()->click();
    // The result comes only after the last file, not after p.
    ASSERT_TRUE(pumpUntil([this] { return result.has_value(); })) << e.error().value_or("");
    const auto* saved = std::get_if<K::ToolResults::Saved>(&*result);
    ASSERT_TRUE(saved);
    // The sources keep their names, so the copies are numbered from 2, and they are listed in the
    // order the files were opened.
    EXPECT_EQ(saved->files, (std::vector<K::fs::path>{folder / "p (2).jpg", folder / "q (2).png"}));
    // p has 0.20 of 1000, 200 px a side: 1400×900. q has 0.08 of 600, 48 px a side: 696×496. Equal
    // paddings would give one of them another size.
    struct Written {
        K::fs::path file;
        int width, height;
    } written[] = {{folder / "p (2).jpg", 1400, 900}, {folder / "q (2).png", 696, 496}};
    for (const Written& w : written) {
        const auto size = K::ToolImageIO::pixelSize(w.file);
        ASSERT_TRUE(size) << w.file;
        EXPECT_EQ(std::pair(int(size->width), int(size->height)), std::pair(w.width, w.height)) << w.file;
    }
}

TEST_F(BackgroundWindowTest, LooksRightInThreeLanguages) {
    KEST_REQUIRE_PROGRAM("convert");
    const K::fs::path p = photo("p.jpg"), q = photo("q.png", 600, 600, "red");
    struct Case {
        const char* language;
        const char* canvas;
        const char* same;
    } cases[] = {{"ko", "캔버스", "모두 같은 모양"}, {"en", "Canvas", "Same look for all"}, {"ja", "キャンバス", "すべて同じ見た目"}};
    for (const Case& c : cases) {
        // Set before the window opens, so that its texts are built in this language.
        K::L10n::setLanguage(c.language);
        BackgroundToolView* view = open({p, q});
        ASSERT_TRUE(view) << c.language;
        view->swatches()[3]->click();
        ASSERT_TRUE(settle(view));
        view->window()->grab().save(QString::fromStdString(
            KestTest::artefact("backgroundwindow", std::string("window-gradient-") + c.language + ".png").string()));
        // The gradient is only saved for viewing; the solid fill gives a flat, known colour for
        // the pixel checks below.
        view->setFillKind(1);
        ASSERT_TRUE(settle(view));
        QApplication::processEvents();
        EXPECT_EQ(view->batchSegments()->segment(0)->text().toStdString(), c.same) << c.language;
        EXPECT_EQ(view->shapeButtons()[1]->toolTip().toStdString(), std::string(c.canvas) + " 1:1") << c.language;
        QWidget* window = view->window();
        const QImage shot = window->grab().toImage();
        shot.save(QString::fromStdString(
            KestTest::artefact("backgroundwindow", std::string("window-") + c.language + ".png").string()));
        // The light grey backdrop at the preview's corner, the blue photo in its middle.
        const QRect at = view->stage()->pictureRect().toAlignedRect();
        // The grab covers the whole window while pictureRect is in the stage's coordinates, so the
        // corner is mapped before any pixel is read.
        const QPoint origin = view->stage()->mapTo(window, at.topLeft());
        const QColor corner = shot.pixelColor(origin + QPoint(2, 2));
        EXPECT_LE(distance(corner, QColor(245, 245, 247)), 6) << c.language << " " << corner.name().toStdString();
        // The padding is the same on opposite sides, so the middle of the preview is the middle of
        // p. The limits are loose because p is a scaled JPEG and its blue need not be exact.
        const QColor middle = shot.pixelColor(origin + QPoint(at.width() / 2, at.height() / 2));
        EXPECT_LT(middle.red(), 40) << c.language;
        EXPECT_GT(middle.blue(), 200) << c.language;
        // Each language gets a new window, and the old one is closed before the language changes.
        window->close();
        QApplication::processEvents();
    }
}
