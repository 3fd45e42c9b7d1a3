// test-label: settings
#include "KestCore/SystemKit/Settings/DismissClock.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

// Checks a countdown that is given the current time by its caller and runs only while it is
// started and not hovered. The blocks use separate clocks of length 6 and plain numbers as times,
// so no test has to wait.
TEST(DismissClock, CountsOnlyWhileShownAndNotHovered) {
    DismissClock clock(6);
    clock.start(0);
    EXPECT_FALSE(clock.expired(5.9));
    EXPECT_TRUE(clock.expired(6.0));
    EXPECT_EQ(clock.remaining(6.0), 0);
    EXPECT_EQ(clock.remaining(100), 0); // never negative
    clock.start(3);                     // does not restart the stretch
    EXPECT_TRUE(clock.expired(6.0));

    DismissClock hovered(6);
    hovered.start(0);
    // Two units are used up, leaving 4. The hover until 10 does not count, so the end moves from 6
    // to 14.
    hovered.hover(true, 2);
    EXPECT_FALSE(hovered.expired(50));
    hovered.hover(false, 10);
    EXPECT_EQ(hovered.remaining(10), 4);
    EXPECT_FALSE(hovered.expired(13.9));
    EXPECT_TRUE(hovered.expired(14));

    DismissClock early(6);
    // Hovered before it is shown, the clock does not run at start(0). It begins when the hover
    // ends at 3 and expires at 9.
    early.hover(true, -1);
    early.start(0);
    EXPECT_FALSE(early.isRunning());
    early.hover(false, 3);
    EXPECT_FALSE(early.expired(8.9));
    EXPECT_TRUE(early.expired(9));

    DismissClock never(6);
    never.hover(true, 0);
    never.hover(false, 1);
    EXPECT_FALSE(never.isRunning());
    EXPECT_FALSE(never.expired(1000));

    DismissClock running(6);
    running.start(0);
    running.hover(true, 1);
    running.hover(false, 2);
    running.reset();
    EXPECT_EQ(running.remaining(50), 6);
    EXPECT_FALSE(running.isRunning());
    EXPECT_FALSE(running.started());
    EXPECT_FALSE(running.hovered());
    running.hover(true, 3);
    running.reset();
    EXPECT_TRUE(running.hovered());
    // Reset keeps the hover but not its time: a hover begun at 3 equals one begun at 0.
    EXPECT_EQ(running, [] {
        DismissClock c(6);
        c.hover(true, 0);
        return c;
    }());
}
