// test-label: one-look-x11
// The built program (KEST_PROGRAM) beside trayer at the screen's top right corner, with a text
// held on the clipboard (KEST_CLIPBOARD_OWNER): the cursor menu that the tray's "클립보드 변환…"
// opens lies inside the work area and off the tray's panel, whether the panel reserved its edge
// or not. Screenshots go to build/test-artefacts/one-look/.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QRect>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;

QRect geometryOf(const std::string& window) {
    QRect frame;
    for (const std::string& line : KestTest::lines(shell("xdotool getwindowgeometry --shell " + window))) {
        const int value = std::atoi(line.c_str() + line.find('=') + 1);
        if (line.rfind("X=", 0) == 0) frame.moveLeft(value);
        if (line.rfind("Y=", 0) == 0) frame.moveTop(value);
        if (line.rfind("WIDTH=", 0) == 0) frame.setWidth(value);
        if (line.rfind("HEIGHT=", 0) == 0) frame.setHeight(value);
    }
    return frame;
}

// What the menu draws: without a compositor its window is cut to its shapes, so the extents of
// that cut on screen; else the whole window.
QRect drawnPart(const std::string& window) {
    const QRect frame = geometryOf(window);
    const std::string info = shell("xwininfo -shape -id " + window);
    const std::size_t at = info.find("Window shape extents:");
    if (at == std::string::npos) return frame;
    int width = 0, height = 0, x = 0, y = 0;
    if (std::sscanf(info.c_str() + at, "Window shape extents: %dx%d+%d+%d", &width, &height, &x, &y) != 4) return frame;
    return QRect(frame.x() + x, frame.y() + y, width, height);
}

// The first rectangle of the root's _NET_WORKAREA.
QRect workArea() {
    std::string text = shell("xprop -root _NET_WORKAREA");
    if (text.find('=') == std::string::npos) return {};
    text = text.substr(text.find('=') + 1);
    for (char& c : text)
        if (c == ',') c = ' ';
    std::istringstream numbers(text);
    int x = 0, y = 0, width = 0, height = 0;
    numbers >> x >> y >> width >> height;
    return QRect(x, y, width, height);
}

// The application's visible pop-up windows that are not the tray's own menu: the cursor menu.
std::vector<std::string> cursorMenus(const std::string& trayMenu) {
    std::vector<std::string> found;
    for (const std::string& id :
         KestTest::lines(shell("xdotool search --onlyvisible --class '^Kestrand$' 2>/dev/null")))
        if (id != trayMenu && shell("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("POPUP_MENU") != std::string::npos)
            found.push_back(id);
    return found;
}

} // namespace

TEST(TrayMenuPlacementX11, TheClipboardEntrysMenuOpensInsideTheWorkAreaOffThePanel) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("trayer");
    KEST_REQUIRE_PROGRAM("xprop");
    struct Case {
        const char* name;
        // Whether the panel reserves its edge of the screen.
        bool strut;
    };
    const Case cases[] = {{"panel-over-the-screen", false}, {"panel-reserving-its-edge", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop desktop;
        desktop.traceOn();
        ASSERT_TRUE(desktop.managerReady());
        KestTest::Background tray({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                   "32", "--transparent", "false", "--tint", "0xffffff", "--SetDockType", "true",
                                   "--SetPartialStrut", c.strut ? "true" : "false"},
                                  {}, desktop.home.path() / "trayer.err");
        std::string panel;
        ASSERT_TRUE(eventually([&] {
            const std::string ids = shell("xdotool search --classname '^panel$' 2>/dev/null");
            panel = ids.substr(0, ids.find('\n'));
            return !panel.empty();
        })) << windows();
        const fs::path copied = desktop.home.path() / "copied.txt";
        std::ofstream(copied) << "변환할 글";
        KestTest::Background owner({KEST_CLIPBOARD_OWNER, "text", copied.string()}, {"QT_QPA_PLATFORM=xcb"}, {}, true);
        std::string printed;
        ASSERT_TRUE(eventually([&] {
            char buffer[64];
            ::fcntl(owner.out, F_SETFL, O_NONBLOCK);
            for (ssize_t n; (n = ::read(owner.out, buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(n));
            return printed.find("ready\n") != std::string::npos;
        })) << printed;

        auto app = desktop.start();
        ASSERT_TRUE(eventually([] { return !visibleWorkspace().empty(); })) << windows();
        // The panel holds a window of ours once it has taken the icon in.
        ASSERT_TRUE(eventually(
            [&] {
                const std::string children = shell("xwininfo -children -id " + panel);
                return children.find("child") != std::string::npos && children.find("0 children") == std::string::npos;
            },
            10s))
            << shell("xwininfo -tree -id " + panel);
        const QRect panelFrame = geometryOf(panel);
        std::vector<std::string> menus;
        for (int attempt = 0; attempt < 3 && menus.empty(); ++attempt) {
            const auto ours = [] {
                return KestTest::lines(shell("xdotool search --onlyvisible --class '^Kestrand$' 2>/dev/null"));
            };
            const std::vector<std::string> before = ours();
            const QPoint icon = panelFrame.center();
            shell("xdotool mousemove " + std::to_string(icon.x()) + " " + std::to_string(icon.y()) + " click 3");
            std::string trayMenu;
            if (!eventually(
                    [&] {
                        for (const std::string& id : ours())
                            if (std::find(before.begin(), before.end(), id) == before.end()) trayMenu = id;
                        return !trayMenu.empty();
                    },
                    5s))
                continue;
            // Open, settings, phone, then the clipboard entry; the open menu takes the keys, and the
            // pointer stays on the icon, inside the panel.
            shell("xdotool key Down Down Down Down Return");
            eventually([&] { return !(menus = cursorMenus(trayMenu)).empty(); }, 10s);
        }
        ASSERT_EQ(menus.size(), 1u) << windows();
        const QRect menu = drawnPart(menus.front());
        const QRect area = workArea();
        // The panel's edge of the screen, across its whole width: a short panel has more icons
        // beside it once other programs dock there.
        const QRect band(area.x(), 0, area.width(), panelFrame.bottom() + 1);
        shell("import -window root " +
              KestTest::quoted(KestTest::artefact("one-look", std::string("tray-clipboard-menu-") + c.name + ".png")));
        ASSERT_TRUE(area.isValid()) << shell("xprop -root _NET_WORKAREA");
        const auto text = [](const QRect& r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "×" +
                   std::to_string(r.height());
        };
        EXPECT_TRUE(area.contains(menu)) << "menu " << text(menu) << " outside the work area " << text(area);
        EXPECT_FALSE(menu.intersects(band)) << "menu " << text(menu) << " over the panel's band " << text(band);
        EXPECT_EQ(app->stop(), 0);
    }
}
