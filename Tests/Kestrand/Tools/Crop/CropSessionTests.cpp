// test-label: cropwindow
// A crop-region step run on the desk as the application wires it: one crop
// window for the two images, a region applied to each, and each file cropped
// by its own region through the real recipe.
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Tools/Crop/CropSession.hpp"
#include "Kestrand/Tools/Crop/CropToolView.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Recipes/Recipe.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>

namespace {

namespace K = KestCore;
namespace fs = std::filesystem;
using namespace Kestrand;
using KestTest::quoted;

// The condition is tested before the clock, so one that already holds returns true without
// handling an event. The deadline is checked only between rounds of up to 20 ms, so a handler that
// blocks can overrun it.
template <class Done> bool pumpUntil(Done done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Looks through the children of each live tool window and returns the first match, or null when no
// crop window is open. The match is by C++ type through dynamic_cast, so it doesn't depend on
// object names.
CropToolView* cropView() {
    for (const auto& [key, window] : ToolLauncher::live())
        for (QWidget* child : window->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<CropToolView*>(child)) return view;
    return nullptr;
}

std::pair<int, int> pixels(const fs::path& image) {
    std::istringstream text(KestTest::runShell("vipsheader -f width " + quoted(image) + " && vipsheader -f height " +
                                               quoted(image))
                                .out);
    // The two commands print width, then height, and the stream reads them in that order. If the
    // first prints nothing, the result is {0, 0}, which fails the size comparison.
    int w = 0, h = 0;
    text >> w >> h;
    return {w, h};
}

} // namespace

TEST(CropSession, ACropRegionStepCropsEachFileByItsRegion) {
    KEST_REQUIRE_PROGRAM("vips");
    KEST_REQUIRE_PROGRAM("vipsheader");
    // The main queue is shared by the whole process, so one that is already installed is kept.
    if (!K::MainQueue::main()) K::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
    CropToolView::registerKind();
    K::RecipeSetup::install();
    KestTest::TempFolder folder;
    const fs::path a = folder / "a.png", b = folder / "b.png";
    ASSERT_EQ(KestTest::runShell("vips black " + quoted(a) + " 400 300 && vips black " + quoted(b) + " 250 100").status, 0);
    K::Desk desk({K::MainQueue::main(), folder / "defaults.json", {}, CropSession::deskLauncher()});
    const K::Recipe* recipe = K::Recipe::find("crop-region");
    ASSERT_TRUE(recipe);
    desk.submit({a, b}, *recipe, K::RunOptions{});
    EXPECT_TRUE(desk.jobs().empty()); // nothing runs before a region is given
    ASSERT_EQ(ToolLauncher::live().size(), 1u);

    // a.png: the 1:1 chip; b.png: the free crop as it opens.
    CropToolView* view = cropView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(pumpUntil([&] { return view->model()->display() != nullptr; }));
    view->model()->choose(K::CropAspect::ratio(1, 1));
    // Read before save(), which moves the same model on to b.png; afterwards this region could no
    // longer be taken from it.
    const auto first = *CropToolView::normalized(*view->model());
    view->save();
    ASSERT_TRUE(pumpUntil([&] { return view->model()->loaded() == b && view->model()->display(); }));
    const auto second = *CropToolView::normalized(*view->model());
    view->save();
    ASSERT_TRUE(pumpUntil([] { return ToolLauncher::live().empty(); }));
    // The size is tested first, so jobs()[1] is not indexed until both jobs exist.
    ASSERT_TRUE(pumpUntil([&] {
        return desk.jobs().size() == 2 && desk.jobs()[0].done && desk.jobs()[1].done;
    })) << desk.status();

    struct Want {
        fs::path input;
        K::Rect region;
        int width, height;
    };
    // These sizes must match the pictures made with vips above, as they turn each region's
    // fractions back into pixels.
    const Want wants[] = {{a, first, 400, 300}, {b, second, 250, 100}};
    for (const Want& want : wants) {
        // Jobs are found by their input, so the order in which the desk lists them doesn't matter.
        const auto job = std::find_if(desk.jobs().begin(), desk.jobs().end(),
                                      [&](const K::Job& j) { return j.inputs == std::vector<fs::path>{want.input}; });
        ASSERT_NE(job, desk.jobs().end()) << want.input;
        ASSERT_TRUE(job->output) << job->label;
        // Rounded outwards to whole pixels.
        const int left = int(std::floor(want.region.minX() * want.width));
        // With a width of 250, edges at 0.101 and 0.901 fall on 25.25 and 225.25, giving 25 and
        // 226: 201 pixels, though the span itself is 200.
        const int right = int(std::ceil(want.region.maxX() * want.width));
        const int top = int(std::floor(want.region.minY() * want.height));
        const int bottom = int(std::ceil(want.region.maxY() * want.height));
        EXPECT_EQ(pixels(*job->output), (std::pair{right - left, bottom - top})) << *job->output;
    }
}
