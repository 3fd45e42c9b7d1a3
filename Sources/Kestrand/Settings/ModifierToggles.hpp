#pragma once
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"

#include "Kestrand/Settings/SettingsKit.hpp"

#include <QWidget>

#include <array>
#include <functional>

namespace Kestrand {

class PressableButton;

// Ctrl, Alt, Shift and Super as four small toggles; a press flips its modifier
// and hands the whole new set on. A stored fn is kept but has no toggle.
class ModifierToggles final : public QWidget, public ThemeFollower {
public:
    explicit ModifierToggles(KestCore::GestureModifiers modifiers, QWidget* parent = nullptr);

    std::function<void(KestCore::GestureModifiers)> onChange;

    void setModifiers(KestCore::GestureModifiers modifiers);
    KestCore::GestureModifiers modifiers() const { return modifiers_; }
    const std::array<PressableButton*, 4>& buttons() const { return buttons_; }
    void themeChanged() override;

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    KestCore::GestureModifiers modifiers_;
    std::array<PressableButton*, 4> buttons_{};
};

} // namespace Kestrand
