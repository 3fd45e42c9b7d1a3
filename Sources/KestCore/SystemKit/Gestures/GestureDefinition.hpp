#pragma once
#include "KestCore/Platform/Base/KeyCodes.hpp"
#include "KestCore/Platform/Records/JsonFwd.hpp"
#include "KestCore/Platform/Records/RawEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KestCore {

// A set of modifier keys, one bit each. Bits beyond the five members are kept
// as they were stored and count as significant.
struct GestureModifiers {
    std::int64_t rawValue = 0;

    static constexpr std::int64_t shiftBit = 1, controlBit = 2, optionBit = 4, commandBit = 8, functionBit = 16;
    static constexpr GestureModifiers none() { return {0}; }
    static constexpr GestureModifiers shift() { return {shiftBit}; }
    static constexpr GestureModifiers control() { return {controlBit}; }
    static constexpr GestureModifiers option() { return {optionBit}; }
    static constexpr GestureModifiers command() { return {commandBit}; }
    static constexpr GestureModifiers function() { return {functionBit}; }

    // Stored gesture records use the other platform's event-flag masks.
    static GestureModifiers fromCGFlags(std::uint64_t flags);
    // X11 key/button state: Shift, Control, Mod1 (Alt) as option, Mod4 (Super) as command.
    // X11 reports no Fn key, so `function` never appears.
    static GestureModifiers fromX11State(unsigned state);

    constexpr bool empty() const { return rawValue == 0; }
    constexpr bool contains(GestureModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    // Fn does not count when gestures are matched or checked.
    constexpr GestureModifiers significant() const { return {rawValue & ~functionBit}; }
    int count() const;
    // "fn", then ⌃ ⌥ ⇧ ⌘ for the members present, without separators.
    std::string symbols() const;
    // "fn", Ctrl, Alt, Shift, Super for the members present, in the same order.
    std::vector<std::string_view> names() const;

    constexpr GestureModifiers operator|(GestureModifiers o) const { return {rawValue | o.rawValue}; }
    constexpr GestureModifiers operator&(GestureModifiers o) const { return {rawValue & o.rawValue}; }
    constexpr GestureModifiers operator-(GestureModifiers o) const { return {rawValue & ~o.rawValue}; }
    GestureModifiers& operator|=(GestureModifiers o) {
        rawValue |= o.rawValue;
        return *this;
    }
    bool operator==(const GestureModifiers&) const = default;
};

enum class GestureKind { drag, hold, keyChord, click };
enum class GestureMouseButton { left, right, other };
enum class GestureScope { fileManagerOnly, anywhere };
enum class GestureFace { front, back };

template <> struct RawEnum<GestureKind> {
    static constexpr auto cases = rawCases<GestureKind>({{GestureKind::drag, "drag"},
                                                         {GestureKind::hold, "hold"},
                                                         {GestureKind::keyChord, "keyChord"},
                                                         {GestureKind::click, "click"}});
};
template <> struct RawEnum<GestureMouseButton> {
    static constexpr auto cases = rawCases<GestureMouseButton>({{GestureMouseButton::left, "left"},
                                                                {GestureMouseButton::right, "right"},
                                                                {GestureMouseButton::other, "other"}});
};
template <> struct RawEnum<GestureScope> {
    static constexpr auto cases = rawCases<GestureScope>(
        {{GestureScope::fileManagerOnly, "fileManagerOnly"}, {GestureScope::anywhere, "anywhere"}});
};
template <> struct RawEnum<GestureFace> {
    static constexpr auto cases = rawCases<GestureFace>({{GestureFace::front, "front"}, {GestureFace::back, "back"}});
};

// One way to open the cursor menu.
struct GestureDefinition {
    std::string id; // UUID, upper case
    bool enabled = true;
    GestureKind kind = GestureKind::drag;
    GestureModifiers modifiers;
    GestureMouseButton button = GestureMouseButton::left;
    std::optional<std::uint16_t> keyCode; // virtual key code of a chord
    double dragThreshold = 4.0;           // points
    double holdTime = 0.45;               // seconds
    GestureScope scope = GestureScope::anywhere;
    bool useClipboard = false;
    GestureFace face = GestureFace::front;

    // Virtual key codes; the X11 layer maps keysyms onto them.
    static constexpr std::uint16_t spaceKey = KeyCode::space;
    static constexpr std::uint16_t tabKey = KeyCode::tab;
    static constexpr std::uint16_t escapeKey = KeyCode::escape;

    // Option-drag in the file manager, Control-Option-Space and Shift-Option-click;
    // a fresh list on every call.
    static std::vector<GestureDefinition> defaults();

    // Text key of a warning about a definition that cannot work well.
    std::optional<std::string> problem() const;

    // Every key is required except keyCode; any defect fails the definition.
    static GestureDefinition fromJson(const Json& value, const std::string& path);
    Json toJson() const;

    bool operator==(const GestureDefinition&) const = default;
};

} // namespace KestCore
