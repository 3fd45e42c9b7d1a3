// test-label: menukit
// The interface's spring animator on the offscreen platform: its timer runs
// only while the value moves, on a clock the test steps by 8 ms a tick.
#include "Kestrand/ViewKit/SpringAnimator.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Kestrand::SpringAnimator;

// The returned closure points back at this object, so the clock must not move and must exist
// whenever the animator asks for the time.
struct SteppedClock {
    double now = 1000;
    SpringAnimator::Clock clock() {
        return [this] {
            // Reading the clock is what advances it. The spring's path therefore depends on the
            // number of reads, not on how fast the machine delivers timer events.
            now += 0.008;
            return now;
        };
    }
};

// Lets the timer run until the animator rests; false when it never does.
bool runUntilStill(const SpringAnimator& animator, int milliseconds = 10000) {
    // The limit is in real time, unlike the stepped clock, so a spring that never settles ends the
    // wait after ten seconds instead of hanging the run.
    QElapsedTimer waited;
    waited.start();
    while (animator.isMoving() && waited.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !animator.isMoving();
}

TEST(SpringAnimator, ResponseFormGivesStiffnessAndDamping) {
    const KestCore::MenuKit::Spring spring = SpringAnimator::spring(3, 0.32, 0.86);
    // With a response of 0.32 omega is about 19.63, so the stiffness is about 385.5. The damping
    // is 2 * 0.86 * omega, about 33.77, where a fraction of 1 would be critical.
    const double omega = 2 * std::numbers::pi / 0.32;
    EXPECT_DOUBLE_EQ(spring.stiffness, omega * omega);
    EXPECT_DOUBLE_EQ(spring.damping, 4 * std::numbers::pi * 0.86 / 0.32);
    EXPECT_EQ(spring.value, 3.0);
    EXPECT_EQ(spring.target, 3.0);
    EXPECT_EQ(spring.velocity, 0.0);
}

TEST(SpringAnimator, TimerRunsOnlyWhileTheValueMoves) {
    SpringAnimator animator(0, 0.3, 0.8);
    SteppedClock clock;
    animator.setClock(clock.clock());
    std::vector<double> seen;
    animator.setOnChange([&](double v) { seen.push_back(v); });

    EXPECT_EQ(animator.timer().interval(), 8);
    EXPECT_EQ(animator.timer().timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(animator.isMoving());
    animator.animateTo(0); // already there
    EXPECT_FALSE(animator.isMoving());
    EXPECT_TRUE(seen.empty());

    animator.animateTo(1);
    ASSERT_TRUE(animator.isMoving());
    ASSERT_TRUE(runUntilStill(animator)) << "the spring never came to rest";
    // The comparison is exact on purpose: coming to rest means landing on the target with zero
    // speed, not stopping somewhere near it.
    EXPECT_EQ(animator.value(), 1.0);
    EXPECT_EQ(animator.state().velocity, 0.0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
    // Under-damped: it passes the target once before resting on it.
    EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 1.0);
    // About a second of 8 ms frames; a timer left running would keep adding.
    EXPECT_GT(seen.size(), 40u);
    EXPECT_LT(seen.size(), 400u);
    // The count is taken at rest and compared after 60 ms of event processing. That is more than
    // seven intervals of 8 ms, enough for a running timer to add frames.
    const std::size_t frames = seen.size();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(seen.size(), frames);
}

TEST(SpringAnimator, CriticalDampingNeverOvershoots) {
    struct Case {
        double fraction;
        bool overshoots;
    };
    // Fractions of 1 and above approach the target from one side, while 0.5 swings past it. The
    // last case also shows that the check can detect an overshoot.
    for (const Case c : {Case{1.0, false}, Case{1.4, false}, Case{0.5, true}}) {
        SCOPED_TRACE(c.fraction);
        SpringAnimator animator(10, 0.25, c.fraction);
        SteppedClock clock;
        animator.setClock(clock.clock());
        // Starting from the initial value of 10 means that highest exceeds 11 only if a reported
        // frame did.
        double highest = 10;
        animator.setOnChange([&](double v) { highest = std::max(highest, v); });
        animator.animateTo(11);
        ASSERT_TRUE(runUntilStill(animator));
        EXPECT_EQ(animator.value(), 11.0);
        EXPECT_EQ(highest > 11.0, c.overshoots) << highest;
    }
}

TEST(SpringAnimator, RetargetKeepsSpeedAndJumpStops) {
    SpringAnimator animator(0, 0.4, 0.9);
    SteppedClock clock;
    animator.setClock(clock.clock());
    std::vector<double> seen;
    animator.setOnChange([&](double v) { seen.push_back(v); });
    animator.animateTo(100);
    QElapsedTimer waited;
    waited.start();
    while (seen.size() < 10 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(seen.size(), 10u);
    // Ten frames in, the spring is still on its way to 100. No events are processed between this
    // reading and the checks after the retarget, so exact equality is fair.
    const double speed = animator.state().velocity;
    ASSERT_GT(speed, 0);
    animator.animateTo(-100);
    // Turning back keeps the momentum: no jump in value or speed.
    EXPECT_EQ(animator.state().velocity, speed);
    EXPECT_EQ(animator.value(), seen.back());
    EXPECT_TRUE(animator.isMoving());

    // A jump sets value and target together, ends the motion and reports the new value once.
    // Repeating it with the same value reports nothing.
    animator.jumpTo(7);
    EXPECT_FALSE(animator.isMoving());
    EXPECT_EQ(animator.value(), 7.0);
    EXPECT_EQ(animator.target(), 7.0);
    EXPECT_EQ(seen.back(), 7.0);
    const std::size_t count = seen.size();
    animator.jumpTo(7);
    EXPECT_EQ(seen.size(), count);
}

TEST(SpringAnimator, ZeroResponseMovesByJumps) {
    // The spring form divides by the response, so zero has no finite stiffness. The animator then
    // goes straight to the target, with no timer and no event loop needed.
    SpringAnimator animator(0, 0, 1);
    // The start value of -1 differs from both 0 and 5, so the final check can pass only through
    // the callback.
    double heard = -1;
    animator.setOnChange([&](double v) { heard = v; });
    animator.animateTo(5);
    EXPECT_FALSE(animator.isMoving());
    EXPECT_EQ(animator.value(), 5.0);
    EXPECT_EQ(heard, 5.0);
}

} // namespace
