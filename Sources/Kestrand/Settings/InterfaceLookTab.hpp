#pragma once
// The interface page's "개인화" tab: the accent, size, opacity and animation of the menu and the
// surfaces with a sketch of the current layout, and per file group its own layout and the
// actions shown first.
#include "KestCore/SystemKit/Settings/InterfacePageModel.hpp"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

namespace Kestrand {

class PressableButton;
struct MenuSketch;

class InterfaceLookTab final : public QWidget {
public:
    // `openGestures`: the gesture settings; without it the button to them is hidden.
    InterfaceLookTab(KestCore::InterfacePageModel& model, KestCore::InterfaceSettings& settings,
                     std::function<void()> openGestures, QWidget* parent = nullptr);

    // Shows the record without a word; the pin rows are made again when the list changed.
    void sync();

    const std::vector<PressableButton*>& swatches() const { return swatches_; }
    QSlider* scale() const { return scale_; }
    QSlider* opacity() const { return opacity_; }
    QLabel* scaleLabel() const { return scaleLabel_; }
    QLabel* opacityLabel() const { return opacityLabel_; }
    QCheckBox* animate() const { return animate_; }
    QPushButton* gestures() const { return gestures_; }
    QWidget* sketchView() const { return sketch_; }
    // What the sketch draws now.
    MenuSketch sketch() const;
    QComboBox* groups() const { return groups_; }
    QComboBox* groupLayout() const { return groupLayout_; }
    QPushButton* pinButton() const { return pin_; }
    QMenu* pinMenu() const { return pinMenu_; }
    struct Row {
        std::string id;
        QPushButton* up = nullptr;
        QPushButton* remove = nullptr;
    };
    const std::vector<Row>& pinRows() const { return rows_; }

    // Slider positions are whole steps of 5 %: position × 5 is the percent stored.
    static int position(double value);

private:
    QWidget* lookCard();
    QWidget* typeCard();
    void fillPinMenu();
    void makeRows();

    KestCore::InterfacePageModel& model_;
    KestCore::InterfaceSettings& settings_;
    std::function<void()> openGestures_;
    std::vector<PressableButton*> swatches_;
    QSlider* scale_ = nullptr;
    QSlider* opacity_ = nullptr;
    QLabel* scaleLabel_ = nullptr;
    QLabel* opacityLabel_ = nullptr;
    QCheckBox* animate_ = nullptr;
    QPushButton* gestures_ = nullptr;
    QWidget* sketch_ = nullptr;
    QComboBox* groups_ = nullptr;
    QComboBox* groupLayout_ = nullptr;
    QPushButton* pin_ = nullptr;
    QMenu* pinMenu_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    std::vector<Row> rows_;
    std::vector<std::string> shownPins_;
    std::string shownGroup_;
    bool rowsMade_ = false;
};

} // namespace Kestrand
