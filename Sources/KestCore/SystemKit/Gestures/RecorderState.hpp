#pragma once
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KestCore {

// The key recorder's two states: idle shows the current key, recording waits
// for the next key press. The widget hands it presses of keys that are not
// modifiers alone.
class RecorderState {
public:
    struct Recorded {
        std::uint16_t keyCode;
        GestureModifiers modifiers; // without fn
    };

    explicit RecorderState(std::optional<std::uint16_t> current = std::nullopt) : current_(current) {}

    bool recording() const { return recording_; }
    std::optional<std::uint16_t> current() const { return current_; }

    // A click: arms, or keeps an armed recorder armed.
    void begin() { recording_ = true; }
    // Focus lost: back to idle without recording.
    void cancel() { recording_ = false; }
    // The stored key changed; ignored while armed so a recording is not overwritten.
    void sync(std::optional<std::uint16_t> keyCode);
    // A key press: nothing while idle (the press is not the recorder's) or for Escape;
    // else the recorded key. Either way an armed recorder returns to idle.
    std::optional<Recorded> press(std::uint16_t keyCode, GestureModifiers modifiers);

    // Title text key or key name, in a language.
    std::string title(std::string_view language) const;

    // The recording written onto a definition: the key always, the modifiers only
    // when some were held (a bare key keeps the ones set with the toggles).
    static GestureDefinition applied(GestureDefinition definition, const Recorded& recorded);

private:
    bool recording_ = false;
    std::optional<std::uint16_t> current_;
};

} // namespace KestCore
