// test-label: menu-x11
// The cursor menu on a real file through the application's own wiring, on the virtual display
// of x11-session.sh: the shell's cursor command opens it, xdotool chooses, the kernel converts
// with the real engines, and a click on the finished ring reaches a stub file manager on the
// session bus. Screenshots go to build/test-artefacts/menu-x11/.
#include "KestCore/Catalog/LegacyEngines.hpp"
#include "KestCore/Catalog/RecipeSetup.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Kernel/RecipeCatalogue.hpp"
#include "Kestrand/Menu/Panel/MenuController.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"
#include "Kestrand/Platform/X11Session.hpp"
#include "Kestrand/Shell/AppDelegate.hpp"
#include "Kestrand/Tools/ToolViews.hpp"
#include "Kestrand/Tools/Framework/ToolControls.hpp"
#include "Kestrand/Tools/Framework/ToolLauncher.hpp"
#include "Kestrand/Tools/Framework/ToolWindowController.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using namespace KestCore;
using namespace Kestrand;
namespace fs = std::filesystem;

void pumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Gives back only what the command printed; callers that need the exit status use runShell
// directly.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

void screenshot(const std::string& name) {
    const fs::path folder = fs::path(KEST_BINARY_DIR) / "test-artefacts" / "menu-x11";
    fs::create_directories(folder);
    // The result is ignored, so a picture that could not be taken does not fail the test.
    KestTest::runShell("import -window root '" + (folder / (name + ".png")).string() + "'");
}

// Takes global screen coordinates. The click goes through the X server like a user's, so it
// reaches whichever window is on top at that point.
void clickAt(QPoint p) {
    KestTest::runShell("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

// The application's parts as AppMain puts them together, over a home of the test's own.
struct App {
    // First member, so it is set up before the constructor body builds the kernel and the settings
    // from their standard paths, and it is destroyed last, after everything that uses it.
    KestTest::IsolatedHome home;
    std::shared_ptr<AppKernel> kernel;
    std::unique_ptr<InterfaceSettings> settings;
    std::unique_ptr<X11Session> x11;
    std::unique_ptr<MenuController> menu;
    std::unique_ptr<AppDelegate> delegate;

    App() {
        RecipeSetup::install();
        LegacyEngines::connect();
        // The main queue belongs to the whole process. The tests build one App per language, so
        // only the first installs it and the later ones use the same.
        if (!MainQueue::main()) MainQueue::install(std::make_shared<QtMainQueue>(qApp));
        kernel = AppKernel::create(AppKernel::standardParts(MainQueue::main()));
        settings = std::make_unique<InterfaceSettings>(UserDefaults::defaultPath(), recipeCatalogue());
        x11 = std::make_unique<X11Session>(true);
        registerToolViews();
        AppDelegate::Slots slots;
        slots.presentMenu = [this](const AppDelegate::Files& files, QPoint at, QScreen* screen) {
            // Built at the first request and kept for later ones. Until then menu is null, which
            // view() and entry() answer with null and nullopt.
            if (!menu) menu = std::make_unique<MenuController>(kernel, *settings, x11.get(), SessionKind::x11);
            menu->present(files, at, MenuPanel::Mode::click, screen, false);
        };
        delegate = std::make_unique<AppDelegate>(kernel, SessionKind::x11, std::move(slots));
        // What the launch wires: the questions open the real windows.
        kernel->askTool = [this](ToolWindowKind kind, const AppDelegate::Files& files, const PresetOptions& options,
                                 const std::string& id, std::function<void(const ToolResult&)> reply) {
            delegate->askTool(kind, files, options, id, std::move(reply));
        };
    }
    // The menu was built over the kernel, so it goes before the kernel shuts down. The remaining
    // members follow in reverse order of declaration.
    ~App() {
        menu.reset();
        kernel->shutdown();
    }

    fs::path jpeg(const std::string& name) const {
        const fs::path file = home.path() / name;
        KestTest::runShell("convert -size 320x240 gradient:'#3a7'-'#237' " + KestTest::quoted(file));
        return file;
    }
    MenuSurfaceView* view() const { return menu ? menu->panel().view() : nullptr; }
    // The global point of an entry of the open face.
    std::optional<QPoint> entry(const std::string& id) const {
        // Slices and arrangement items share their index, so the slice's position finds its shape.
        // Its anchor goes from scene to widget coordinates with toView and on to the screen with
        // mapToGlobal; cutting to int moves it by less than a pixel. Gives nullopt when no menu is
        // open or the face has no such entry.
        MenuSurfaceView* v = view();
        if (!v) return std::nullopt;
        const auto& scene = v->state().scene();
        for (std::size_t i = 0; i < scene.slices.size(); ++i)
            if (scene.slices[i].id == id) {
                const auto anchor = v->state().toView(scene.arrangement->items().at(i).anchor);
                return v->mapToGlobal(QPoint(int(anchor.x), int(anchor.y)));
            }
        return std::nullopt;
    }
};

TEST(MenuPresetsX11, PngFromTheMenuFillsTheRingAndShowsTheResult) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    KEST_REQUIRE_PROGRAM("gdbus");
    const std::string python = KestTest::findProgram("python3").value_or(fs::path()).string();
    if (python.empty()) GTEST_SKIP() << "needs python3 for the stub file manager";
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        L10n::setLanguage(language);
        App app;
        const fs::path record = app.home.path() / "shown.txt";
        const fs::path stub = fs::path(KEST_SOURCE_DIR) / "Tests/Support/file_manager_stub.py";
        // The stub runs in the background and the shell prints its process id. Its output is sent
        // away so that it does not hold the pipe that runShell reads from. If no number comes
        // back, atoi gives 0, which the next line rejects.
        const int pid = std::atoi(
            shell(python + " " + KestTest::quoted(stub) + " " + KestTest::quoted(record) + " >/dev/null 2>&1 & echo $!")
                .c_str());
        ASSERT_GT(pid, 0);
        // A failed ASSERT returns from the middle of the test, so the stub is stopped by a
        // destructor. It also ends with each language, leaving the bus name free for the next
        // stub.
        struct Stop {
            int pid;
            ~Stop() { ::kill(pid, SIGTERM); }
        } stop{pid};
        // The stub needs a moment to claim its name on the bus. Introspection succeeds once it
        // answers, so the click on the ring cannot come too early.
        ASSERT_TRUE(KestTest::pumpUntil([] {
            return KestTest::runShell("gdbus introspect --session --dest org.freedesktop.FileManager1 --object-path "
                                      "/org/freedesktop/FileManager1 >/dev/null 2>&1")
                       .status == 0;
        }));

        const fs::path photo = app.jpeg("photo.jpg");
        KestTest::runShell("xdotool mousemove 640 400");
        // presentCursor takes no position, so the test waits until Qt too sees the pointer at its
        // new place before opening the menu.
        ASSERT_TRUE(KestTest::pumpUntil([] { return QCursor::pos() == QPoint(640, 400); }));
        app.delegate->presentCursor({photo});
        ASSERT_TRUE(KestTest::pumpUntil([&] { return app.view() && app.view()->isVisible(); }));
        const std::optional<QPoint> png = app.entry("to-png");
        ASSERT_TRUE(png) << "the JPEG menu offers PNG";
        pumpFor(400ms);
        screenshot(std::string("menu-") + language);
        clickAt(*png);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return app.menu->activeJob().has_value(); }, 10s));
        MenuSurfaceView* view = app.view();
        ASSERT_TRUE(view && view->state().progress);
        // Real engines do the conversion, hence the long limit. The view from before is still in
        // use, as the menu stays open and shows the ring.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return view->state().progress->timeline.completedAt.has_value(); }, 60s));
        EXPECT_TRUE(fs::exists(app.home.path() / "photo.png"));
        pumpFor(1200ms);
        screenshot(std::string("ring-") + language);
        // The ring's centre takes the same path as an entry's anchor: scene, widget, screen.
        const auto hub = view->state().toView(view->state().progress->center);
        clickAt(view->mapToGlobal(QPoint(int(hub.x), int(hub.y))));
        // The file can exist before anything is written to it, so its size is checked as well.
        ASSERT_TRUE(KestTest::pumpUntil([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 10s))
            << "ShowItems was not called";
        EXPECT_NE(KestTest::readText(record).find("photo.png"), std::string::npos);
    }
}

TEST(MenuPresetsX11, CompressionQuestionRunsTheJobAndKeepsTheAnswer) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        L10n::setLanguage(language);
        App app;
        const fs::path photo = app.jpeg("photo.jpg");
        ASSERT_TRUE(app.kernel->library()->library().preset("img-compress"));
        // The preset has to ask at the start, or finding the question switched off at the end
        // would prove nothing.
        ASSERT_TRUE(app.kernel->library()->library().preset("img-compress")->askCompression);
        std::optional<JobSnapshot> done;
        // No job comes back yet, because the question has to be answered first. The callback fills
        // done once the job that follows has ended.
        EXPECT_FALSE(
            app.kernel->run("img-compress", {photo}, photo.parent_path(), [&](const JobSnapshot& j) { done = j; }));
        ToolWindowController* window = nullptr;
        ASSERT_TRUE(KestTest::pumpUntil([&] {
            // Takes whichever live tool window comes last in the map; here the question is the one
            // expected.
            for (const auto& [key, live] : ToolLauncher::live()) window = live;
            return window && window->isVisible();
        }));
        QWidget* view = window->findChild<QWidget*>(QStringLiteral("askCompression"));
        ASSERT_TRUE(view);
        pumpFor(300ms);
        screenshot(std::string("compression-") + language);
        // The search goes by object name over plain widgets, so the cast relies on "savePreset"
        // being a ToolToggle. A null result stays null through the cast and is caught on the next
        // line.
        auto* keep = static_cast<ToolToggle*>(view->findChild<QWidget*>("savePreset"));
        ASSERT_TRUE(keep) << "a question for a preset offers to keep the answer";
        keep->toggle()->click();
        window->activateWindow();
        // The result is not checked: if routing does not begin within five seconds, the key press
        // is sent all the same.
        KestTest::pumpUntil([&] { return window->routing(); }, 5s);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return goes straight to the focused widget, or to the question's view when nothing has
        // focus. sendEvent delivers it before returning and does not take ownership, so an event
        // on the stack is fine.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : view, &enter);
        ASSERT_TRUE(KestTest::pumpUntil([&] { return done.has_value(); }, 60s)) << "the answer ran no job";
        EXPECT_EQ(done->state, JobState::completed);
        // Reads the library's file from disk, not the copy in memory, to show that the answer was
        // really stored.
        const Json stored = JsonText::parse(KestTest::readText(app.kernel->library()->file()));
        bool found = false;
        for (const Json& preset : stored.at("presets"))
            if (preset.at("id") == "img-compress") {
                found = true;
                // A missing key reads as true and fails, so the file has to say false outright.
                EXPECT_EQ(preset.value("askCompression", true), false);
            }
        // Without this the loop would pass even if the preset were gone from the file.
        EXPECT_TRUE(found);
    }
}

} // namespace
