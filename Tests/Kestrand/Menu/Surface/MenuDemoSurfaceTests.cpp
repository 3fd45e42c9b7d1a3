// test-label: menusurface-x11
// The sample menus in menu-demo (KEST_MENU_DEMO) on a virtual display (Tests/QtSupport/x11-session.sh), the
// pointer moved by xdotool: what lies under it, the group dwell and the tooltip of a disabled
// entry. Screenshots go to build/test-artefacts/menusurface/.
#include "MenuDemoRun.hpp"

#include <string>
#include <vector>

namespace {

using namespace MenuDemoRun;

TEST(MenuDemoSurface, RestingOnAGroupOpensItsChildrenAndADisabledEntryTellsWhy) {
    KEST_REQUIRE_DEMO_DISPLAY();
    Demo demo({"--mode", "preview", "--sample", "png", "--print-points"});
    ASSERT_TRUE(demo.ready());
    ASSERT_TRUE(demo.moveTo("more")) << demo.out().transcript();
    ASSERT_TRUE(demo.out().expect("hover more")) << demo.out().transcript();
    // The pointer rests: the dwell, not a further move, opens the group.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(demo.out().expect("group-open 4")) << demo.out().transcript();
    demo.screenshot(artefact("menusurface", "preview-png-group-open.png"));

    // The children are where the view says they are.
    for (const std::string child : {"avif", "ico"}) {
        ASSERT_TRUE(demo.moveTo(child)) << demo.out().transcript();
        EXPECT_TRUE(demo.out().expect("hover " + child)) << demo.out().transcript();
    }

    // Another entry closes the group.
    ASSERT_TRUE(demo.moveTo("bg"));
    EXPECT_TRUE(demo.out().expect("group-closed")) << demo.out().transcript();
    EXPECT_TRUE(demo.out().expect("hover bg")) << demo.out().transcript();
    EXPECT_TRUE(demo.out().expect("tooltip 배경 제거 엔진을 설치해야 해요")) << demo.out().transcript();
    // Qt shows a widget's tooltip once the pointer has rested a moment.
    std::this_thread::sleep_for(1500ms);
    demo.screenshot(artefact("menusurface", "preview-png-disabled-tooltip.png"));

    // An enabled entry clears it: no tooltip line comes with its hover.
    ASSERT_TRUE(demo.moveTo("jpg"));
    EXPECT_TRUE(demo.out().expect("hover jpg")) << demo.out().transcript();
    EXPECT_EQ(demo.out().upcoming("tooltip ", 300ms), std::vector<std::string>{});
}

// Every layout maps the window's points onto the right entries, whatever its scale and shape.
TEST(MenuDemoSurface, EachLayoutFindsEveryEntryAtItsOwnAnchor) {
    KEST_REQUIRE_DEMO_DISPLAY();
    struct Case {
        const char* layout;
        const char* sample;
    };
    const Case cases[] = {
        {"Radial", "png"}, {"Fan", "png"},   {"Dock", "pdf"},   {"Honeycomb", "png"},
        {"Grid", "mov"},   {"Wings", "png"}, {"Stack", "docs"}, {"Cross", "pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Demo demo({"--mode", "click", "--layout", c.layout, "--sample", c.sample, "--print-points"});
        ASSERT_TRUE(demo.ready());
        std::vector<std::string> ids;
        for (const auto& line : demo.out().lines())
            if (line.rfind("point ", 0) == 0) ids.push_back(line.substr(6, line.find(' ', 6) - 6));
        ASSERT_FALSE(ids.empty()) << demo.out().transcript();
        for (const auto& id : ids) {
            demo.moveTo(id);
            EXPECT_TRUE(demo.out().expect("hover " + id, 5s)) << id << "\n" << demo.out().transcript();
            // Out of the window between entries, so that an opened group covers no later point.
            shell("xdotool mousemove 1430 890");
            EXPECT_TRUE(demo.out().expect("hover -", 5s)) << id << "\n" << demo.out().transcript();
        }
        demo.screenshot(artefact("menusurface", std::string("layout-") + c.layout + ".png"));
    }
}

} // namespace
