// test-label: studio-presets-x11
// The workflow editor and the presets section in the running application
// (KEST_PROGRAM) under openbox, driven by xdotool: a chain picked from the
// step menu with the keyboard, named, saved, used and run on two pictures; a starter added and
// deleted. Where to click comes from a twin studio laid out offscreen at the
// window's size over the same profiles. Screenshots under build/test-artefacts/studio-presets-x11/.
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Studio/PresetsSection.hpp"
#include "Kestrand/Studio/Studio.hpp"
#include "Kestrand/Studio/ConversionSection.hpp"
#include "Kestrand/Studio/StudioDock.hpp"
#include "Kestrand/Studio/StudioSidebar.hpp"
#include "Kestrand/Studio/WorkflowEditor.hpp"

#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DeskSections.hpp"
#include "KestCore/Desk/DeskProfile.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"

#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <chrono>
#include <cstdio>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;
namespace DS = KestCore::DeskSections;

// The same studio as the application's, offscreen and never shown on the display,
// to read where its controls sit.
struct Twin {
    // The twin has a defaults file of its own, so what it saves does not reach the application's
    // file that storedProfiles() reads.
    KestTest::TempFolder folder;
    QObject context;
    KestCore::Desk desk{{std::make_shared<Kestrand::QtMainQueue>(&context), folder / "defaults.json", {}, {}}};
    KestCore::InterfaceSettings settings{folder / "defaults.json", Kestrand::recipeCatalogue()};
    // Has no parent, so the destructor deletes it. That happens before the members go, while the
    // desk and settings the studio was built on still exist.
    Kestrand::Studio* studio = nullptr;
    Twin() {
        KestCore::RecipeSetup::install();
        Kestrand::Studio::Parts parts;
        parts.defaults = folder / "defaults.json";
        parts.sections[Kestrand::Studio::Section::workflows] = [this](QWidget* host) -> QWidget* {
            return new Kestrand::WorkflowEditor(desk, host);
        };
        parts.sections[Kestrand::Studio::Section::presets] = [](QWidget* host) -> QWidget* {
            return new Kestrand::PresetsSection(*Kestrand::Studio::of(host), host);
        };
        studio = new Kestrand::Studio(desk, settings, std::move(parts));
        // show() then polishes and lays out the widgets as usual, without a window appearing among
        // those being clicked.
        studio->setAttribute(Qt::WA_DontShowOnScreen);
        // Positions read here are used unchanged as positions in the application's window, so the
        // two have to be laid out at the same size; with another size the clicks would land beside
        // the controls.
        studio->resize(1080, 700);
        studio->show();
        QApplication::processEvents();
    }
    ~Twin() { delete studio; }
    // Puts the twin in the state the application is expected to be in: the profiles first, then
    // the section over them. Gives null when the view is of another type.
    template <class View> View* show(std::string_view section, const std::vector<KestCore::Profile>& profiles) {
        desk.setProfiles(profiles);
        desk.setSection(std::string(section));
        QApplication::processEvents();
        // Layouts are normally recomputed later, on an event. Activating them here makes the
        // positions final before at() reads them.
        for (QWidget* child : studio->findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
        QApplication::processEvents();
        return dynamic_cast<View*>(studio->sectionView());
    }
    // The widget's centre in the studio's coordinates, which Window::click() takes as coordinates
    // in the application's window.
    QPoint at(const QWidget* widget) const { return widget->mapTo(studio, widget->rect().center()); }
};

// The application's window, known only by its X id and worked through command line tools. The id
// has to be filled in before shot() or click() is used.
struct Window {
    std::string id;
    // Takes the picture through a file, which also stays as the artefact. Calls with the same name
    // overwrite it, so a polled shot leaves its last picture. The image is null if the file cannot
    // be loaded.
    QImage shot(const std::string& name) const {
        const fs::path file = KestTest::artefact("studio-presets-x11", name);
        shell("import -window " + id + " " + KestTest::quoted(file));
        return QImage(QString::fromStdString(file.string()));
    }
    // The position is relative to the window, so it holds wherever the window has been moved.
    void click(QPoint at) const {
        shell("xdotool mousemove --window " + id + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
    // Names no window: the keys go to whatever has the keyboard at the time, which lets them reach
    // an open menu. The delay gives the application time between presses.
    void keys(const std::string& keys) const { shell("xdotool key --delay 60 " + keys); }
};

// Reads what the application itself has written to disk. An empty list stands for no profiles, a
// missing key and a file that cannot be parsed just now, so callers poll for the state they
// expect.
std::vector<KestCore::Profile> storedProfiles(const Desktop& desktop) {
    const fs::path file = desktop.home.path() / ".local/share/Kestrand/defaults.json";
    try {
        const auto values = KestCore::JsonText::parse(KestTest::readText(file));
        if (values.contains("profiles")) return KestCore::ProfileCodec::read(values["profiles"]);
    } catch (const std::exception&) {
        // Being written: read again.
    }
    return {};
}

QImage titleBand(const QImage& image) {
    // Cuts out a strip at the section's title only, so that two shots can be compared by section
    // while the content below differs. Both sides get the same pixel format before they are
    // compared.
    return image.copy(Kestrand::Studio::sectionOrigin.x(), 22, 300, 34).convertToFormat(QImage::Format_RGB32);
}

// The application's windows on the display now, its menus included.
std::size_t shownWindows(pid_t pid) {
    // One id per line, so the line count is the window count. Menus and dialogs are windows of
    // their own; callers compare with a count taken beforehand, as other windows may be up
    // already.
    return KestTest::lines(shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null")).size();
}

// Down presses from a menu's first entry to entry `index`.
std::string downs(std::size_t index) {
    // Every press starts with a space, so the result can be appended to other keys: downs(2) is "
    // Down Down" and downs(0) is empty.
    std::string out;
    for (std::size_t i = 0; i < index; ++i) out += " Down";
    return out;
}

} // namespace

TEST(PresetsX11, AChainIsPickedFromTheStepMenuSavedUsedAndRun) {
    KEST_REQUIRE_X11_DESKTOP();
    // convert makes the two source pictures further down, and vipsheader measures the results.
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("cwebp");
    KEST_REQUIRE_PROGRAM("vipsheader");
    Desktop desktop;
    auto app = desktop.start();
    Window window;
    // The condition also stores the id, so the window is ready to use once the wait succeeds.
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    // Without a tray the application shows a notice in the middle of the screen, above the
    // workspace: the workspace moves to the corner, where the controls used here stay clear of it.
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    // Taken before the first click: the reference for the section the application starts in. A
    // title band that differs from it means that section was left, an equal one that it is back.
    QImage convert;
    ASSERT_TRUE(eventually([&] { return !(convert = window.shot("convert-ko.png")).isNull(); }, 10s));

    Twin twin;
    auto* editor = twin.show<Kestrand::WorkflowEditor>(DS::workflows, {});
    ASSERT_TRUE(editor);
    window.click(twin.at(twin.studio->sidebar()->row(DS::workflows)));
    ASSERT_TRUE(eventually([&] { return titleBand(window.shot("workflow-ko.png")) != titleBand(convert); }, 10s));

    // Two steps through the keyboard: the group's row, into its submenu, the recipe's row.
    for (const char* id : {"resize", "webp"}) {
        // Asked again for each step, because the choice of recipes changes with the steps already
        // in the chain. The indices found in the twin's menu serve as row numbers in the
        // application's.
        const auto groups = editor->model().menu();
        std::size_t group = 0, item = 0;
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t r = 0; r < groups[g].recipes.size(); ++r)
                if (groups[g].recipes[r]->id == id) group = g, item = r;
        // Counted before the click: the menu adds one window to this, its submenu a second.
        const std::size_t before = shownWindows(app->pid);
        window.click(twin.at(editor->stepMenuButton()));
        // Kept in a variable so that the screenshot is taken before the assertion, also when the
        // menu did not open.
        const bool opened = eventually([&] { return shownWindows(app->pid) > before; }, 5s);
        window.shot(std::string("menu-") + id + "-ko.png");
        ASSERT_TRUE(opened) << "the step menu did not open; " << before << " windows; " << windows();
        // The first Down lands on the first entry, since a menu opened with the mouse has none
        // selected; the rest go on from there. For group 2 the keys are "Down Down Down Right".
        window.keys("Down" + downs(group) + " Right");
        ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) > before + 1; }, 5s)) << "the group did not open";
        // Opened with Right, the submenu already has its first entry selected, so no extra Down is
        // needed here. For item 2 the keys are "Down Down Return", with substr(1) dropping the
        // leading space; for item 0 just "Return".
        window.keys(downs(item).empty() ? "Return" : downs(item).substr(1) + " Return");
        ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) == before; }, 5s)) << "the menu did not close";
        // The twin takes the same step, so that its menu and its layout match the application's
        // for the next round and for the Save button.
        editor->append(*KestCore::Recipe::find(id));
        QApplication::processEvents();
    }
    window.click(twin.at(editor->nameField()));
    shell("xdotool type --delay 80 웹용");
    window.shot("workflow-two-steps-ko.png");
    // The twin needs the name as well: its Save button is clicked below, and click() does nothing
    // on a disabled button.
    editor->nameField()->setText("웹용");
    QApplication::processEvents();
    window.click(twin.at(editor->saveButton()));

    std::vector<KestCore::Profile> stored;
    // The wait also fills `stored`, which the checks and the twin use afterwards.
    ASSERT_TRUE(eventually([&] { return (stored = storedProfiles(desktop)).size() == 1; }, 10s))
        << "no chain stored; see " << KestTest::artefact("studio-presets-x11", "workflow-two-steps-ko.png");
    EXPECT_EQ(stored[0].name, "웹용");
    EXPECT_EQ(stored[0].steps, (std::vector<std::string>{"resize", "webp"}));

    // The twin saves too, so that its editor starts afresh like the application's.
    editor->saveButton()->click();
    // The twin gets the records the application stored in place of its own, so both list the same
    // chain. The editor is fetched anew.
    editor = twin.show<Kestrand::WorkflowEditor>(DS::workflows, stored);
    window.shot("workflow-saved-ko.png");
    window.click(twin.at(editor->chainButton(0, "사용")));
    // Worked out again only for the failure message.
    const QPoint use = twin.at(editor->chainButton(0, "사용"));
    // Using the chain leads back to the conversion section, so the title has to equal the first
    // shot again.
    ASSERT_TRUE(eventually([&] { return titleBand(window.shot("used-ko.png")) == titleBand(convert); }, 10s))
        << "\"사용\" at " << use.x() << "," << use.y() << " did not show the conversion section";

    // Two large pictures through the chain: picked with Ctrl+O, run from the dock.
    KestTest::TempFolder pictures;
    for (const char* name : {"a.png", "b.png"})
        ASSERT_EQ(KestTest::runShell("convert -size 2400x1800 plasma:fractal " + KestTest::quoted(pictures / name)).status, 0);
    const std::size_t before = shownWindows(app->pid);
    shell("xdotool windowactivate --sync " + window.id + " key ctrl+o");
    ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) > before; }, 10s)) << "no file chooser";
    // The path ends in a slash, so the first Return enters the folder. The next line then names
    // both files at once, each in double quotes; the outer single quotes keep those from the
    // shell.
    shell("xdotool type --delay 20 " + KestTest::quoted(pictures.path().string() + "/") + " && xdotool key Return");
    shell("xdotool type --delay 20 '\"a.png\" \"b.png\"' && xdotool key Return");
    ASSERT_TRUE(eventually([&] { return shownWindows(app->pid) == before; }, 10s)) << "the chooser stayed open";

    // The twin repeats what the application has gone through, chain applied and two pictures
    // collected, because the run button's place is read from the resulting layout. The steps are
    // those of show(), with apply() and collect() in between.
    twin.desk.setProfiles(stored);
    twin.desk.apply(stored[0]);
    twin.desk.collect({pictures / "a.png", pictures / "b.png"});
    twin.desk.setSection(std::string(DS::convert));
    QApplication::processEvents();
    for (QWidget* child : twin.studio->findChildren<QWidget*>())
        if (child->layout()) child->layout()->activate();
    auto* choices = dynamic_cast<Kestrand::ConversionSection*>(twin.studio->sectionView());
    ASSERT_TRUE(choices);
    window.shot("collected-ko.png");
    window.click(twin.at(choices->dock()->runButton()));
    for (const char* name : {"a.webp", "b.webp"}) {
        const fs::path result = pictures / name;
        ASSERT_TRUE(eventually([&] { return fs::exists(result); }, 60s)) << name << " was not made";
        std::string size;
        // The file can exist before it is completely written, so the header is read again until
        // vipsheader gives an answer.
        ASSERT_TRUE(eventually([&] {
            size = KestTest::runShell("vipsheader -f width " + KestTest::quoted(result) + " && vipsheader -f height " +
                                      KestTest::quoted(result)).out;
            return !size.empty();
        }, 10s));
        // Width and height arrive on separate lines, and %d skips the line break between them. The
        // zeros make a failed parse fail the checks below.
        int width = 0, height = 0;
        std::sscanf(size.c_str(), "%d %d", &width, &height);
        // The 2400x1800 source has its long side brought to 1600, a factor of 2/3, and 1800 * 2/3
        // gives 1200. So the resize step ran as well as the conversion to WebP.
        EXPECT_EQ(width, 1600) << name;
        EXPECT_EQ(height, 1200) << name;
    }
    window.shot("ran-ko.png");
    // The application also has to end with exit code 0 when stopped.
    EXPECT_EQ(app->stop(), 0);
}

TEST(PresetsX11, AStarterIsAddedAndDeleted) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    auto app = desktop.start();
    Window window;
    ASSERT_TRUE(eventually([&] { return !(window.id = visibleWorkspace()).empty(); })) << windows();
    // Without a tray the application shows a notice in the middle of the screen, above the
    // workspace: the workspace moves to the corner, where the controls used here stay clear of it.
    shell("xdotool windowactivate --sync " + window.id + " windowmove --sync " + window.id + " 0 0 2>/dev/null");
    // The starting section's picture, against which the change to the presets is recognised.
    QImage convert;
    ASSERT_TRUE(eventually([&] { return !(convert = window.shot("presets-start-ko.png")).isNull(); }, 10s));

    Twin twin;
    // Empty profiles, as in the newly started application, so that the starter buttons sit in the
    // same places.
    auto* section = twin.show<Kestrand::PresetsSection>(DS::presets, {});
    ASSERT_TRUE(section);
    window.click(twin.at(twin.studio->sidebar()->row(DS::presets)));
    ASSERT_TRUE(eventually([&] { return titleBand(window.shot("presets-ko.png")) != titleBand(convert); }, 10s));
    window.click(twin.at(section->starterButtons()[0]));
    std::vector<KestCore::Profile> stored;
    ASSERT_TRUE(eventually([&] { return (stored = storedProfiles(desktop)).size() == 1; }, 10s));
    EXPECT_EQ(stored[0].name, "웹 사진 1600px");
    EXPECT_EQ(stored[0].quality, 82);
    window.shot("presets-added-ko.png");

    // With the stored record the twin has a row 0 as well, and the place of its delete button can
    // be read. The starter's changed text confirms that the twin recognises the record.
    section = twin.show<Kestrand::PresetsSection>(DS::presets, stored);
    EXPECT_EQ(section->starterButtons()[0]->text(), "추가됨");
    window.click(twin.at(section->rowButton(0, "삭제")));
    EXPECT_TRUE(eventually([&] { return storedProfiles(desktop).empty(); }, 10s));
    window.shot("presets-deleted-ko.png");
    EXPECT_EQ(app->stop(), 0);
}
