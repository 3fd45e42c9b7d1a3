// test-label: studio-dock-x11
// The studio's cards and dock on the virtual display (Tests/QtSupport/x11-session.sh, with
// openbox), clicked with xdotool, over a desk that really runs: two pictures made by
// ImageMagick become WebP files that vips reads, first beside the pictures, then in a
// folder the test's chooser answers. Screenshots under build/test-artefacts/studio-dock-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/RecipeCard.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/StudioDock.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using namespace std::chrono_literals;
using KestTest::pumpUntil;

// Answers the folder question inside the call itself, with whatever `answer` holds at that moment;
// an empty optional plays a cancelled dialog. `asked` tells a cancelled question apart from one
// that was never put.
struct FakeChooser final : FileChooser {
    std::optional<fs::path> answer;
    int asked = 0;
    void folder(QWidget*, Chosen chosen) override {
        ++asked;
        chosen(answer);
    }
};

// xdotool moves the real pointer and clicks at a point of a widget, in screen pixels.
void clickAt(QWidget* widget, QPoint local) {
    // A fatal assertion leaves only this helper, not the test that called it, so callers still
    // wait for the effect of the click they asked for.
    ASSERT_TRUE(widget);
    // Geometry waiting in the queue (a button that just appeared) first.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The layout requests just sent can queue further moves and resizes; these have to land before
    // the position is read, or the pointer goes to the old place.
    QApplication::processEvents();
    const QPoint global = widget->mapToGlobal(local);
    const std::string command = "xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
                                " click 1";
    // Status 0 says only that xdotool sent the click. The press reaches Qt later, as an event from
    // the X server, which is why the effects of clicks are awaited with pumpUntil.
    ASSERT_EQ(KestTest::runShell(command).status, 0) << command;
}
// A null widget has no rect to ask for, so an empty point is passed and clickAt reports the null
// as a test failure instead of crashing here.
void click(QWidget* widget) { clickAt(widget, widget ? widget->rect().center() : QPoint()); }

// Directory iteration has no fixed order, hence the sort. The folder must exist, since the
// iterator throws otherwise, and the extension is compared exactly, so ".WEBP" would not count.
std::vector<fs::path> webpFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".webp") found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// "width height" as vips reads the file.
std::string vipsSize(const fs::path& file) {
    const auto width = KestTest::runShell("vipsheader -f width " + KestTest::quoted(file));
    const auto height = KestTest::runShell("vipsheader -f height " + KestTest::quoted(file));
    // A word no size can equal, so a missing or damaged file fails the comparison in the test.
    if (width.status != 0 || height.status != 0) return "unreadable";
    // Command output ends in a newline: "64\n" and "40\n" have to become "64 40".
    auto trim = [](std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    };
    return trim(width.out) + " " + trim(height.out);
}

// Member order matters. The paths are built from `folder`, the desk's queue points at `context`,
// and `window`, which owns the studio, is declared after the desk and settings the studio uses, so
// it is destroyed before them.
struct Bench {
    KestTest::TempFolder folder;
    fs::path defaults = folder / "defaults.json";
    fs::path pictures = folder / "사진";
    fs::path results = folder / "결과 폴더";
    QObject context;
    // The empty third entry is where a test can put its own runner; left empty, the desk runs the
    // recipe's real programs. Desk, settings and studio are all given the same defaults file.
    KestCore::Desk desk{{std::make_shared<QtMainQueue>(&context), defaults, {}, {}}};
    KestCore::InterfaceSettings settings{defaults, recipeCatalogue()};
    // Shared with the studio, so a test can change the answer after the window is open.
    std::shared_ptr<FakeChooser> chooser = std::make_shared<FakeChooser>();
    std::vector<std::vector<fs::path>> cursorMenus;
    QMainWindow window;
    Studio* studio = nullptr;

    // The recipes have to be installed before Recipe::find looks one up, and both folders must
    // exist before webpFiles lists them.
    Bench() {
        KestCore::RecipeSetup::install();
        fs::create_directories(pictures);
        fs::create_directories(results);
    }
    // A destructor's body runs before its members go, so the stop is asked for while the queue's
    // context and the temporary folder still exist.
    ~Bench() { desk.stopAll(); }

    void open() {
        Studio::Parts parts;
        parts.defaults = defaults;
        parts.cursorMenu = [this](const Studio::Files& files) { cursorMenus.push_back(files); };
        parts.chooser = chooser;
        studio = new Studio(desk, settings, std::move(parts), &window);
        window.setCentralWidget(studio);
        window.setWindowTitle(QStringLiteral("studio dock test"));
        window.setGeometry(60, 60, 1080, 700);
        window.show();
        // Real clicks need a window that is really on screen; show() alone only asks for that.
        ASSERT_TRUE(pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        window.raise();
        window.activateWindow();
        // Placed by the window manager: the window knows where its content is on screen.
        ASSERT_TRUE(pumpUntil([&] { return window.isActiveWindow(); })) << "the window was activated";
    }
    // Valid only after open() and while the conversion section is showing; for another section the
    // cast gives null.
    ConversionSection& choices() { return *dynamic_cast<ConversionSection*>(studio->sectionView()); }
    StudioDock& dock() { return *choices().dock(); }
    void shot(const std::string& name) {
        studio->grab().save(QString::fromStdString(KestTest::artefact("studio-dock-x11", name).string()));
    }
    void collectPictures() {
        desk.collect({pictures / "a.png", pictures / "b.png"});
        QApplication::processEvents();
    }
    // Also true before a run has begun, so callers pair it with a count of the files written.
    bool finished() { return desk.pending() == 0; }
};

} // namespace

TEST(StudioDockX11, ACardAQualityAndTheRunButtonMakeWebPFilesWhereTheDockSays) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("cwebp");
    KEST_REQUIRE_PROGRAM("vipsheader");
    Bench bench;
    for (const char* name : {"a.png", "b.png"})
        ASSERT_EQ(KestTest::runShell("convert -size 64x40 gradient:red-blue " + KestTest::quoted(bench.pictures / name))
                      .status,
                  0);
    bench.open();
    bench.collectPictures();
    ASSERT_EQ(bench.desk.files().size(), 2u);

    // The WebP card, brought into view and clicked.
    const KestCore::Recipe* webp = KestCore::Recipe::find("webp");
    ASSERT_TRUE(webp && webp->available()) << "cwebp is there, so the recipe can run";
    bench.studio->setGroup(webp->group);
    bench.choices().refresh();
    RecipeCard* card = bench.choices().card("webp");
    ASSERT_TRUE(card);
    // The pointer clicks whatever is on screen at that point, so a card scrolled out of the area
    // would never receive it.
    bench.choices().results()->ensureWidgetVisible(card);
    QApplication::processEvents();
    click(card);
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.recipe().id == "webp"; })) << bench.desk.recipe().id;
    EXPECT_TRUE(card->values().selected);

    // "품질 75%" from the pop-up, by the pointer.
    StudioDock& dock = bench.dock();
    QComboBox* quality = dock.qualityBox();
    ASSERT_TRUE(quality->isVisible());
    click(quality);
    ASSERT_TRUE(pumpUntil([&] { return quality->view()->isVisible(); })) << "the pop-up opens";
    const int item = quality->findText(QStringLiteral("품질 75%"));
    ASSERT_GE(item, 0);
    QAbstractItemView* list = quality->view();
    // visualRect answers in the viewport's coordinates, so the viewport, not the list around it,
    // is the widget to map from.
    clickAt(list->viewport(), list->visualRect(list->model()->index(item, 0)).center());
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.quality() == 75; })) << bench.desk.quality();
    bench.shot("chosen-ko.png");

    // "2개 실행": two files beside the pictures.
    PressableButton* run = dock.runButton();
    ASSERT_EQ(run->accessibleName().toStdString(), "2개 실행");
    click(run);
    // An empty list shows that the run has begun; only then does a pending count of zero mean that
    // it has ended.
    ASSERT_TRUE(pumpUntil([&] { return bench.desk.files().empty(); })) << "the run takes the collected files";
    ASSERT_TRUE(pumpUntil([&] { return bench.finished() && webpFiles(bench.pictures).size() == 2; }, 60s))
        << bench.desk.status();
    for (const fs::path& file : webpFiles(bench.pictures)) EXPECT_EQ(vipsSize(file), "64 40") << file;
    EXPECT_TRUE(webpFiles(bench.results).empty());
    bench.shot("ran-ko.png");

    // Collected again: the cursor menu is for both files.
    bench.collectPictures();
    ASSERT_TRUE(pumpUntil([&] { return dock.cursorButton()->isVisible(); }));
    click(dock.cursorButton());
    ASSERT_TRUE(pumpUntil([&] { return !bench.cursorMenus.empty(); }));
    EXPECT_EQ(bench.cursorMenus.front(), bench.desk.files());

    // "다른 폴더 선택…", cancelled: nothing changes.
    QToolButton* destination = dock.destinationButton();
    const auto chooseOther = [&] {
        QMenu* menu = destination->menu();
        // Taken by position; the text check below catches a menu whose order has changed.
        QAction* other = menu->actions().at(1);
        ASSERT_EQ(other->text().toStdString(), "다른 폴더 선택…");
        const int asked = bench.chooser->asked;
        // The menu runs its own loop while open: the item is clicked from a timer inside it.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Until the menu is visible and laid out there is no place to click, so this tick is
            // skipped and the next comes 50 ms later.
            if (!menu->isVisible() || menu->actionGeometry(other).isEmpty()) return;
            // Stopped before the click, because clickAt processes events and could otherwise fire
            // this timer again and click twice.
            poll.stop();
            clickAt(menu, menu->actionGeometry(other).center());
        });
        // Started before the button is clicked: once the menu's loop is running, this function
        // does not go on until the menu closes.
        poll.start();
        click(destination);
        ASSERT_TRUE(pumpUntil([&] { return bench.chooser->asked == asked + 1; })) << "the menu's item was chosen";
        QApplication::processEvents();
    };
    chooseOther();
    EXPECT_FALSE(bench.desk.destination());
    EXPECT_EQ(destination->text().toStdString(), "원본 폴더");

    // The same path through the menu, now with an answer, so the chooser's count goes from 1 to 2.
    bench.chooser->answer = bench.results;
    chooseOther();
    EXPECT_EQ(bench.desk.destination(), std::optional<fs::path>(bench.results));
    // The button shows the folder's own name, not its whole path.
    EXPECT_EQ(destination->text().toStdString(), "결과 폴더");
    QApplication::processEvents();
    bench.shot("folder-ko.png");

    // These are the two pictures collected again for the cursor menu; neither that menu nor the
    // chooser has used them up.
    click(run);
    ASSERT_TRUE(pumpUntil([&] { return bench.finished() && webpFiles(bench.results).size() == 2; }, 60s))
        << bench.desk.status();
    for (const fs::path& file : webpFiles(bench.results)) EXPECT_EQ(vipsSize(file), "64 40") << file;
    EXPECT_EQ(webpFiles(bench.pictures).size(), 2u) << "the first results stay, no more beside the pictures";
}
