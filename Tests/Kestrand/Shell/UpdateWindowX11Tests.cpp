// test-label: updater-x11
// The update window as the bus's "check-updates" action opens it in the built
// program (KEST_PROGRAM) under openbox. This build has no feed configured, so
// a user check ends on the failure block, which has no download page to
// offer: Return and Escape close it.
#include "QtSupport/AppDesktop.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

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

// Run from a folder that holds its bundle.json, the program is an install
// that updates itself: its start removes what an update left beside it.
TEST(UpdateWindowX11, AStartFromAnUpdatableBundleSweepsWhatAnUpdateLeft) {
    KEST_REQUIRE_X11_DESKTOP();
    Desktop desktop;
    ASSERT_TRUE(desktop.managerReady());
    KestTest::TempFolder apps;
    const fs::path bundle = apps / "Kestrand app";
    fs::create_directories(bundle);
    const fs::path built = fs::path(KEST_PROGRAM).parent_path();
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().extension() == ".so" || entry.path().filename() == "kestrand-webp")
            fs::copy_file(entry.path(), bundle / entry.path().filename());
    fs::copy_file(KEST_PROGRAM, bundle / "Kestrand");
    std::ofstream(bundle / "bundle.json") << R"({"id":")" << KEST_APP_ID << R"(","version":")" << KEST_VERSION
                                          << R"(","build":0})";
    apps.write(".Kestrand-update-LEFT/previous/Kestrand", "the version before");
    apps.write("keep.txt", "not ours");
    KestTest::Background app({(bundle / "Kestrand").string()}, desktop.environment(), desktop.home.path() / "app.err");
    EXPECT_TRUE(KestTest::eventually([&] { return !fs::exists(apps / ".Kestrand-update-LEFT"); }, 30s))
        << KestTest::readText(desktop.home.path() / "app.err");
    EXPECT_TRUE(app.running());
    // Stopped only once it is up: a stop during its first moments meets no handler yet.
    EXPECT_TRUE(KestTest::eventually([&] { return !visibleWorkspace().empty(); })) << windows();
    EXPECT_EQ(KestTest::readText(apps / "keep.txt"), "not ours");
    EXPECT_TRUE(fs::exists(bundle / "bundle.json"));
    EXPECT_EQ(app.stop(), 0);
}

} // namespace
