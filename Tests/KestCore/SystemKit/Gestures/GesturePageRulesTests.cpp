// test-label: gesturespage
#include "KestCore/SystemKit/Gestures/GesturePageRules.hpp"
#include "KestCore/SystemKit/Gestures/KeyNames.hpp"
#include "KestCore/SystemKit/Gestures/RecorderState.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

using namespace KestCore;
namespace Rules = KestCore::GesturePageRules;

namespace {
using M = GestureModifiers;

// Builds on Rules::freshRow(), so the id, scope, threshold and hold time are the page's own
// starting values, and the four arguments replace the rest. The key is assigned even when the
// caller gives none, so a definition without an explicit key ends up with an empty keyCode.
GestureDefinition gesture(GestureKind kind, M modifiers, GestureMouseButton button = GestureMouseButton::left,
                          std::optional<std::uint16_t> key = std::nullopt) {
    GestureDefinition d = Rules::freshRow();
    d.kind = kind;
    d.modifiers = modifiers;
    d.button = button;
    d.keyCode = key;
    return d;
}
} // namespace

TEST(KeyNames, TableAndOthers) {
    struct Case {
        std::uint16_t code;
        const char* name;
    };
    // A code without a name is shown as "#" plus its decimal value, as 82 gives "#82". The codes 0
    // and 65535 are the two ends of the 16-bit range.
    const Case cases[] = {
        {0, "A"},      {6, "Z"},       {29, "0"},   {25, "9"},      {49, "Space"},  {48, "Tab"},   {36, "Return"},
        {53, "Esc"},   {51, "Delete"}, {117, "⌦"},  {123, "←"},     {126, "↑"},     {122, "F1"},   {111, "F12"},
        {42, "\\"},    {50, "`"},      {39, "'"},   {82, "#82"},    {10, "#10"},    {65535, "#65535"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyNames::name(c.code), c.name) << c.code;

    int named = 0;
    // The counter is an int because a 16-bit one would wrap from 65535 back to 0 and the loop
    // would never end.
    for (int code = 0; code <= 0xFFFF; ++code)
        if (KeyNames::name(static_cast<std::uint16_t>(code)) != "#" + std::to_string(code)) ++named;
    // The exact count catches names added or lost outside the sample above, so a change to the set
    // of named keys has to change this number too.
    EXPECT_EQ(named, 69);
}

TEST(RecorderState, RecordsCancelsAndKeeps) {
    // Toggles set Ctrl+Alt, then a recording of K alone and of Super+K, fn alone, Escape.
    struct Case {
        const char* what;
        std::uint16_t key;
        // Modifiers held at the moment of the press, as opposed to the toggles already stored in
        // the definition.
        M held;
        bool recorded;
        std::optional<std::uint16_t> keyAfter;
        M modifiersAfter;
    };
    const M ctrlAlt = M::control() | M::option();
    // Held modifiers replace the stored toggles as a whole, so Super+K over Ctrl+Alt leaves Super
    // alone. With nothing held, or just fn, the toggles stay, and fn is dropped when it comes with
    // another modifier. Escape records nothing even with Control held.
    const Case cases[] = {
        {"K alone keeps the toggles", 40, M::none(), true, 40, ctrlAlt},
        {"Super+K takes Super only", 40, M::command(), true, 40, M::command()},
        {"fn alone keeps the toggles", 40, M::function(), true, 40, ctrlAlt},
        {"fn+Shift drops fn", 40, M::function() | M::shift(), true, 40, M::shift()},
        {"Escape keeps the old key", KeyCode::escape, M::control(), false, 49, ctrlAlt},
        {"Tab records", KeyCode::tab, M::none(), true, 48, ctrlAlt},
    };
    for (const auto& c : cases) {
        // Key 49 is Space, which is why the idle title below reads "Space".
        auto d = gesture(GestureKind::keyChord, ctrlAlt, GestureMouseButton::left, 49);
        RecorderState state(d.keyCode);
        EXPECT_EQ(state.title("en"), "Space") << c.what;
        state.begin();
        state.begin(); // a second click while armed keeps recording
        EXPECT_TRUE(state.recording()) << c.what;
        EXPECT_EQ(state.title("en"), "Press a key…") << c.what;
        // The Escape row proves this: had the 7 been taken, current() would end as 7 instead of
        // the old 49.
        state.sync(7); // the binding's updates are ignored while armed
        // One press disarms the recorder whether or not it yields a key, so the recording check
        // that follows holds for the Escape row as well.
        auto recorded = state.press(c.key, c.held);
        EXPECT_FALSE(state.recording()) << c.what;
        ASSERT_EQ(recorded.has_value(), c.recorded) << c.what;
        // The recorder does not touch the definition itself; applied() merges the key and
        // modifiers into a copy. After Escape there is nothing to merge, and d keeps both old
        // values.
        if (recorded) d = RecorderState::applied(d, *recorded);
        EXPECT_EQ(d.keyCode, c.keyAfter) << c.what;
        EXPECT_EQ(d.modifiers, c.modifiersAfter) << c.what;
        // The recorder's own key must agree with the definition's without another sync().
        EXPECT_EQ(state.current(), c.keyAfter) << c.what;
    }

    RecorderState idle(std::nullopt);
    EXPECT_EQ(idle.title("en"), "Click to record");
    EXPECT_EQ(idle.title("ko"), L10n::text("shortcuts.record", "ko"));
    EXPECT_FALSE(idle.press(40, M::none())) << "an idle recorder passes presses on";
    idle.begin();
    idle.cancel(); // focus lost
    EXPECT_FALSE(idle.recording());
    // The same key that would record while armed is ignored again after cancel(), and the check
    // below shows that no key was stored on the way.
    EXPECT_FALSE(idle.press(40, M::none()));
    EXPECT_EQ(idle.current(), std::nullopt);
    // Once the recorder is idle, sync() is accepted, and the unnamed code 82 shows up in its
    // numeric form.
    idle.sync(82);
    EXPECT_EQ(idle.title("en"), "#82");
}

TEST(GesturePageRules, SummaryAndProblem) {
    struct Case {
        GestureDefinition definition;
        const char* summary;
        std::optional<std::string> problem;
    };
    // The modifier order in a summary is fixed, so shift | option | command reads
    // "Alt+Shift+Super". A left button is not mentioned, while the right and middle ones are. For
    // a key chord fn does not count as a modifier: fn+K is reported as a bare key just like K. A
    // hold with the right button is accepted without modifiers.
    const Case cases[] = {
        {gesture(GestureKind::keyChord, M::control() | M::option(), GestureMouseButton::left, 49), "Ctrl+Alt+Space",
         std::nullopt},
        // a drag switched to a key chord keeps its fields and has no key yet
        {gesture(GestureKind::keyChord, M::option()), "Alt+?", "gesture.problem.noKey"},
        {gesture(GestureKind::keyChord, M::none(), GestureMouseButton::left, 40), "K", "gesture.problem.bareKey"},
        {gesture(GestureKind::keyChord, M::function(), GestureMouseButton::left, 40), "fn+K",
         "gesture.problem.bareKey"},
        {gesture(GestureKind::drag, M::option()), "Alt Drag", std::nullopt},
        {gesture(GestureKind::drag, M::none()), "Drag", "gesture.problem.bareDrag"},
        {gesture(GestureKind::hold, M::none(), GestureMouseButton::right), "Press and hold (Right button)",
         std::nullopt},
        {gesture(GestureKind::click, M::shift() | M::option() | M::command(), GestureMouseButton::other),
         "Alt+Shift+Super Click (Middle button)", std::nullopt},
        {gesture(GestureKind::click, M::none()), "Click", "gesture.problem.bareClick"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rules::summary(c.definition, "en"), c.summary);
        EXPECT_EQ(c.definition.problem(), c.problem) << c.summary;
    }
    // The kind is translated, but the modifier name "Alt" stays the same in Korean.
    EXPECT_EQ(Rules::summary(gesture(GestureKind::drag, M::option()), "ko"),
              "Alt " + L10n::text("gesture.kind.drag", "ko"));
}

TEST(GesturePageRules, TogglesThroughTheStore) {
    struct Case {
        M before;
        M pressed;
        M after;
    };
    // A toggle flips just the pressed modifier: Ctrl+Alt with Alt pressed leaves Ctrl, and
    // fn+Shift with Shift pressed leaves fn.
    const Case cases[] = {
        {M::option(), M::control(), M::control() | M::option()},
        {M::control() | M::option(), M::option(), M::control()},
        {M::function() | M::shift(), M::shift(), M::function()},
    };
    for (const auto& c : cases) EXPECT_EQ(Rules::toggled(c.before, c.pressed), c.after) << c.before.rawValue;

    // Alt off on an Alt-only left drag: the clamp turns it back on.
    AppSettings settings;
    settings.gestures = {gesture(GestureKind::drag, M::option())};
    auto row = Rules::rowAt(settings.gestures, 0);
    row.modifiers = Rules::toggled(row.modifiers, M::option());
    // written() stores the row as it is, here a left drag without modifiers. The repair belongs to
    // clamp(), so both states are checked, one before and one after that call.
    auto next = Rules::written(settings, 0, row);
    EXPECT_EQ(next.gestures[0].modifiers, M::none());
    next.clamp();
    EXPECT_EQ(next.gestures[0].modifiers, M::option());
    EXPECT_EQ(next.gestures[0].problem(), std::nullopt);
}

TEST(GesturePageRules, RowsAddRemoveRestore) {
    AppSettings settings;
    settings.gestures = {gesture(GestureKind::drag, M::option())};
    // This value and the flag below are set so that the restore at the end can show it leaves them
    // alone.
    settings.excludedApps = {"XTerm"};
    settings.flipWithWheel = false;

    // Index 5 lies past the single row, and rowAt() answers with a fresh row instead of failing.
    auto fresh = Rules::rowAt(settings.gestures, 5);
    EXPECT_EQ(fresh.id.size(), 36u);
    EXPECT_NE(fresh.id, Rules::rowAt(settings.gestures, 5).id) << "each fresh row has its own id";
    EXPECT_EQ(fresh.kind, GestureKind::drag);
    EXPECT_EQ(fresh.modifiers, M::none());
    EXPECT_EQ(fresh.scope, GestureScope::fileManagerOnly);
    EXPECT_EQ(fresh.dragThreshold, 4.0);
    EXPECT_EQ(fresh.holdTime, 0.45);
    // The row is not appended either; growing the list is the job of withGesture().
    EXPECT_EQ(Rules::written(settings, 5, fresh).gestures, settings.gestures) << "writes past the end are ignored";
    EXPECT_EQ(Rules::removed(settings, 5).gestures, settings.gestures);

    struct Added {
        GestureKind kind;
        std::optional<std::uint16_t> key;
        const char* summary;
    };
    // Added rows start with Alt+Shift, and a key chord also gets key 49, Space.
    const Added kinds[] = {{GestureKind::drag, std::nullopt, "Alt+Shift Drag"},
                           {GestureKind::hold, std::nullopt, "Alt+Shift Press and hold"},
                           {GestureKind::keyChord, 49, "Alt+Shift+Space"},
                           {GestureKind::click, std::nullopt, "Alt+Shift Click"}};
    auto grown = settings;
    for (const auto& a : kinds) {
        // Each pass adds to the previous result, so the one starting row plus four kinds makes the
        // five checked below.
        grown = Rules::withGesture(grown, a.kind);
        const auto& last = grown.gestures.back();
        EXPECT_EQ(last.kind, a.kind);
        EXPECT_EQ(last.keyCode, a.key);
        EXPECT_EQ(last.button, GestureMouseButton::left);
        EXPECT_EQ(last.scope, GestureScope::fileManagerOnly);
        EXPECT_EQ(Rules::summary(last, "en"), a.summary);
    }
    ASSERT_EQ(grown.gestures.size(), 5u);
    EXPECT_EQ(grown.gestures[0], settings.gestures[0]);

    // Removing row 0 moves the rest down by one: the added drag becomes row 0 and the key chord
    // row 2.
    auto shrunk = Rules::removed(grown, 0);
    ASSERT_EQ(shrunk.gestures.size(), 4u);
    EXPECT_EQ(shrunk.gestures[0].kind, GestureKind::drag);
    EXPECT_EQ(shrunk.gestures[0].modifiers, M::option() | M::shift());

    // A kind change keeps the fields the new kind does not show.
    auto row = shrunk.gestures[2]; // the key chord
    // The kind goes to hold and back on a copy of the row. Key 49 must survive the detour, and so
    // must the right button chosen while the kind was hold.
    row.kind = GestureKind::hold;
    row.button = GestureMouseButton::right;
    row.kind = GestureKind::keyChord;
    EXPECT_EQ(row.keyCode, std::optional<std::uint16_t>(49));
    EXPECT_EQ(row.button, GestureMouseButton::right);

    auto restored = Rules::restored(grown);
    EXPECT_EQ(restored.gestures, GestureDefinition::defaults());
    EXPECT_EQ(restored.excludedApps, settings.excludedApps);
    EXPECT_FALSE(restored.flipWithWheel);
}

TEST(GesturePageRules, ExcludedApplications) {
    AppSettings settings;
    // The list already holds a duplicate on purpose: adding leaves both XTerm entries alone, while
    // including() removes both at once. Names are compared with case, so "foo" is new next to
    // "Foo".
    settings.excludedApps = {"XTerm", "Foo", "XTerm"};
    auto added = Rules::excluding(settings, "foo");
    EXPECT_EQ(added.excludedApps, (std::vector<std::string>{"XTerm", "Foo", "XTerm", "foo"}));
    EXPECT_EQ(Rules::excluding(added, "foo").excludedApps, added.excludedApps) << "no duplicate on a second add";
    EXPECT_EQ(Rules::including(added, "XTerm").excludedApps, (std::vector<std::string>{"Foo", "foo"}));

    struct Name {
        std::optional<std::string> name;
        const char* shown;
    };
    // Each ".app" is cut out, not just a suffix: ".app.apps Viewer.app" loses three of them and
    // leaves "s Viewer". Without a name the identifier is shown.
    const Name names[] = {{"Foo.app", "Foo"},
                          {".app.apps Viewer.app", "s Viewer"},
                          {"Plain", "Plain"},
                          {std::nullopt, "org.example.Foo"}};
    for (const auto& n : names) EXPECT_EQ(Rules::applicationName(n.name, "org.example.Foo"), n.shown);
}

TEST(GesturePageRules, RunningMenuOrder) {
    // The same visible word in two Unicode spellings. Compared unit by unit, the decomposed one
    // would start with a plain E and sort before "Fa".
    const std::string composed = "\u00C9diteur", decomposed = "E\u0301diteur";
    // editor-b comes before editor-a here so that a tie broken by id would show up as a swapped
    // pair.
    std::vector<Rules::RunningApplication> running{
        {"Zed", std::string("Zed"), 1},
        {"editor-b", decomposed, 2},
        {"", std::string("Hidden"), 3}, // no id: not offered
        {"XClock", std::nullopt, 4},
        {"editor-a", composed, 5},
        {"Fa", std::string("Fa"), 6},
        {"xnest", std::string(), 7},
    };
    auto menu = Rules::runningMenu(running);
    std::vector<std::string> ids;
    for (const auto& a : menu) ids.push_back(a.id);
    // Nameless first in the given order; É after Z in code point order; both É spellings equal and stable.
    EXPECT_EQ(ids, (std::vector<std::string>{"XClock", "xnest", "Fa", "Zed", "editor-b", "editor-a"}));
    // A missing name and an empty one both fall back to the id as title.
    EXPECT_EQ(menu[0].title(), "XClock");
    EXPECT_EQ(menu[1].title(), "xnest");
    // Normalizing serves the ordering alone; the title keeps the spelling it came with.
    EXPECT_EQ(menu[4].title(), decomposed);
}
