// test-label: surface-actions-x11
// The fixed surfaces' tiles under a drag from another program, on a 1440 × 900 virtual display
// (Tests/QtSupport/x11-session.sh): xdnd-source plays the file manager, xdotool the user; the
// desk converts for real. The drag's start is told to the panels by the test, as the system's
// drag watch would. Screenshots go to build/test-artefacts/surface-actions-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Shell/DeskActions.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "Kestrand/Surfaces/FixedView.hpp"
#include "Kestrand/Surfaces/TargetTile.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/DragSource.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
using namespace std::chrono_literals;
using KestCore::FixedSurface;
namespace fs = std::filesystem;

namespace {

// Drives the surfaces from outside the program and checks what reaches the desk. A Rig builds
// settings, desk, actions and panels over a temporary folder, and shell commands then move the
// real pointer, press its button and read the screen. A drag follows a fixed order: the source
// reports that it is ready, the button goes down and the pointer moves, it comes to rest on a tile
// until that tile reports the hover, and the release drops the files. The X server, the drag
// source and the Qt event loop run independently, so results are awaited by pumping events until a
// condition holds.
std::string sh(const std::string& command) { return KestTest::runShell(command).out; }

void screenshot(const std::string& name) {
    sh("import -window root " + KestTest::quoted(KestTest::artefact("surface-actions-x11", name).string()));
}

// Whether the screen shows anything but the black root at that point.
bool drawnAt(QPoint at) {
    // Reads one pixel of the root window as text, in which ImageMagick prints the colour in
    // hexadecimal. A surface whose own pixel is pure black at that point would count as not drawn,
    // so callers pick points where a fill or a frame shows.
    return sh("import -window root -crop 1x1+" + std::to_string(at.x()) + "+" + std::to_string(at.y()) +
              " -depth 8 txt:- 2>/dev/null").find("#000000") == std::string::npos;
}

// Moves the pointer to a point until `reached`; the source sends positions only when the
// pointer moves, so it is nudged by a pixel while waiting.
bool pointAt(QPoint at, const std::function<bool()>& reached) {
    sh("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
    // The nudge alternates between +1 and -1, so the pointer stays within a pixel of the target
    // however long the wait lasts. The double dash in the command keeps -1 from being read as an
    // option.
    int nudge = 1;
    return KestTest::pumpUntil(
        [&] {
            if (reached()) return true;
            sh("xdotool mousemove_relative -- " + std::to_string(nudge) + " 0");
            nudge = -nudge;
            return false;
        },
        30s);
}

FixedView* viewOf(FixedPanels& panels, FixedSurface surface) {
    // Looks the panel up afresh and gives null when there is none, so it can be called inside a
    // wait before the surface exists.
    QWidget* panel = panels.panel(surface);
    return panel ? panel->findChild<FixedView*>() : nullptr;
}

std::vector<TargetTile*> shownTiles(FixedView* view) {
    // Keeps the view's own tile order, which the tests rely on when they take the last tile as the
    // more control or index into a row. A null view gives an empty list, which lets waits simply
    // try again.
    std::vector<TargetTile*> shown;
    if (!view) return shown;
    for (TargetTile* tile : view->tiles())
        if (tile->isVisible()) shown.push_back(tile);
    return shown;
}

TargetTile* titled(FixedView* view, const QString& title) {
    // Hidden tiles are passed over, so null can also mean that the tile exists but is not on show,
    // for example on another dock page.
    for (TargetTile* tile : shownTiles(view))
        if (tile->title() == title) return tile;
    return nullptr;
}

QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

// The window's size as the X server has it.
QSize serverSize(QWidget* window) {
    // Asks the server because Qt's own geometry can change before the server has applied the
    // resize. When the output cannot be parsed the result is an invalid QSize of -1 × -1, which
    // matches no expected size, so a wait goes on.
    const std::string said = sh("xdotool getwindowgeometry " + std::to_string(window->winId()));
    const std::size_t at = said.find("Geometry: ");
    if (at == std::string::npos) return {};
    int width = 0, height = 0;
    if (std::sscanf(said.c_str() + at, "Geometry: %dx%d", &width, &height) != 2) return {};
    return {width, height};
}

// Saved chains that a PNG may run: each begins with the WebP action.
std::vector<KestCore::Profile> webpChains(int count) {
    std::vector<KestCore::Profile> chains;
    for (int at = 0; at < count; ++at) {
        KestCore::Profile chain;
        // The index fills the last digit of the id, so ids stay distinct and keep the usual UUID
        // length for up to ten chains.
        chain.id = "00000000-0000-0000-0000-00000000000" + std::to_string(at);
        chain.name = "체인 " + std::to_string(at + 1);
        chain.action = "webp";
        chains.push_back(chain);
    }
    return chains;
}

// Members are destroyed in reverse order, so the folder declared first outlives the desk and the
// settings that were given paths inside it. The panels hold raw pointers to the desk and settings
// and callbacks into this object, so the Rig has to stay alive and in place while they exist.
struct Rig {
    KestTest::TempFolder temp;
    std::unique_ptr<KestCore::InterfaceSettings> settings;
    std::unique_ptr<KestCore::Desk> desk;
    std::vector<FileChoice> choices;
    std::unique_ptr<DeskActions> actions;
    std::shared_ptr<KestCore::ManualClock> clock = std::make_shared<KestCore::ManualClock>();
    std::vector<std::string> navigated;
    std::unique_ptr<FixedPanels> panels;

    explicit Rig(std::vector<KestCore::Profile> chains = {}) {
        // Recipes are installed before the catalogue is read below, and the main queue before the
        // desk's setup asks for it. The language is fixed because the tests find and compare tiles
        // by their Korean titles.
        KestCore::RecipeSetup::install();
        KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        KestCore::L10n::setLanguage("ko");
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete when the settings read it. The three favourites become the first
        // tiles of the dock, and all four surfaces are enabled.
        std::ofstream(temp / "defaults.json")
            << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1,
  "opacity": 0.95, "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp", "image-jpg", "resize"],
  "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}})";
        settings = std::make_unique<KestCore::InterfaceSettings>(temp / "defaults.json", recipeCatalogue());
        desk = std::make_unique<KestCore::Desk>(KestCore::Desk::Setup{KestCore::MainQueue::main(), temp / "defaults.json", {}, {}});
        // Stands in for the file dialog: the request is recorded and the callback that would
        // deliver files is dropped, so choosing an action opens nothing and starts no job.
        actions = std::make_unique<DeskActions>(
            *desk, [this](const FileChoice& choice, std::function<void(const DeskActions::Files&)>) { choices.push_back(choice); });
        // The chains are set before the panels are built, so the first update already lays out
        // tiles for them.
        desk->setProfiles(std::move(chains));
        // The manual clock is moved on by an hour before the panels receive it, and the tests do
        // not move it again.
        clock->advance(std::chrono::hours(1));
        FixedPanels::Parts parts;
        parts.desk = desk.get();
        parts.settings = settings.get();
        parts.clock = clock;
        parts.navigate = [this](const std::string& section) { navigated.push_back(section); };
        parts.pickFor = [this](const KestCore::Recipe& recipe) { actions->chooseRecipe(recipe); };
        parts.content = FixedView::factory();
        panels = std::make_unique<FixedPanels>(std::move(parts));
        panels->update();
    }
    ~Rig() {
        // The panels go first because they point at the desk, and the desk's work is stopped
        // before its members and the folder are destroyed.
        panels.reset();
        desk->stopAll();
    }
    std::vector<fs::path> pictures(const std::string& stem, int count) {
        std::vector<fs::path> files;
        for (int at = 0; at < count; ++at) {
            // The names contain a space and Korean letters, such as "여름 0.png", so the drag and
            // the conversion are exercised with paths that need quoting or encoding.
            const fs::path file = temp / (stem + " " + std::to_string(at) + ".png");
            sh("convert -size 24x16 xc:'#3b82f6' " + KestTest::quoted(file.string()));
            files.push_back(file);
        }
        return files;
    }
    bool settled(FixedSurface surface) {
        // Updates the panels on each call, so waiting on this function also drives their layout. A
        // visible panel is not enough: at least one tile has to be on show, so callers may take
        // the first or last tile afterwards.
        panels->update();
        QWidget* panel = panels->panel(surface);
        return panel && panel->isVisible() && !shownTiles(viewOf(*panels, surface)).empty();
    }
};

std::vector<std::string> sourceArguments(const std::vector<fs::path>& files) {
    std::vector<std::string> arguments;
    for (const fs::path& file : files) arguments.push_back(file.string());
    return arguments;
}

} // namespace

TEST(SurfaceActionsX11, NinePicturesDroppedOnTheIslandsWebpTileBecomeNineDeskJobs) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    Rig rig;
    const std::vector<fs::path> files = rig.pictures("여름", 9);

    KestTest::DragSource source(KEST_XDND_SOURCE, sourceArguments(files));
    // The button may go down only after the source has reported that it is ready, otherwise the
    // press would miss its window.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    // The button stays down after this command, and the later pointer moves carry the drag until
    // the separate mouseup. The short moves after the press give the source the motion that turns
    // a press into a drag.
    sh("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    rig.panels->start(files, nullptr);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.settled(FixedSurface::island); }));
    FixedView* island = viewOf(*rig.panels, FixedSurface::island);
    std::vector<TargetTile*> tiles = shownTiles(island);
    ASSERT_EQ(tiles.size(), 9u) << "8 actions and the more control";
    TargetTile* more = tiles.back();
    EXPECT_EQ(more->title(), "더 보기");
    screenshot("island-eight-and-more.png");

    // Over one tile the others dim.
    ASSERT_TRUE(pointAt(centreOf(tiles[1]), [&] { return tiles[1]->over(); })) << source.printed;
    // The island's tiles follow the order of the context's actions, so the tile at index 1 has to
    // make the action at index 1 the target.
    EXPECT_EQ(rig.panels->context().targetID(), rig.panels->context().actions()[1].id());
    KestTest::pumpUntil([] { return false; }, 0s);
    screenshot("island-one-hot.png");

    // Resting on the more control opens the second row.
    ASSERT_TRUE(pointAt(centreOf(more), [&] { return more->over(); })) << source.printed;
    // The pointer has been left on the more control, so this wait is the rest that opens the row.
    // The row count is awaited separately, because the context changes first and the tiles follow
    // with an update.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.panels->context().islandExpandedMore(); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        rig.panels->update();
        return shownTiles(viewOf(*rig.panels, FixedSurface::island)).size() > 9;
    }));
    // The controller grows the panel for the second row at once.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        rig.panels->update();
        return rig.panels->panel(FixedSurface::island)->height() == 136;
    })) << rig.panels->panel(FixedSurface::island)->height();
    // Index 9 is the tenth tile on show, which exists because the wait above required more than
    // nine. Its edges are checked against the grown height of 136, so a row cut off by the panel
    // would fail.
    TargetTile* secondRow = shownTiles(viewOf(*rig.panels, FixedSurface::island))[9];
    EXPECT_GT(secondRow->geometry().top(), 54) << "below the first row";
    EXPECT_LE(secondRow->geometry().bottom(), 136);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return drawnAt(centreOf(secondRow)); })) << "the second row is on screen";
    screenshot("island-second-row.png");

    // The view and the tile are looked up again after the expansion instead of reusing the
    // pointers taken from the single row.
    island = viewOf(*rig.panels, FixedSurface::island);
    TargetTile* webp = titled(island, "WEBP");
    ASSERT_NE(webp, nullptr);
    ASSERT_TRUE(pointAt(centreOf(webp), [&] { return webp->over(); })) << source.printed;
    sh("xdotool mouseup 1");
    // One drop of nine files has to give nine jobs, one for each file. This count comes before the
    // wait for completion, where an empty job list would pass at once.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.desk->jobs().size() == 9; }, 30s)) << source.printed;
    // Tells the context that the drag is over, the counterpart of the start given by the test
    // above.
    rig.panels->context().end();
    ASSERT_TRUE(KestTest::pumpUntil(
        [&] {
            return std::all_of(rig.desk->jobs().begin(), rig.desk->jobs().end(), [](const auto& j) { return j.done; });
        },
        120s));
    for (const KestCore::Job& job : rig.desk->jobs()) {
        SCOPED_TRACE(job.inputs.front().string());
        EXPECT_EQ(job.recipe.id, "webp");
        // The output is optional, so it is required here before the lines below dereference it.
        // The message carries the desk's status to show why a conversion gave no file.
        ASSERT_TRUE(job.output) << job.label << " " << rig.desk->status();
        EXPECT_EQ(job.output->parent_path(), job.inputs.front().parent_path());
        EXPECT_TRUE(fs::exists(*job.output));
        EXPECT_EQ(job.output->extension(), ".webp");
    }
    // The dropped files were used directly: no request for a file choice was made on the way.
    EXPECT_TRUE(rig.choices.empty());
}

TEST(SurfaceActionsX11, ADockClickChoosesFilesInQuickModeAndTheWidgetCollectsADrop) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    Rig rig;
    // No drag is announced here, since the dock and the widget are expected to be on show without
    // one.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.settled(FixedSurface::bottom) && rig.settled(FixedSurface::widget); }));
    // Mapped and drawn: the dock's frame shows at its middle.
    const QRect dockFrame = rig.panels->panel(FixedSurface::bottom)->geometry();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return drawnAt({dockFrame.center().x(), dockFrame.top() + 12}); }));
    screenshot("dock-and-widget.png");

    TargetTile* jpg = titled(viewOf(*rig.panels, FixedSurface::bottom), "JPG");
    ASSERT_NE(jpg, nullptr);
    const QPoint at = centreOf(jpg);
    sh("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !rig.choices.empty(); }));
    // The click travels from the tile through pickFor to DeskActions, which asks for files, and
    // the Rig records that request. The recipe is then also set on the desk, as a plain action and
    // not as a saved chain.
    EXPECT_EQ(rig.choices.front(), fileChoice(*KestCore::Recipe::find("image-jpg"), true)) << "quick mode";
    EXPECT_EQ(rig.desk->recipe().id, "image-jpg");
    EXPECT_FALSE(rig.desk->activeProfile());

    const std::vector<fs::path> files = rig.pictures("겨울", 2);
    KestTest::DragSource source(KEST_XDND_SOURCE, sourceArguments(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    sh("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    // Taking the first tile is allowed because the widget was settled at the start of the test.
    // This drag is not announced to the panels, as the widget is already on show to receive it.
    TargetTile* collect = shownTiles(viewOf(*rig.panels, FixedSurface::widget)).front();
    EXPECT_EQ(collect->title(), "＋ 수집");
    ASSERT_TRUE(pointAt(centreOf(collect), [&] { return collect->over(); })) << source.printed;
    sh("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.desk->files().size() == 2; })) << source.printed;
    // The comparison covers the order too: the desk has to keep the files as the source listed
    // them.
    EXPECT_EQ(rig.desk->files(), files);
    EXPECT_TRUE(rig.desk->jobs().empty()) << "collected, not run";
}

TEST(SurfaceActionsX11, IslandRowsDockPagesAndTheSidebarFollowARealDrag) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    // Three favourites and four chains: the dock shows five a page.
    Rig rig(webpChains(4));
    const std::vector<fs::path> collected = rig.pictures("모은", 2);
    // These two files are there for the sidebar's count at the end of the test. They are kept
    // apart from the dragged picture, which is let go over nothing and must not add to the count.
    rig.desk->collect(collected);
    const std::vector<fs::path> files = rig.pictures("바다", 1);

    KestTest::DragSource source(KEST_XDND_SOURCE, sourceArguments(files));
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.said("ready"); })) << source.printed;
    sh("xdotool mousemove 100 100 mousedown 1 mousemove 110 110 mousemove 140 140");
    rig.panels->start(files, nullptr);
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.settled(FixedSurface::island); }));
    ASSERT_GE(rig.panels->context().actions().size(), 16u) << "a PNG with four chains offers at least 16 actions";
    std::vector<TargetTile*> tiles = shownTiles(viewOf(*rig.panels, FixedSurface::island));
    ASSERT_EQ(tiles.size(), 9u) << "8 actions and the more control";
    QWidget* islandPanel = rig.panels->panel(FixedSurface::island);
    // Waits for the server's height of the single row, so the later change to 136 is known to come
    // from the expansion.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return serverSize(islandPanel).height() == 76; })) << serverSize(islandPanel).height();

    // Resting on "더 보기" until its dwell fires opens the second row: 16 tiles, 136 high.
    TargetTile* more = tiles.back();
    ASSERT_EQ(more->title(), "더 보기");
    ASSERT_TRUE(pointAt(centreOf(more), [&] { return more->over(); })) << source.printed;
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        rig.panels->update();
        return shownTiles(viewOf(*rig.panels, FixedSurface::island)).size() == 18;
    })) << "16 actions, the studio control and the collapse control";
    ASSERT_TRUE(KestTest::pumpUntil([&] { return serverSize(islandPanel).height() == 136; })) << serverSize(islandPanel).height();
    FixedView* island = viewOf(*rig.panels, FixedSurface::island);
    // The screenshot waits until the tiles have stopped moving, or it would catch them between two
    // places.
    ASSERT_TRUE(KestTest::pumpUntil([&] { return !island->moving(); }));
    screenshot("layouts-island-sixteen.png");

    // The dock pages by a drag resting on its next tile, and wraps.
    FixedView* dock = viewOf(*rig.panels, FixedSurface::bottom);
    ASSERT_NE(dock, nullptr);
    // Searches again on each use, because turning a page may change which tile carries the title.
    auto nextTile = [&] { return titled(dock, "›"); };
    // Each pair is the page expected after a rest and the tiles then on show. Seven entries at
    // five a page leave two on page 1, which makes 3 with the next tile. The second rest has to
    // wrap to page 0, with 5 and the next tile making 6.
    const std::vector<std::pair<int, std::size_t>> pages = {{1, 3u}, {0, 6u}};
    ASSERT_NE(nextTile(), nullptr);
    EXPECT_EQ(shownTiles(dock).size(), 6u) << "3 favourites, 2 chains and the next tile";
    for (const auto& [page, shown] : pages) {
        SCOPED_TRACE("page " + std::to_string(page));
        // Off the next tile first, so that resting on it again is a new hover.
        const std::vector<TargetTile*> shownNow = shownTiles(dock);
        const auto other = std::find_if(shownNow.begin(), shownNow.end(), [](TargetTile* t) { return t->title() != "›"; });
        ASSERT_NE(other, shownNow.end());
        TargetTile* away = *other;
        ASSERT_TRUE(pointAt(centreOf(away), [&] { return away->over(); })) << source.printed;
        TargetTile* next = nextTile();
        ASSERT_NE(next, nullptr);
        ASSERT_TRUE(pointAt(centreOf(next), [&] { return next->over(); })) << source.printed;
        // The page turns by resting alone; the button is held all the while and nothing is dropped
        // on the tile.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return dock->actions().dockPage() == page; })) << source.printed;
        ASSERT_TRUE(KestTest::pumpUntil([&] { return shownTiles(dock).size() == shown; })) << shownTiles(dock).size();
        screenshot("layouts-dock-page" + std::to_string(page) + "-after-rest.png");
    }

    // Let go over nothing: no job.
    sh("xdotool mousemove 720 500");
    sh("xdotool mouseup 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return source.ended(); })) << source.printed;
    rig.panels->context().end();
    EXPECT_TRUE(rig.desk->jobs().empty());

    // The pointer at the right edge opens the sidebar with the desk's counts.
    sh("xdotool mousemove 1436 450");
    // Each pass updates the panels so that they take in the pointer's place, 4 pixels from the
    // right edge. The view and its edge state are tested for null first, as either may be missing
    // early on. The server's width of 164 is required as well, so the state alone does not count
    // as open.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        rig.panels->update();
        FixedView* edge = viewOf(*rig.panels, FixedSurface::edge);
        return edge && edge->edge() && edge->edge()->open && serverSize(rig.panels->panel(FixedSurface::edge)).width() == 164;
    }));
    FixedView* edge = viewOf(*rig.panels, FixedSurface::edge);
    // Two files were collected at the start and no job is waiting, so the dropped drag has left
    // both numbers as they were.
    EXPECT_EQ(edge->edge()->caption, "수집 2 · 대기 0");
    EXPECT_FALSE(edge->edge()->jobLabel) << "no jobs, no job line";
    // Drawn: the frame's fill shows below the brand row, far from the closed handle's place.
    const QRect open = rig.panels->panel(FixedSurface::edge)->geometry();
    ASSERT_TRUE(KestTest::pumpUntil([&] { return drawnAt({open.left() + 20, open.bottom() - 20}); }));
    screenshot("layouts-sidebar-open.png");
    sh("xdotool mousemove 720 500");
    // With the pointer back in the middle, the panel has to shrink from 164 to 31 on the server as
    // well, not just change its state.
    ASSERT_TRUE(KestTest::pumpUntil([&] {
        rig.panels->update();
        return serverSize(rig.panels->panel(FixedSurface::edge)).width() == 31;
    })) << "closes once the pointer leaves";
}
