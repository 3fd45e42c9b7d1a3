#pragma once
// The crop window: the canvas, the header's buttons, the inspector and the
// batch footer over one crop model. Each file is cut and saved beside its
// source before the window moves on; with a crop sink on the context the
// window writes nothing and hands the normalised region of each file to it.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Crop/CropModel.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace Kestrand {

class CropStage;
class InspectorSection;
class ToolChipGrid;
class ToolDigitsText;
class ToolSegments;
class ToolToggle;

class CropToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 280;
    // Writes one file's result; the renderer's functions unless a test gives its own.
    struct Saver {
        std::function<KestCore::fs::path(const KestCore::fs::path& source, KestCore::Rect rect,
                                         std::optional<std::vector<KestCore::Point>> quad)>
            image;
        std::function<KestCore::fs::path(const KestCore::fs::path& source, KestCore::Rect normalized,
                                         std::optional<int> page)>
            pdf;
        static Saver standard();
    };

    CropToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::CropModel> model,
                 Saver saver = Saver::standard(), QWidget* parent = nullptr);
    ~CropToolView() override;

    static void registerKind();
    // The normalised rectangle of the model's crop: finite, within 0…1; none
    // for an image without width or height.
    static std::optional<KestCore::Rect> normalized(const KestCore::CropModel& model);

    const std::shared_ptr<KestCore::CropModel>& model() const { return model_; }
    CropStage* stage() const { return stage_; }
    void save();

    void refresh() override;

protected:
    void loadCurrent() override;

private:
    std::optional<std::string> primaryTitle() const;

    std::shared_ptr<KestCore::CropModel> model_;
    Saver saver_;
    int loadedPage_ = 0;

    std::vector<ToolIconButton*> buttons_; // grid, perspective, dial, swap, reset
    CropStage* stage_ = nullptr;
    InspectorSection* ratioSection_ = nullptr;
    ToolChipGrid* chips_ = nullptr;
    QWidget* customRow_ = nullptr;
    QLineEdit* customW_ = nullptr;
    QLineEdit* customH_ = nullptr;
    QLabel* currentLine_ = nullptr;
    ToolDigitsText* readout_ = nullptr;
    QLabel* position_ = nullptr;
    QWidget* pdfSection_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QSpinBox* pageStepper_ = nullptr;
    ToolSegments* scope_ = nullptr;
    QWidget* perspectiveSection_ = nullptr;
    ToolToggle* straighten_ = nullptr;
    QLabel* cornerNote_ = nullptr;
};

} // namespace Kestrand
