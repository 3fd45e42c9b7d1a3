// test-label: surface-actions
// The fixed surfaces' view over a real desk and drag: each surface rendered in the light and dark
// schemes (pictures under build/test-artefacts/surface-actions/), and drags sent in process to
// its tiles.
#include "Kestrand/Surfaces/FixedView.hpp"

#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Surfaces/TargetTile.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/MenuKit/Surface/MenuSurfaceState.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QPainter>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace Kestrand;
using KestCore::FixedSurface;
namespace fs = std::filesystem;

namespace {

// A desk whose runs end at once with their first input, the settings and the drag of the surfaces.
struct World {
    // Declared first and so destroyed last: the settings and the desk both work on defaults.json
    // inside it.
    KestTest::TempFolder temp;
    std::unique_ptr<KestCore::InterfaceSettings> settings;
    std::unique_ptr<KestCore::Desk> desk;
    KestCore::DragContext context;
    // What the views ask for through the closures of request() is recorded here instead of being
    // carried out, so a test can compare it afterwards.
    std::vector<std::string> navigated;
    std::vector<std::string> picked;
    int toggles = 0;

    // Both arguments are pasted into the JSON as they are: favorites must be a comma-separated
    // list of ids with their quotes, while side stands between quotes already there and must come
    // bare.
    explicit World(const std::string& favorites = R"("webp", "image-jpg", "resize")", const std::string& side = "오른쪽") {
        KestCore::RecipeSetup::install();
        KestCore::MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        KestCore::L10n::setLanguage("ko");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the settings below open the same file.
        std::ofstream(temp / "defaults.json")
            << R"({"interface.v1": {"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1,
  "opacity": 0.95, "animate": true, "edgeSide": ")" << side << R"(", "byType": {}, "favorites": [)" << favorites << R"(],
  "enabled": ["Dynamic Island", "Edge Sidebar", "Bottom Dock", "Drop Widget"]}})";
        settings = std::make_unique<KestCore::InterfaceSettings>(temp / "defaults.json", recipeCatalogue());
        // The runner hands back its first input as the result and converts nothing, so jobs need
        // no converter and the inputs no real content. It relies on at least one file being
        // passed.
        desk = std::make_unique<KestCore::Desk>(KestCore::Desk::Setup{
            KestCore::MainQueue::main(), temp / "defaults.json",
            [](const std::vector<KestCore::Recipe>&, const std::vector<fs::path>& files, const KestCore::RunOptions&,
               const KestCore::CancelQuery&, const KestCore::ProgressSink&) { return files.front(); },
            {}});
    }
    // Runs are stopped while the settings, the drag context and the folder still exist; the
    // members are destroyed only after this body.
    ~World() { desk->stopAll(); }

    // The request carries plain pointers into this world and closures that capture it, so the
    // world must outlive the views built from it. The tests declare it first for that reason.
    FixedContentRequest request(FixedSurface surface, bool expanded) {
        FixedContentRequest r;
        r.surface = surface;
        r.context = &context;
        r.desk = desk.get();
        r.settings = settings.get();
        r.expanded = expanded;
        r.navigate = [this](const std::string& section) { navigated.push_back(section); };
        r.pickFor = [this](const KestCore::Recipe& recipe) { picked.push_back(recipe.id); };
        r.onMoreToggle = [this] { ++toggles; };
        return r;
    }
    // Each file holds the single letter x: the suffix makes it a picture here, and the stub runner
    // never opens it. The space and the Korean letters in the names also go through the URLs of
    // uriList().
    std::vector<fs::path> pictures(int count) {
        std::vector<fs::path> files;
        for (int at = 0; at < count; ++at) files.push_back(temp.write("사진 " + std::to_string(at) + ".png", "x"));
        return files;
    }
    // Starts the drag on the context directly, without any Qt event, which fills the list of
    // actions the views show. Favourites and profiles are taken as they are at this moment.
    void drag(std::vector<fs::path> files) {
        context.start(std::move(files), settings->config().favorites, desk->profiles(), {});
    }
};

QSize sizeOf(FixedSurface surface) {
    switch (surface) {
    case FixedSurface::island: return {568, 168};
    case FixedSurface::edge: return {164, 298};
    case FixedSurface::bottom: return {478, 54};
    case FixedSurface::widget: return {120, 72};
    }
    // Reached only by a value outside the four surfaces, and gives an invalid size.
    return {};
}

// Pictures show the tiles at rest: their springs have settled.
void settle(FixedView& view) { ASSERT_TRUE(KestTest::pumpUntil([&] { return !view.moving(); })); }

// The image starts transparent, so a pixel the view leaves alone keeps alpha 0, which the tests
// use to tell empty from painted. A failed assertion in settle() leaves only settle(): the picture
// is still taken and the test goes on, marked as failed.
QImage picture(FixedView& view, const std::string& name) {
    settle(view);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    image.save(QString::fromStdString(KestTest::artefact("surface-actions", name).string()));
    return image;
}

// The caller owns the result. The callers here put it into a unique_ptr at once, since Qt's drag
// events only point at their data and do not free it.
QMimeData* uriList(const std::vector<fs::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const fs::path& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data->setUrls(urls);
    return data;
}

// One drag over one tile, in the tile's own coordinates.
struct Drag {
    QWidget& tile;
    std::unique_ptr<QMimeData> data;
    // Each event is ignored before it is sent, so an accepted one afterwards can only be the
    // tile's answer. The move follows even when the enter was refused, as the tile must cope with
    // that too, but only the answer to the enter is returned.
    bool enter() {
        const QPoint at = tile.rect().center();
        QDragEnterEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        event.ignore();
        QCoreApplication::sendEvent(&tile, &event);
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        move.ignore();
        QCoreApplication::sendEvent(&tile, &move);
        return event.isAccepted();
    }
    // Sent without looking at what enter() returned, so a test can also check that a tile refuses
    // a drop on its own account.
    bool drop() {
        QDropEvent event(QPointF(tile.rect().center()), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        event.ignore();
        QCoreApplication::sendEvent(&tile, &event);
        return event.isAccepted();
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&tile, &event);
    }
};

// The views here are never shown, so isVisible() would be false for every tile. isHidden() still
// separates the tiles the view has hidden from those it would show. The order of tiles() is kept,
// and tests index into it.
std::vector<TargetTile*> shownTiles(const FixedView& view) {
    std::vector<TargetTile*> shown;
    for (TargetTile* tile : view.tiles())
        if (!tile->isHidden()) shown.push_back(tile);
    return shown;
}

// Compares the whole tooltip and looks at shown tiles only; null when none matches, so callers
// check before they use it.
TargetTile* tileNamed(const FixedView& view, const QString& tip) {
    for (TargetTile* tile : shownTiles(view))
        if (tile->toolTip() == tip) return tile;
    return nullptr;
}

// Runs from 0 for black to 1 for white. The alpha is dropped on the way, so a fully transparent
// pixel, whose value is 0, counts as black; the comparisons of faint and missing tiles below rest
// on that.
double lightness(QRgb pixel) { return QColor(pixel).lightnessF(); }

} // namespace

TEST(FixedView, EachSurfaceDrawsInItsSchemeAndTheIslandAlwaysDark) {
    // One world and one drag serve all twelve views, three appearances by four surfaces; each view
    // is built anew because the appearance is given to its constructor.
    World world;
    const std::string appearances[] = {"다크", "라이트", "시스템"};
    const FixedSurface surfaces[] = {FixedSurface::island, FixedSurface::edge, FixedSurface::bottom,
                                     FixedSurface::widget};
    const char* names[] = {"island", "edge", "dock", "widget"};
    world.drag(world.pictures(9));
    for (const std::string& appearance : appearances)
        for (int at = 0; at < 4; ++at) {
            const FixedSurface surface = surfaces[at];
            SCOPED_TRACE(std::string(names[at]) + " " + appearance);
            FixedView view(world.request(surface, true), nullptr, appearance);
            view.resize(sizeOf(surface));
            view.refresh();
            // The surface is asked before the appearance: an island under 라이트 is still expected
            // dark, while an edge under 라이트 is light. Whatever is neither 다크 nor 라이트 takes the
            // scheme of the system.
            const ColorScheme::Scheme expected = surface == FixedSurface::island ? ColorScheme::Scheme::dark
                                                 : appearance == "다크"          ? ColorScheme::Scheme::dark
                                                 : appearance == "라이트"        ? ColorScheme::Scheme::light
                                                                                 : ColorScheme::system();
            EXPECT_EQ(view.scheme(), expected);
            const std::string tag = appearance == "다크" ? "dark" : appearance == "라이트" ? "light" : "system";
            const QImage image = picture(view, std::string(names[at]) + "-" + tag + ".png");
            // The island's probe is at x = 6 and half the height, which is y = 84 at its 168
            // points.
            if (surface == FixedSurface::island) {
                // Between the rows' tiles the pane shows: dark.
                EXPECT_LT(lightness(image.pixel(6, image.height() / 2)), 0.2);
                continue;
            }
            EXPECT_EQ(qAlpha(image.pixel(4, 4)), 0) << "outside the inset nothing is drawn";
            // The widget's tile fills its frame; elsewhere the frame's fill between its edge and
            // the first tile follows the scheme.
            if (surface == FixedSurface::widget) continue;
            // At x = 12 and half the height: (12, 149) on the edge surface and (12, 27) on the
            // dock. The wide gap between 0.35 and 0.65 tells the schemes apart without fixing an
            // exact colour.
            const QRgb fill = image.pixel(12, image.height() / 2);
            if (expected == ColorScheme::Scheme::dark) EXPECT_LT(lightness(fill), 0.35);
            else EXPECT_GT(lightness(fill), 0.65);
        }
}

TEST(FixedView, TheDockBorderIsTheTextColourAtTwelvePercent) {
    World world;
    for (const char* appearance : {"다크", "라이트"}) {
        SCOPED_TRACE(appearance);
        FixedView view(world.request(FixedSurface::bottom, false), nullptr, appearance);
        view.resize(sizeOf(FixedSurface::bottom));
        view.refresh();
        const QImage image = picture(view, std::string("dock-border-") + (std::string(appearance) == "다크" ? "dark" : "light") + ".png");
        // The 1-point stroke is centred on the frame's edge at y = 9: half of it lies in row 8,
        // over nothing, so that row holds the ink at half of 12 %.
        const QColor outer = QColor::fromRgba(image.pixel(image.width() / 2, 8));
        // An alpha of 0.06 is about 15 of 255. The tolerance admits roughly 10 to 20, which a
        // stroke at the full 12 % (about 31) would miss.
        EXPECT_NEAR(outer.alphaF(), 0.06, 0.02);
        const QColor ink = view.palette().color(QPalette::WindowText);
        // A transparent pixel has no colour to recover. Otherwise the colour is divided by its
        // alpha again before it is compared with the text colour; with only some 15 levels left
        // the rounding is coarse, hence the tolerance of 0.15.
        if (outer.alpha() > 0) {
            const QColor unpremultiplied = QColor::fromRgba(qUnpremultiply(image.pixel(image.width() / 2, 8)));
            EXPECT_NEAR(unpremultiplied.lightnessF(), ink.lightnessF(), 0.15);
        }
        // No stroke across the middle of the frame.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, 27)), 255);
    }
}

TEST(FixedView, TilesRunTheDeskCollectAndChooseThroughTheirClosures) {
    World world;
    const std::vector<fs::path> files = world.pictures(2);

    // The widget's collect tile adds the dropped files to the desk.
    FixedView widget(world.request(FixedSurface::widget, false), nullptr, "라이트");
    widget.resize(sizeOf(FixedSurface::widget));
    widget.refresh();
    // Exactly one tile at rest, so index 0 below is the collect tile.
    ASSERT_EQ(shownTiles(widget).size(), 1u);
    EXPECT_EQ(shownTiles(widget)[0]->title(), "＋ 수집");
    Drag collect{*shownTiles(widget)[0], std::unique_ptr<QMimeData>(uriList(files))};
    ASSERT_TRUE(collect.enter());
    EXPECT_TRUE(collect.drop());
    EXPECT_EQ(world.desk->files().size(), 2u);

    // A favourite on the dock runs the dropped pictures; a PDF is refused.
    FixedView dock(world.request(FixedSurface::bottom, false), nullptr, "라이트");
    dock.resize(sizeOf(FixedSurface::bottom));
    dock.refresh();
    // The tile is found by the recipe's name in its tooltip. It is there because webp is among the
    // world's default favourites.
    TargetTile* webp = tileNamed(dock, QString::fromStdString(KestCore::Recipe::find("webp")->name));
    ASSERT_NE(webp, nullptr);
    // The drop is sent although the enter was refused, and still no job may appear: the refusal
    // must not depend on the enter having been heeded.
    Drag refused{*webp, std::unique_ptr<QMimeData>(uriList({world.temp.write("문서.pdf", "%PDF")}))};
    EXPECT_FALSE(refused.enter());
    EXPECT_FALSE(refused.drop());
    EXPECT_TRUE(world.desk->jobs().empty());
    Drag run{*webp, std::unique_ptr<QMimeData>(uriList(files))};
    ASSERT_TRUE(run.enter());
    EXPECT_TRUE(webp->over());
    EXPECT_TRUE(run.drop());
    // One job for each dropped file, so two pictures make two jobs. They are on the list as soon
    // as the drop returns; no event turn is needed in between.
    ASSERT_EQ(world.desk->jobs().size(), 2u);
    EXPECT_EQ(world.desk->jobs()[0].recipe.id, "webp");
    // A click chooses the recipe; the settings button opens its section.
    EXPECT_TRUE(webp->press());
    EXPECT_EQ(world.picked, std::vector<std::string>{"webp"});
    ASSERT_FALSE(dock.buttons().empty());
    dock.buttons()[0]->click();
    EXPECT_EQ(world.navigated, std::vector<std::string>{"인터페이스"});
    EXPECT_EQ(dock.buttons()[0]->toolTip(), "독 설정");
}

TEST(FixedView, IslandDimsTheOtherTilesAndOpensItsSecondRowAfterADwell) {
    World world;
    world.drag(world.pictures(9));
    // With eight actions or fewer there would be nothing for a second row, and the indices and
    // counts below would not hold.
    ASSERT_GT(world.context.actions().size(), 8u);
    FixedContentRequest request = world.request(FixedSurface::island, true);
    std::unique_ptr<FixedView> view = std::make_unique<FixedView>(request, nullptr, "라이트");
    // The panel rebuilds its content on a toggle; here the same view follows the context.
    view->resize(sizeOf(FixedSurface::island));
    view->refresh();
    std::vector<TargetTile*> tiles = shownTiles(*view);
    ASSERT_EQ(tiles.size(), 9u) << "8 actions and the more control";
    // Taken while no tile is the target, as the measure for the dimmed picture.
    const QImage before = picture(*view, "island-drag.png");

    Drag over{*tiles[0], std::unique_ptr<QMimeData>(uriList(world.context.files()))};
    ASSERT_TRUE(over.enter());
    EXPECT_EQ(world.context.targetID(), world.context.actions()[0].id());
    // The enter changed the target in the shared context; the refresh brings the view in line with
    // it before the next picture.
    view->refresh();
    const QImage dimmed = picture(*view, "island-dimmed.png");
    // The second tile's centre is fainter than before; the hot first one is not.
    const QPoint second = tiles[1]->geometry().center();
    // The drop in lightness works as a test of fading because the picture starts transparent: a
    // tile drawn with less opacity leaves smaller colour values in the premultiplied image.
    EXPECT_LT(lightness(dimmed.pixel(second)), lightness(before.pixel(second)));
    over.leave();
    EXPECT_FALSE(world.context.targetID());

    // Eight action tiles come first, so index 8 is the control after them.
    TargetTile* more = tiles[8];
    EXPECT_EQ(more->title(), "더 보기");
    EXPECT_EQ(more->accessibleName(), "더 많은 작업 보기");
    Drag rest{*more, std::unique_ptr<QMimeData>(uriList(world.context.files()))};
    // Entering only starts the dwell. The event loop has to run until it has passed and the
    // context reports the open row; the count below then shows that the toggle was reported once,
    // not on each move.
    ASSERT_TRUE(rest.enter());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return world.context.islandExpandedMore(); }));
    EXPECT_EQ(world.toggles, 1);
    view->refresh();
    // Open, the control stands for the studio: a drop on it is taken and runs nothing.
    EXPECT_EQ(more->title(), "작업실");
    EXPECT_TRUE(rest.drop());
    // The second row takes what is left after the first eight, at most eight more. With 11 actions
    // that is 3, so 9 + 3 + 1 = 13 tiles; with 20 it is 8, so 18.
    const std::size_t secondRow = std::min<std::size_t>(world.context.actions().size() - 8, 8);
    EXPECT_EQ(shownTiles(*view).size(), 9u + secondRow + 1u) << "a second row and the less control";
    picture(*view, "island-more.png");
    EXPECT_TRUE(world.desk->jobs().empty());
}

TEST(FixedView, TitlesComeFromTheLanguageTables) {
    World world;
    struct Case {
        const char* language;
        const char* collect;
        const char* openStudio;
    } cases[] = {{"ko", "파일 모으기", "작업실 열기"}, {"en", "Collect Files", "Open Workspace"},
                 {"ja", "ファイルを集める", "作業室を開く"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is global and the titles are read from it, so it is set before the views
        // are built.
        KestCore::L10n::setLanguage(c.language);
        FixedView edge(world.request(FixedSurface::edge, true), nullptr, "라이트");
        edge.resize(sizeOf(FixedSurface::edge));
        edge.refresh();
        // No drag is running in this world, so the edge surface shows its resting face: the
        // collect tile first, and the button that opens the studio last.
        ASSERT_FALSE(shownTiles(edge).empty());
        EXPECT_EQ(shownTiles(edge)[0]->title(), QString::fromUtf8(c.collect));
        ASSERT_FALSE(edge.buttons().empty());
        EXPECT_EQ(edge.buttons().back()->toolTip(), QString::fromUtf8(c.openStudio));
        picture(edge, std::string("edge-idle-") + c.language + ".png");
        FixedView widget(world.request(FixedSurface::widget, false), nullptr, "다크");
        widget.resize(sizeOf(FixedSurface::widget));
        widget.refresh();
        picture(widget, std::string("widget-") + c.language + ".png");
    }
    // Puts back the language the world began with, so that the last case does not leak into later
    // code in this process.
    KestCore::L10n::setLanguage("ko");
}

TEST(FixedView, OddSizesAndAViewGoneBeforeItsDwellChangeRanAreHarmless) {
    World world;
    world.drag(world.pictures(12));
    for (FixedSurface surface : {FixedSurface::island, FixedSurface::edge, FixedSurface::bottom, FixedSurface::widget})
        for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(3000, 2), QSize(2, 3000)}) {
            FixedView view(world.request(surface, true), nullptr, "시스템");
            view.resize(size);
            view.refresh();
            // A size of 0 × 0 would give a null image that cannot be painted on, so that view is
            // only resized and refreshed. The other sizes are rendered too, one over the other in
            // the same file, as only getting through matters.
            if (!size.isEmpty()) picture(view, "odd.png");
        }
    // The dwell fires, then the panel rebuilds its content before the change's loop turn.
    auto view = std::make_unique<FixedView>(world.request(FixedSurface::island, true), nullptr, "라이트");
    view->resize(sizeOf(FixedSurface::island));
    view->refresh();
    // While the second row is closed the more control is the last shown tile.
    TargetTile* more = shownTiles(*view).back();
    Drag rest{*more, std::unique_ptr<QMimeData>(uriList(world.context.files()))};
    ASSERT_TRUE(rest.enter());
    ASSERT_TRUE(KestTest::pumpUntil([&] { return world.context.islandExpandedMore(); }));
    // Closed again so that a late change would be visible: if the call below still reached the
    // context after the view is gone, the flag would turn true.
    world.context.setIslandExpandedMore(false);
    // Calls the dwell's closure directly, which leaves its change waiting for the event loop. The
    // view is destroyed before that loop turns, and processEvents() then gives the change its
    // chance to run.
    view->actions().island(true).more.dwell();
    view.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(world.context.islandExpandedMore());
}

TEST(FixedView, TheBrandIsAnAccentDotBeforeTheName) {
    // 8 for the dot, 6 for the gap and more than 40 for the name. The same numbers return below:
    // the dot's centre is 4 to the right of the origin, and the name is looked for from 14 on.
    const QSizeF size = FixedView::brandSize();
    EXPECT_GT(size.width(), 8 + 6 + 40);
    // The brand is painted at (4, 4) into an image 8 larger each way, which leaves a white margin
    // of 4 on every side to show anything that spills over.
    QImage image((size + QSizeF(8, 8)).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the image is saved and read.
        QPainter painter(&image);
        FixedView::paintBrand(painter, {4, 4}, QColor(13, 148, 136), Qt::black);
    }
    image.save(QString::fromStdString(KestTest::artefact("surface-actions", "brand.png").string()));
    EXPECT_EQ(image.pixelColor(8, int(4 + size.height() / 2)), QColor(13, 148, 136)) << "the dot's centre";
    // The name is drawn to the right of the dot and nothing spills past the size.
    int inked = 0;
    // Starts at x = 18, past the dot and the gap, so only the name's dark pixels are counted. More
    // than 40 of them means letters were drawn, whatever the font.
    for (int x = 4 + 14; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) inked += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(inked, 40);
    for (int y = 0; y < image.height(); ++y) EXPECT_EQ(image.pixelColor(image.width() - 1, y), QColor(Qt::white));
}

// Every face of the layouts, light and dark, for looking at.
TEST(FixedView, LayoutsRenderEveryFace) {
    // Does the work of picture() but files the result under surface-layouts, apart from the
    // pictures of the other tests.
    auto save = [](FixedView& view, const std::string& name) {
        settle(view);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        image.save(QString::fromStdString(KestTest::artefact("surface-layouts", name).string()));
        return image;
    };
    {
        World world;
        world.drag(world.pictures(2));
        ASSERT_GT(world.context.actions().size(), 8u);
        for (bool open : {false, true}) {
            // Set before the view is built, so each view meets the context already in its state
            // and opens with the matching face, 76 high with one row and 136 with two.
            world.context.setIslandExpandedMore(open);
            FixedView view(world.request(FixedSurface::island, true), nullptr, "다크");
            view.resize(568, open ? 136 : 76);
            view.refresh();
            // Closed: eight actions and the more control, 9 in all. Open: eight, the rest up to
            // eight, and both the more and the less control, so 12 actions give 8 + 4 + 2 = 14.
            EXPECT_EQ(shownTiles(view).size(), open ? 8u + std::min<std::size_t>(world.context.actions().size() - 8, 8) + 2 : 9u);
            EXPECT_EQ(view.accessibleName(), QString::fromStdString(
                KestCore::MenuKit::MenuSurfaceState::summary({world.context.files()[0].string(), world.context.files()[1].string()})));
            save(view, open ? "island-9-open.png" : "island-8.png");
        }
    }
    for (const std::string& side : {std::string("왼쪽"), std::string("오른쪽")})
        for (const std::string& appearance : {std::string("라이트"), std::string("다크")}) {
            SCOPED_TRACE(side + " " + appearance);
            // Seven favourites are more than one page of the dock holds, which is what brings up
            // its next tile and makes the second page below possible.
            World world(R"("webp", "image-jpg", "resize", "image-png", "gray", "image-tiff", "pdf-merge")", side);
            const std::string tag = (side == "왼쪽" ? "left-" : "right-") + std::string(appearance == "다크" ? "dark" : "light");
            FixedView closed(world.request(FixedSurface::edge, false), nullptr, appearance);
            closed.resize(31, 60);
            closed.refresh();
            EXPECT_EQ(closed.accessibleName(), "Edge Sidebar");
            const QImage handle = save(closed, "edge-closed-" + tag + ".png");
            FixedView open(world.request(FixedSurface::edge, true), nullptr, appearance);
            open.resize(164, 298);
            open.refresh();
            EXPECT_EQ(shownTiles(open).size(), 1u) << "the collect tile; no drag, so the section buttons";
            save(open, "edge-open-" + tag + ".png");
            // The dock and the widget are rendered for the left side only, once in each
            // appearance; the edge surface is the one drawn for both sides.
            if (side != "왼쪽") continue;
            FixedView dock(world.request(FixedSurface::bottom, true), nullptr, appearance);
            dock.resize(478, 54);
            dock.refresh();
            std::vector<TargetTile*> tiles = shownTiles(dock);
            ASSERT_EQ(tiles.size(), 6u) << "five favourites and the next tile";
            // Cuts the five letters of "left-" off the tag, so left-dark becomes dark. This fits
            // only because the right side, with its longer prefix, has already been skipped.
            save(dock, "dock-page0-" + tag.substr(5) + ".png");
            TargetTile* next = nullptr;
            for (TargetTile* tile : tiles)
                if (tile->title() == "›") next = tile;
            ASSERT_NE(next, nullptr);
            // The press asks for the next page, the event turn lets anything it queued run, and
            // the refresh shows the result. Of seven favourites five were on page 0, so two
            // remain, and with the next tile that makes 3.
            next->press();
            QApplication::processEvents();
            dock.refresh();
            EXPECT_EQ(shownTiles(dock).size(), 3u) << "two favourites and the next tile";
            save(dock, "dock-page1-" + tag.substr(5) + ".png");
            FixedView widget(world.request(FixedSurface::widget, true), nullptr, appearance);
            widget.resize(120, 72);
            widget.refresh();
            save(widget, "widget-" + tag.substr(5) + ".png");
        }
}

// Time is the test's own: each loop turn moves it one 60 Hz frame, so a spring is seen on its way.
struct SteppedTime {
    // In seconds. The closure from clock() reads this field on each call, so raising it is all
    // that moves the springs.
    double now = 0;
    SpringAnimator::Clock clock() {
        return [this] { return now; };
    }
    // Runs the springs to rest, noting every value `watch` took on the way.
    std::vector<double> settle(FixedView& view, const std::function<double()>& watch) {
        std::vector<double> seen;
        // Each check moves the time one frame, notes the value and only then asks whether the view
        // has come to rest, so the last value is in the list as well. EXPECT is used because
        // ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(KestTest::pumpUntil([&] {
            now += 1.0 / 60;
            seen.push_back(watch());
            return !view.moving();
        }));
        return seen;
    }
};

// Both bounds are exclusive. A value that jumps from 0 to 1 leaves nothing between 0.05 and 0.95,
// so a true result proves the spring was seen on its way.
bool passesBetween(const std::vector<double>& seen, double low, double high) {
    return std::any_of(seen.begin(), seen.end(), [&](double value) { return value > low && value < high; });
}

TEST(FixedView, IslandTilesSpringInOnceShownAndTheSecondRowSlidesInFromTheTop) {
    World world;
    world.drag(world.pictures(9));
    ASSERT_GT(world.context.actions().size(), 8u);
    // Copies of the ids, to ask the view about one tile in each row: index 0 opens the first row,
    // index 8 the second.
    const std::string first = world.context.actions()[0].id(), ninth = world.context.actions()[8].id();
    FixedContentRequest request = world.request(FixedSurface::island, true);
    // The full size the island is growing to, against which the view measures its present width.
    // 70 % of 568 is about 398, so the 284 below is too narrow for the tiles to appear.
    request.islandSize = QSize(568, 76);
    FixedView view(request, nullptr, "다크");
    SteppedTime time;
    view.setMotionClock(time.clock());
    // An opening panel at half its width: the tiles wait hidden.
    view.resize(284, 76);
    view.refresh();
    // Twenty frames are a third of a second on the test's clock. A spring that had been started
    // too early would have left 0 by then.
    for (int turn = 0; turn < 20; ++turn) {
        time.now += 1.0 / 60;
        QApplication::processEvents();
    }
    EXPECT_EQ(view.appeared(first), 0) << "drawn hidden below 70 % of the width";
    view.resize(568, 76);
    view.refresh();
    std::vector<double> seen = time.settle(view, [&] { return view.appeared(first); });
    EXPECT_TRUE(passesBetween(seen, 0.05, 0.95)) << "sprung, not jumped";
    EXPECT_DOUBLE_EQ(view.appeared(first), 1);
    EXPECT_DOUBLE_EQ(view.appeared("more"), 1);
    EXPECT_EQ(view.secondRowEntry(), 0);

    // The second row opens: its tiles slide down from the first row and fade in.
    world.context.setIslandExpandedMore(true);
    view.resize(568, 136);
    view.refresh();
    // The refresh has set the row's spring off, but the time has not moved since, so the row is
    // still at its very beginning.
    ASSERT_EQ(view.secondRowEntry(), 0);
    // Rendered by hand because picture() waits for the springs to settle first and would miss this
    // moment.
    const QImage start = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image);
        return image;
    }();
    seen = time.settle(view, [&] { return view.secondRowEntry(); });
    EXPECT_TRUE(passesBetween(seen, 0.05, 0.95));
    EXPECT_DOUBLE_EQ(view.secondRowEntry(), 1);
    EXPECT_DOUBLE_EQ(view.appeared(ninth), 1);
    const QImage open = picture(view, "island-second-row-open.png");
    const std::vector<TargetTile*> tiles = shownTiles(view);
    // Takes the first tile whose top lies below 54, which is one of the second row; its centre is
    // the point compared in both pictures.
    const auto lower = std::find_if(tiles.begin(), tiles.end(), [](TargetTile* tile) { return tile->geometry().top() > 54; });
    ASSERT_NE(lower, tiles.end());
    const QPoint centre = (*lower)->geometry().center();
    // Before the slide there is little or nothing painted at that point and it reads as dark. The
    // 0.1 keeps a mere rounding difference from passing for a change.
    EXPECT_LT(lightness(start.pixel(centre)) + 0.1, lightness(open.pixel(centre)))
        << "at the spring's start the second row is not yet in its place";

    // Closing: the row leaves along the same spring and is no longer painted once out.
    world.context.setIslandExpandedMore(false);
    view.resize(568, 76);
    view.refresh();
    seen = time.settle(view, [&] { return view.secondRowEntry(); });
    EXPECT_TRUE(passesBetween(seen, 0.05, 0.95));
    EXPECT_EQ(view.secondRowEntry(), 0);
    EXPECT_EQ(view.appeared(ninth), 0) << "it springs in again when the row opens again";
}

TEST(FixedView, IslandWithoutMotionShowsItsTilesAndSecondRowAtOnce) {
    struct Case {
        const char* name;
        bool reduceMotion;
        bool animate;
    };
    // Each case switches off one of the two: the first reduces motion with animate still on, the
    // second leaves motion allowed and turns animate off. Either alone must be enough to stop the
    // springs.
    for (const Case& c : {Case{"reduce motion", true, true}, Case{"animate off", false, false}}) {
        SCOPED_TRACE(c.name);
        // The policy answers with the case's value whatever it is passed, so the desktop's own
        // setting has no say in the result.
        ColorScheme::setMotionPolicy([reduce = c.reduceMotion](bool) { return reduce; });
        World world;
        KestCore::InterfaceConfig config = world.settings->config();
        config.animate = c.animate;
        // The changed setting is stored before the view is built from the request, so the view
        // starts with it.
        world.settings->setConfig(config);
        world.drag(world.pictures(9));
        FixedContentRequest request = world.request(FixedSurface::island, true);
        request.islandSize = QSize(568, 76);
        FixedView view(request, nullptr, "다크");
        SteppedTime time;
        view.setMotionClock(time.clock());
        // Shown at once whatever the width.
        view.resize(200, 76);
        // 200 is about 35 % of 568, below the width at which animated tiles would begin to appear.
        // The clock is never advanced here, so a value of 1 cannot have come from a spring.
        view.refresh();
        EXPECT_DOUBLE_EQ(view.appeared(world.context.actions()[0].id()), 1);
        EXPECT_FALSE(view.moving());
        world.context.setIslandExpandedMore(true);
        view.resize(568, 136);
        view.refresh();
        EXPECT_DOUBLE_EQ(view.secondRowEntry(), 1);
        EXPECT_DOUBLE_EQ(view.appeared(world.context.actions()[8].id()), 1);
        EXPECT_FALSE(view.moving());
        // The policy is shared by the whole process; clearing it keeps this case's answer from
        // reaching later tests.
        ColorScheme::setMotionPolicy({});
    }
}
