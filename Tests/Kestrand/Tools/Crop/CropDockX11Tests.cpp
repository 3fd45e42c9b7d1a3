// test-label: cropwindow-x11
// The road a user takes to the crop window: the studio's "영역 자르기" card and the dock's
// run button clicked with xdotool under openbox, over a desk wired to the crop window as the
// application wires it; the window's primary button applies a region to each of two
// pictures, and each comes out cut by its own region. Screenshots under
// build/test-artefacts/cropwindow/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioDock.hpp"
#include "Kestrand/Tools/Crop/CropSession.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Framework/ToolBatchFooter.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "KestCore/Texts/L10n.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace K = KestCore;
using namespace Kestrand;
using namespace std::chrono_literals;
using KestTest::pumpUntil;
using KestTest::quoted;

// xdotool moves the real pointer and clicks the middle of a widget, in screen pixels.
void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    const std::string command =
        "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) + " click 1";
    ASSERT_EQ(KestTest::runShell(command).status, 0) << command;
}

// Clicks until `done`: a busy window manager may lose a click, so each try waits long
// enough that a late one is never followed by a second.
void clickUntil(QWidget* widget, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
        click(widget);
        if (pumpUntil(done, 10s)) return;
    }
    EXPECT_TRUE(done()) << "the click took effect";
}

void screenshot(const std::string& name) {
    KestTest::runShell("import -window root " + quoted(KestTest::artefact("cropwindow", name)) + " 2>/dev/null");
}

std::pair<int, int> pixels(const fs::path& image) {
    std::istringstream text(KestTest::runShell("vipsheader -f width " + quoted(image) + " && vipsheader -f height " +
                                               quoted(image))
                                .out);
    int w = 0, h = 0;
    text >> w >> h;
    return {w, h};
}

CropToolView* cropView() {
    for (const auto& [key, window] : ToolLauncher::live())
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<CropToolView*>(child)) return view;
    return nullptr;
}

} // namespace

TEST(CropDockX11, TheStudiosCropCardAndRunButtonOpenTheCropWindowAndEachRegionCutsItsFile) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("vipsheader");
    KEST_REQUIRE_PROGRAM("xdotool");
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    CropToolView::registerKind();
    K::RecipeSetup::install();

    KestTest::TempFolder folder;
    const fs::path defaults = folder / "defaults.json";
    const fs::path pictures = folder / "사진";
    fs::create_directories(pictures);
    const fs::path a = pictures / "a.png", b = pictures / "b.png";
    ASSERT_EQ(KestTest::runShell("vips black " + quoted(a) + " 400 300 && vips black " + quoted(b) + " 250 100").status,
              0);

    K::Desk desk({K::MainQueue::main(), defaults, {}, CropSession::deskLauncher()});
    K::InterfaceSettings settings{defaults, recipeCatalogue()};
    QMainWindow window;
    Studio::Parts parts;
    parts.defaults = defaults;
    auto* studio = new Studio(desk, settings, std::move(parts), &window);
    window.setCentralWidget(studio);
    window.setWindowTitle(QStringLiteral("studio crop test"));
    window.setGeometry(60, 60, 1080, 700);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    window.raise();
    window.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); })) << "the studio was activated";
    desk.collect({a, b});
    QApplication::processEvents();
    ASSERT_EQ(desk.files().size(), 2u);

    // The crop card, brought into view and clicked.
    const K::Recipe* recipe = K::Recipe::find("crop-region");
    ASSERT_TRUE(recipe && recipe->available());
    studio->setGroup(recipe->group);
    auto* section = dynamic_cast<ConversionSection*>(studio->sectionView());
    ASSERT_TRUE(section);
    section->refresh();
    RecipeCard* card = section->card("crop-region");
    ASSERT_TRUE(card);
    section->results()->ensureWidgetVisible(card);
    QApplication::processEvents();
    clickUntil(card, [&] { return desk.recipe().id == "crop-region"; });

    // The dock's run button: no job yet, the crop window on a.png.
    clickUntil(section->dock()->runButton(), [] { return cropView() != nullptr; });
    EXPECT_TRUE(desk.jobs().empty()) << "nothing runs before a region is given";
    CropToolView* view = cropView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pumpUntil([&] { return view->model()->loaded() == a && view->model()->display() != nullptr; }, 30s));
    QApplication::processEvents();
    screenshot("dock-a.png");
    QPushButton* apply = view->footer()->primaryButton();
    EXPECT_EQ(apply->text().toStdString(), K::L10n::t("tool.crop.applyAndNext"));

    // a.png at 1:1, then b.png as it opens.
    view->model()->choose(K::CropAspect::ratio(1, 1));
    const K::Rect first = *CropToolView::normalized(*view->model());
    clickUntil(apply, [&] { return view->model()->loaded() == b && view->model()->display() != nullptr; });
    QApplication::processEvents();
    screenshot("dock-b.png");
    const K::Rect second = *CropToolView::normalized(*view->model());
    clickUntil(apply, [] { return ToolLauncher::live().empty(); });
    ASSERT_TRUE(pumpUntil([&] { return desk.jobs().size() == 2 && desk.jobs()[0].done && desk.jobs()[1].done; }, 60s))
        << desk.status();

    struct Want {
        fs::path input;
        K::Rect region;
        int width, height;
    };
    const Want wants[] = {{a, first, 400, 300}, {b, second, 250, 100}};
    for (const Want& want : wants) {
        const auto job = std::find_if(desk.jobs().begin(), desk.jobs().end(),
                                      [&](const K::Job& j) { return j.inputs == std::vector<fs::path>{want.input}; });
        ASSERT_NE(job, desk.jobs().end()) << want.input;
        ASSERT_TRUE(job->output) << job->label;
        // Rounded outwards to whole pixels.
        const int left = int(std::floor(want.region.minX() * want.width));
        const int right = int(std::ceil(want.region.maxX() * want.width));
        const int top = int(std::floor(want.region.minY() * want.height));
        const int bottom = int(std::ceil(want.region.maxY() * want.height));
        EXPECT_EQ(pixels(*job->output), (std::pair{right - left, bottom - top})) << *job->output;
    }
    desk.stopAll();
}
