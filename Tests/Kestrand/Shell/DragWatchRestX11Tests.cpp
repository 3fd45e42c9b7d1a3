// test-label: fixed-start-x11
// The drag watch's tick at rest, on a virtual display (Tests/QtSupport/x11-session.sh): it stops
// while no button is held and nothing the surfaces follow changes, runs from a press until the
// release, and comes back for a change of the desk, the queue, the settings or a drag request.
// xdotool plays the user.
#include "Kestrand/Platform/DragBoard.hpp"
#include "Kestrand/Shell/DragObserver.hpp"
#include "Kestrand/Surfaces/FixedPanels.hpp"
#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Platform/Processes/Clock.hpp"
#include "KestCore/SystemKit/Settings/InterfaceSettings.hpp"
#include "QtSupport/DragWatchRig.hpp"
#include "QtSupport/EventPump.hpp"
#include "QtSupport/X11Desktop.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Kestrand;
namespace fs = std::filesystem;

namespace {

// Checks when a real drag watch ticks and when it rests, against a live X server. The tests first
// let the watch come to rest, then disturb it with an xdotool press or a direct call on the desk,
// panels, settings or observer, and read both its ticking state and its tick counter. The Rig
// supplies the two waits they share, one for the rest and one for further ticks. The last test
// covers the setups in which the watch may not rest, one of them on a hand-driven clock with no X
// server.
std::string sh(const std::string& command) { return KestTest::runShell(command).out; }

// The argument is pasted as it is between the brackets of the "enabled" list, so it must be JSON
// strings with their quotes, separated by commas when there are several.
struct Rig : KestTest::DragWatchRig {
    explicit Rig(const std::string& enabled = R"("Dynamic Island")")
        : DragWatchRig(R"({"layout": "Radial", "notchPrimary": true, "accent": "청록", "scale": 1, "opacity": 0.95,
  "animate": true, "edgeSide": "오른쪽", "byType": {}, "favorites": ["webp"], "enabled": [)" + enabled + "]}") {}
    // False means the wait ran out with the watch still ticking.
    bool rests() {
        return KestTest::pumpUntil([&] { return !watch->ticking(); });
    }
    // Ticks run on: `count` more of them come.
    bool ticksOn(std::uint64_t count) {
        // The starting count is taken at the call, so earlier ticks do not help to reach the
        // target.
        const std::uint64_t from = watch->observer().ticks();
        return KestTest::pumpUntil([&] { return watch->observer().ticks() >= from + count; });
    }
};

// One running job with one running file. The path is only a label in the snapshot and no such file
// is made here.
KestCore::JobSnapshot running() {
    KestCore::JobSnapshot job;
    job.title = "PDF로 변환";
    job.state = KestCore::JobState::running;
    KestCore::FileSnapshot file;
    file.input = "/docs/b.pdf";
    file.state = KestCore::FileState::running;
    job.files = {file};
    return job;
}

} // namespace

TEST(DragWatchRest, TheTickStopsAtRestAndRunsFromAPressUntilTheRelease) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    // Without button events the watch ticks on for good, as the last test shows, so the wait for
    // rest below would fail for a reason that has nothing to do with resting.
    ASSERT_TRUE(rig.watch->board() && rig.watch->board()->buttonsHeld().has_value())
        << "the server sends no input events";
    sh("xdotool mousemove 700 500");
    ASSERT_TRUE(rig.rests()) << "ticking at rest";
    const std::uint64_t resting = rig.watch->observer().ticks();

    sh("xdotool mousedown 1");
    ASSERT_TRUE(KestTest::pumpUntil([&] { return rig.watch->ticking(); })) << "a press starts no tick";
    // Several more ticks are asked for because a single one could come from the press itself,
    // without the tick running on through the hold.
    ASSERT_TRUE(rig.ticksOn(4)) << "the tick stops while the button is held";
    EXPECT_TRUE(rig.watch->ticking());
    EXPECT_GT(rig.watch->observer().ticks(), resting);

    // Also leaves the display with no button down for whatever runs next.
    sh("xdotool mouseup 1");
    EXPECT_TRUE(rig.rests()) << "the tick runs on after the release";
}

TEST(DragWatchRest, WhatTheSurfacesFollowBringsTheTickBack) {
    KEST_REQUIRE_X11_DESKTOP();
    KEST_REQUIRE_PROGRAM("convert");
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
    };
    const Case cases[] = {
        {"files put on the desk",
         [](Rig& rig) {
             const fs::path file = rig.temp / "바다.png";
             // The shell call returns when the program has ended, so the picture exists before the
             // desk is given its path.
             sh("convert -size 24x16 xc:'#3b82f6' " + KestTest::quoted(file.string()));
             rig.desk->collect({file});
         }},
        {"a queue job's report",
         [](Rig& rig) {
             const KestCore::JobSnapshot job = running();
             rig.panels->queueUpdated(job, &job);
         }},
        {"the settings changed",
         [](Rig& rig) {
             // Works on a copy and changes one value, from the rig's 0.95 to 0.8, so that the new
             // settings really differ from the old.
             KestCore::InterfaceConfig config = rig.settings->config();
             config.opacity = 0.8;
             rig.settings->setConfig(std::move(config));
         }},
        {"a drag asked for", [](Rig& rig) { rig.watch->observer().requestDrag(QPoint(700, 500), false); }},
        {"a drag cancelled", [](Rig& rig) { rig.watch->observer().cancel(); }},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that every change meets a watch at rest and no earlier one
        // can have woken it.
        Rig rig;
        sh("xdotool mousemove 700 500");
        ASSERT_TRUE(rig.rests()) << c.what;
        const std::uint64_t before = rig.watch->observer().ticks();
        c.change(rig);
        // Checked before any events are pumped, so the change itself must start the tick. The next
        // two lines then show that ticks really arrive and that the watch settles again
        // afterwards.
        EXPECT_TRUE(rig.watch->ticking()) << c.what;
        EXPECT_TRUE(KestTest::pumpUntil([&] { return rig.watch->observer().ticks() > before; })) << c.what;
        EXPECT_TRUE(rig.rests()) << c.what << ": the tick runs on at rest";
    }
}

TEST(DragWatchRest, TheQueuesJobShowsOnTheIslandWithoutAPress) {
    KEST_REQUIRE_X11_DESKTOP();
    Rig rig;
    ASSERT_TRUE(rig.rests());
    const KestCore::JobSnapshot job = running();
    rig.panels->queueUpdated(job, &job);
    const auto island = [&] {
        // The panel may not exist yet, so a null counts as not shown and the wait goes on.
        QWidget* panel = rig.panels->panel(KestCore::FixedSurface::island);
        return panel && panel->isVisible();
    };
    EXPECT_TRUE(KestTest::pumpUntil(island)) << "the island waits for a press to show the queue";
}

TEST(DragWatchRest, TheTickNeverStopsWhereItMustFollowThePointerOrHearsNoEvents) {
    KEST_REQUIRE_X11_DESKTOP();
    {
        // The edge surface opens when the pointer comes near: only the tick can tell.
        Rig rig(R"("Dynamic Island", "Edge Sidebar")");
        // Ten ticks come with no button pressed and no change made, where a rig with the island
        // alone would have gone to rest.
        ASSERT_TRUE(rig.ticksOn(10));
        EXPECT_TRUE(rig.watch->ticking()) << "with the edge surface";
    }
    {
        // Without the X server nothing tells of a press: the tick is the only ear.
        auto clock = std::make_shared<KestCore::ManualClock>();
        // Only a clock is handed over, so the watch has no board to hear a press from.
        DragWatch::Parts parts;
        parts.clock = clock;
        DragWatch watch(std::move(parts));
        watch.start();
        // Time moves only here, by exactly one tick length each round, so ten rounds give exactly
        // ten ticks without waiting or pumping events.
        for (int i = 0; i < 10; ++i) clock->advance(KestCore::Seconds(DragWatch::tickSeconds));
        EXPECT_EQ(watch.observer().ticks(), 10u);
        EXPECT_TRUE(watch.ticking()) << "without input events";
    }
}
