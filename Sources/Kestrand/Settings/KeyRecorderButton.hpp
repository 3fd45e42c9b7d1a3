#pragma once
#include "KestCore/SystemKit/Gestures/RecorderState.hpp"

#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>

namespace Kestrand {

// A button that shows a chord's key and, once clicked, records the next key
// pressed with the modifiers held. Escape or leaving the button cancels.
class KeyRecorderButton final : public QPushButton {
public:
    explicit KeyRecorderButton(std::optional<std::uint16_t> keyCode, QWidget* parent = nullptr);

    std::function<void(const KestCore::RecorderState::Recorded&)> onRecord;

    // The stored key; left alone while recording.
    void setKeyCode(std::optional<std::uint16_t> keyCode);
    bool recording() const { return state_.recording(); }

protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();

    KestCore::RecorderState state_;
};

} // namespace Kestrand
