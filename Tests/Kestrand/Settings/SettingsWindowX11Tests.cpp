// test-label: settingswindow-x11
// The settings window for real: settings-demo --window (KEST_SETTINGS_DEMO) under openbox on a
// virtual display, driven with xdotool; sizes read with xwininfo, the close button pressed with
// the window manager's Alt+F4. Pictures go to build/test-artefacts/settingswindow/.
#include "Kestrand/Settings/SettingsWindowController.hpp"

#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Settings/AppSettingsFile.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

namespace fs = std::filesystem;

// Only the output comes back and the exit status is dropped, so a caller judges a command by its
// text. The window checks therefore search for IsViewable.
std::string shell(const std::string& command) { return KestTest::runShell(command).out; }

// The newest line that starts with `head`, without it.
std::optional<std::string> last(KestTest::OutputLines& lines, const std::string& head) {
    // A later match overwrites an earlier one, so after "page home" and "page about" the head
    // "page " gives "about". No match at all gives nullopt, which the waits below use as "not
    // yet".
    std::optional<std::string> found;
    for (const std::string& line : lines.now())
        if (line.rfind(head, 0) == 0) found = line.substr(head.size());
    return found;
}

int starting(KestTest::OutputLines& lines, const std::string& head) {
    int count = 0;
    // A search from position 0 that may not go further is a prefix test, and its true adds 1 to
    // the count.
    for (const std::string& line : lines.now()) count += line.rfind(head, 0) == 0;
    return count;
}

// Finds each label in xwininfo's report and reads the number behind it. The id is that of the
// demo's own window, so the frame drawn by the manager is not part of the size.
QSize contentSize(const std::string& window) {
    const std::string where = shell("xwininfo -id " + window);
    int w = 0, h = 0;
    std::sscanf(where.c_str() + where.find("Width:"), "Width: %d", &w);
    std::sscanf(where.c_str() + where.find("Height:"), "Height: %d", &h);
    return {w, h};
}

// The demo's window under openbox, over a home of its own.
struct Demo {
    // Members go in reverse order: the lines before the process whose output they read, and the
    // home last, after the processes whose error files lie in it.
    KestTest::IsolatedHome home;
    std::unique_ptr<KestTest::WindowManager> manager;
    std::unique_ptr<KestTest::Background> demo;
    std::unique_ptr<KestTest::OutputLines> lines;
    std::string window;

    // Starts the manager before the demo, so the window is managed from the beginning, then waits
    // for the demo's output and for a viewable window. A wait that runs out gives false, and the
    // test stops there.
    bool start(std::vector<std::string> words) {
        manager = std::make_unique<KestTest::WindowManager>(home.path() / "openbox.err");
        if (!manager->ready()) return false;
        // Put in front of the test's own words: {"--lang", "ko"} becomes the program, --window,
        // --lang, ko.
        words.insert(words.begin(), {KEST_SETTINGS_DEMO, "--window"});
        demo = std::make_unique<KestTest::Background>(
            words, std::vector<std::string>{"HOME=" + home.path().string(), "XDG_RUNTIME_DIR=" + home.path().string()},
            home.path() / "demo.err", true);
        lines = std::make_unique<KestTest::OutputLines>(demo->out);
        // The about row is the sign that the opening lines are out. The window line is read next
        // without a wait, so the demo has to print it before this row.
        if (!KestTest::eventually([&] { return lines->starting("row about ").has_value(); })) return false;
        window = *lines->starting("window ");
        // Mapped and managed before anything is sent to it.
        return KestTest::eventually(
            [&] { return shell("xwininfo -id " + window + " 2>&1").find("IsViewable") != std::string::npos; });
    }
    std::string errors() const { return lines->text + KestTest::readText(home.path() / "demo.err"); }
    // The point is relative to the window, as click() needs it: a line "row about 40 300" would
    // give (40, 300). Without such a line the point stays (0, 0).
    QPoint row(const std::string& page) {
        int x = 0, y = 0;
        std::sscanf(lines->starting("row " + page + " ").value_or("").c_str(), "%d %d", &x, &y);
        return {x, y};
    }
    // With --window the coordinates count from the target's own corner, so it does not matter
    // where the manager placed it. The target is a parameter because the close question is a
    // window of its own.
    void click(const std::string& target, QPoint at) {
        shell("xdotool mousemove --window " + target + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
              " click 1");
    }
    // --sync waits until the window is active, so that the key reaches it, and --clearmodifiers
    // keeps other held keys out of the combination. Nothing is returned: the caller watches the
    // demo's lines for the effect.
    void close() { shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4 2>/dev/null"); }
    QImage shot(const std::string& name) {
        const fs::path file = KestTest::artefact("settingswindow", name);
        // The picture goes through a file and is read back for the pixel checks. A poll under one
        // name overwrites it, so the last picture taken is the one that stays.
        shell("import -window " + window + " " + KestTest::quoted(file) + " 2>/dev/null");
        return QImage(QString::fromStdString(file.string()));
    }
    KestCore::Json storedSettings() const {
        const std::string text = KestTest::readText(home.path() / ".local/share/Kestrand/settings.json");
        // Empty text becomes an empty object, so a poll made before the first write finds no value
        // instead of failing in the parser.
        return text.empty() ? KestCore::Json::object() : KestCore::Json::parse(text);
    }
    // --all asks for process and name together, and --onlyvisible leaves hidden windows out.
    // xdotool prints one id a line, so the lines are the count.
    int topLevels() {
        const std::string found = shell("xdotool search --all --onlyvisible --pid " + std::to_string(demo->pid) +
                                        " --name 'Kestrand' 2>/dev/null");
        return static_cast<int>(KestTest::lines(found).size());
    }
};

} // namespace

TEST(SettingsWindowX11, OpensOnHomeAndARowOrARequestSwitchesTheSameWindow) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xwininfo");
    Demo demo;
    ASSERT_TRUE(demo.start({"--lang", "ko"})) << demo.errors();
    EXPECT_EQ(demo.lines->starting("page "), "home");
    EXPECT_EQ(contentSize(demo.window), QSize(860, 620));
    const QImage home = demo.shot("window-home-ko.png");
    // The highlight lies behind the home row.
    const QPoint homeRow = demo.row("home"), presetsRow = demo.row("presets");
    // The presets row is not chosen yet, so its colour is the idle one. Both rows are sampled at
    // the same offset from their points, which keeps the two colours comparable.
    const QColor idle = home.pixelColor(presetsRow.x() + 60, presetsRow.y());
    EXPECT_NE(home.pixelColor(homeRow.x() + 60, homeRow.y()), idle);

    demo.click(demo.window, presetsRow);
    ASSERT_TRUE(KestTest::eventually([&] { return last(*demo.lines, "page ") == "presets"; })) << demo.errors();
    // The page line can come before the repaint, so pictures are taken until the two rows have
    // changed places: presets no longer idle, home idle.
    ASSERT_TRUE(KestTest::eventually([&] {
        const QImage now = demo.shot("window-presets-ko.png");
        return now.pixelColor(presetsRow.x() + 60, presetsRow.y()) != idle &&
               now.pixelColor(homeRow.x() + 60, homeRow.y()) == idle;
    })) << "the highlight did not move";

    // An edit request while it is open: the same window, on its page, still one.
    demo.click(demo.window, demo.row("about"));
    // Leaving presets first gives the next wait its meaning: with presets still the newest page
    // line, it would pass before the signal had done anything.
    ASSERT_TRUE(KestTest::eventually([&] { return last(*demo.lines, "page ") == "about"; }));
    ::kill(demo.demo->pid, SIGUSR1);
    ASSERT_TRUE(KestTest::eventually([&] { return last(*demo.lines, "page ") == "presets"; })) << demo.errors();
    EXPECT_EQ(demo.topLevels(), 1);
    EXPECT_TRUE(demo.demo->running());
}

TEST(SettingsWindowX11, TheZoomSizesTheWindowAndTheMinimumHolds) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xwininfo");
    Demo demo;
    ASSERT_TRUE(demo.start({"--zoom", "1.3", "--lang", "en"})) << demo.errors();
    // The unzoomed 860 by 620 times 1.3: 860 x 1.3 = 1118 and 620 x 1.3 = 806.
    EXPECT_EQ(contentSize(demo.window), QSize(1118, 806));
    demo.shot("window-zoom-en.png");
    // Both sides asked for lie under the minimum, so width and height are each tested: 500 has to
    // end at 760 and 400 at 520.
    shell("xdotool windowsize --sync " + demo.window + " 500 400 2>/dev/null");
    EXPECT_TRUE(KestTest::eventually([&] { return contentSize(demo.window) == QSize(760, 520); }))
        << contentSize(demo.window).width() << "x" << contentSize(demo.window).height();
}

TEST(SettingsWindowX11, AskRememberedAndHiddenWritesTrayAndTheNextCloseIsSilent) {
    KEST_REQUIRE_X11_DESKTOP();
    Demo demo;
    ASSERT_TRUE(demo.start({"--lang", "ja"})) << demo.errors();
    demo.close();
    ASSERT_TRUE(KestTest::eventually([&] { return last(*demo.lines, "hide ").has_value(); }, std::chrono::seconds(10)))
        << demo.errors();
    // Read without a wait of its own, so the demo has to print the question's id before the hide
    // line awaited above.
    const std::string question = *last(*demo.lines, "question ");
    shell("import -window " + question + " " +
          KestTest::quoted(KestTest::artefact("settingswindow", "close-question-ja.png")) + " 2>/dev/null");
    // Looks the position up again at each call and takes the newest line, so a repeated click
    // follows a question that reported a new place.
    const auto point = [&](const std::string& name) {
        int x = 0, y = 0;
        std::sscanf(last(*demo.lines, name + " ").value_or("").c_str(), "%d %d", &x, &y);
        return QPoint(x, y);
    };
    // A busy manager may still be placing the question: each click is made until it is seen.
    ASSERT_TRUE(KestTest::eventually(
        [&] { return shell("xwininfo -id " + question + " 2>&1").find("IsViewable") != std::string::npos; }));
    ASSERT_TRUE(KestTest::eventually([&] {
        demo.click(question, point("remember"));
        return KestTest::eventually(
            [&] {
                // Repeated clicks may turn the box on and off again, so only the newest of the two
                // words counts: remembered, forgotten, remembered passes, while remembered,
                // forgotten leads to another click.
                const std::vector<std::string> all = demo.lines->now();
                const auto turn = std::find_if(all.rbegin(), all.rend(),
                                               [](const std::string& l) { return l == "remembered" || l == "forgotten"; });
                return turn != all.rend() && *turn == "remembered";
            },
            std::chrono::seconds(2));
    })) << demo.errors();
    ASSERT_TRUE(KestTest::eventually([&] {
        demo.click(question, point("hide"));
        return KestTest::eventually([&] { return demo.lines->count("hidden") == 1; }, std::chrono::seconds(2));
    })) << demo.errors();
    // Polled, since the file may be written after the hidden line is printed. Remember together
    // with hide has to be stored as "tray".
    EXPECT_TRUE(KestTest::eventually([&] { return demo.storedSettings().value("closeAction", "") == "tray"; }))
        << demo.storedSettings().dump();
    EXPECT_EQ(demo.lines->count("quit"), 0);
    // The frame it hid with is kept for the next run.
    const std::string defaults = KestTest::readText(demo.home.path() / ".local/share/Kestrand/defaults.json");
    // The quotes around the name make it match as a whole JSON string, not as a piece of a longer
    // one.
    EXPECT_NE(defaults.find(std::string("\"") + Kestrand::SettingsWindowController::frameName + "\""), std::string::npos)
        << defaults;

    // Shown again by a request, closed again: no question now.
    ::kill(demo.demo->pid, SIGUSR1);
    ASSERT_TRUE(KestTest::eventually([&] { return demo.lines->count("shown") == 1; })) << demo.errors();
    ASSERT_TRUE(KestTest::eventually(
        [&] { return shell("xwininfo -id " + demo.window + " 2>&1").find("IsViewable") != std::string::npos; }));
    // A busy manager may miss the key: it is pressed again until the window goes.
    ASSERT_TRUE(KestTest::eventually([&] {
        demo.close();
        // The count runs over the whole test: one hidden line from the answered question, the
        // second from this close.
        return KestTest::eventually([&] { return demo.lines->count("hidden") == 2; }, std::chrono::seconds(2));
    })) << demo.errors();
    EXPECT_EQ(starting(*demo.lines, "question "), 1) << "a second question: " << demo.lines->text;
}

TEST(SettingsWindowX11, CloseActionQuitAsksTheApplicationAndTheWindowStays) {
    KEST_REQUIRE_X11_DESKTOP();
    Demo demo;
    ASSERT_TRUE(demo.start({"--close-action", "quit"})) << demo.errors();
    // A busy manager may miss the key: it is pressed again until the quit is asked.
    ASSERT_TRUE(KestTest::eventually([&] {
        demo.close();
        // At least one, not exactly one, because a repeated key press may ask for the quit again.
        // The demo only reports the request, so its window can still be checked below.
        return KestTest::eventually([&] { return demo.lines->count("quit") >= 1; }, std::chrono::seconds(2));
    })) << demo.errors();
    EXPECT_EQ(demo.lines->count("hidden"), 0);
    EXPECT_FALSE(last(*demo.lines, "question ").has_value());
    EXPECT_NE(shell("xwininfo -id " + demo.window + " 2>&1").find("IsViewable"), std::string::npos);
}

TEST(SettingsWindowX11, LaunchAtLoginFromTheGeneralPageWritesAValidEntryAndRemovesIt) {
    KEST_REQUIRE_X11_DESKTOP();
    Demo demo;
    ASSERT_TRUE(demo.start({"--page", "general", "--lang", "en"})) << demo.errors();
    ASSERT_TRUE(KestTest::eventually([&] { return last(*demo.lines, "login ").has_value(); })) << demo.errors();
    int x = 0, y = 0;
    // Both numbers must be read, or the click would land on a point the demo never named.
    ASSERT_EQ(std::sscanf(last(*demo.lines, "login ")->c_str(), "%d %d", &x, &y), 2);
    const fs::path entry = demo.home.path() / ".config/autostart" / (std::string(KEST_APP_ID) + ".desktop");
    // The entry must be missing at first, or its presence after the click would prove nothing.
    ASSERT_FALSE(fs::exists(entry));
    shell("xdotool windowactivate --sync " + demo.window + " 2>/dev/null");
    demo.click(demo.window, {x, y});
    ASSERT_TRUE(KestTest::eventually([&] { return fs::exists(entry); })) << "no autostart entry after the click";
    if (KestTest::findProgram("desktop-file-validate")) {
        const KestTest::CommandResult valid = KestTest::runShell("desktop-file-validate " + KestTest::quoted(entry) + " 2>&1");
        EXPECT_EQ(valid.status, 0) << valid.out;
        // The validator can print warnings and still end with status 0, so its output has to be
        // empty as well.
        EXPECT_EQ(valid.out, "") << valid.out;
    } else {
        std::printf("desktop-file-validate is not installed: the entry's form is not checked\n");
    }
    demo.shot("window-general-login-en.png");
    // The same point again: the switch goes back and the entry has to disappear.
    demo.click(demo.window, {x, y});
    EXPECT_TRUE(KestTest::eventually([&] { return !fs::exists(entry); })) << "the second click left the entry";
}
