// test-label: menuframe-x11
// menu-demo (KEST_MENU_DEMO) asks the X server whether a compositing manager runs, as the
// application does: the same ring at rest, drawn once without and once under xcompmgr, differs
// only by the panes' soft shadows. Window pictures go to build/test-artefacts/menuframe/.
#include "MenuDemoRun.hpp"

#include <string>
#include <vector>

namespace {

using namespace MenuDemoRun;

// The demo's own window, as it drew it.
fs::path pictureOfRing(const std::string& name) {
    Demo demo({"--layout", "Radial"});
    EXPECT_TRUE(demo.ready());
    // The appear animation is long over.
    std::this_thread::sleep_for(600ms);
    const fs::path file = artefact("menuframe", name);
    shell("import -window " + demo.window() + " " + KestTest::quoted(file));
    return file;
}

// How many pixels differ by more than a faint rounding.
long differing(const fs::path& a, const fs::path& b) {
    const std::string out =
        shell("compare -metric AE -fuzz 1% " + KestTest::quoted(a) + " " + KestTest::quoted(b) + " null: 2>&1");
    try {
        return std::stol(out);
    } catch (...) {
        ADD_FAILURE() << "compare said: " << out;
        return -1;
    }
}

TEST(MenuDemoShadows, TheRingCastsShadowsOnlyUnderACompositor) {
    KEST_REQUIRE_DEMO_DISPLAY();
    KEST_REQUIRE_PROGRAM("xcompmgr");
    KEST_REQUIRE_PROGRAM("compare");
    const fs::path bare = pictureOfRing("demo-radial-no-compositor.png");
    KestTest::IsolatedHome home;
    fs::path blended;
    {
        KestTest::Background compositor({"xcompmgr"}, {}, home.path() / "xcompmgr.err");
        // It takes the compositing selection as it starts; the demo starts slower still.
        std::this_thread::sleep_for(300ms);
        blended = pictureOfRing("demo-radial-compositor.png");
    }
    ASSERT_TRUE(fs::exists(bare) && fs::exists(blended));
    // A shadow's halo around seven slices and the hub covers thousands of pixels.
    EXPECT_GT(differing(bare, blended), 3000) << "no shadows under the compositor";
}

} // namespace
