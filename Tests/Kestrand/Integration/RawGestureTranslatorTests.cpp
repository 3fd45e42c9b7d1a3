// test-label: gestures
// The X server's raw events as gesture inputs: buttons, the wheel, drags only while a button is
// held, key presses only when they may be read, repeats, and one input per position.
#include "Kestrand/Integration/X11GestureTap.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace KestCore;
using Kestrand::RawGestureTranslator;
using Raw = Kestrand::X11Session::RawEvent;
using Kind = Raw::Kind;
namespace In = GestureInputs;

// Feeds hand-made raw X events to the gesture translator and compares each answer with the gesture
// input expected, or with none. A table holds named sequences of steps, and one translator runs
// through a whole sequence, because an answer depends on what came before: the buttons held, the
// last drag passed on and the keys still down. Each step brings its own pointer position,
// modifiers, key description and leave to read keys as plain values. A separate test fills that
// state, resets the translator and checks that nothing of it is left.
struct Step {
    Raw event;
    Point at;
    GestureModifiers modifiers;
    // What is known of the event's key: `alt` sets the first field and is answered with
    // FlagsChanged, `space` carries the code that KeyDown reports. Button and motion steps pass
    // `plain`.
    RawGestureTranslator::Key key;
    // False stands for a time when ordinary keys may not be read: the space press then gives
    // nothing, while a modifier key still gives its FlagsChanged.
    bool readKeys = true;
    // Empty means that the event must give no input at all.
    std::optional<GestureInput> expected;
};

const GestureModifiers none{}, option = GestureModifiers::option();
// `plain` has neither mark, so even a readable press gives nothing. The 49 in `space` is what
// KeyDown must carry; the 65 in the steps is the raw event's own number, and the two must not be
// mixed up.
const RawGestureTranslator::Key plain{}, alt{true, std::nullopt}, space{false, std::uint16_t(49)};

TEST(RawGestureTranslator, TurnsRawEventsIntoInputs) {
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // Steps of a case build on each other. In the motion case (9, 3) with option gives a drag, the
    // same again gives nothing, and (9, 3) without option gives a drag once more: a motion is
    // dropped only when place and modifiers both match the last one.
    const std::vector<Case> cases = {
        {"buttons: 1 left, 3 right, 2, 8 and 9 other",
         {{{Kind::buttonPress, 1}, {1, 2}, option, plain, true, In::MouseDown{GestureMouseButton::left, {1, 2}, option}},
          {{Kind::buttonRelease, 1}, {1, 2}, option, plain, true, In::MouseUp{GestureMouseButton::left, {1, 2}, option}},
          {{Kind::buttonPress, 3}, {5, 5}, none, plain, true, In::MouseDown{GestureMouseButton::right, {5, 5}, none}},
          {{Kind::buttonRelease, 3}, {5, 5}, none, plain, true, In::MouseUp{GestureMouseButton::right, {5, 5}, none}},
          {{Kind::buttonPress, 2}, {0, 0}, none, plain, true, In::MouseDown{GestureMouseButton::other, {0, 0}, none}},
          {{Kind::buttonPress, 8}, {0, 0}, none, plain, true, In::MouseDown{GestureMouseButton::other, {0, 0}, none}},
          {{Kind::buttonRelease, 9}, {0, 0}, none, plain, true, In::MouseUp{GestureMouseButton::other, {0, 0}, none}}}},
        {"the wheel: 4 one line up, 5 one down, sideways and releases nothing",
         {{{Kind::buttonPress, 4}, {0, 0}, none, plain, true, In::Scroll{1}},
          {{Kind::buttonRelease, 4}, {0, 0}, none, plain, true, std::nullopt},
          {{Kind::buttonPress, 5}, {0, 0}, none, plain, true, In::Scroll{-1}},
          {{Kind::buttonPress, 6}, {0, 0}, none, plain, true, std::nullopt},
          {{Kind::buttonPress, 7}, {0, 0}, none, plain, true, std::nullopt},
          {{Kind::buttonPress, 12}, {0, 0}, none, plain, true, std::nullopt}}},
        {"motion drags only while a button is held, and once per position",
         {{{Kind::motion, 0}, {3, 3}, none, plain, true, std::nullopt},
          {{Kind::buttonPress, 1}, {3, 3}, option, plain, true, In::MouseDown{GestureMouseButton::left, {3, 3}, option}},
          {{Kind::motion, 0}, {9, 3}, option, plain, true, In::MouseDragged{{9, 3}, option}},
          {{Kind::motion, 0}, {9, 3}, option, plain, true, std::nullopt},
          {{Kind::motion, 0}, {9, 3}, none, plain, true, In::MouseDragged{{9, 3}, none}},
          {{Kind::buttonRelease, 1}, {9, 3}, none, plain, true, In::MouseUp{GestureMouseButton::left, {9, 3}, none}},
          {{Kind::motion, 0}, {12, 3}, none, plain, true, std::nullopt}}},
        {"a scroll between two motions at one place lets the second through",
         {{{Kind::buttonPress, 3}, {0, 0}, none, plain, true, In::MouseDown{GestureMouseButton::right, {0, 0}, none}},
          {{Kind::motion, 0}, {4, 4}, none, plain, true, In::MouseDragged{{4, 4}, none}},
          {{Kind::buttonPress, 4}, {4, 4}, none, plain, true, In::Scroll{1}},
          {{Kind::motion, 0}, {4, 4}, none, plain, true, In::MouseDragged{{4, 4}, none}}}},
        {"one of two held buttons let go: still dragging",
         {{{Kind::buttonPress, 1}, {0, 0}, none, plain, true, In::MouseDown{GestureMouseButton::left, {0, 0}, none}},
          {{Kind::buttonPress, 3}, {0, 0}, none, plain, true, In::MouseDown{GestureMouseButton::right, {0, 0}, none}},
          {{Kind::buttonRelease, 3}, {0, 0}, none, plain, true, In::MouseUp{GestureMouseButton::right, {0, 0}, none}},
          {{Kind::motion, 0}, {7, 0}, none, plain, true, In::MouseDragged{{7, 0}, none}}}},
        {"modifier keys give the modifiers held after them, readable or not",
         {{{Kind::keyPress, 64}, {0, 0}, option, alt, false, In::FlagsChanged{option}},
          {{Kind::keyRelease, 64}, {0, 0}, none, alt, false, In::FlagsChanged{none}}}},
        {"a second press of a key still down is a repeat; after its release it is not",
         {{{Kind::keyPress, 65}, {0, 0}, option, space, true, In::KeyDown{49, option, false}},
          {{Kind::keyPress, 65}, {0, 0}, option, space, true, In::KeyDown{49, option, true}},
          {{Kind::keyRelease, 65}, {0, 0}, option, space, true, std::nullopt},
          {{Kind::keyPress, 65}, {0, 0}, option, space, true, In::KeyDown{49, option, false}}}},
        {"other keys are not read while no chord or flip key wants them",
         {{{Kind::keyPress, 65}, {0, 0}, option, space, false, std::nullopt},
          {{Kind::keyRelease, 65}, {0, 0}, option, space, false, std::nullopt},
          {{Kind::keyPress, 65}, {0, 0}, option, space, true, In::KeyDown{49, option, false}}}},
        {"a key outside the table gives nothing",
         {{{Kind::keyPress, 200}, {0, 0}, none, plain, true, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so a button left down at the end of one, as in the scroll case,
        // can't turn the next case's first motion into a drag.
        RawGestureTranslator translator;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& s = c.steps[i];
            EXPECT_EQ(translator.translate(s.event, s.at, s.modifiers, s.key, s.readKeys), s.expected);
        }
    }
}

TEST(RawGestureTranslator, ResetForgetsHeldButtonsAndKeys) {
    RawGestureTranslator translator;
    translator.translate({Kind::buttonPress, 1}, {0, 0}, none, plain, true);
    translator.translate({Kind::keyPress, 65}, {0, 0}, none, space, true);
    // Shows that the press was taken in; without this the checks after the reset would prove
    // nothing.
    EXPECT_TRUE(translator.buttonHeld());
    translator.reset();
    EXPECT_FALSE(translator.buttonHeld());
    // The place is new, so only the forgotten button can be the reason that no drag comes out.
    EXPECT_EQ(translator.translate({Kind::motion, 0}, {5, 5}, none, plain, true), std::nullopt);
    // Key 65 was not released, so without the reset this press would be a repeat, with true as its
    // last field.
    EXPECT_EQ(translator.translate({Kind::keyPress, 65}, {0, 0}, none, space, true),
              std::optional<GestureInput>(In::KeyDown{49, none, false}));
}

} // namespace
