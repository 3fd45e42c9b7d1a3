/*
 * Moves a recorder between idle and recording: one key press ends a recording and yields the key
 * with its modifiers, which applied() then writes onto a copy of a gesture definition.
 */
#include "KestCore/SystemKit/Gestures/RecorderState.hpp"

#include "KestCore/SystemKit/Gestures/KeyNames.hpp"
#include "KestCore/Texts/L10n.hpp"

namespace KestCore {

void RecorderState::sync(std::optional<std::uint16_t> keyCode) {
    if (!recording_) current_ = keyCode;
}

std::optional<RecorderState::Recorded> RecorderState::press(std::uint16_t keyCode, GestureModifiers modifiers) {
    if (!recording_) return std::nullopt;
    // Cleared before the Escape test, so Escape also ends the recording while current_ keeps its
    // old key.
    recording_ = false;
    if (keyCode == KeyCode::escape) return std::nullopt;
    current_ = keyCode;
    return Recorded{keyCode, modifiers - GestureModifiers::function()};
}

std::string RecorderState::title(std::string_view language) const {
    if (recording_) return L10n::text("shortcuts.recording", language);
    if (!current_) return L10n::text("shortcuts.record", language);
    return KeyNames::name(*current_);
}

GestureDefinition RecorderState::applied(GestureDefinition definition, const Recorded& recorded) {
    definition.keyCode = recorded.keyCode;
    // press() has already taken fn out, so fn with F5 counts as a bare key here.
    if (!recorded.modifiers.empty()) definition.modifiers = recorded.modifiers;
    return definition;
}

} // namespace KestCore
