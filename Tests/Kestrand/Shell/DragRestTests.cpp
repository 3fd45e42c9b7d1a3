// test-label: fixed-start
// The drag observation at rest: while input events say no button is held and
// the last reading held none, the tick asks the X server nothing, yet still
// refreshes the surfaces; a press heard brings the readings back at once.
#include "Kestrand/Shell/DragObserver.hpp"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kestrand;

namespace {

struct Desk {
    DragObserver::Pointer pointer;
    std::optional<bool> heard; // none: no input events
    int reads = 0, updates = 0;
    std::vector<bool> polled;
    std::unique_ptr<DragObserver> observer;

    explicit Desk(bool withEvents) {
        DragObserver::Parts parts;
        parts.pointer = [this]() -> std::optional<DragObserver::Pointer> {
            ++reads;
            return pointer;
        };
        if (withEvents) parts.buttonsHeld = [this] { return heard; };
        parts.changeCount = [] { return std::uint64_t(0); };
        parts.pollDrag = [this](bool pressed, QPoint, KestCore::GestureModifiers) { polled.push_back(pressed); };
        parts.updateSurfaces = [this] { ++updates; };
        observer = std::make_unique<DragObserver>(std::move(parts));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) observer->tick();
    }
};

TEST(DragRest, TheTickReadsThePointerOnlyWhenEventsCannotTell) {
    struct Case {
        const char* what;
        bool withEvents;
        std::optional<bool> heard;
        bool held; // what the pointer reading says
        int reads;
    };
    const Case cases[] = {
        {"no input events", false, std::nullopt, false, 10},
        {"events that tell nothing", true, std::nullopt, false, 10},
        {"at rest", true, false, false, 1},
        {"a button held", true, true, true, 10},
        // The reading holds a button the events have not told of yet: asked on every tick.
        {"a press heard late", true, false, true, 10},
    };
    for (const Case& c : cases) {
        Desk desk(c.withEvents);
        desk.heard = c.heard;
        desk.pointer.anyButton = desk.pointer.left = c.held;
        desk.ticks(10);
        EXPECT_EQ(desk.reads, c.reads) << c.what;
        EXPECT_EQ(desk.updates, 10) << c.what;
        EXPECT_EQ(desk.polled, std::vector<bool>(10, c.held)) << c.what;
    }
}

TEST(DragRest, APressHeardBringsTheReadingsBack) {
    Desk desk(true);
    desk.heard = false;
    desk.ticks(5);
    EXPECT_EQ(desk.reads, 1);
    desk.heard = true;
    desk.pointer.anyButton = desk.pointer.left = true;
    desk.ticks(1);
    EXPECT_EQ(desk.reads, 2);
    ASSERT_FALSE(desk.polled.empty());
    EXPECT_TRUE(desk.polled.back()) << "the press reaches the gesture monitor on the first tick after it";
    desk.heard = false;
    desk.pointer.anyButton = desk.pointer.left = false;
    desk.ticks(1);
    EXPECT_EQ(desk.reads, 3) << "the release is read once";
    EXPECT_FALSE(desk.polled.back());
    desk.ticks(5);
    EXPECT_EQ(desk.reads, 3);
    EXPECT_EQ(desk.updates, 12);
}

} // namespace
