// test-label: menukit
// The menu's motion values: the spring, the easing curves, the face flip and
// the hub's progress timeline, all on times the test hands in.
#include "KestCore/MenuKit/Geometry/MenuMotion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace KestCore;
using namespace KestCore::MenuKit;
using Phase = ProgressTimeline::Phase;

// NaN fails every ordered comparison, so a plain `dt <= 0` or `t < 0` guard would let it through.
// Both the spring and the curves are therefore given it as a time of its own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The constructor leaves value and target at the same place with no speed. Moving the target to 1
// afterwards starts each test from rest at 0, exactly one unit away.
Spring movingSpring(double stiffness, double damping) {
    Spring spring(0, stiffness, damping);
    spring.target = 1;
    return spring;
}

TEST(MenuSpring, SettlesExactlyOnItsTarget) {
    // The menu's own springs: hover pops, child reveal, the shown progress.
    struct Case {
        double stiffness, damping;
    };
    // All four pairs are underdamped, so they swing past the target before resting. {40, 2} has
    // the least damping for its stiffness and rings the longest.
    for (const Case c : {Case{420, 26}, Case{520, 34}, Case{260, 30}, Case{40, 2}}) {
        SCOPED_TRACE(c.stiffness);
        Spring spring = movingSpring(c.stiffness, c.damping);
        int frames = 0;
        // The cap is about 83 seconds of menu time at 120 frames a second. A spring that never
        // settles then fails the frame count below instead of hanging the run.
        while (!spring.isSettled() && frames < 10000) {
            spring.step(1.0 / 120);
            ++frames;
        }
        EXPECT_LT(frames, 10000);
        // Exact equality is meant: a decaying spring only creeps closer to its target, so settling
        // has to write the target into the value and zero into the speed.
        EXPECT_EQ(spring.value, 1.0);
        EXPECT_EQ(spring.velocity, 0.0);
    }
}

TEST(MenuSpring, FirstSubStepUpdatesSpeedBeforePlace) {
    Spring spring = movingSpring(100, 10);
    spring.step(1.0 / 240);
    // Pull is stiffness times distance, 100 * 1, over 1/240 s, giving a speed of 0.4167; damping
    // adds nothing because the spring starts at rest. The place then moves by the new speed,
    // 0.4167 / 240 = 0.0017. Using the old speed would leave it at 0.
    const double speed = 100.0 / 240;
    EXPECT_DOUBLE_EQ(spring.velocity, speed);
    EXPECT_DOUBLE_EQ(spring.value, speed / 240);
}

TEST(MenuSpring, LongStepsCountAsOneTenth) {
    Spring tenth = movingSpring(420, 26);
    tenth.step(0.1);
    // Anything above 0.1 s must give the very same spring as 0.1 s, infinity included, so a long
    // pause between frames cannot throw the value far off or turn it into infinity or NaN.
    for (const double dt : {0.5, 3.0, std::numeric_limits<double>::infinity()}) {
        Spring spring = movingSpring(420, 26);
        spring.step(dt);
        EXPECT_EQ(spring, tenth) << dt;
    }
}

TEST(MenuSpring, StiffSpringStaysCalmOnASlowFrame) {
    // Without sub-steps one 0.1 s Euler step of this spring flings it far past its target.
    Spring spring = movingSpring(2000, 20);
    for (int i = 0; i < 100 && !spring.isSettled(); ++i) {
        spring.step(0.1);
        // Even without damping, a swing from 0 toward 1 would peak at 2, so reaching 3 means the
        // integration is gaining energy. The assert stops at the first such step.
        ASSERT_LT(std::abs(spring.value), 3.0) << "step " << i;
    }
    EXPECT_TRUE(spring.isSettled());
}

// A step that moves no time still runs the settle check. Snapping needs both a distance under
// 0.0015 and a speed under 0.01: 0.001 away at speed 0.005 snaps, while the same distance at speed
// 0.01 stays as it was.
TEST(MenuSpring, NonPositiveStepOnlySettles) {
    struct Case {
        double offset, velocity;
        bool snaps;
    };
    const Case cases[] = {
        {0.5, 0.0, false},       {0.001, 0.005, true},
        {-0.0014, -0.009, true}, {0.0015, 0.0, false}, // the bounds are open
        {0.001, 0.01, false},
    };
    for (const double dt : {0.0, -1.0, nan}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "dt " << dt << " offset " << c.offset << " speed " << c.velocity);
            Spring spring(3, 420, 26);
            spring.value = 3 + c.offset;
            spring.velocity = c.velocity;
            const Spring before = spring;
            spring.step(dt);
            if (c.snaps) {
                EXPECT_EQ(spring.value, 3.0);
                EXPECT_EQ(spring.velocity, 0.0);
                EXPECT_TRUE(spring.isSettled());
            } else {
                // Comparing whole springs shows that a zero, negative or NaN step changes nothing
                // at all when the spring is not yet close and slow enough.
                EXPECT_EQ(spring, before);
            }
        }
    }
}

TEST(MenuEase, CurvesClampAndCountNaNAsZero) {
    struct Case {
        const char* name;
        double (*curve)(double);
        double t, expected;
    };
    // The table holds plain one-argument function pointers, so this lambda fixes the overshoot at
    // 2. It captures nothing, which is what lets it convert to such a pointer. At t = 0.5 it gives
    // 1 - 3 * 0.125 + 2 * 0.25 = 1.125.
    auto outBack2 = [](double t) { return MenuEase::outBack(t, 2); };
    const Case cases[] = {
        {"outCubic", MenuEase::outCubic, 0.5, 0.875},
        {"outCubic", MenuEase::outCubic, -3, 0},
        {"outCubic", MenuEase::outCubic, nan, 0},
        {"inOut", MenuEase::inOut, 0.5, 0.5},
        {"inOut", MenuEase::inOut, 0.25, 0.0625},
        {"inOut", MenuEase::inOut, 0.75, 0.9375},
        {"inOut", MenuEase::inOut, -1, 0},
        {"inOut", MenuEase::inOut, 2, 1},
        {"inOut", MenuEase::inOut, nan, 0},
        {"inCubic", MenuEase::inCubic, 0.5, 0.125},
        {"inCubic", MenuEase::inCubic, 7, 1},
        {"inCubic", MenuEase::inCubic, nan, 0},
        {"outBack", outBack2, 0.5, 1.125},
        {"outBack", outBack2, 1, 1},
        {"outBack", outBack2, 0, 0},
        {"outBack", outBack2, 4, 1},
        {"outBack", outBack2, nan, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.t), c.expected, 1e-12) << c.name << "(" << c.t << ")";
}

TEST(MenuEase, OutBackOvershootsOnlyPastItsCrossing) {
    for (const double s : {0.5, 1.70158, 2.0, 4.0}) {
        // With u = t - 1 the curve is 1 + u²((s + 1)u + s), which equals 1 at u = -s / (s + 1),
        // that is t = 1 / (s + 1). For s = 2 it crosses at 1/3 and stays above 1 until the end.
        const double crossing = 1 / (s + 1);
        for (double t = 0.01; t < 1; t += 0.01) {
            const double v = MenuEase::outBack(t, s);
            // Samples within 1e-9 of the crossing are skipped. For s = 4 the crossing is 0.2,
            // which the 0.01 steps land on apart from rounding, so neither side could be asserted
            // there.
            if (t < crossing - 1e-9) {
                EXPECT_LT(v, 1) << "s " << s << " t " << t;
            } else if (t > crossing + 1e-9) {
                EXPECT_GT(v, 1) << "s " << s << " t " << t;
            }
        }
    }
}

TEST(FlipTiming, ItemsFoldOutThenInByTheirDistance) {
    const FlipTiming flip;
    // A flip lasts 0.25 and holds two folds of 0.09, out and then in. The 0.07 left over is the
    // longest wait, given to distance 1; distance 0.5 waits 0.035, so at t = 0.08 it is halfway
    // through folding out.
    EXPECT_NEAR(flip.spread(), 0.07, 1e-12);
    struct Case {
        double t, distance, outgoing, incoming;
    };
    const Case cases[] = {
        {0.0, 0, 1, 0},  {0.045, 0, 0.5, 0},  {0.09, 0, 0, 0},    {0.135, 0, 0, 0.875},
        {0.18, 0, 0, 1}, {0.07, 1, 1, 0},     {0.115, 1, 0.5, 0}, {0.16, 1, 0, 0},
        {0.25, 1, 0, 1}, {0.08, 0.5, 0.5, 0}, {0.16, 5, 0, 0},    {0.045, -2, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " distance " << c.distance);
        // Distances are clamped to 0..1 before they become a wait: 5 behaves like 1 and -2 like 0.
        // The incoming face starts once the outgoing one is flat and follows an ease-out, hence
        // 0.875 halfway.
        EXPECT_NEAR(flip.outgoing(c.t, c.distance), c.outgoing, 1e-9);
        EXPECT_NEAR(flip.incoming(c.t, c.distance), c.incoming, 1e-9);
    }
    EXPECT_FALSE(flip.finished(0.2499));
    EXPECT_TRUE(flip.finished(0.25));

    struct Near {
        double item, pointer, distance;
    };
    // Distance is the shorter way round as a share of a half turn. 0.1 and 6.2 lie 0.183 apart
    // through zero, about 0.058, in either order.
    for (const Near n : {Near{0.1, 6.2, (0.1 + 2 * std::numbers::pi - 6.2) / std::numbers::pi}, Near{6.2, 0.1, 0.0584},
                         Near{0, std::numbers::pi, 1}, Near{std::numbers::pi / 2, 0, 0.5}, Near{3, 3, 0}})
        EXPECT_NEAR(FlipTiming::distance(n.item, n.pointer), n.distance, 1e-4) << n.item << " from " << n.pointer;

    FlipTiming slow;
    slow.duration = 0.1; // shorter than two folds: nobody waits
    // 0.1 - 2 * 0.09 is negative, and a negative wait would start far items early, so the spread
    // stops at zero.
    EXPECT_EQ(slow.spread(), 0.0);
    EXPECT_EQ(slow.delay(1), 0.0);
}

TEST(ProgressTimeline, QuickResultStillShowsItsFullRun) {
    const double start = 50;
    ProgressTimeline line(start);
    line.report(0.4);
    line.complete(true, start + 0.2);
    ASSERT_TRUE(line.completedAt);
    // A result arriving at 0.2 is held back until 0.9 after the start, and the pop follows once
    // the 0.22 fill ends. Success also lifts the fraction from 0.4 to 1.
    EXPECT_DOUBLE_EQ(*line.completedAt, start + 0.9);
    EXPECT_DOUBLE_EQ(*line.popAt(), start + 0.9 + 0.22);
    EXPECT_EQ(line.fraction, 1.0);
    struct Case {
        double at;
        Phase phase;
        double local;
    };
    // Measured from the start: collapsing to 0.3, running to 0.9, filling to 1.12, holding to
    // 2.12, fading to 2.40. Local progress is the share of the current phase, so 2.26 is 0.14 /
    // 0.28 = 0.5; running has no known length and reports 0.
    const Case cases[] = {
        {0.0, Phase::collapsing, 0}, {0.15, Phase::collapsing, 0.5},    {0.5, Phase::running, 0},
        {0.89, Phase::running, 0},   {1.01, Phase::filling, 0.5},       {1.62, Phase::holding, 0.5},
        {2.26, Phase::fading, 0.5},  {2.39, Phase::fading, 1.35 / 1.4}, {2.41, Phase::done, 1},
        {9.0, Phase::done, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(line.phase(start + c.at), c.phase);
        EXPECT_NEAR(line.local(start + c.at), c.local, 1e-6);
    }

    // The first result is final: a later failure or report must leave every compared field alone.
    const ProgressTimeline finished = line;
    line.complete(false, start + 5);
    line.report(0.2);
    EXPECT_EQ(line, finished);
}

TEST(ProgressTimeline, ReportedFractionNeverFalls) {
    ProgressTimeline line(0);
    line.report(0.7);
    line.report(0.4);
    EXPECT_EQ(line.fraction, 0.7);
    line.report(3);
    EXPECT_EQ(line.fraction, 1.0);

    ProgressTimeline failed(0);
    failed.report(0.3);
    failed.complete(false, 2);
    // A failure keeps the last reported fraction, unlike a success. Its time of 2 is past the
    // minimum run, so it is not moved, and asking about 1.5 still answers running.
    EXPECT_EQ(failed.fraction, 0.3);
    EXPECT_EQ(failed.success, false);
    EXPECT_EQ(*failed.completedAt, 2.0);
    EXPECT_EQ(failed.phase(1.5), Phase::running);
}

TEST(ProgressTimeline, HandOffWinsWhateverTheCompletion) {
    ProgressTimeline line(10);
    // A hand-off asked for at the very start waits until 0.18 after it, so the collapse is seen
    // first.
    line.handOff(10);
    ASSERT_TRUE(line.handOffAt);
    EXPECT_DOUBLE_EQ(*line.handOffAt, 10.18);
    line.handOff(11); // the first hand-off stands
    EXPECT_DOUBLE_EQ(*line.handOffAt, 10.18);
    line.complete(true, 10.1); // too late to show a result
    EXPECT_FALSE(line.completedAt);

    ProgressTimeline done(10);
    done.complete(true, 10.2);
    // Completed at 10.9, this line holds its result from 11.12 to 12.12, so a hand-off at 12 lands
    // inside the hold.
    done.handOff(12); // a later hand-off still cuts the result short
    for (const ProgressTimeline& l : {line, done}) {
        const double from = *l.handOffAt;
        // The hand-off time tells the two lines apart: 10.18 interrupts the collapse, 12
        // interrupts the hold. From there both run the same 0.32 long hand-off, at 0.5 after 0.16
        // and done by 0.33.
        EXPECT_EQ(l.phase(from - 0.01), from < 11 ? Phase::collapsing : Phase::holding);
        EXPECT_EQ(l.phase(from), Phase::handingOff);
        EXPECT_NEAR(l.local(from + 0.16), 0.5, 1e-9);
        EXPECT_EQ(l.phase(from + 0.31), Phase::handingOff);
        EXPECT_EQ(l.phase(from + 0.33), Phase::done);
        EXPECT_EQ(l.local(from + 0.33), 1.0);
    }
}

} // namespace
