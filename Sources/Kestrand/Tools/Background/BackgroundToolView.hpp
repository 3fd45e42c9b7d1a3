#pragma once
// The background window: the framed preview of the current photo, the
// inspector with the backdrop, the shape sliders, the canvas and the batch
// mode, and the batch footer that saves and moves on. All state lives in the
// background editor; every control reads its effective style and writes it
// back. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Background/BackgroundEditor.hpp"

#include <QColor>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QPushButton;

namespace Kestrand {

class InspectorSection;
class ToolChipGrid;
class ToolMiddleText;
class ToolPreviewCanvas;
class ToolSegments;
class ToolSlider;

class BackgroundToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 290;
    static constexpr int swatchColumns = 4, swatchGap = 8, swatchHeight = 40, swatchMinWidth = 10;
    static constexpr qreal swatchRadius = 8, selectedBorder = 2.5, plainBorder = 1;

    explicit BackgroundToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);
    ~BackgroundToolView() override;

    static void registerKind();
    // The header's detail: the saved canvas as "W × H px", empty while the width is unknown.
    static std::string canvasLine(KestCore::Size fullSize, const KestCore::BackgroundStyle& style);
    // The fill kind's segment: 0 gradient (preset 0), 1 solid, 2 a picture the user picks.
    void setFillKind(int kind);
    void save();

    // The colour panel, without opacity; an invalid colour when cancelled. Tests replace it.
    std::function<QColor(const QColor& current)> chooseColour;
    // The open panel for the backdrop; none when cancelled. Tests replace it.
    std::function<std::optional<KestCore::fs::path>(const std::string& message)> choosePicture;

    const std::shared_ptr<KestCore::BackgroundEditor>& editor() const { return editor_; }
    ToolPreviewCanvas* stage() const { return stage_; }
    const std::vector<ToolIconButton*>& shapeButtons() const { return shapeButtons_; }
    ToolSegments* fillSegments() const { return fillKinds_; }
    const std::vector<QAbstractButton*>& swatches() const { return swatches_; }
    QPushButton* colourWell() const { return colourWell_; }
    QPushButton* changePicture() const { return change_; }
    ToolMiddleText* pictureName() const { return pictureName_; }
    const std::vector<ToolSlider*>& sliders() const { return sliders_; } // padding, radius, shadow
    ToolChipGrid* canvasChips() const { return chips_; }
    InspectorSection* batchSection() const { return batchSection_; }
    ToolSegments* batchSegments() const { return batch_; }

    void refresh() override;

protected:
    void appear() override;
    void loadCurrent() override;

private:
    void change(const std::function<void(KestCore::BackgroundStyle&)>& edit);
    void pickColour();
    QWidget* makeBackdrop();

    std::shared_ptr<KestCore::BackgroundEditor> editor_;

    std::vector<ToolIconButton*> shapeButtons_;
    ToolPreviewCanvas* stage_ = nullptr;
    ToolSegments* fillKinds_ = nullptr;
    QWidget* swatchGrid_ = nullptr;
    std::vector<QAbstractButton*> swatches_;
    QPushButton* colourWell_ = nullptr;
    QWidget* pictureRow_ = nullptr;
    ToolMiddleText* pictureName_ = nullptr;
    QPushButton* change_ = nullptr;
    std::vector<ToolSlider*> sliders_;
    ToolChipGrid* chips_ = nullptr;
    InspectorSection* batchSection_ = nullptr;
    ToolSegments* batch_ = nullptr;
};

} // namespace Kestrand
