#pragma once
// The image edit window: the header's quick buttons, the live preview over a
// checkerboard, the inspector with every setting, and the batch footer that
// saves this photo or the whole rest of the batch. Everything goes through
// one editor model; the settings are stored as they change.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/ImageEdit/ImageEditor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Kestrand {

class ToolPreviewCanvas;
class InspectorSection;
class ToolDigitsText;
class ToolSegments;
class ToolSlider;
class ToolToggle;

class ImageEditToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 300;

    ImageEditToolView(std::shared_ptr<KestCore::ToolContext> context,
                      std::shared_ptr<KestCore::ImageEditSettingsStore> store = nullptr, QWidget* parent = nullptr);
    ~ImageEditToolView() override;

    static void registerKind();
    // What the header's detail line shows: "W×H → w×h px", or empty.
    static std::string sizeLine(KestCore::Size size, const KestCore::ImageEditSettings& settings);
    // The keys the window uses; true when used.
    static bool handleKey(KestCore::ImageEditor& editor, const KestCore::ToolKey& key);

    const std::shared_ptr<KestCore::ImageEditor>& editor() const { return editor_; }
    QPushButton* applyRestButton() const { return applyRest_; }
    ToolPreviewCanvas* canvas() const { return canvas_; }
    void save(bool all);

    void refresh() override;

protected:
    void appear() override;
    void loadCurrent() override;

private:
    void rebuildModeFields();
    void change(const std::function<void(KestCore::ImageEditSettings&)>& edit);
    QWidget* numberRow(const char* titleKey, std::function<double()> get, std::function<void(double)> set,
                       std::optional<std::string> suffix, int decimals, int width);

    std::shared_ptr<KestCore::ImageEditSettingsStore> store_;
    std::shared_ptr<KestCore::ImageEditor> editor_;
    std::optional<KestCore::ResizeMode> builtMode_;
    std::optional<KestCore::LengthUnit> builtUnit_;

    std::vector<ToolIconButton*> toggles_; // flipH, flipV, grayscale
    ToolPreviewCanvas* canvas_ = nullptr;
    QComboBox* format_ = nullptr;
    std::vector<std::string> formatValues_;
    ToolSlider* quality_ = nullptr;
    QLabel* lossless_ = nullptr;
    ToolSegments* modes_ = nullptr;
    QWidget* modeFields_ = nullptr;
    std::vector<std::function<void()>> fieldRefreshers_;
    // The mode fields' texts: made again with the fields.
    std::vector<std::function<void()>> fieldSayings_;
    QWidget* resultRow_ = nullptr;
    ToolDigitsText* result_ = nullptr;
    ToolDigitsText* degrees_ = nullptr;
    std::vector<ToolToggle*> switches_;
    QLabel* progress_ = nullptr;
    QPushButton* applyRest_ = nullptr;
};

} // namespace Kestrand
