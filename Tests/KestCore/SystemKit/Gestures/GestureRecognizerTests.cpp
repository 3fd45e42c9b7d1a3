// test-label: settings
#include "KestCore/SystemKit/Gestures/GestureRecognizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

using namespace KestCore;
using namespace KestCore::GestureInputs;
using Phase = GestureRecognizer::Phase;
using Button = GestureMouseButton;

namespace {

const GestureModifiers none{};
const GestureModifiers opt = GestureModifiers::option();
const GestureModifiers ctl = GestureModifiers::control();
const GestureModifiers fn = GestureModifiers::function();
const GestureModifiers shiftOpt = GestureModifiers::shift() | GestureModifiers::option();
const GestureModifiers ctlOpt = GestureModifiers::control() | GestureModifiers::option();
// Ordered comparisons with NaN are false, so a threshold test by itself would not reveal such a
// value. The last rows of the table feed it in as a time, a coordinate and a wheel step.
const double nan = std::nan("");

// The button and the drag threshold are not set here and stay at the defaults of
// GestureDefinition. Tests that need another value must set it on the result.
GestureDefinition make(const char* id, GestureKind kind, GestureModifiers modifiers, GestureScope scope,
                       std::optional<std::uint16_t> key = std::nullopt, double holdTime = 0.45) {
    GestureDefinition d;
    d.id = id;
    d.kind = kind;
    d.modifiers = modifiers;
    d.scope = scope;
    d.keyCode = key;
    d.holdTime = holdTime;
    return d;
}

// The built-in three plus a Control hold, so plain presses fire nothing.
std::vector<GestureDefinition> standard() {
    // The Control hold goes last, so the built-in definitions keep their order and their
    // precedence in the list.
    auto list = GestureDefinition::defaults();
    list.push_back(make("HOLD", GestureKind::hold, ctl, GestureScope::anywhere));
    return list;
}

// Gives the built-in definitions short names for the expected strings. An id that is not in the
// map is returned unchanged, so those made with make() appear as "HOLD" or "OPT". If a built-in id
// changes, its raw id shows up in the outputs and the rows naming it fail.
std::string name(const GestureDefinition& d) {
    static const std::map<std::string, std::string> names{{"6D0C2E3A-0001-4000-8000-000000000001", "optionDrag"},
                                                          {"6D0C2E3A-0002-4000-8000-000000000002", "chord"},
                                                          {"6D0C2E3A-0003-4000-8000-000000000003", "click"}};
    auto it = names.find(d.id);
    return it == names.end() ? d.id : it->second;
}

// Default stream formatting drops trailing zeros, so 104.0 prints as "104" and 13.9 as "13.9".
// Expected strings have to be written that way.
std::string pt(Point p) {
    std::ostringstream s;
    s << "(" << p.x << "," << p.y << ")";
    return s.str();
}

// Turns an output into one line of text, so that a row can list its expected outputs as plain
// strings and a failure prints readably. The definition is included where a gesture has to be
// identified, the points where the position matters.
std::string describe(const GestureOutput& output) {
    using namespace GestureOutputs;
    // The lambda is instantiated once per alternative of the variant, and if constexpr picks the
    // branch at compile time. This is needed because the branches read members that other
    // alternatives may not have. The last else takes whatever is left, so a new output type would
    // be reported as "flip" until it gets a branch of its own.
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, DragBegan>)
                return "dragBegan " + name(o.definition) + " " + pt(o.origin) + " " + pt(o.point);
            else if constexpr (std::is_same_v<T, DragMoved>) return "dragMoved " + pt(o.point);
            else if constexpr (std::is_same_v<T, DragEnded>) return "dragEnded " + pt(o.point);
            else if constexpr (std::is_same_v<T, Triggered>)
                return "triggered " + name(o.definition) + " " + pt(o.point);
            else if constexpr (std::is_same_v<T, DragCancelled>) return "dragCancelled";
            else return "flip";
        },
        output);
}

// The defaults stand for a plain left press. Modifiers travel with each mouse input, so a step
// that leaves them out says that none are held at that moment, not that they are unchanged.
GestureInput down(double x, double y, GestureModifiers m = none, Button b = Button::left) {
    return MouseDown{b, {x, y}, m};
}
// A drag input carries no button, unlike a press or a release.
GestureInput move(double x, double y, GestureModifiers m = none) { return MouseDragged{{x, y}, m}; }
GestureInput up(double x, double y, GestureModifiers m = none, Button b = Button::left) {
    return MouseUp{b, {x, y}, m};
}
// The repeat flag marks key downs produced by holding the key, which the recognizer treats
// differently from a first press.
GestureInput key(std::uint16_t code, GestureModifiers m = none, bool repeat = false) {
    return KeyDown{code, m, repeat};
}
GestureInput flags(GestureModifiers m) { return FlagsChanged{m}; }
GestureInput wheel(double d) { return Scroll{d}; }
GestureInput tick() { return Tick{}; }

// An input with its time. The time is handed to the recognizer as a number in the same unit as
// holdTime, so the tests never wait and a deadline can be hit or missed exactly.
struct Step {
    double t;
    GestureInput input;
};

// Acts as the driver does: opens the menu in drag mode on dragBegan, closes it on the end of a drag.
struct Driver {
    GestureRecognizer recognizer;
    // The answers the environment gives. They are read when the recognizer asks, so a test can
    // change them between steps.
    bool fileManager = true;
    bool excluded = false;
    // The counters let a test check how often the recognizer consults the environment, not just
    // what it does with the answers.
    int excludedAsked = 0;
    int fileManagerAsked = 0;

    explicit Driver(std::vector<GestureDefinition> gestures) : recognizer(std::move(gestures)) {}

    // Feeds one input and returns its outputs as text, in the order they were produced. Steps must
    // come in time order on the same Driver, since the recognizer carries its state from one to
    // the next.
    std::vector<std::string> run(const Step& step) {
        // Built anew for each step. The callbacks capture this, so they see the current fields and
        // count into this Driver.
        GestureEnvironment env{[this] {
                                   ++excludedAsked;
                                   return excluded;
                               },
                               [this](Point) {
                                   ++fileManagerAsked;
                                   return fileManager;
                               }};
        std::vector<std::string> out;
        for (const auto& o : recognizer.handle(step.input, step.t, env)) {
            // The recognizer is told about the menu from outside. The flag is set after handle()
            // has returned, so it counts from the next input on; flips by Tab or wheel in later
            // steps run with the menu marked as open.
            if (std::holds_alternative<GestureOutputs::DragBegan>(o)) recognizer.menuOpenInDragMode = true;
            // Both ways a drag can finish must clear the flag, or later inputs would still be
            // handled as if the menu were open.
            if (std::holds_alternative<GestureOutputs::DragEnded>(o) ||
                std::holds_alternative<GestureOutputs::DragCancelled>(o))
                recognizer.menuOpenInDragMode = false;
            out.push_back(describe(o));
        }
        return out;
    }
};

// One line of the transition table. Rows are written as positional initializers, so the field
// order is part of the table's format: a row that needs its own gestures has to spell out the four
// settings before them, even when they equal the defaults.
struct Row {
    const char* name;
    std::vector<Step> before; // brings the recognizer into the row's state
    Step step;                // the input under test
    Phase next;
    std::vector<std::string> outputs;
    // Environment answers for the whole row, including the steps in before.
    bool fileManager = true;
    bool excluded = false;
    // The pause falls between the setup and the tested input, which is how a row can pause a drag
    // or a press already under way.
    bool pauseBeforeStep = false;
    std::optional<std::uint16_t> flipKey = std::nullopt;
    std::vector<GestureDefinition> gestures = standard();
};

// Option drag begun at (100,100) over the file manager.
std::vector<Step> dragging(std::vector<Step> more = {}) {
    // The press at 100 and the move to 104 travel exactly 4.0 points, enough to begin the drag, so
    // further steps start in the dragging phase with (104,100) as the last point. Their times
    // should be later than 0.1.
    std::vector<Step> steps{{0, down(100, 100, opt)}, {0.1, move(104, 100, opt)}};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}
// The same drag cancelled by letting go of Option and pressing it again.
std::vector<Step> dismissed(std::vector<Step> more = {}) {
    // Letting go at 0.2 arms the cancel and pressing again at 0.3 carries it out. The button is
    // still down afterwards, which is why the press can be armed again later.
    std::vector<Step> steps = dragging({{0.2, flags(none)}, {0.3, flags(opt)}});
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}
// Escape ends the drag while the button is still down. The recognizer then stays spent until the
// release, whatever the mouse or the modifiers do.
std::vector<Step> spent() { return dragging({{0.2, key(GestureDefinition::escapeKey, opt)}}); }

const std::vector<Row>& transitions() {
    // Built on the first call and kept for the whole run, so the reference returned stays valid.
    // Two rows depend on what is left in the wheel sum. After a dropped step of 1.0, a further 0.5
    // must not flip, though a kept sum would be 1.5. After 0.6, NaN and 0.6 the sum must be 1.2,
    // because a NaN once added would stay in it for good.
    static const std::vector<Row> rows = {
        // idle
        {"idle ignores moves", {}, {0, move(5, 5)}, Phase::idle, {}},
        {"idle ignores modifier changes", {}, {0, flags(opt)}, Phase::idle, {}},
        {"idle ignores ticks", {}, {0, tick()}, Phase::idle, {}},
        {"idle ignores a release", {}, {0, up(5, 5)}, Phase::idle, {}},
        // any mouseDown
        {"press from idle", {}, {0, down(1, 1)}, Phase::pressed, {}},
        {"press while dragging cancels the drag first",
         dragging(),
         {1, down(50, 50)},
         Phase::pressed,
         {"dragCancelled"}},
        {"press with a zero hold fires at once",
         {},
         {0, down(7, 8)},
         Phase::spent,
         {"triggered H0 (7,8)"},
         true,
         false,
         false,
         std::nullopt,
         {make("H0", GestureKind::hold, none, GestureScope::anywhere, std::nullopt, 0)}},
        // pressed: travel and drag start
        {"3.9 points is no drag yet", {{0, down(100, 100, opt)}}, {0.1, move(103.9, 100, opt)}, Phase::pressed, {}},
        {"4.0 points begins the Option drag",
         {{0, down(100, 100, opt)}},
         {0.1, move(104, 100, opt)},
         Phase::dragging,
         {"dragBegan optionDrag (100,100) (104,100)"}},
        {"outside the file manager the drag never begins",
         {{0, down(100, 100, opt)}},
         {0.1, move(120, 100, opt)},
         Phase::pressed,
         {},
         false},
        {"an excluded press never drags",
         {{0, down(100, 100, opt)}},
         {0.1, move(120, 100, opt)},
         Phase::pressed,
         {},
         true,
         true},
        {"travelled, then Option pressed begins the drag",
         {{0, down(100, 100)}, {0.1, move(110, 100)}},
         {0.2, flags(opt)},
         Phase::dragging,
         {"dragBegan optionDrag (100,100) (110,100)"}},
        {"modifier change before travel", {{0, down(100, 100)}}, {0.1, flags(opt)}, Phase::pressed, {}},
        {"a bare left drag never begins",
         {{0, down(0, 0)}},
         {0.1, move(50, 0)},
         Phase::pressed,
         {},
         true,
         false,
         false,
         std::nullopt,
         {make("BARE", GestureKind::drag, none, GestureScope::anywhere)}},
        // pressed: hold
        {"tick before the hold time", {{0, down(5, 6, ctl)}}, {0.44, tick()}, Phase::pressed, {}},
        {"tick after the hold time fires at the press point",
         {{0, down(5, 6, ctl)}, {0.2, move(6, 6, ctl)}},
         {0.46, tick()},
         Phase::spent,
         {"triggered HOLD (5,6)"}},
        {"hold waits for its modifiers",
         {{0, down(5, 6)}, {0.5, tick()}, {0.6, flags(ctl)}},
         {0.7, tick()},
         Phase::spent,
         {"triggered HOLD (5,6)"}},
        {"a move after the hold time fires the hold",
         {{0, down(5, 6, ctl)}},
         {0.5, move(6, 6, ctl)},
         Phase::spent,
         {"triggered HOLD (5,6)"}},
        {"no hold once travelled", {{0, down(5, 6, ctl)}, {0.1, move(50, 6, ctl)}}, {0.5, tick()}, Phase::pressed, {}},
        // pressed: release
        {"Shift-Option click fires at the release point",
         {{0, down(10, 10, shiftOpt)}},
         {0.3, up(13.9, 10, shiftOpt)},
         Phase::idle,
         {"triggered click (13.9,10)"}},
        {"a click released 4.0 points away gives nothing",
         {{0, down(10, 10, shiftOpt)}},
         {0.3, up(14, 10, shiftOpt)},
         Phase::idle,
         {}},
        {"a click that wandered and came back gives nothing",
         {{0, down(10, 10, shiftOpt)}, {0.1, move(30, 10, shiftOpt)}, {0.2, move(10, 10, shiftOpt)}},
         {0.3, up(10, 10, shiftOpt)},
         Phase::idle,
         {},
         false},
        {"a plain click gives nothing", {{0, down(10, 10)}}, {0.1, up(10, 10)}, Phase::idle, {}},
        {"a click matches modifiers exactly",
         {{0, down(10, 10, shiftOpt | ctl)}},
         {0.1, up(10, 10, shiftOpt | ctl)},
         Phase::idle,
         {}},
        {"a click with Fn added still fires",
         {{0, down(10, 10, shiftOpt | fn)}},
         {0.1, up(10, 10, shiftOpt | fn)},
         Phase::idle,
         {"triggered click (10,10)"}},
        {"a click of an excluded press gives nothing",
         {{0, down(10, 10, shiftOpt)}},
         {0.1, up(10, 10, shiftOpt)},
         Phase::idle,
         {},
         true,
         true},
        {"a release of another button ends the press silently",
         {{0, down(10, 10, shiftOpt)}},
         {0.1, up(10, 10, shiftOpt, Button::right)},
         Phase::idle,
         {}},
        {"a second button starts a new press; the first release ends it",
         {{0, down(10, 10, shiftOpt)}, {0.1, down(10, 10, shiftOpt, Button::right)}},
         {0.2, up(10, 10, shiftOpt)},
         Phase::idle,
         {}},
        // dragging
        {"a move during the drag", dragging(), {0.2, move(120, 100, opt)}, Phase::dragging, {"dragMoved (120,100)"}},
        {"letting go of Option arms the toggle and moves on",
         dragging(),
         {0.2, move(120, 100)},
         Phase::dragging,
         {"dragMoved (120,100)"}},
        {"Option again on a move cancels",
         dragging({{0.2, move(120, 100)}}),
         {0.3, move(121, 100, opt)},
         Phase::dismissed,
         {"dragCancelled"}},
        {"letting go of Option keeps the drag", dragging(), {0.2, flags(none)}, Phase::dragging, {}},
        {"Option again cancels",
         dragging({{0.2, flags(none)}}),
         {0.3, flags(opt)},
         Phase::dismissed,
         {"dragCancelled"}},
        {"other modifier changes do nothing", dragging(), {0.2, flags(opt | ctl)}, Phase::dragging, {}},
        {"a release of any button ends the drag",
         dragging(),
         {0.3, up(130, 90, opt, Button::right)},
         Phase::idle,
         {"dragEnded (130,90)"}},
        {"Tab flips", dragging(), {0.5, key(GestureDefinition::tabKey, opt)}, Phase::dragging, {"flip"}},
        {"a second Tab within the cooldown does not",
         dragging({{0.5, key(GestureDefinition::tabKey, opt)}}),
         {0.7, key(GestureDefinition::tabKey, opt)},
         Phase::dragging,
         {}},
        {"a Tab after the cooldown flips again",
         dragging({{0.5, key(GestureDefinition::tabKey, opt)}}),
         {0.8, key(GestureDefinition::tabKey, opt)},
         Phase::dragging,
         {"flip"}},
        {"a repeated Tab does not flip",
         dragging(),
         {0.5, key(GestureDefinition::tabKey, opt, true)},
         Phase::dragging,
         {}},
        {"the flip key flips", dragging(), {0.5, key(99, opt)}, Phase::dragging, {"flip"}, true, false, false, 99},
        {"Escape as the flip key flips",
         dragging(),
         {0.5, key(GestureDefinition::escapeKey, opt)},
         Phase::dragging,
         {"flip"},
         true,
         false,
         false,
         GestureDefinition::escapeKey},
        {"a repeated Escape as the flip key cancels",
         dragging(),
         {0.5, key(GestureDefinition::escapeKey, opt, true)},
         Phase::spent,
         {"dragCancelled"},
         true,
         false,
         false,
         GestureDefinition::escapeKey},
        {"Escape cancels the drag",
         dragging(),
         {0.5, key(GestureDefinition::escapeKey, opt)},
         Phase::spent,
         {"dragCancelled"}},
        {"wheel steps add up to one flip",
         dragging({{0.4, wheel(0.4)}, {0.5, wheel(0.4)}}),
         {0.6, wheel(0.4)},
         Phase::dragging,
         {"flip"}},
        {"opposite wheel steps cancel out", dragging({{0.4, wheel(0.6)}}), {0.5, wheel(-0.6)}, Phase::dragging, {}},
        {"a wheel flip within the cooldown is dropped",
         dragging({{0.5, key(GestureDefinition::tabKey, opt)}}),
         {0.6, wheel(1.0)},
         Phase::dragging,
         {}},
        {"the dropped sum is cleared",
         dragging({{0.5, key(GestureDefinition::tabKey, opt)}, {0.6, wheel(1.0)}}),
         {0.9, wheel(0.5)},
         Phase::dragging,
         {}},
        {"a tick during the drag", dragging(), {1, tick()}, Phase::dragging, {}},
        // dismissed
        {"letting go of the waited modifier re-arms the press", dismissed(), {0.4, flags(none)}, Phase::pressed, {}},
        {"pressing it again begins anew from the first origin",
         dismissed({{0.4, flags(none)}, {0.5, move(140, 100)}}),
         {0.6, flags(opt)},
         Phase::dragging,
         {"dragBegan optionDrag (100,100) (140,100)"}},
        {"a move with the modifier still held", dismissed(), {0.4, move(150, 100, opt)}, Phase::dismissed, {}},
        {"a move without it re-arms", dismissed(), {0.4, move(150, 100)}, Phase::pressed, {}},
        {"Escape while dismissed", dismissed(), {0.4, key(GestureDefinition::escapeKey, opt)}, Phase::spent, {}},
        {"release while dismissed", dismissed(), {0.4, up(1, 1, opt)}, Phase::idle, {}},
        {"tick while dismissed", dismissed(), {0.4, tick()}, Phase::dismissed, {}},
        // spent
        {"spent ignores moves", spent(), {1, move(1, 1, opt)}, Phase::spent, {}},
        {"spent ignores modifier changes", spent(), {1, flags(none)}, Phase::spent, {}},
        {"spent ignores ticks", spent(), {1, tick()}, Phase::spent, {}},
        {"release after spent", spent(), {1, up(1, 1, opt)}, Phase::idle, {}},
        // key chords, any state
        {"Control-Option-Space before any mouse input fires at (0,0)",
         {},
         {0, key(49, ctlOpt)},
         Phase::idle,
         {"triggered chord (0,0)"}},
        {"a chord fires at the last mouse point",
         {{0, down(30, 40)}, {0.1, up(31, 40)}},
         {0.2, key(49, ctlOpt)},
         Phase::idle,
         {"triggered chord (31,40)"}},
        {"a chord with Fn added still fires", {}, {0, key(49, ctlOpt | fn)}, Phase::idle, {"triggered chord (0,0)"}},
        {"a chord with Command added does not",
         {},
         {0, key(49, ctlOpt | GestureModifiers::command())},
         Phase::idle,
         {}},
        {"chord repeats give nothing", {}, {0, key(49, ctlOpt, true)}, Phase::idle, {}},
        {"an excluded application blocks the chord", {}, {0, key(49, ctlOpt)}, Phase::idle, {}, true, true},
        {"a chord fires during a drag and leaves it running",
         dragging(),
         {0.5, key(49, ctlOpt)},
         Phase::dragging,
         {"triggered chord (104,100)"}},
        {"Escape during a plain press changes nothing",
         {{0, down(1, 1)}},
         {0.1, key(GestureDefinition::escapeKey)},
         Phase::pressed,
         {}},
        {"a first match outside its scope blocks later ones",
         {},
         {0, key(49, ctlOpt)},
         Phase::idle,
         {},
         false,
         false,
         false,
         std::nullopt,
         {make("FM", GestureKind::keyChord, ctlOpt, GestureScope::fileManagerOnly, 49),
          make("ANY", GestureKind::keyChord, ctlOpt, GestureScope::anywhere, 49)}},
        {"a chord without modifiers never fires",
         {},
         {0, key(49)},
         Phase::idle,
         {},
         true,
         false,
         false,
         std::nullopt,
         {make("BAREKEY", GestureKind::keyChord, none, GestureScope::anywhere, 49)}},
        // scroll outside drag mode
        {"wheel outside a drag", {{0, down(1, 1)}}, {0.1, wheel(5)}, Phase::pressed, {}},
        // pause
        {"pausing during a drag cancels it",
         dragging(),
         {0.5, move(130, 100, opt)},
         Phase::idle,
         {"dragCancelled"},
         true,
         false,
         true},
        {"pausing during a press ends it silently",
         {{0, down(10, 10, shiftOpt)}},
         {0.1, up(10, 10, shiftOpt)},
         Phase::idle,
         {},
         true,
         false,
         true},
        {"while paused a press does nothing", {}, {0, down(5, 5, ctl)}, Phase::idle, {}, true, false, true},
        // non-finite input is dropped
        {"a NaN time is ignored", {{0, down(100, 100, opt)}}, {nan, move(120, 100, opt)}, Phase::pressed, {}},
        {"a NaN point is ignored", {{0, down(100, 100, opt)}}, {0.1, move(nan, 100, opt)}, Phase::pressed, {}},
        {"an infinite point is ignored", dragging(), {0.2, up(INFINITY, 0, opt)}, Phase::dragging, {}},
        {"a NaN wheel step is ignored", dragging({{0.4, wheel(0.6)}}), {0.5, wheel(nan)}, Phase::dragging, {}},
        {"and does not spoil the sum",
         dragging({{0.4, wheel(0.6)}, {0.5, wheel(nan)}}),
         {0.6, wheel(0.6)},
         Phase::dragging,
         {"flip"}},
    };
    // Clicks and chords need their exact modifiers apart from fn. A chord match outside its scope
    // still ends the search, so a later definition with the same keys does not fire. A drag begun
    // again after a dismissal keeps the first origin, (100,100), with the latest point, (140,100).
    return rows;
}

} // namespace

// Runs each row on its own: the setup steps bring the recognizer into a state, then one input is
// judged by its outputs and the phase it leads to.
TEST(GestureRecognizer, TransitionTable) {
    for (const Row& row : transitions()) {
        // Adds the row's name to a failure message, which would otherwise point at the same two
        // checks for the whole table.
        SCOPED_TRACE(row.name);
        // A new Driver per row keeps phase, wheel sum and cooldown from leaking into the next one.
        Driver driver(row.gestures);
        driver.fileManager = row.fileManager;
        driver.excluded = row.excluded;
        driver.recognizer.flipKeyCode = row.flipKey;
        // Outputs of the setup are not checked here. If a setup step misbehaves, it shows up as a
        // wrong result of the tested input.
        for (const Step& step : row.before) driver.run(step);
        // Setting the flag produces no output by itself; the cancellation of a running drag is
        // expected from the next input handled.
        if (row.pauseBeforeStep) driver.recognizer.paused = true;
        // The input has to be run before the phase is read, since phase() reports the state that
        // handle() left behind.
        EXPECT_EQ(driver.run(row.step), row.outputs);
        EXPECT_EQ(driver.recognizer.phase(), row.next);
    }
}

// A drag qualifies when its modifiers are all among those held, so extra ones do no harm. Among
// the qualifying drags the one with the most modifiers wins, and on a tie the one listed first.
TEST(GestureRecognizer, MostModifiersWinTheDrag) {
    auto optDrag = make("OPT", GestureKind::drag, opt, GestureScope::anywhere);
    auto ctlOptDrag = make("CTLOPT", GestureKind::drag, ctlOpt, GestureScope::anywhere);
    auto optDrag2 = make("OPT2", GestureKind::drag, opt, GestureScope::anywhere);
    struct Case {
        std::vector<GestureDefinition> list;
        GestureModifiers held;
        std::string winner;
    };
    // With Control+Option held, CTLOPT wins with two modifiers against one, in either list order.
    // With Option alone it does not qualify, and OPT wins. With Option+Shift both one-modifier
    // drags qualify, and OPT2 wins by standing first.
    const Case cases[] = {
        {{optDrag, ctlOptDrag}, ctlOpt, "CTLOPT"},
        {{ctlOptDrag, optDrag}, ctlOpt, "CTLOPT"},
        {{optDrag, ctlOptDrag}, opt, "OPT"},
        {{optDrag2, optDrag}, opt | GestureModifiers::shift(), "OPT2"},
    };
    for (const auto& c : cases) {
        Driver driver(c.list);
        driver.run({0, down(0, 0, c.held)});
        // The press alone decides nothing; the winner is picked when the travel of 10 points
        // begins the drag.
        auto out = driver.run({0.1, move(10, 0, c.held)});
        // Stops the test before out[0] is read from an empty list. The check on activeDrag() below
        // guards its dereference in the same way.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], "dragBegan " + c.winner + " (0,0) (10,0)");
        ASSERT_TRUE(driver.recognizer.activeDrag());
        EXPECT_EQ(driver.recognizer.activeDrag()->id, c.winner);
    }
}

// Follows one press through its deadline and the questions it asks, then checks that reset()
// leaves no trace of a drag.
TEST(GestureRecognizer, DeadlineResetAndEnvironmentQuestions) {
    Driver driver(standard());
    EXPECT_FALSE(driver.recognizer.nextDeadline());
    driver.run({2, down(5, 5)});
    // The press at 2 plus the hold time of 0.45 gives 2.45. Control is not held, yet the deadline
    // is already set, because the modifiers may still arrive during the press.
    EXPECT_EQ(driver.recognizer.nextDeadline(), 2.45);
    // The deadline stays while the hold waits for its modifiers.
    driver.run({3, tick()});
    EXPECT_EQ(driver.recognizer.nextDeadline(), 2.45);
    // One press asks each question once, however many definitions need it.
    EXPECT_EQ(driver.excludedAsked, 1);
    EXPECT_EQ(driver.fileManagerAsked, 1);
    // 45 points of travel rule out a hold for the rest of this press, so there is nothing left to
    // wait for and the deadline goes away.
    driver.run({3.1, move(50, 5)});
    EXPECT_FALSE(driver.recognizer.nextDeadline());

    // No fileManagerOnly definition: the file-manager question is never asked.
    Driver anywhere({make("A", GestureKind::hold, ctl, GestureScope::anywhere)});
    anywhere.run({0, down(1, 1)});
    EXPECT_EQ(anywhere.fileManagerAsked, 0);

    Driver drag(standard());
    // Run through the Driver and not directly on the recognizer, so that the menu flag is set by
    // the DragBegan output.
    for (const Step& s : dragging()) drag.run(s);
    ASSERT_TRUE(drag.recognizer.isDragging());
    // reset() is called outside Driver::run(), so no output passes through there to close the
    // menu. The recognizer has to clear the flag itself, along with the phase and the active drag.
    drag.recognizer.reset();
    EXPECT_EQ(drag.recognizer.phase(), Phase::idle);
    EXPECT_FALSE(drag.recognizer.menuOpenInDragMode);
    EXPECT_FALSE(drag.recognizer.activeDrag());
}
