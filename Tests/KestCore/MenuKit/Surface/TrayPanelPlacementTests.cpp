// test-label: one-look
// A menu opened from the tray (its "클립보드 변환…") keeps out of the tray's panel, also where the
// panel reserved no edge and the work area is the whole screen.
#include "KestCore/MenuKit/Surface/MenuPlacement.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
using namespace KestCore::MenuKit;

TEST(TrayPanelPlacement, TheTraysPanelIsNoPlaceForTheMenu) {
    const Rect screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        Rect icon;
        Rect expected;
    };
    const Case cases[] = {
        // A corner: a panel of one icon along the top looks like one down the right side.
        {"top right, as trayer at the top edge", Rect(1416, 2, 22, 22), Rect(0, 24, 1416, 876)},
        {"trayer's one icon filling its panel", Rect(1416, 0, 24, 32), Rect(0, 32, 1416, 868)},
        {"bottom right corner", Rect(1400, 872, 24, 24), Rect(0, 0, 1400, 872)},
        {"bottom panel", Rect(1100, 872, 24, 24), Rect(0, 0, 1440, 872)},
        {"top panel, its icon inset", Rect(1300, 6, 20, 20), Rect(0, 26, 1440, 874)},
        {"left dock", Rect(4, 400, 24, 24), Rect(28, 0, 1412, 900)},
        {"right dock", Rect(1410, 300, 24, 24), Rect(0, 0, 1410, 900)},
        {"an icon in the middle of the screen", Rect(700, 400, 24, 24), screen},
        {"an icon on another screen", Rect(2000, 2, 24, 24), screen},
        {"no icon geometry", Rect(0, 0, 0, 0), screen},
    };
    for (const Case& c : cases) EXPECT_EQ(clearOfTrayPanel(screen, c.icon), c.expected) << c.name;

    // The pointer on the tray's menu item, just under the panel: the body ends up under the panel.
    const Rect visible = clearOfTrayPanel(screen, Rect(1416, 2, 22, 22));
    const Rect body(-120, -120, 240, 240);
    const MenuPlacement placed = placeMenu(body, body, Point{1400, 40}, visible);
    EXPECT_GE(placed.frame.minY(), 24 + 8 - 1e-9) << "the body clears the panel and its margin";
    EXPECT_LE(placed.frame.maxX(), 1440);
}
