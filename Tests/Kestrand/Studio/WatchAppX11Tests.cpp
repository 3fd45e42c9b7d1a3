// test-label: studio-folder-x11
// The watch-folder section of the running application (KEST_PROGRAM) under openbox, driven
// by xdotool: its own watcher, a folder typed into the real folder chooser, and a picture
// copied in that comes out in "Kestrand Results" with the first action of the catalogue.
// Where to click comes from a twin studio laid out offscreen at the window's size.
// Screenshots under build/test-artefacts/studio-folder-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Studio/WatchSection.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/FolderWatcher.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPushButton>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;
namespace DS = KestCore::DeskSections;

// The application's studio, offscreen and never on the display, to read where its controls sit.
struct Twin {
    // Members are built in this order and destroyed in reverse, so the folder that holds
    // defaults.json and the object behind the main queue both outlive the desk and the settings
    // that use them.
    KestTest::TempFolder folder;
    QObject context;
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder / "defaults.json", {}, {}}};
    KestCore::InterfaceSettings settings{folder / "defaults.json", Kestrand::recipeCatalogue()};
    // Owned by the twin and deleted in the destructor's body, which runs before the members go, so
    // the studio never outlives the desk and settings it refers to.
    Kestrand::Studio* studio = nullptr;
    Twin() {
        KestCore::RecipeSetup::install();
        Kestrand::Studio::Parts parts;
        parts.defaults = folder / "defaults.json";
        // No handle to this manual clock is kept, so the test never advances it: the twin only
        // lends its layout, and the watching is left to the application.
        parts.watcher = std::make_shared<KestCore::FolderWatcher>(std::make_shared<KestCore::ManualClock>());
        studio = new Kestrand::Studio(desk, settings, std::move(parts));
        // With this attribute show() lays the widgets out without putting a window on the display.
        // The size must equal the running window's, or positions read here would miss their
        // targets there.
        studio->setAttribute(Qt::WA_DontShowOnScreen);
        studio->resize(1080, 700);
        studio->show();
        QApplication::processEvents();
    }
    ~Twin() { delete studio; }
    // Choosing the section on the desk lets the studio swap its view in the first event turn; the
    // nested layouts are then activated so that their widgets have real positions. The result is
    // null when the shown view is of another type, so callers check it.
    Kestrand::WatchSection* watch() {
        desk.setSection(std::string(DS::watchFolder));
        QApplication::processEvents();
        for (QWidget* child : studio->findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
        QApplication::processEvents();
        return dynamic_cast<Kestrand::WatchSection*>(studio->sectionView());
    }
    QPoint at(const QWidget* widget) const { return widget->mapTo(studio, widget->rect().center()); }
};

struct Window {
    std::string id;
    // Gives a null image when the capture cannot be read back, so callers poll until they get a
    // usable one.
    QImage shot(const std::string& name) const {
        const fs::path file = KestTest::artefact("studio-folder-x11", name);
        shell("import -window " + id + " " + KestTest::quoted(file));
        return QImage(QString::fromStdString(file.string()));
    }
    void click(QPoint at) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
};

QImage titleBand(const QImage& image) {
    return image.copy(Kestrand::Studio::sectionOrigin.x(), 22, 300, 34).convertToFormat(QImage::Format_RGB32);
}

// One line of output is one window. The count means something only against an earlier count of the
// same process.
std::size_t shownWindows(pid_t pid) {
    return KestTest::lines(shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null")).size();
}

} // namespace

TEST(WatchAppX11, TheRunningStudioWatchesAFolderChosenInItsChooser) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("identify");
    KestTest::TempFolder pictures;
    const fs::path watched = pictures / "watched";
    fs::create_directories(watched);
    const fs::path source = pictures / "source.png";
    ASSERT_EQ(KestTest::runShell("convert -size 96x64 gradient:red-blue " + KestTest::quoted(source)).status, 0);

    Desktop desktop;
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    QImage convert;
    ASSERT_TRUE(eventually([&] { return !(convert = window.shot("app-convert-ko.png")).isNull(); }, 10s));

    Twin twin;
    Kestrand::WatchSection* section = twin.watch();
    ASSERT_TRUE(section);
    // The first action of the catalogue, which the application starts with, can be watched.
    ASSERT_TRUE(section->button()->isEnabled()) << twin.desk.recipe().id;
    // The result's extension comes from this recipe, read from the twin because the application's
    // own desk is out of reach in another process.
    const KestCore::Recipe first = twin.desk.recipe();
    window.click(twin.at(twin.studio->sidebar()->row(DS::watchFolder)));
    ASSERT_TRUE(eventually([&] { return titleBand(window.shot("app-watch-ko.png")) != titleBand(convert); }, 10s));

    // Counted before the click, as the chooser is recognised by one more window than this and its
    // closing by the return to this number.
    const std::size_t before = shownWindows(app->pid);
    window.click(twin.at(section->button()));
    ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) > before; }, 10s)) << "no folder chooser";
    window.shot("app-chooser-ko.png");
    // The keys go to whatever window has the focus, so the chooser must be up by now. Return
    // follows only if the typing succeeded.
    shell("xdotool type --delay 20 " + KestTest::quoted(watched.string()) + " && xdotool key Return");
    ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) == before; }, 10s)) << "the chooser stayed open";
    ASSERT_TRUE(eventually([&] { return fs::is_directory(watched / "Kestrand Results"); }, 10s))
        << "the watch made its results folder";
    window.shot("app-watching-ko.png");

    // Copied in whole: it runs once two polls saw it unchanged.
    fs::copy_file(source, watched / "그림.png");
    const fs::path result = watched / "Kestrand Results" / ("그림." + first.ext);
    ASSERT_TRUE(eventually([&] { return fs::exists(result); }, 60s)) << result << " was not made";
    std::string size;
    // The file can exist before it is complete. identify then prints nothing on its output, and
    // the loop asks again until it reports a size.
    ASSERT_TRUE(eventually([&] {
        size = KestTest::runShell("identify -format '%w %h' " + KestTest::quoted(result) + " 2>/dev/null").out;
        return !size.empty();
    }, 10s));
    EXPECT_EQ(size, "96 64");
    window.shot("app-converted-ko.png");
    EXPECT_EQ(app->stop(), 0);
}
