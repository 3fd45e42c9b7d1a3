// test-label: services-x11
// The file-manager actions as a file manager runs them: `Kestrand -service
// ACTION FILE...` started beside the running application, over the session bus,
// through the built program (KEST_PROGRAM); the tray's clipboard entry over a
// copy that a helper (KEST_CLIPBOARD_OWNER) holds.
#include "QtSupport/AppDesktop.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
namespace fs = std::filesystem;

// The lines of the application's trace that start with `kind` ("menu", "shell").
std::vector<std::string> traced(const Desktop& desktop, pid_t pid, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : KestTest::lines(
             KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(pid) + ".log")))) {
        const std::string text = line.substr(line.find(' ') + 1);
        if (text.rfind(kind + " ", 0) == 0) out.push_back(text);
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FileManagerActions, ConvertOpensTheMenuAtThePointer) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    desktop.traceOn();
    const fs::path pdf = desktop.home.path() / "a.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    shell("xdotool mousemove 700 420");

    const KestTest::CommandResult convert = desktop.run("-service convert " + KestTest::quoted(pdf));
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "menu"), "menu present mode=click files=1"); }, 10s))
        << KestTest::readText(desktop.home.path() / ("Kestrand-interaction-" + std::to_string(app->pid) + ".log"));
    // The menu is drawn around the pointer: the screen there is no longer the workspace's plain backdrop.
    std::this_thread::sleep_for(500ms); // the menu's opening animation, only for the picture
    shell("import -window root " + KestTest::quoted(KestTest::artefact("services-x11", "convert-menu.png")));
    EXPECT_EQ(app->stop(), 0);
}

TEST(FileManagerActions, AConvertThatStartsTheApplicationOpensTheMenuOnceItIsUp) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    desktop.traceOn();
    const fs::path pdf = desktop.home.path() / "첫 a.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    auto app = desktop.start({"-service", "convert", pdf.string()});
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "menu"), "menu present mode=click files=1"); }, 10s));
    EXPECT_TRUE(traced(desktop, app->pid, "shell").empty());
    EXPECT_EQ(app->stop(), 0);
}

TEST(FileManagerActions, ADeclinedConvertIsToldToTheStartAndOnACard) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    desktop.traceOn();
    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // Windows of that name: the no-tray notice, then the card too.
    const auto named = [] { return KestTest::lines(shell("xdotool search --onlyvisible --name '^Kestrand$'")).size(); };
    // Without a tray the notice is there first (it may come a moment after the window).
    ASSERT_TRUE(KestTest::eventually([&] { return named() == 1; }, 10s)) << windows();
    const std::size_t before = named();

    // Nothing to convert: the running instance says so, and so does the start, with status 1.
    const KestTest::CommandResult convert = desktop.run("-service convert");
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(KestTest::lines(convert.out), std::vector<std::string>{"클립보드에 변환할 파일이나 이미지가 없어요."});
    EXPECT_TRUE(KestTest::eventually([&] { return named() == before + 1; }, 10s)) << windows();
    shell("import -window root " + KestTest::quoted(KestTest::artefact("services-x11", "convert-declined.png")));
    EXPECT_TRUE(traced(desktop, app->pid, "menu").empty());

    // The other two actions say nothing on an empty list.
    for (const char* action : {"choose", "collect"}) {
        const KestTest::CommandResult quiet = desktop.run(std::string("-service ") + action);
        EXPECT_EQ(quiet.status, 0) << action << ": " << quiet.out;
        EXPECT_EQ(quiet.out, "") << action;
    }
    EXPECT_EQ(app->stop(), 0);
}

TEST(FileManagerActions, ConvertIsRefusedWhileTheMenuEntryIsOffButCollectRuns) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    desktop.traceOn();
    const fs::path pdf = desktop.home.path() / "a.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    // The first start writes the settings; the entry is turned off in them.
    const fs::path settings = desktop.home.path() / ".local/share/Kestrand/settings.json";
    {
        auto first = desktop.start();
        ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
        ASSERT_TRUE(KestTest::eventually([&] { return fs::exists(settings); }));
        EXPECT_EQ(first->stop(), 0);
    }
    std::string text = KestTest::readText(settings);
    const std::string on = "\"servicesMenu\": true";
    ASSERT_NE(text.find(on), std::string::npos) << text;
    text.replace(text.find(on), on.size(), "\"servicesMenu\": false");
    std::ofstream(settings, std::ios::trunc) << text;

    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    const KestTest::CommandResult convert = desktop.run("-service convert " + KestTest::quoted(pdf));
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(KestTest::lines(convert.out), std::vector<std::string>{"파일 관리자 메뉴 항목이 설정에서 꺼져 있어요."});
    const KestTest::CommandResult collect = desktop.run("-service collect " + KestTest::quoted(pdf));
    EXPECT_EQ(collect.status, 0) << collect.out;
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "hub"), "hub collect files=1 queued=1"); }, 10s));
    EXPECT_TRUE(traced(desktop, app->pid, "menu").empty());
    EXPECT_EQ(app->stop(), 0);
}

TEST(TrayClipboard, ACopiedImageIsSavedUnderTheClipboardFolderAndOpensTheMenu) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("trayer");
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("convert");
    Desktop desktop;
    desktop.traceOn();
    ASSERT_TRUE(desktop.managerReady());
    KestTest::Background tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                               "32", "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true"},
                              {}, desktop.home.path() / "trayer.err");
    std::string panel;
    ASSERT_TRUE(KestTest::eventually([&] {
        const std::string ids = shell("xdotool search --classname '^panel$' 2>/dev/null");
        panel = ids.substr(0, ids.find('\n'));
        return !panel.empty();
    })) << windows();
    const fs::path png = desktop.home.path() / "copied.png";
    KestTest::runShell("convert -size 12x8 gradient:red-blue " + KestTest::quoted(png));
    ASSERT_TRUE(fs::exists(png));
    KestTest::Background owner({KEST_CLIPBOARD_OWNER, "image/png", png.string()}, {"QT_QPA_PLATFORM=xcb"}, {}, true);
    std::string printed;
    ASSERT_TRUE(KestTest::eventually([&] {
        char buffer[64];
        ::fcntl(owner.out, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = ::read(owner.out, buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(n));
        return printed.find("ready\n") != std::string::npos;
    })) << printed;

    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    // The icon is the panel's one item: the menu opens with the other button on it, once the
    // panel has taken the icon in (it then holds a window of ours).
    ASSERT_TRUE(KestTest::eventually(
        [&] { return shell("xwininfo -children -id " + panel).find("child") != std::string::npos &&
                     shell("xwininfo -children -id " + panel).find("0 children") == std::string::npos; },
        10s)) << shell("xwininfo -tree -id " + panel);
    const auto ours = [] { return KestTest::lines(shell("xdotool search --onlyvisible --class '^Kestrand$' 2>/dev/null")).size(); };
    const fs::path folder = desktop.home.path() / "Downloads/Kestrand/클립보드";
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        int x = 0, y = 0, width = 0, height = 0;
        for (const std::string& line : KestTest::lines(shell("xdotool getwindowgeometry --shell " + panel))) {
            if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
        }
        const std::size_t before = ours();
        shell("xdotool mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 2) +
              " click 3");
        if (!KestTest::eventually([&] { return ours() > before; }, 5s)) continue;
        // Open, settings, phone, then the clipboard entry; the open menu takes the keys.
        shell("xdotool key Down Down Down Down Return");
        // The copy is written under a hidden name first: saved once that name has gone.
        saved = KestTest::eventually(
            [&] {
                const std::vector<std::string> names = KestTest::fileNames(folder);
                return !names.empty() &&
                       std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with('.'); });
            },
            10s);
    }
    ASSERT_TRUE(saved) << windows();
    const std::vector<std::string> names = KestTest::fileNames(folder);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("Clipboard ", 0), 0u) << names[0];
    EXPECT_TRUE(names[0].ends_with(".png")) << names[0];
    EXPECT_EQ(names[0].size(), std::string("Clipboard 2026-12-28 03.04.05.png").size()) << names[0];
    EXPECT_EQ(KestTest::readText(folder / names[0]), KestTest::readText(png));
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "menu"), "menu present mode=click files=1"); }, 10s));
    shell("import -window root " + KestTest::quoted(KestTest::artefact("services-x11", "tray-clipboard-menu.png")));
    EXPECT_EQ(app->stop(), 0);
}

TEST(FileManagerActions, CollectReachesTheCollectQueue) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    desktop.traceOn();
    const fs::path first = desktop.home.path() / "사진 1.png", second = desktop.home.path() / "b c.png";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    const KestTest::CommandResult collect =
        desktop.run("-service collect " + KestTest::quoted(first) + " " + KestTest::quoted(second));
    EXPECT_EQ(collect.status, 0) << collect.out;
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "hub"), "hub collect files=2 queued=2"); }, 10s));
    // The queue keeps each file once.
    const KestTest::CommandResult again = desktop.run("-service collect " + KestTest::quoted(first));
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(KestTest::eventually(
        [&] { return contains(traced(desktop, app->pid, "hub"), "hub collect files=1 queued=2"); }, 10s));
    // Nothing went to the desk.
    EXPECT_TRUE(traced(desktop, app->pid, "shell").empty());
    // Nothing asked for a menu.
    EXPECT_TRUE(traced(desktop, app->pid, "menu").empty());
    EXPECT_EQ(app->stop(), 0);
}

} // namespace
