// test-label: menukit
// Opening a menu group by resting on its item or pushing outward through it,
// fed probe by probe as the pointer moves.
#include "KestCore/MenuKit/Geometry/GroupTracker.hpp"

#include <gtest/gtest.h>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;

// The flag is what lets an item become pending: a probe from plain() leaves pending() empty and
// closes an open group.
GroupProbe group(int i, double depth = 0) { return GroupProbe::itemAt(i, true, depth); }
GroupProbe plain(int i) { return GroupProbe::itemAt(i, false, 0); }

// Holds one probe and the tracker's whole expected state after it. changed is what update returns:
// it turns true when open() changes, while a group that merely becomes pending yields false.
struct Step {
    GroupProbe probe;
    double t;
    bool changed;
    std::optional<int> open, pending;
};

// The tracker is passed by reference, so a later play on the same tracker continues from the state
// the earlier one left, and its times must follow on.
void play(GroupTracker& tracker, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " at " << s.t);
        EXPECT_EQ(tracker.update(s.probe, s.t), s.changed);
        EXPECT_EQ(tracker.open(), s.open);
        EXPECT_EQ(tracker.pending(), s.pending);
    }
}

TEST(GroupTracker, RestingOnAGroupOpensItAfterTheDwell) {
    GroupTracker tracker;
    EXPECT_FALSE(tracker.deadline());
    play(tracker, {{group(2, 30), 0, false, {}, 2}, {group(2, 30), 0.1, false, {}, 2}});
    ASSERT_TRUE(tracker.deadline());
    // The deadline is the first probe's time plus the default dwell, 0 + 0.16. The second probe on
    // the same group at 0.1 must not push it back.
    EXPECT_DOUBLE_EQ(*tracker.deadline(), 0.16);
    play(tracker, {{group(2, 30), 0.16, true, 2, {}}});
    EXPECT_FALSE(tracker.deadline());
}

TEST(GroupTracker, DwellCountsAtItsDeadlineDespiteRounding) {
    // 1.46 − 1.3 comes out a hair under 0.16 in doubles.
    ASSERT_LT(1.46 - 1.3, 0.16);
    GroupTracker tracker;
    play(tracker, {{group(0), 1.3, false, {}, 0}, {group(0), 1.46, true, 0, {}}});

    GroupTracker early;
    // This probe comes 0.0001 before the deadline and must still wait, so any allowance for
    // rounding has to be smaller than that.
    play(early, {{group(0), 1.3, false, {}, 0}, {group(0), 1.4599, false, {}, 0}});
}

TEST(GroupTracker, PushIsMeasuredFromTheInnermostDepth) {
    GroupTracker quick;
    // Going from 20 to 30 is a push of 10, which opens the group at 0.05, long before the dwell
    // would.
    play(quick, {{group(1, 20), 0, false, {}, 1}, {group(1, 30), 0.05, true, 1, {}}});

    GroupTracker back;
    // The last probe opens because 22 − 12 = 10. Measured from the first depth it would be a push
    // of 2, and at 0.06 the dwell has not run out either.
    play(back, {
                   {group(1, 20), 0, false, {}, 1},
                   {group(1, 12), 0.02, false, {}, 1}, // moved inward first
                   {group(1, 21), 0.04, false, {}, 1}, // 9 from the innermost, though 1 from the start
                   {group(1, 22), 0.06, true, 1, {}},
               });
}

TEST(GroupTracker, OpenGroupSurvivesTheWayToItsChildren) {
    GroupTracker tracker;
    tracker.openNow(3);
    // The corridor, a child and the group's own item all keep 3 open. A hole closes it, and a
    // second hole reports no change because nothing is left to close.
    play(tracker, {
                      {GroupProbe::corridor(), 1, false, 3, {}},
                      {GroupProbe::childAt(4), 1.1, false, 3, {}},
                      {group(3, 50), 1.2, false, 3, {}},
                      {GroupProbe::hole(), 1.3, true, {}, {}},
                      {GroupProbe::hole(), 1.4, false, {}, {}},
                  });
    tracker.openNow(3);
    play(tracker, {{GroupProbe::outside(), 2, true, {}, {}}});
}

TEST(GroupTracker, LeavingForAnotherItemClosesAtOnce) {
    GroupTracker tracker;
    tracker.openNow(0);
    // Depth stays 0 here, so the dwell alone can open 1. Had the time from 5 survived the visit to
    // item 2, the probe at 5.2 would already have opened it.
    play(tracker, {
                      {group(1), 5, true, {}, 1}, // closes 0, starts a fresh dwell on 1
                      {group(1), 5.1, false, {}, 1},
                      {plain(2), 5.15, false, {}, {}},
                      {group(1), 5.2, false, {}, 1}, // the dwell starts again
                      {group(1), 5.3, false, {}, 1},
                      {group(1), 5.36, true, 1, {}},
                      {plain(2), 5.4, true, {}, {}},
                  });
}

TEST(GroupTracker, ChildOrCorridorWithNothingOpenDropsThePending) {
    for (const GroupProbe& probe : {GroupProbe::corridor(), GroupProbe::childAt(0)}) {
        GroupTracker tracker;
        // By 0.2 the first dwell would be over, so seeing 4 still pending proves that it began
        // anew, with its deadline at 0.2 + 0.16.
        play(tracker, {{group(4), 0, false, {}, 4}, {probe, 0.1, false, {}, {}}, {group(4), 0.2, false, {}, 4}});
        EXPECT_DOUBLE_EQ(*tracker.deadline(), 0.36);
    }
}

TEST(GroupTracker, OwnDwellAndPushCount) {
    GroupTracker tracker(0.5, 40);
    // A wait of 0.3 and a push of 39 both exceed what the default tracker needs, yet neither
    // reaches 0.5 or 40. The last step opens by dwell, since the push is still 39.
    play(tracker,
         {{group(0, 0), 0, false, {}, 0}, {group(0, 39), 0.3, false, {}, 0}, {group(0, 39), 0.5, true, 0, {}}});
    tracker.close();
    EXPECT_EQ(tracker, GroupTracker(0.5, 40));
}

} // namespace
