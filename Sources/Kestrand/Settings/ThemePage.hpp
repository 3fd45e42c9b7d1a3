#pragma once
// The theme page: appearance, accent, corner radius, zoom, motion and progress style, each
// written into the settings store at once, and a sample notification card drawn with the
// theme as it is now. The page keeps no state of its own. Main thread only.
#include "KestCore/SystemKit/Feedback/ToastModel.hpp"
#include "KestCore/SystemKit/Settings/SettingsStore.hpp"

#include <QAbstractButton>
#include <QScrollArea>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QVBoxLayout;

namespace Kestrand {

class PressableButtonStyle;
class SegmentedControl;
class SettingsCard;
class SwitchRow;
class ToastCard;

// A round colour button: 22 px, ringed when selected.
class SwatchButton final : public QAbstractButton {
public:
    static constexpr double diameter = 22;
    SwatchButton(QColor colour, QWidget* parent = nullptr);
    ~SwatchButton() override;
    void setColour(QColor colour);
    const QColor& colour() const { return colour_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool selected_ = false;
    std::unique_ptr<PressableButtonStyle> style_;
};

class ThemePage final : public QScrollArea {
public:
    // Asked with the colour shown; the colour chosen, or nothing when cancelled.
    using ColourChooser = std::function<std::optional<QColor>(QWidget* parent, const QColor& shown)>;
    // The system's colour dialog, without opacity.
    static ColourChooser standardChooser();

    // The zoom slider's steps: (90 + 5 k) / 100 for k = 0 … 8.
    static constexpr int zoomSteps = 9;
    static double zoomOfStep(int step) { return (90 + 5 * step) / 100.0; }
    static int stepOfZoom(double zoom);

    explicit ThemePage(KestCore::SettingsStore& store, ColourChooser chooser = standardChooser(),
                       QWidget* parent = nullptr);
    ~ThemePage() override;

    SegmentedControl* mode() const { return mode_; }
    SwatchButton* vivid(int index) const { return vivid_.at(index); }
    SwatchButton* pastel(int index) const { return pastel_.at(index); }
    SwatchButton* colourWell() const { return well_; }
    QLabel* customMark() const { return customMark_; }
    QLabel* cornerText() const { return cornerText_; }
    QSlider* corner() const { return corner_; }
    QLabel* zoomText() const { return zoomText_; }
    QSlider* zoom() const { return zoom_; }
    SwitchRow* followMotion() const { return follow_; }
    SwitchRow* reduceMotion() const { return reduce_; }
    SegmentedControl* progress() const { return progress_; }
    ToastCard* preview() const { return preview_; }

    // The colour well's action.
    void chooseCustom();

private:
    // One assignment of the whole record with one theme field changed.
    void bind(const std::function<void(KestCore::ThemeSettings&)>& change);
    // Shows the store's theme without telling anyone.
    void sync();
    void rebuildPreview(const KestCore::ThemeSettings& theme);
    QWidget* swatchRow(const std::string& titleKey, const std::array<std::string_view, 6>& colours,
                       KestCore::AccentPalette palette, std::array<SwatchButton*, 6>& buttons);

    KestCore::SettingsStore& store_;
    ColourChooser chooser_;
    KestCore::Observable::Token subscription_ = 0;
    bool syncing_ = false;
    SegmentedControl* mode_;
    std::array<SwatchButton*, 6> vivid_{};
    std::array<SwatchButton*, 6> pastel_{};
    SwatchButton* well_;
    QLabel* customMark_;
    QLabel* cornerText_;
    QSlider* corner_;
    QLabel* zoomText_;
    QSlider* zoom_;
    SwitchRow* follow_;
    SwitchRow* reduce_;
    SegmentedControl* progress_;
    SettingsCard* previewCard_;
    KestCore::ToastModel previewModel_;
    ToastCard* preview_ = nullptr;
    std::optional<KestCore::ThemeSettings> previewTheme_;
};

} // namespace Kestrand
