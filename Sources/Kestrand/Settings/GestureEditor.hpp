#pragma once
#include "KestCore/SystemKit/Gestures/GestureDefinition.hpp"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QSlider;
class QToolButton;

namespace Kestrand {

class KeyRecorderButton;
class ModifierToggles;
class SettingsSwitch;

// One gesture of the gestures page, edited in place. Every user change hands the whole
// changed definition to onWrite; setDefinition shows a stored one without writing anything
// back, so that a value the controls cannot show exactly (a threshold of 4.5) stays stored.
class GestureEditor final : public QWidget {
public:
    explicit GestureEditor(KestCore::GestureDefinition definition, QWidget* parent = nullptr);

    std::function<void(const KestCore::GestureDefinition&)> onWrite;
    std::function<void()> onRemove;

    void setDefinition(const KestCore::GestureDefinition& definition);
    // Empty hides the note.
    void setWindowManagerNote(const QString& text);
    const KestCore::GestureDefinition& definition() const { return definition_; }

    // The controls, for the tests and the demo's coordinates.
    struct Controls {
        SettingsSwitch* enabled = nullptr;
        QLabel* summary = nullptr;
        QComboBox* kind = nullptr;
        QToolButton* remove = nullptr;
        ModifierToggles* modifiers = nullptr;
        KeyRecorderButton* recorder = nullptr;
        QWidget* buttonGroup = nullptr;
        QComboBox* button = nullptr;
        QWidget* thresholdGroup = nullptr;
        QLabel* thresholdLabel = nullptr;
        QSlider* threshold = nullptr;
        QWidget* holdGroup = nullptr;
        QLabel* holdLabel = nullptr;
        QSlider* hold = nullptr;
        QComboBox* scope = nullptr;
        QComboBox* face = nullptr;
        QCheckBox* clipboard = nullptr;
        QWidget* problem = nullptr;
        QLabel* problemText = nullptr;
        // Shown while the window manager takes the gesture's presses for itself.
        QWidget* windowManager = nullptr;
        QLabel* windowManagerText = nullptr;
        QGraphicsOpacityEffect* opacity = nullptr;
    };
    const Controls& controls() const { return controls_; }

    // Slider steps: whole points, and twentieths of a second.
    static constexpr double holdStep = 0.05;

private:
    void sync();
    void write(const std::function<void(KestCore::GestureDefinition&)>& change);

    KestCore::GestureDefinition definition_;
    Controls controls_;
};

} // namespace Kestrand
