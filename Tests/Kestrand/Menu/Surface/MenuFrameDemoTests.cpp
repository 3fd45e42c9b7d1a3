// test-label: menuframe-x11
// The finished menu frames by eye: menu-demo (KEST_MENU_DEMO) on a virtual display with a
// compositing manager, the pointer on an entry of the ring, on the open group of a grid and on
// the disabled entry of a honeycomb. Screenshots go to build/test-artefacts/menuframe/.
#include "MenuDemoRun.hpp"

#include <string>
#include <vector>

namespace {

using namespace MenuDemoRun;

// Translucent windows blend with the desk only under a compositor.
std::unique_ptr<KestTest::Background> compositor(const fs::path& errors) {
    return std::make_unique<KestTest::Background>(std::vector<std::string>{"xcompmgr"}, std::vector<std::string>{},
                                                  errors);
}

TEST(MenuFrameDemo, RingGridAndHoneycombUnderACompositor) {
    KEST_REQUIRE_DEMO_DISPLAY();
    KEST_REQUIRE_PROGRAM("xcompmgr");
    KestTest::IsolatedHome home;
    const auto blending = compositor(home.path() / "xcompmgr.err");

    struct Case {
        std::vector<std::string> arguments;
        std::string rest, expect, picture;
    };
    const Case cases[] = {
        {{"--layout", "Radial", "--print-points"}, "webp", "hover webp", "demo-radial-hover.png"},
        {{"--layout", "Grid", "--print-points"}, "more", "group-open 4", "demo-grid-group.png"},
        {{"--layout", "Honeycomb", "--print-points"}, "bg", "hover bg", "demo-honeycomb-disabled.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        Demo demo(c.arguments);
        ASSERT_TRUE(demo.ready());
        const auto rest = demo.point(c.rest);
        ASSERT_TRUE(rest) << demo.out().transcript();
        // A move that arrives while a loaded server is still mapping the panel is lost, and so may
        // the pointer's entering be: each try leaves the window first, then comes back a pixel over,
        // onto the same entry.
        bool reached = false;
        for (int nudge = 0; nudge < 5 && !reached; ++nudge) {
            if (nudge > 0) shell("xdotool mousemove 1430 890");
            demo.moveToPoint(rest->first + nudge, rest->second);
            reached = demo.out().expect(c.expect, 4s);
        }
        EXPECT_TRUE(reached) << demo.out().transcript();
        // The pop and the reveal settle within half a second.
        std::this_thread::sleep_for(600ms);
        demo.screenshot(artefact("menuframe", c.picture));
        EXPECT_TRUE(fs::exists(artefact("menuframe", c.picture)));
    }
}

} // namespace
