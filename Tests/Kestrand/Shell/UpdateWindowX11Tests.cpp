// test-label: updater-x11
// The update window as the bus's "check-updates" action opens it in the built
// program (KEST_PROGRAM) under openbox. This build has no feed configured, so
// a user check ends on the failure block: Return opens the download page
// (closing the window), Escape closes it.
#include "QtSupport/AppDesktop.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using namespace KestTest::AppDesktop;

const std::string updateTitle = "Kestrand 업데이트";

TEST(UpdateWindowX11, TheCheckUpdatesActionOpensTheWindowAndItsKeysCloseIt) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("xdotool");
    KEST_REQUIRE_PROGRAM("import");
    Desktop desktop;
    auto app = desktop.start();
    ASSERT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    for (const char* key : {"Return", "Escape"}) {
        const KestTest::CommandResult asked = desktop.run("-service check-updates");
        EXPECT_EQ(asked.status, 0) << asked.out;
        std::string window;
        ASSERT_TRUE(KestTest::eventually([&] { return !(window = visibleWindow(updateTitle)).empty(); }, 10s))
            << windows();
        // It comes forward with the focus, so the keys go to it.
        EXPECT_TRUE(KestTest::eventually([&] { return shell("xdotool getactivewindow").find(window) == 0; }, 10s))
            << "active " << shell("xdotool getactivewindow") << " update " << window;
        const std::string geometry = shell("xdotool getwindowgeometry " + window);
        EXPECT_NE(geometry.find("440x300"), std::string::npos) << geometry;
        shell("import -window " + window + " " +
              KestTest::quoted(KestTest::artefact("updater-x11", std::string("failed-before-") + key + ".png")));
        shell("xdotool key --window " + window + " " + key);
        EXPECT_TRUE(KestTest::eventually([&] { return visibleWindow(updateTitle).empty(); }, 10s))
            << key << " left the window open\n" << windows();
    }
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->stop(), 0);
}

} // namespace
