/*
 * Translates modifier keys between platform masks, the program's own bits and display text, and
 * builds, checks and stores gesture definitions. A definition travels through fromJson() and
 * toJson(), which have to agree on the key names. problem() is a separate check: reading does not
 * call it, so a definition with a warning still loads.
 */
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"
#include "KestCore/Platform/Records/RecordCodec.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <bit>

namespace KestCore {

// Tests each mask separately and drops other bits: 0xC0000 holds 0x40000 and 0x80000, which gives
// control and option, rawValue 6.
GestureModifiers GestureModifiers::fromCGFlags(std::uint64_t flags) {
    GestureModifiers out;
    if (flags & 0x20000) out |= shift();
    if (flags & 0x40000) out |= control();
    if (flags & 0x80000) out |= option();
    if (flags & 0x100000) out |= command();
    if (flags & 0x800000) out |= function();
    return out;
}

GestureModifiers GestureModifiers::fromX11State(unsigned state) {
    // ShiftMask, ControlMask, Mod1Mask, Mod4Mask of the X protocol.
    GestureModifiers out;
    // Only these four bits are read, so Caps Lock (bit 1) does not alter the set. State 5 has bits
    // 0 and 2 and gives shift and control, rawValue 3.
    if (state & (1u << 0)) out |= shift();
    if (state & (1u << 2)) out |= control();
    if (state & (1u << 3)) out |= option();
    if (state & (1u << 6)) out |= command();
    return out;
}

// popcount takes unsigned types only, hence the cast. Stored bits beyond the five members are
// counted as well.
int GestureModifiers::count() const { return std::popcount(static_cast<std::uint64_t>(rawValue)); }

std::string GestureModifiers::symbols() const {
    std::string out;
    if (contains(function())) out += "fn";
    if (contains(control())) out += "\u2303";
    if (contains(option())) out += "\u2325";
    if (contains(shift())) out += "\u21E7";
    if (contains(command())) out += "\u2318";
    return out;
}

std::vector<std::string_view> GestureModifiers::names() const {
    std::vector<std::string_view> out;
    if (contains(function())) out.push_back("fn");
    if (contains(control())) out.push_back("Ctrl");
    if (contains(option())) out.push_back("Alt");
    if (contains(shift())) out.push_back("Shift");
    if (contains(command())) out.push_back("Super");
    return out;
}

// The ids are fixed, so the same gesture keeps its id across calls. Fields that make() does not
// set keep the member defaults, such as the left button and the 0.45 second hold.
std::vector<GestureDefinition> GestureDefinition::defaults() {
    auto make = [](const char* id, GestureKind kind, GestureModifiers modifiers, std::optional<std::uint16_t> key,
                   GestureScope scope) {
        GestureDefinition d;
        d.id = id;
        d.kind = kind;
        d.modifiers = modifiers;
        d.keyCode = key;
        d.scope = scope;
        return d;
    };
    return {
        make("6D0C2E3A-0001-4000-8000-000000000001", GestureKind::drag, GestureModifiers::option(), std::nullopt,
             GestureScope::fileManagerOnly),
        make("6D0C2E3A-0002-4000-8000-000000000002", GestureKind::keyChord,
             GestureModifiers::control() | GestureModifiers::option(), spaceKey, GestureScope::anywhere),
        make("6D0C2E3A-0003-4000-8000-000000000003", GestureKind::click,
             GestureModifiers::shift() | GestureModifiers::option(), std::nullopt, GestureScope::anywhere),
    };
}

// The first match wins, so a chord lacking both key and modifier reports the missing key. Fn alone
// counts as bare: 16 without functionBit is 0. A bare drag, hold or click is a problem only with
// the left button.
std::optional<std::string> GestureDefinition::problem() const {
    bool bare = modifiers.significant().empty();
    bool left = button == GestureMouseButton::left;
    if (kind == GestureKind::drag && bare && left) return "gesture.problem.bareDrag";
    if ((kind == GestureKind::hold || kind == GestureKind::click) && bare && left) return "gesture.problem.bareClick";
    if (kind == GestureKind::keyChord && !keyCode) return "gesture.problem.noKey";
    if (kind == GestureKind::keyChord && bare) return "gesture.problem.bareKey";
    return std::nullopt;
}

GestureDefinition GestureDefinition::fromJson(const Json& value, const std::string& path) {
    JsonReader r(value, path);
    GestureDefinition d;
    std::string id = r.required<std::string>("id");
    if (!isUUID(id)) throw JsonError("expected a UUID", r.pathOf("id"));
    // Ids are compared as text elsewhere in their upper-case form, so lower-case input is raised
    // here.
    d.id = Unicode::uppercase(id);
    d.enabled = r.required<bool>("enabled");
    d.kind = requiredRawValue<GestureKind>(r, "kind");
    // Taken as stored, so bits beyond the known members survive a round trip.
    d.modifiers.rawValue = r.required<std::int64_t>("modifiers");
    d.button = requiredRawValue<GestureMouseButton>(r, "button");
    d.keyCode = r.optional<std::uint16_t>("keyCode");
    d.dragThreshold = r.required<double>("dragThreshold");
    d.holdTime = r.required<double>("holdTime");
    d.scope = requiredRawValue<GestureScope>(r, "scope");
    d.useClipboard = r.required<bool>("useClipboard");
    d.face = requiredRawValue<GestureFace>(r, "face");
    return d;
}

Json GestureDefinition::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["enabled"] = enabled;
    j["kind"] = rawValueJson(kind);
    j["modifiers"] = modifiers.rawValue;
    j["button"] = rawValueJson(button);
    // Left out when absent, which fromJson() reads back as no key.
    if (keyCode) j["keyCode"] = *keyCode;
    j["dragThreshold"] = dragThreshold;
    j["holdTime"] = holdTime;
    j["scope"] = rawValueJson(scope);
    j["useClipboard"] = useClipboard;
    j["face"] = rawValueJson(face);
    return j;
}

} // namespace KestCore
