// test-label: foundation-look-x11
// The first start without a tray host, as a user meets it: the built program (KEST_PROGRAM) on a
// virtual display with a window manager and no tray. The notice must stand above the workspace
// window, and must come back at the next start until it was dismissed. Screenshots go to
// build/test-artefacts/foundation-look/.
#include "QtSupport/AppDesktop.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;
using KestTest::eventually;

fs::path artefact(const std::string& name) {
    return KestTest::artefact("foundation-look", name);
}

std::string notice() { return visibleWindow("^Kestrand$"); }
// Its title is in the language of the start.
std::string workspace() { return visibleWindow("^Kestrand · "); }

// The managed windows from the bottom to the top, as decimal ids.
std::vector<unsigned long> stacking() {
    const std::string line = shell("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    std::vector<unsigned long> ids;
    std::size_t at = line.find('#');
    while (at != std::string::npos) {
        at = line.find("0x", at);
        if (at == std::string::npos) break;
        ids.push_back(std::stoul(line.substr(at), nullptr, 16));
        at += 2;
    }
    return ids;
}

long position(const std::vector<unsigned long>& ids, const std::string& window) {
    const unsigned long id = std::stoul(window);
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) return static_cast<long>(i);
    return -1;
}

std::string stored(const Desktop& desktop) {
    return KestTest::readText(desktop.home.path() / ".local/share/Kestrand/defaults.json");
}

} // namespace

TEST(NoTrayNoticeX11, StandsAboveTheWindowAndCountsOnlyOnceDismissed) {
    KEST_REQUIRE_X11_DESKTOP();
    for (const char* language : {"ko", "en", "ja"}) {
        SCOPED_TRACE(language);
        Desktop desktop;
        const std::vector<std::string> speaking{std::string("LANGUAGE=") + language};
        {
            auto app = desktop.start({}, speaking);
            std::string window, shown;
            ASSERT_TRUE(eventually([&] { return !(window = workspace()).empty(); })) << windows();
            ASSERT_TRUE(eventually([&] { return !(shown = notice()).empty(); }, 10s)) << windows();
            // Above the window it speaks of, and held there by the manager as its transient.
            long noticeAt = -1, windowAt = -1;
            EXPECT_TRUE(eventually(
                [&] {
                    const auto ids = stacking();
                    noticeAt = position(ids, shown);
                    windowAt = position(ids, window);
                    return noticeAt >= 0 && windowAt >= 0 && noticeAt > windowAt;
                },
                5s))
                << "notice at " << noticeAt << ", window at " << windowAt << "\n"
                << shell("xprop -root _NET_CLIENT_LIST_STACKING");
            std::ostringstream hex;
            hex << std::hex << std::stoul(window);
            EXPECT_NE(shell("xprop -id " + shown + " WM_TRANSIENT_FOR").find("0x" + hex.str()), std::string::npos)
                << shell("xprop -id " + shown + " WM_TRANSIENT_FOR");
            std::this_thread::sleep_for(300ms);
            shell("import -window root " + KestTest::quoted(artefact(std::string("no-tray-") + language + ".png")));
            // Still only shown: the start ends before the user took notice of it.
            EXPECT_EQ(stored(desktop).find("trayMissingNoticeShown"), std::string::npos) << stored(desktop);
            EXPECT_EQ(app->stop(), 0);
            EXPECT_EQ(stored(desktop).find("trayMissingNoticeShown"), std::string::npos)
                << "ended, the start counted the notice as seen: " << stored(desktop);
        }
        {
            auto app = desktop.start({}, speaking);
            std::string shown;
            ASSERT_TRUE(eventually([&] { return !workspace().empty(); })) << windows();
            ASSERT_TRUE(eventually([&] { return !(shown = notice()).empty(); }, 10s))
                << "a notice nobody dismissed came back\n"
                << windows();
            // Modeless: the window behind it still takes the keyboard and the pointer.
            shell("xdotool windowactivate --sync " + shown + " key --clearmodifiers Return");
            ASSERT_TRUE(eventually([&] { return notice().empty(); }, 5s)) << "Return did not dismiss it";
            EXPECT_TRUE(eventually([&] { return stored(desktop).find("trayMissingNoticeShown") != std::string::npos; }))
                << stored(desktop);
            EXPECT_EQ(app->stop(), 0);
        }
        auto again = desktop.start({}, speaking);
        ASSERT_TRUE(eventually([&] { return !workspace().empty(); })) << windows();
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(notice(), "") << "dismissed once, it shows no more";
        EXPECT_EQ(again->stop(), 0);
    }
}
