// test-label: drag
// The drag observation's tick over a fake drag board, pointer and surfaces: what each sequence of
// presses, drags, ticks and requests opens, ends and reads.
#include "Kestrand/Shell/DragObserver.hpp"

#include "KestCore/Desk/FixedPanelsPlanner.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <sstream>

using namespace Kestrand;

namespace {

// Stands in for everything the drag observer asks or tells: the callbacks answer from plain
// fields, and what the observer opens or closes is written to a log as short words. A script step
// played through play() either changes those fields or calls the observer, which notices changed
// fields when it next ticks or is called. The sequence test compares the joined log, while the
// others look at the counters and at the observer's own state. The callbacks hold the address of
// the Fake, so it has to stay where it was built.
struct Fake {
    DragObserver::Pointer pointer;
    bool desktop = true; // the pointer can be read
    std::uint64_t count = 0;
    // Two kinds of nothing are kept apart: no value means the offer has not been read yet, an
    // empty list means it was read and names no files.
    std::optional<DragObserver::Files> offer = DragObserver::Files{};
    bool paused = false, notch = true, screens = true;
    // Calls are counted and not logged, since they can come on every tick and would drown the
    // sequences.
    int reads = 0, updates = 0, polls = 0;
    std::vector<std::string> log;
    std::unique_ptr<DragObserver> observer;

    Fake() {
        // The pointer never moves from here, so this point is the one that turns up in the
        // expected menu and poll entries.
        pointer.at = QPoint(300, 250);
        DragObserver::Parts parts;
        parts.pointer = [this]() -> std::optional<DragObserver::Pointer> {
            // No value stands for a desktop whose pointer cannot be read, which differs from a
            // pointer with no button held.
            if (!desktop) return std::nullopt;
            return pointer;
        };
        parts.changeCount = [this] { return count; };
        parts.files = [this] {
            // Counted even when the offer is not ready, so the count tells how often the board was
            // asked, not how often files came back.
            ++reads;
            return offer;
        };
        parts.gesturesPaused = [this] { return paused; };
        parts.notchPrimary = [this] { return notch; };
        parts.pollDrag = [this](bool pressed, QPoint at, KestCore::GestureModifiers modifiers) {
            ++polls;
            // Noted only with a modifier held, so the other sequences read plainly.
            if (pressed && !modifiers.empty())
                log.push_back("poll " + std::to_string(at.x()) + "," + std::to_string(at.y()) + " mods=" +
                              std::to_string(modifiers.rawValue));
        };
        parts.screenAt = [this](QPoint) { return screens ? QGuiApplication::primaryScreen() : nullptr; };
        parts.startSurfaces = [this](const DragObserver::Files& files, QScreen* screen) {
            // A start without a screen is marked; no expected log holds that word, so it would
            // fail the case.
            log.push_back("start " + std::to_string(files.size()) + (screen ? "" : " nowhere"));
        };
        parts.endSurfaces = [this] { log.push_back("end"); };
        parts.updateSurfaces = [this] { ++updates; };
        parts.presentDragMenu = [this](const DragObserver::Files& files, QPoint at, QScreen*, bool back) {
            log.push_back("menu " + std::to_string(files.size()) + " at " + std::to_string(at.x()) + (back ? " back" : ""));
        };
        parts.showCatcher = [this](QScreen*) { log.push_back("catcher"); };
        parts.hideCatcher = [this] { log.push_back("hide"); };
        parts.closeCatcher = [this] { log.push_back("close"); };
        observer = std::make_unique<DragObserver>(std::move(parts));
        observer->notePasteboard();
    }

    // The paths are only names and nothing is created on disk. Zero gives an empty list, the offer
    // that names no files.
    DragObserver::Files files(int n) {
        DragObserver::Files made;
        for (int at = 0; at < n; ++at) made.push_back("/tmp/사진 " + std::to_string(at) + ".png");
        return made;
    }

    // One word of a script: what the user, the drag source or the system does next.
    void play(const std::string& word) {
        std::istringstream in(word);
        std::string verb;
        // Stays 0 when the word carries no number, as in "tick".
        int n = 0;
        in >> verb >> n;
        // Pressing and releasing only set fields, so the observer learns of them at a later tick.
        // "drag 2" raises the change count together with the offer, as a new drag does; "ready 2"
        // fills the offer and leaves the count alone, so it still belongs to the drag begun by
        // "drag-reading".
        if (verb == "tick") observer->tick();
        else if (verb == "press") pointer.anyButton = pointer.left = true;
        else if (verb == "press-right") pointer.anyButton = true, pointer.left = false;
        else if (verb == "release") pointer.anyButton = pointer.left = false;
        else if (verb == "alt") pointer.modifiers = KestCore::GestureModifiers::option();
        else if (verb == "drag") ++count, offer = files(n);   // a program takes the drag selection
        else if (verb == "drag-reading") ++count, offer.reset(); // its offer not read yet
        else if (verb == "ready") offer = files(n);
        else if (verb == "request") observer->requestDrag(pointer.at, false);
        else if (verb == "request-back") observer->requestDrag(pointer.at, true);
        else if (verb == "cancel") observer->cancel();
        else if (verb == "resolve") observer->resolved(files(n));
        else if (verb == "pause") paused = true;
        else if (verb == "notch-off") notch = false;
        else if (verb == "no-screen") screens = false;
        else if (verb == "no-desktop") desktop = false;
        else ADD_FAILURE() << "unknown step " << word;
    }
};

// An empty log gives an empty string, which is what the cases that open nothing expect.
std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += (all.empty() ? "" : "; ") + line;
    return all;
}

} // namespace

TEST(DragObserver, TickSequences) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* expected;
    };
    // The second case shows how to read a script: "drag 2" makes the count 1 and the next tick
    // logs "start 2"; the release and its tick log "end"; the second press finds the count still
    // at 1, so its ticks add nothing. Ticks that leave no entry are part of the check, as they
    // show that nothing opens twice.
    const Case cases[] = {
        {"a plain drag with files opens the island once",
         {"tick", "press", "drag 2", "tick", "tick", "tick"},
         "start 2"},
        {"letting go over nothing ends it; the next press with the same board opens nothing",
         {"tick", "press", "drag 2", "tick", "release", "tick", "press", "tick", "tick"},
         "start 2; end"},
        {"a cancelled drag stays shut while it goes on, and a new drag after the release opens",
         {"tick", "press", "drag 2", "tick", "cancel", "tick", "tick", "release", "tick", "press", "drag 1", "tick"},
         "start 2; end; start 1"},
        {"a drag cancelled before anything opened is not opened by the next ticks",
         {"tick", "press", "drag-reading", "tick", "cancel", "ready 2", "tick", "tick"},
         "end"},
        {"with gestures paused a drag opens nothing",
         {"pause", "tick", "press", "drag 2", "tick", "tick"},
         ""},
        {"with the island off a plain drag opens nothing",
         {"notch-off", "tick", "press", "drag 2", "tick", "tick"},
         ""},
        {"a plain drag needs the left button",
         {"tick", "press-right", "drag 2", "tick"},
         ""},
        {"a drag whose offer names no files opens nothing",
         {"tick", "press", "drag 0", "tick", "tick"},
         ""},
        {"the island waits for the offer to be read",
         {"tick", "press", "drag-reading", "tick", "tick", "ready 3", "tick"},
         "start 3"},
        {"a request whose board holds files opens the island at once, without the panel",
         {"tick", "press", "drag 2", "request", "tick"},
         "start 2"},
        {"a request whose board holds files opens the drag menu at once when the island is off",
         {"notch-off", "tick", "press", "drag 2", "request-back", "tick"},
         "start 2; menu 2 at 300 back"},
        {"a request with nothing dragged yet shows the drop-catching panel, once",
         {"tick", "press", "request", "tick", "tick"},
         "catcher"},
        {"the panel's files open the island and put the panel away; the release closes it",
         {"tick", "press", "request", "tick", "resolve 1", "tick", "release", "tick"},
         "catcher; start 1; hide; close; end"},
        {"files found by the panel after the release are too late",
         {"tick", "press", "request", "release", "resolve 1", "tick"},
         "catcher; close; end"},
        {"a request waits for the board's offer rather than showing the panel",
         {"tick", "press", "drag-reading", "request", "tick", "ready 2", "tick"},
         "start 2"},
        {"a request with gestures paused ends at the next tick",
         {"tick", "press", "request", "pause", "tick"},
         "catcher; close; end"},
        {"no screen: neither a request nor a plain drag opens anything",
         {"no-screen", "tick", "press", "drag 2", "request", "tick"},
         ""},
        {"the poll fallback hears the left button, the point and the modifiers",
         {"alt", "press", "tick", "release", "tick"},
         "poll 300,250 mods=4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh observer, so no cancelled drag or remembered count carries over
        // from the one before.
        Fake fake;
        for (const std::string& step : c.script) fake.play(step);
        // The whole log is compared, so an extra or misplaced entry fails just as a missing one
        // does.
        EXPECT_EQ(joined(fake.log), c.expected);
    }
}

TEST(DragObserver, TheBoardIsReadOnlyWhileAButtonIsHeldAndTheDragIsNew) {
    Fake fake;
    for (const char* step : {"tick", "drag 2", "tick", "tick"}) fake.play(step);
    EXPECT_EQ(fake.reads, 0) << "no button held";
    // The board changed while nothing was held: it is not a drag of this press.
    for (const char* step : {"press", "tick", "tick"}) fake.play(step);
    EXPECT_EQ(fake.reads, 0);
    // The ticks without a button have already taken this count as known, which is why the press
    // that followed found nothing new.
    EXPECT_EQ(fake.observer->previousChange(), fake.count);
    fake.play("drag 3");
    fake.play("tick");
    // The count moved while the button was down, so this tick asks the board, and asks it once.
    EXPECT_EQ(fake.reads, 1);
    for (const char* step : {"tick", "tick", "tick"}) fake.play(step);
    EXPECT_EQ(fake.reads, 1) << "shown: nothing is read again for this drag";
    EXPECT_EQ(joined(fake.log), "start 3");
    // Every tick updates the surfaces and the receipt.
    EXPECT_EQ(fake.updates, 9);
}

TEST(DragObserver, WithoutADesktopTheTickStillUpdatesTheSurfaces) {
    Fake fake;
    fake.play("no-desktop");
    for (int at = 0; at < 5; ++at) fake.play("tick");
    EXPECT_EQ(fake.updates, 5);
    // An unreadable pointer must not be passed on as a released button, so the poll is left out
    // altogether.
    EXPECT_EQ(fake.polls, 0) << "nothing is made up for the gesture monitor";
    EXPECT_EQ(fake.reads, 0);
    EXPECT_TRUE(fake.log.empty());
}

TEST(DragObserver, TheCancelledCountIsKeptUntilTheRelease) {
    Fake fake;
    for (const char* step : {"tick", "press", "drag 2", "tick", "cancel"}) fake.play(step);
    // Cancelling remembers the board's count, here 1, and it is this number that keeps the same
    // drag from opening again on later ticks.
    EXPECT_EQ(fake.observer->suppressedChange(), fake.count);
    EXPECT_FALSE(fake.observer->cursorShown());
    fake.play("tick");
    EXPECT_EQ(fake.observer->suppressedChange(), fake.count);
    for (const char* step : {"release", "tick"}) fake.play(step);
    // The release clears the mark, but the count stays known as the previous one, so the old board
    // still does not look like a new drag.
    EXPECT_FALSE(fake.observer->suppressedChange());
    EXPECT_EQ(fake.observer->previousChange(), fake.count);
}

TEST(DragObserver, TheDropCatcherIsTheHousingWidthRaisedToEvenPlusTwenty) {
    struct Case {
        std::optional<double> notchWidth;
        double width, height;
    };
    // With a housing, 200 gives 200 + 20 = 220, and 251 is raised to 252 and gives 272. Both 100
    // and 153 end at 174, which is 154 + 20, so the width has a floor of 154 before the twenty is
    // added. Without a housing the size is 154 by 32, with nothing added.
    for (const Case& c : {Case{std::nullopt, 154, 32}, Case{200, 220, 38}, Case{251, 272, 38}, Case{100, 174, 38},
                          Case{153, 174, 38}}) {
        SCOPED_TRACE(c.notchWidth ? std::to_string(*c.notchWidth) : "no housing");
        KestCore::NotchPlacement placement;
        // The height of 38 given here comes back unchanged as the catcher's height.
        if (c.notchWidth) placement.notch = KestCore::Rect{700, 0, *c.notchWidth, 38};
        const KestCore::Size size = KestCore::dragCatcherSize(placement);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}
