// test-label: gesturespage-x11
// The gestures page over a real desktop: on a virtual display with openbox, xterm and xclock
// run, the running-programs menu lists them by the names of desktop entries written into a
// temporary data folder, "Add App…" takes an entry file through the real file dialog, and a
// window class written as markup shows as text. The page is shown with the tap unavailable.
// Screenshots go to build/test-artefacts/gesturespage/.
#include "Kestrand/Integration/X11WindowProbe.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Settings/ShortcutsPage.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureMonitor.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace Kestrand;
using namespace KestCore;
namespace fs = std::filesystem;

namespace {

std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

class RefusingTap final : public GestureTap {
public:
    bool install() override { return false; }
    void remove() override {}
};

bool pumpUntil(const std::function<bool()>& ready) {
    return KestTest::eventually([&] {
        QApplication::processEvents();
        return ready();
    });
}

std::vector<std::string> titles(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* action : menu->actions()) out.push_back(action->text().toStdString());
    return out;
}

void entry(const fs::path& file, const std::string& lines) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nExec=false\n" << lines;
}

// The file dialog that "Add App…" opened, once it shows.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

} // namespace

TEST(ShortcutsPageX11, RunningProgramsAndChosenEntriesAreExcludedByTheirClass) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xterm");
    KEST_REQUIRE_PROGRAM("xclock");
    KestTest::InterfaceLanguage english("en");
    KestTest::IsolatedHome home;
    const fs::path data = home.path() / "data-home", system = home.path() / "data-dirs";
    entry(data / "applications/xterm.desktop", "Name=XTerm\nIcon=utilities-terminal\n");
    const fs::path picked = home.path() / "picked";
    entry(picked / "with-class/foo.desktop", "Name=Foo Tool\nStartupWMClass=Foo\n");
    entry(picked / "without/foo.desktop", "Name=Foo Tool\n");

    KestTest::WindowManager manager(home.path() / "openbox.err");
    ASSERT_TRUE(manager.ready()) << "openbox did not start: " << manager.said();
    KestTest::Background terminal({"xterm", "-geometry", "40x5+10+10"}, {}, home.path() / "xterm.err");
    KestTest::Background clock({"xclock", "-geometry", "80x80+400+10"}, {}, home.path() / "xclock.err");

    // Set once the window manager runs (it needs the system's data folders) and before GIO
    // first reads the entries: it keeps the folders for the process.
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
    X11Session x11(true);
    ASSERT_TRUE(x11.connected());
    X11WindowProbe probe(&x11, ::getpid());
    const auto has = [&](const std::string& id) {
        const auto apps = probe.applications();
        return apps && std::any_of(apps->begin(), apps->end(), [&](const auto& a) { return a.id == id; });
    };
    const auto listed = [&] {
        std::string out;
        if (const auto apps = probe.applications())
            for (const auto& app : *apps) out += " " + app.id + "/" + std::to_string(app.pid);
        else out += " (no list)";
        return out + "\n" + shell("xwininfo -root -children 2>&1") + "\n" + KestTest::readText(home.path() / "xterm.err") +
               KestTest::readText(home.path() / "xclock.err");
    };
    ASSERT_TRUE(KestTest::eventually([&] { return has("XTerm") && has("XClock"); }))
        << "the programs' windows never showed in the client list:" << listed();
    // Started once XClock is listed, so that the window manager lists it after XClock.
    KestTest::Background marked({"xterm", "-class", "<b>x</b>", "-geometry", "40x5+10+300"}, {},
                                home.path() / "marked.err");
    ASSERT_TRUE(KestTest::eventually([&] { return has("<b>x</b>"); }));
    // One entry per process, each with its process id.
    const auto apps = probe.applications();
    for (const auto& app : *apps) EXPECT_GT(app.pid, 0) << app.id;
    EXPECT_EQ(apps->size(), 3u) << listed();

    const std::shared_ptr<Clock> clockSource = std::make_shared<ManualClock>();
    GestureMonitor monitor(clockSource, std::make_shared<AccessibilityPermission>(clockSource, [] { return true; }),
                           std::make_unique<RefusingTap>(), GestureMonitor::Probe{});
    monitor.installTap();
    ASSERT_EQ(monitor.state(), AccessibilityState::tapUnavailable);
    SettingsStore store(home.path() / "settings.json", [] { return Json::object(); }, false);
    store.update([](AppSettings& s) {
        s.language = AppLanguage::en;
        s.excludedApps.clear();
    });
    ShortcutsPage page(store, monitor, ShortcutsPage::Parts::standard(&probe));
    page.resize(720, 900);
    page.show();
    ASSERT_TRUE(pumpUntil([&] { return page.isVisible(); }));

    // The warning card, with only "Check Again" to press.
    EXPECT_FALSE(page.controls().permissionGranted);
    EXPECT_TRUE(page.controls().retry->isVisible());
    EXPECT_EQ(page.controls().permissionText->text().toStdString(), L10n::t("shortcuts.permission.denied"));

    QMenu* menu = page.controls().runningMenu;
    ASSERT_TRUE(page.controls().running->isVisible());
    menu->popup(page.controls().running->mapToGlobal(QPoint(0, page.controls().running->height())));
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    // Nameless programs come first, in the window manager's order; XTerm is named by its entry.
    ASSERT_EQ(titles(menu), (std::vector<std::string>{"XClock", "<b>x</b>", "XTerm"}));
    menu->actions()[2]->trigger();
    menu->actions()[1]->trigger();
    menu->hide();
    ASSERT_EQ(store.settings().excludedApps, (std::vector<std::string>{"XTerm", "<b>x</b>"}));
    ASSERT_EQ(page.controls().excluded.size(), 2u);
    EXPECT_EQ(page.controls().excluded[0].name->text(), "XTerm");
    EXPECT_EQ(page.controls().excluded[0].caption->text(), "XTerm");
    // The markup of a foreign window class stays text.
    EXPECT_EQ(page.controls().excluded[1].name->text(), "<b>x</b>");
    EXPECT_EQ(page.controls().excluded[1].name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page.controls().excluded[1].placeholderIcon);

    // "Add App…": the entry's StartupWMClass, else its file name; choosing one twice adds it once.
    struct Case {
        fs::path file;
        const char* added;
    } cases[] = {{picked / "with-class/foo.desktop", "Foo"},
                 {picked / "without/foo.desktop", "foo"},
                 {picked / "with-class/foo.desktop", nullptr}};
    for (const Case& c : cases) {
        const bool first = &c == &cases[0];
        const std::size_t before = store.settings().excludedApps.size();
        page.controls().addApp->click();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = openDialog()) != nullptr; })) << "no file dialog";
        if (first) {
            // Taken once the dialog has drawn itself (many colours, not a blank square).
            const std::string id = std::to_string(dialog->winId());
            EXPECT_TRUE(pumpUntil([&] {
                const std::string colours =
                    shell("import -window " + id + " png:- 2>/dev/null | identify -format %k - 2>/dev/null");
                return std::atoi(colours.c_str()) > 16;
            })) << "the dialog never drew";
            shell("import -window root " +
                  KestTest::quoted(KestTest::artefact("gesturespage", "add-app-dialog-x11.png")) + " 2>/dev/null");
        }
        // As the user confirms a file: its path typed into the name field, then the dialog's own
        // accept, not a shortcut around it.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(c.file.string()));
        QMetaObject::invokeMethod(dialog, "accept");
        ASSERT_TRUE(pumpUntil([&] { return openDialog() == nullptr; }))
            << dialog->selectedFiles().join(' ').toStdString() << " in " << dialog->directory().path().toStdString()
            << " native " << !dialog->testOption(QFileDialog::DontUseNativeDialog);
        const auto& now = store.settings().excludedApps;
        if (!c.added) {
            EXPECT_EQ(now.size(), before) << c.file;
            continue;
        }
        ASSERT_EQ(now.size(), before + 1) << c.file;
        EXPECT_EQ(now.back(), c.added);
    }
    // A cancelled dialog adds nothing.
    page.controls().addApp->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = openDialog()) != nullptr; }));
    const std::size_t before = store.settings().excludedApps.size();
    dialog->reject();
    ASSERT_TRUE(pumpUntil([&] { return openDialog() == nullptr; }));
    EXPECT_EQ(store.settings().excludedApps.size(), before);

    page.controls().retry->click();
    EXPECT_EQ(monitor.state(), AccessibilityState::tapUnavailable);
    EXPECT_TRUE(page.controls().retry->isVisible());
    pumpUntil([] { return true; });
    const fs::path picture = KestTest::artefact("gesturespage", "shortcuts-x11.png");
    shell("import -window " + std::to_string(page.winId()) + " " + KestTest::quoted(picture) + " 2>/dev/null");
    EXPECT_TRUE(fs::exists(picture));
}
