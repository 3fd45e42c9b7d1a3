#pragma once
// The upscale window: the model, scale and format on the left, the batch's
// files with their previews, sizes before and after and states on the right,
// the overall progress and the start or cancel button below. The runner does
// the work; the view lays its state out. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Upscale/UpscaleRunner.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Kestrand {

class ToolPrimaryButton;
class ToolSegments;

class UpscaleToolView : public ToolView {
public:
    static constexpr int settingsWidth = 300;
    static constexpr int settingsMargin = 18;
    static constexpr int previewSide = 52;
    static constexpr int overallWidth = 180;
    static constexpr int rowBarWidth = 90;
    // The formats offered, in their order: the value and its text key.
    static const std::vector<std::pair<std::string, std::string>>& formats();

    explicit UpscaleToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);
    ~UpscaleToolView() override;

    // The launcher's view for the upscale window kind.
    static void registerKind();

    // What a result of the format is written as (the writer's own rule).
    static KestCore::ToolFileType outputType(const std::string& format, const KestCore::fs::path& source);

    const std::shared_ptr<KestCore::UpscaleRunner>& runner() const { return runner_; }
    // The models offered: the built-in one first, then the environment's others.
    std::vector<KestCore::UpscaleModel> models() const;
    std::optional<KestCore::UpscaleModel> selected() const;
    // "1200×800 → 2400×1600 px"; empty when the size is not known.
    std::string sizeText(const KestCore::fs::path& file) const;
    // The start button's title for the current choices.
    std::string startTitle() const;
    void start();
    void chooseModel(const KestCore::UpscaleModel& model);

    // Redraws everything from the runner: after each change.
    void refresh() override;

    QPushButton* startButton() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* closeButton() const { return close_; }
    ToolSegments* scaleSegments() const { return scales_; }
    QComboBox* formatBox() const { return format_; }
    QProgressBar* overallBar() const { return overall_; }
    const std::vector<QPushButton*>& modelRows() const { return modelRows_; }
    // Per file row: what its status shows ("대기", "bar 0.25", "완료", ...) and its 완료 button.
    QString rowStatus(std::size_t index) const;
    QPushButton* rowDoneButton(std::size_t index) const;

protected:
    void appear() override;

private:
    class ModelRow;
    class FileRow;
    std::shared_ptr<KestCore::UpscaleRunner> runner_;
    std::map<KestCore::fs::path, KestCore::PixelSize> sizes_;

    QVBoxLayout* modelColumn_ = nullptr;
    std::vector<QPushButton*> modelRows_;
    QWidget* scaleHolder_ = nullptr;
    ToolSegments* scales_ = nullptr;
    std::vector<int> shownScales_;
    QComboBox* format_ = nullptr;
    std::vector<FileRow*> rows_;
    QPushButton* close_ = nullptr;
    QProgressBar* overall_ = nullptr;
    QLabel* percent_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ToolPrimaryButton* start_ = nullptr;

    QWidget* makeSettings();
    QWidget* makeFileList();
    std::vector<QWidget*> makeFooter();
    void rebuildScales();
    void readSizes();
};

} // namespace Kestrand
