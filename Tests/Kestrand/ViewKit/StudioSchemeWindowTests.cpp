// test-label: studio-kit-x11
// A window left on "시스템" follows the desktop's colour scheme while it is
// open, on a virtual display with a session bus of its own
// (Tests/QtSupport/x11-session.sh): once through a settings portal on the
// bus, once through GSettings where no portal answers. Screenshots go to
// build/test-artefacts/studio-kit/.
#include "Kestrand/ViewKit/ColorScheme.hpp"
#include "Kestrand/ViewKit/StudioTheme.hpp"
#include "Kestrand/ViewKit/StudioViews.hpp"
#include "QtSupport/StudioFixtures.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace Kestrand;
using namespace std::chrono_literals;

// GSettings is read from a key file of the test's own (never the desktop's
// store), and must be pointed there before anything reads it.
[[maybe_unused]] const bool desktopIsolated = KestTest::isolateDesktopSettings("keyfile");

// Shared by the tests through KEST_REQUIRE_FRESH_PROCESS, which adds one through the returned
// reference. The first test to get that far reads 0 and goes on; a second in the same process
// reads 1 and skips.
int& runsInProcess() {
    static int runs = 0;
    return runs;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body, not
// in a helper. The value of KEST_X11_MISSING becomes the skip message.
#define KEST_REQUIRE_DISPLAY()                                                                                         \
    do {                                                                                                               \
        if (const char* missing = std::getenv("KEST_X11_MISSING")) GTEST_SKIP() << missing;                            \
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the virtual display of x11-session.sh";   \
        KEST_REQUIRE_PROGRAM("import");                                                                                \
        KEST_REQUIRE_PROGRAM("gdbus");                                                                                 \
    } while (0)

// The scheme is watched once per process; ctest runs each test in one of its own.
#define KEST_REQUIRE_FRESH_PROCESS()                                                                                   \
    do {                                                                                                               \
        if (runsInProcess()++ > 0)                                                                                     \
            GTEST_SKIP() << "the colour scheme is watched once per process: run this test alone";                      \
    } while (0)

// Runs the event loop until `ready`, at most `limit`.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    // The limit is looked at only between rounds, so a slow `ready`, such as one that runs a shell
    // command, can overrun it.
    const auto end = std::chrono::steady_clock::now() + limit;
    // `ready` comes before the deadline check: a condition that already holds returns true without
    // handling any events.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // The waiting thread is also the one that delivers events. Without this call the window
        // could not repaint while a test waits for its colour.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A small window of the studio's views whose appearance setting is "시스템".
struct TestWindow {
    // The views' callbacks read and write these two strings through `this`. They are declared
    // before the window, so they are destroyed after it.
    std::string appearance = "시스템";
    std::string accent = "청록";
    QWidget window;
    // Declared last and so released first, before the window that the callback repaints.
    std::shared_ptr<void> listening;

    TestWindow() {
        window.setWindowTitle(QStringLiteral("Kestrand 화면 테마 시험"));
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        // The margin keeps the views away from the corner: the pixel at (4, 4) read by corner()
        // lies inside these 16 and shows plain background.
        column->setContentsMargins(16, 16, 16, 16);
        // Adding a view to the window's layout makes the window its parent, which deletes it; no
        // view needs a delete here.
        column->addWidget(
            new StudioThemeToggle({[this] { return appearance; }, [this](const std::string& v) { appearance = v; }},
                                  StudioTheme::appearanceOptions));
        column->addWidget(
            new StudioAccentSwatches({[this] { return accent; }, [this](const std::string& v) { accent = v; }}));
        column->addWidget(
            new StudioCard(12, 12,
                           new StudioEmptyState("tray", "대기열이 비어 있습니다",
                                                "파일을 끌어다 놓으면 여기에 나타납니다.", accentColor(accent))));
        window.resize(360, 260);
        // Gives the window its first palette at once, as the listener is registered only
        // afterwards.
        recolour();
        listening = ColorScheme::listen([this] { recolour(); });
    }
    // Resolves the setting anew on each call, so it serves both the listener and a test that has
    // just changed `appearance` by hand.
    void recolour() {
        window.setPalette(KestTest::schemePalette(ColorScheme::resolve(appearance) == ColorScheme::Scheme::dark));
    }
    // False when the time runs out. A visible window may not be painted yet, so the tests go on to
    // poll its colour instead of reading it once.
    bool shown() {
        window.show();
        return eventually([&] { return window.isVisible() && !window.visibleRegion().isEmpty(); });
    }
    // The window's corner as the display shows it.
    QColor corner() {
        // Reads the pixels back from the display, so the tests judge what was really drawn and not
        // just the palette that was set.
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
        return image.isNull() ? QColor() : image.pixelColor(4, 4);
    }
    // Lightness runs from 0 for black to 255 for white, so 128 splits the range in half.
    bool showsDark() { return corner().lightness() < 128; }
    void screenshot(const std::string& name) {
        // Captures the whole display, not just the window. The result is not checked: a failed
        // capture does not fail the test.
        KestTest::runShell("import -window root " + KestTest::quoted(KestTest::studioArtefact(name)) + " 2>/dev/null");
    }
};

std::string gdbusPortal(const std::string& method, const std::string& arguments) {
    return "gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop "
           "--method " +
           method + " " + arguments + " 2>&1";
}

TEST(StudioSchemeWindow, FollowsThePortalWhileOpen) {
    KEST_REQUIRE_DISPLAY();
    KEST_REQUIRE_PROGRAM("python3");
    // The system's Python, which has the Debian bindings (a user's own Python may not).
    const std::string python = KestTest::quoted(*KestTest::findProgram("python3"));
    if (KestTest::runShell(python + " -c 'from gi.repository import Gio' 2>&1").status != 0)
        GTEST_SKIP() << "needs python3-gi for the stub settings portal";
    // Comes after the other requirements, so a skip for a missing program does not use up the
    // process's one run.
    KEST_REQUIRE_FRESH_PROCESS();
    const fs::path stub = fs::path(KEST_SOURCE_DIR) / "Tests/Support/settings_portal_stub.py";
    // The stub runs in the background and `echo $!` prints its process id. Its own output is
    // discarded, leaving the id as the only text to read.
    const auto started = KestTest::runShell(python + " " + KestTest::quoted(stub) + " 2 >/dev/null 2>&1 & echo $!");
    const int pid = std::atoi(started.out.c_str());
    // atoi gives 0 for text that is not a number, and kill() with 0 would signal the test's whole
    // process group.
    ASSERT_GT(pid, 0);
    // Ends the stub however the test leaves, including the early return of a failed ASSERT.
    // Declared before the window, it runs after the window is gone.
    struct Stop {
        int pid;
        ~Stop() { ::kill(pid, SIGTERM); }
    } stop{pid};
    // The shell returns before the stub is on the bus. A window made too early could find no
    // portal and fall back to GSettings.
    ASSERT_TRUE(eventually([&] {
        return KestTest::runShell(
                   gdbusPortal("org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance color-scheme"))
                   .status == 0;
    })) << "the stub portal did not come up";

    TestWindow test;
    ASSERT_TRUE(eventually([] { return ColorScheme::source() == ColorScheme::Source::portal; }))
        << "the portal's answer did not arrive";
    // The stub was started with 2, which must read as light; below, 1 must read as dark and 0 as
    // light again.
    EXPECT_EQ(ColorScheme::system(), ColorScheme::Scheme::light);
    ASSERT_TRUE(test.shown());
    ASSERT_TRUE(eventually([&] { return !test.showsDark(); })) << test.corner().name().toStdString();
    test.screenshot("scheme-portal-before.png");

    ASSERT_EQ(KestTest::runShell(gdbusPortal("org.kestrand.TestPortal.Set", "1")).status, 0);
    // Checked apart from the pixels, so a failure shows whether the change never arrived or the
    // window did not repaint.
    EXPECT_TRUE(eventually([] { return ColorScheme::system() == ColorScheme::Scheme::dark; }));
    EXPECT_TRUE(eventually([&] { return test.showsDark(); })) << test.corner().name().toStdString();
    test.screenshot("scheme-portal-after.png");

    // A fixed choice stays put whatever the desktop says next.
    test.appearance = "다크";
    // Assigning the string notifies nobody, so the palette is brought up to date by hand.
    test.recolour();
    ASSERT_EQ(KestTest::runShell(gdbusPortal("org.kestrand.TestPortal.Set", "0")).status, 0);
    // The window is already dark, so the next check would pass at once. Waiting for the change to
    // arrive first gives it meaning.
    EXPECT_TRUE(eventually([] { return ColorScheme::system() == ColorScheme::Scheme::light; }));
    EXPECT_TRUE(eventually([&] { return test.showsDark(); }));
}

TEST(StudioSchemeWindow, FollowsGSettingsWithoutAPortal) {
    KEST_REQUIRE_DISPLAY();
    KEST_REQUIRE_PROGRAM("gsettings");
    // `grep -x` matches whole lines only, and the pipeline's status is grep's: 0 only if the key
    // is listed.
    if (KestTest::runShell("gsettings list-keys org.gnome.desktop.interface 2>/dev/null | grep -qx color-scheme")
            .status != 0)
        GTEST_SKIP() << "needs GNOME's interface schema with color-scheme (gsettings-desktop-schemas)";
    KEST_REQUIRE_FRESH_PROCESS();
    // Nothing owns the portal's name on this bus.
    ASSERT_NE(KestTest::runShell(
                  gdbusPortal("org.freedesktop.portal.Settings.Read", "org.freedesktop.appearance color-scheme"))
                  .status,
              0);
    // Set before the window exists, so its first reading does not depend on an earlier value.
    ASSERT_EQ(KestTest::runShell("gsettings set org.gnome.desktop.interface color-scheme default").status, 0);

    TestWindow test;
    ASSERT_TRUE(eventually([] { return ColorScheme::source() == ColorScheme::Source::gsettings; }))
        << "the fallback to GSettings did not happen";
    ASSERT_TRUE(test.shown());
    ASSERT_TRUE(eventually([&] { return !test.showsDark(); })) << test.corner().name().toStdString();
    test.screenshot("scheme-gsettings-before.png");

    ASSERT_EQ(KestTest::runShell("gsettings set org.gnome.desktop.interface color-scheme prefer-dark").status, 0);
    EXPECT_TRUE(eventually([] { return ColorScheme::system() == ColorScheme::Scheme::dark; }));
    EXPECT_TRUE(eventually([&] { return test.showsDark(); })) << test.corner().name().toStdString();
    test.screenshot("scheme-gsettings-after.png");

    // A change back shows that the window goes on following after the first change.
    ASSERT_EQ(KestTest::runShell("gsettings set org.gnome.desktop.interface color-scheme prefer-light").status, 0);
    EXPECT_TRUE(eventually([&] { return !test.showsDark(); }));
}

} // namespace
