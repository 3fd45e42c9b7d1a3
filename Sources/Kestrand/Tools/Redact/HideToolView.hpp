#pragma once
// The redaction window: the canvas, the header's style and history buttons,
// the inspector and the batch footer over one redaction editor. Each file is
// saved as a hidden copy beside its source before the window moves on.
#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace KestCore {
class ToolContext;
}

namespace Kestrand {

class HideStage;
class InspectorSection;
class ToolBatchFooter;
class ToolChipGrid;
class ToolFileLabel;
class ToolIconButton;
class ToolSlider;
class ToolToggle;

class HideToolView : public QWidget {
public:
    static constexpr double inspectorWidth = 250;
    // Writes one file's hidden copy; the renderer's export unless a test gives its own.
    using Saver = std::function<KestCore::fs::path(const KestCore::fs::path& source,
                                                   const std::vector<KestCore::HideRegion>& regions)>;
    static Saver standardSaver();

    HideToolView(std::shared_ptr<KestCore::ToolContext> context, std::shared_ptr<KestCore::HideEditor> editor,
                 Saver saver = standardSaver(), QWidget* parent = nullptr);
    ~HideToolView() override;

    static void registerKind();

    const std::shared_ptr<KestCore::HideEditor>& editor() const { return editor_; }
    HideStage* stage() const { return stage_; }
    ToolBatchFooter* footer() const { return footer_; }
    InspectorSection* styleSection() const { return styleSection_; }
    ToolSlider* strengthSlider() const { return strength_; }
    ToolChipGrid* chips() const { return chips_; }
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void loadCurrent();

    std::shared_ptr<KestCore::ToolContext> context_;
    std::shared_ptr<KestCore::HideEditor> editor_;
    Saver saver_;
    KestCore::Observable::Token token_ = 0;
    bool shown_ = false;

    ToolFileLabel* fileLabel_ = nullptr;
    std::vector<ToolIconButton*> styleButtons_; // in style order
    ToolIconButton* undo_ = nullptr;
    ToolIconButton* redo_ = nullptr;
    ToolIconButton* clear_ = nullptr;
    HideStage* stage_ = nullptr;
    InspectorSection* styleSection_ = nullptr;
    ToolChipGrid* chips_ = nullptr;
    ToolSlider* strength_ = nullptr;
    ToolToggle* keep_ = nullptr;
    QWidget* noticeHolder_ = nullptr;
    std::optional<std::string> noticeShown_;
    ToolBatchFooter* footer_ = nullptr;
};

} // namespace Kestrand
