// test-label: interfacelook-x11
// The interface page's surfaces and look tabs in the running application (KEST_PROGRAM) under
// openbox, driven by xdotool: the edge sidebar switched on and off (its side picker and its real
// window follow), the violet swatch recolouring the page at once, and a layout
// chosen for pictures giving a PNG's cursor menu that layout. Where to click comes from a twin
// studio laid out offscreen at the window's size. Screenshots under build/test-artefacts/interfacelook-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Settings/InterfaceLookTab.hpp"
#include "Kestrand/Settings/InterfacePage.hpp"
#include "Kestrand/Settings/InterfaceSurfacesTab.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/ViewKit/PressStyles.hpp"
#include "Kestrand/ViewKit/SegmentedControl.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLayout>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;
namespace DS = KestCore::DeskSections;

// A studio in the test's own process that tells where things are in the application's window. It
// has its own folder and settings, so it sees nothing of what is clicked in the application: a
// test has to repeat each change that moves the layout here, then call settle() before asking for
// positions. The section's factory keeps `this`, so a Twin must stay where it was made.
struct Twin {
    KestTest::TempFolder folder;
    QObject context;
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder / "defaults.json", {}, {}}};
    KestCore::InterfaceSettings settings{folder / "defaults.json", Kestrand::recipeCatalogue()};
    Kestrand::Studio* studio = nullptr;
    Twin() {
        KestCore::RecipeSetup::install();
        Kestrand::Studio::Parts parts;
        parts.defaults = folder / "defaults.json";
        parts.sections[Kestrand::Studio::Section::interface] = [this](QWidget* host) -> QWidget* {
            return new Kestrand::InterfacePage(settings, desk, {}, host);
        };
        studio = new Kestrand::Studio(desk, settings, std::move(parts));
        // Lets show() lay the studio out without putting a window on the screen.
        studio->setAttribute(Qt::WA_DontShowOnScreen);
        studio->resize(1080, 700);
        studio->show();
        QApplication::processEvents();
        // Makes the interface page the studio's current section; page() depends on it.
        desk.setSection(std::string(DS::interface));
        settle();
    }
    // The studio refers to the desk and the settings, so it goes here, before those members are
    // destroyed.
    ~Twin() { delete studio; }
    void settle() {
        // Activating one layout can resize children that have layouts of their own and queue
        // further events, so a single pass may leave nested widgets at old places.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            for (QWidget* child : studio->findChildren<QWidget*>())
                if (child->layout()) child->layout()->activate();
        }
    }
    // Null when the studio shows some other section, so the tests assert it once before use.
    Kestrand::InterfacePage* page() { return dynamic_cast<Kestrand::InterfacePage*>(studio->sectionView()); }
    // Relative to the studio's top left corner, which is also what Window::click() expects. The
    // two agree as long as the application's window has the size given in the constructor.
    QPoint at(const QWidget* widget) const { return widget->mapTo(studio, widget->rect().center()); }
    QRect frame(const QWidget* widget) const { return QRect(widget->mapTo(studio, QPoint(0, 0)), widget->size()); }
};

// The application's real window, handled from outside by its X11 id: screenshots through
// ImageMagick, clicks through xdotool, both with positions counted from the window's corner.
struct Window {
    std::string id;
    QImage shot(const std::string& name) const {
        const fs::path file = KestTest::artefact("interfacelook-x11", name);
        shell("import -window " + id + " " + KestTest::quoted(file));
        // A file that is missing or cannot be read gives a null image, and converting that gives
        // null again; the callers poll for this. One common pixel format lets two shots be
        // compared directly.
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }
    void click(QPoint at) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
};

// Ids of the windows this process has on show. A search that finds nothing prints nothing and
// gives an empty set.
std::set<std::string> shownWindows(pid_t pid) {
    const auto found = KestTest::lines(shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    return {found.begin(), found.end()};
}

// A window of the application's that is new since `before`, or "".
std::string newWindow(pid_t pid, const std::set<std::string>& before) {
    for (const std::string& id : shownWindows(pid))
        if (!before.count(id)) return id;
    return "";
}

// Reads the WIDTH= and HEIGHT= lines that xdotool prints. A window that has gone leaves both at 0,
// which QSize counts as empty, so callers can tell.
QSize sizeOf(const std::string& id) {
    int width = 0, height = 0;
    for (const std::string& line : KestTest::lines(shell("xdotool getwindowgeometry --shell " + id))) {
        if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
    }
    return {width, height};
}

// Reads the settings file the running application writes. No file, half a file or no interface
// record all give nullopt, so callers poll until the value they want is there.
std::optional<KestCore::Json> storedInterface(const Desktop& desktop) {
    try {
        const auto values =
            KestCore::JsonText::parse(KestTest::readText(desktop.home.path() / ".local/share/Kestrand/defaults.json"));
        if (values.contains("interface.v1")) return values["interface.v1"];
    } catch (const std::exception&) {
        // Not there yet, or being written: read again.
    }
    return std::nullopt;
}

// Compares just the given part, so a change elsewhere in the window does not count.
bool differs(const QImage& a, const QImage& b, const QRect& where) { return a.copy(where) != b.copy(where); }

} // namespace

TEST(InterfaceLookX11, SurfacesAndTheAccentFollowThePageAtOnce) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    // Both commands wait for the window manager, so the clicks and shots that follow meet a window
    // that is active and in place.
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    ASSERT_TRUE(eventually([&] { return !window.shot("convert-ko.png").isNull(); }, 10s));

    Twin twin;
    Kestrand::InterfacePage* page = twin.page();
    ASSERT_TRUE(page);
    // The twin is already on the interface section; this click brings the application there too.
    window.click(twin.at(twin.studio->sidebar()->row(DS::interface)));
    const QPoint surfacesTab = twin.at(page->tabs()->segment(1));
    page->showTab("화면 고정");
    twin.settle();
    Kestrand::InterfaceSurfacesTab* surfaces = page->surfacesTab();
    ASSERT_TRUE(surfaces);
    ASSERT_TRUE(eventually([&] { return shownWindows(app->pid).count(window.id) > 0; }, 5s));
    QImage before;
    // The click is inside the loop because the first one may come before the page is up. The last
    // shot is kept as the picture with the sidebar off, to compare with later.
    ASSERT_TRUE(eventually([&] {
        window.click(surfacesTab);
        before = window.shot("surfaces-ko.png");
        return !before.isNull();
    }, 10s));

    // The sidebar on: its window appears and the side picker shows on the page.
    const std::set<std::string> windowsBefore = shownWindows(app->pid);
    window.click(twin.at(surfaces->surfaceSwitch(KestCore::FixedSurface::edge)));
    std::optional<KestCore::Json> stored;
    ASSERT_TRUE(eventually([&] {
        stored = storedInterface(desktop);
        // A search in the list's JSON text, which finds the name wherever it stands in the list.
        return stored && stored->at("enabled").dump().find("Edge Sidebar") != std::string::npos;
    }, 10s)) << "the switch stored nothing";
    std::string sidebar;
    ASSERT_TRUE(eventually([&] { return !(sidebar = newWindow(app->pid, windowsBefore)).empty(); }, 10s))
        << "no sidebar window; " << windows();
    // Repeats the click in the twin, which does not share the application's settings. Its side row
    // is then laid out, and the frame taken next is where the application shows it.
    twin.page()->model().setSurface(KestCore::FixedSurface::edge, true);
    twin.settle();
    const QRect sideRow = twin.frame(surfaces->sideRow());
    QImage on;
    // `before` was taken with the sidebar off, so a difference inside this frame means that the
    // row has appeared.
    ASSERT_TRUE(eventually([&] { return differs(on = window.shot("surfaces-edge-on-ko.png"), before, sideRow); }, 10s))
        << "\"사이드바 위치\" did not show";

    // The violet swatch recolours the page at once (idle surfaces show no accent to look at).
    const QPoint lookTab = twin.at(page->tabs()->segment(2));
    page->showTab("개인화");
    twin.settle();
    Kestrand::InterfaceLookTab* look = page->lookTab();
    ASSERT_TRUE(look);
    window.click(lookTab);
    QImage lookBefore;
    ASSERT_TRUE(eventually([&] { return !(lookBefore = window.shot("look-ko.png")).isNull(); }, 10s));
    window.click(twin.at(look->swatches()[2]));
    ASSERT_TRUE(eventually([&] {
        stored = storedInterface(desktop);
        return stored && stored->at("accent") == "보라";
    }, 10s));
    // From the first swatch to the fourth, which takes in the violet one that was clicked.
    const QRect swatches = twin.frame(look->swatches()[0]).united(twin.frame(look->swatches()[3]));
    EXPECT_TRUE(eventually([&] { return differs(window.shot("look-violet-ko.png"), lookBefore, swatches); }, 10s));

    // The sidebar off again: its window goes.
    twin.page()->showTab("화면 고정");
    twin.settle();
    // Asked for again now that the tab is back. The twin still has the sidebar on, as the
    // application does, so both pages have the same layout when the switch is clicked.
    surfaces = twin.page()->surfacesTab();
    window.click(surfacesTab);
    ASSERT_TRUE(eventually([&] { return !window.shot("surfaces-again-ko.png").isNull(); }, 5s));
    window.click(twin.at(surfaces->surfaceSwitch(KestCore::FixedSurface::edge)));
    // Looks for the id recorded when the sidebar appeared, so other windows of the application do
    // not matter.
    EXPECT_TRUE(eventually([&] { return shownWindows(app->pid).count(sidebar) == 0; }, 10s)) << "the sidebar stayed";
    EXPECT_TRUE(eventually([&] {
        stored = storedInterface(desktop);
        return stored && stored->at("enabled").dump().find("Edge Sidebar") == std::string::npos;
    }, 10s));
    window.shot("surfaces-edge-off-ko.png");
    EXPECT_EQ(app->stop(), 0);
}

TEST(InterfaceLookX11, ALayoutChosenForPicturesShapesAPNGsMenu) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    Desktop desktop;
    const fs::path png = desktop.home.path() / "a.png";
    ASSERT_EQ(KestTest::runShell("convert -size 64x48 xc:teal " + KestTest::quoted(png)).status, 0);
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    ASSERT_TRUE(eventually([&] { return !window.shot("types-convert-ko.png").isNull(); }, 10s));

    // The menu a PNG gets at a fixed pointer, as the file manager's "convert" opens it; its window's size.
    auto menuSize = [&](const std::string& name) -> QSize {
        // Taken anew on each call, so the menu is the one window that was not there a moment ago.
        const std::set<std::string> before = shownWindows(app->pid);
        // Both menus open at the same point, so the pointer's place cannot account for a
        // difference in size.
        shell("xdotool mousemove 700 450");
        // A separate run of the program, while the menu is awaited among the windows of the
        // application already running.
        const KestTest::CommandResult opened = desktop.run("-service convert " + KestTest::quoted(png));
        EXPECT_EQ(opened.status, 0) << opened.out;
        std::string menu;
        // The default QSize counts as empty, which is how the callers learn that no menu came.
        if (!eventually([&] { return !(menu = newWindow(app->pid, before)).empty(); }, 10s)) return {};
        QSize size;
        // The size settles once the menu has opened.
        eventually([&] {
            const QSize now = sizeOf(menu);
            const bool same = now == size && !now.isEmpty();
            size = now;
            return same;
        }, 5s);
        shell("import -window root " + KestTest::quoted(KestTest::artefact("interfacelook-x11", name)));
        shell("xdotool key Escape");
        // The menu has to be gone before the test goes on, or the next call would count it among
        // the windows already there.
        eventually([&] { return shownWindows(app->pid).count(menu) == 0; }, 5s);
        return size;
    };
    // Measured before any layout is chosen, as the size to compare with.
    const QSize radial = menuSize("menu-radial.png");
    ASSERT_FALSE(radial.isEmpty()) << "no menu window; " << windows();

    Twin twin;
    Kestrand::InterfacePage* page = twin.page();
    ASSERT_TRUE(page);
    window.click(twin.at(twin.studio->sidebar()->row(DS::interface)));
    const QPoint lookTab = twin.at(page->tabs()->segment(2));
    page->showTab("개인화");
    twin.settle();
    Kestrand::InterfaceLookTab* look = page->lookTab();
    ASSERT_TRUE(look);
    // The layout is stored for the group on show, so it has to be the pictures, the group a PNG
    // belongs to.
    ASSERT_EQ(look->groups()->currentText(), QStringLiteral("이미지"));
    ASSERT_TRUE(eventually([&] {
        window.click(lookTab);
        return !window.shot("types-look-ko.png").isNull();
    }, 10s));
    // The layout choice by keyboard: open it, go down to "Fan", take it.
    const int fan = look->groupLayout()->findText(QStringLiteral("Fan"));
    // Entry 0 is the default, and findText() gives -1 for a missing name. In either case the loop
    // below would press no Down at all.
    ASSERT_GT(fan, 0);
    window.click(twin.at(look->groupLayout()));
    std::string keys = "xdotool key --delay 80";
    // The list opens on entry 0, as nothing is stored for pictures yet, so the index equals the
    // number of presses: an index of 3 sends Down three times, then Return. The delay gives the
    // list time to follow each key.
    for (int i = 0; i < fan; ++i) keys += " Down";
    shell(keys + " Return");
    std::optional<KestCore::Json> stored;
    ASSERT_TRUE(eventually([&] {
        stored = storedInterface(desktop);
        // The empty default covers a record that has byType but no entry for pictures yet.
        return stored && stored->contains("byType") && stored->at("byType").value("이미지", "") == "Fan";
    }, 10s)) << "the choice was not stored; see " << KestTest::artefact("interfacelook-x11", "types-look-ko.png");
    window.shot("types-fan-ko.png");

    const QSize fanned = menuSize("menu-fan.png");
    ASSERT_FALSE(fanned.isEmpty());
    // The same picture at the same pointer position, so a different window size is taken as the
    // sign that the chosen layout reached the menu.
    EXPECT_NE(fanned, radial) << "the PNG's menu kept the radial layout";
    EXPECT_EQ(app->stop(), 0);
}
