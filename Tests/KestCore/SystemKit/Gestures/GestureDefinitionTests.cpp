// test-label: settings
#include "KestCore/Platform/Records/Json.hpp"
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"

#include <gtest/gtest.h>

using namespace KestCore;

namespace {
using M = GestureModifiers;
}

// Both conversions build the same five-bit value: shift 1, control 2, option 4, command 8,
// function 16. Flags outside the mapping are dropped, so an active Caps Lock or Num Lock cannot
// stop a gesture's modifiers from matching.
TEST(GestureModifiers, PlatformFlags) {
    struct Case {
        std::uint64_t cgFlags;
        std::int64_t raw;
    };
    // 0x20000 is shift and 0x100000 is command, giving 1 + 8 = 9; 0x40000 and 0x80000 are control
    // and option, giving 2 + 4 = 6.
    const Case cg[] = {
        {~0ull, 31},  // only the five members survive
        {0x10000, 0}, // Caps Lock
        {0x20000 | 0x100000, 9},
        {0x800000, 16},
        {0x40000 | 0x80000, 6},
    };
    for (const auto& c : cg) EXPECT_EQ(M::fromCGFlags(c.cgFlags).rawValue, c.raw) << std::hex << c.cgFlags;

    struct X11Case {
        unsigned state;
        std::int64_t raw;
    };
    const X11Case x11[] = {
        {0x1, 1},               // Shift
        {0x2, 0},               // Lock
        {0x4, 2},               // Control
        {0x8, 4},               // Mod1: Alt as option
        {0x10, 0},              // Mod2: Num Lock
        {0x40, 8},              // Mod4: Super as command
        {0x1 | 0x8 | 0x100, 5}, // button state bits are ignored
    };
    for (const auto& c : x11) EXPECT_EQ(M::fromX11State(c.state).rawValue, c.raw) << std::hex << c.state;
}

// The symbols come in a fixed order, which is neither that of the bits nor that of the operands:
// shift has the lowest bit but is printed fourth, and function is printed first even when it is
// or-ed in last.
TEST(GestureModifiers, SymbolsAndSignificance) {
    EXPECT_EQ(M{31}.symbols(), "fn\u2303\u2325\u21E7\u2318");
    EXPECT_EQ(M::command().symbols(), "\u2318");
    EXPECT_EQ(M::function().symbols(), "fn");
    EXPECT_EQ((M::control() | M::option() | M::function()).symbols(), "fn\u2303\u2325");
    EXPECT_EQ(M{}.symbols(), "");
    // Function alone does not count as a modifier, which is why the problem table below treats a
    // gesture with nothing else as bare.
    EXPECT_TRUE(M::function().significant().empty());
    // Bits beyond the members count as significant.
    EXPECT_EQ((M{64} | M::function()).significant(), M{64});
}

// A missing key is reported ahead of missing modifiers: a chord with neither gives noKey, and
// bareKey appears once a key is set. A bare press is a problem for the left button, which ordinary
// clicking needs, while the right and other buttons pass in the rows here.
TEST(GestureDefinition, Problems) {
    using K = GestureKind;
    using B = GestureMouseButton;
    struct Case {
        K kind;
        M modifiers;
        B button;
        std::optional<std::uint16_t> key;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {K::drag, M{}, B::left, {}, "gesture.problem.bareDrag"},
        {K::drag, M::function(), B::left, {}, "gesture.problem.bareDrag"},
        {K::drag, M{}, B::right, {}, std::nullopt},
        {K::drag, M::option(), B::left, {}, std::nullopt},
        {K::hold, M{}, B::left, {}, "gesture.problem.bareClick"},
        {K::click, M{}, B::left, {}, "gesture.problem.bareClick"},
        {K::click, M{}, B::other, {}, std::nullopt},
        {K::keyChord, M{}, B::left, {}, "gesture.problem.noKey"},
        {K::keyChord, M::control(), B::left, {}, "gesture.problem.noKey"},
        {K::keyChord, M::function(), B::left, 49, "gesture.problem.bareKey"},
        {K::keyChord, M::control(), B::left, 49, std::nullopt},
    };
    for (const auto& c : cases) {
        GestureDefinition d;
        d.kind = c.kind;
        d.modifiers = c.modifiers;
        d.button = c.button;
        d.keyCode = c.key;
        d.enabled = false; // plays no part
        EXPECT_EQ(d.problem(), c.problem) << rawValue(c.kind) << " " << c.modifiers.rawValue;
    }
}

TEST(GestureDefinition, DefaultsAndJson) {
    auto first = GestureDefinition::defaults();
    // Edited to show that a later call still hands out an enabled gesture.
    first[0].enabled = false;
    auto second = GestureDefinition::defaults();
    EXPECT_TRUE(second[0].enabled);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].keyCode, GestureDefinition::spaceKey);
    EXPECT_EQ(second[2].modifiers, M::shift() | M::option());

    Json j = second[0].toJson();
    // A gesture without a key leaves keyCode out instead of writing null, so the count is ten
    // here.
    EXPECT_EQ(j.size(), 10u);
    EXPECT_FALSE(j.contains("keyCode"));
    EXPECT_EQ(j["modifiers"], 4);
    EXPECT_EQ(j["scope"], "fileManagerOnly");
    for (const auto& d : second) EXPECT_EQ(GestureDefinition::fromJson(d.toJson(), "g"), d);

    // Lower-case ids are read and kept upper case; unknown bits survive.
    Json lower = second[1].toJson();
    lower["id"] = "6d0c2e3a-0002-4000-8000-000000000002";
    // 128 lies beyond the five members, whose sum is 31, yet it must survive reading: 6 + 128 =
    // 134.
    lower["modifiers"] = 6 | 128;
    auto read = GestureDefinition::fromJson(lower, "g");
    EXPECT_EQ(read.id, second[1].id);
    EXPECT_EQ(read.modifiers.rawValue, 134);
    // An explicit null is read like an absent key, although toJson does not write one.
    Json nullKey = second[0].toJson();
    nullKey["keyCode"] = nullptr;
    EXPECT_FALSE(GestureDefinition::fromJson(nullKey, "g").keyCode);

    struct Bad {
        const char* key;
        Json value; // null removes the key
    };
    // Kinds are matched with their case, and numbers are not coerced: 1 is no bool, "0.45" no
    // number and 2.5 no integer. 70000 and -1 fall outside the 16 bits of a key code, 0 to 65535,
    // and must throw instead of wrapping.
    const Bad bad[] = {
        {"face", nullptr}, {"kind", nullptr},    {"kind", "Drag"},     {"keyCode", 70000}, {"keyCode", -1},
        {"enabled", 1},    {"holdTime", "0.45"}, {"id", "not-a-uuid"}, {"modifiers", 2.5},
    };
    for (const auto& b : bad) {
        // Built anew for each row, so a throw can come from the one broken field alone.
        Json broken = second[0].toJson();
        if (b.value.is_null()) broken.erase(b.key);
        else broken[b.key] = b.value;
        EXPECT_THROW(GestureDefinition::fromJson(broken, "gestures[0]"), JsonError) << b.key << " " << b.value;
    }
}
