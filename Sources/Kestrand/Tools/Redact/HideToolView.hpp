#pragma once
// The redaction window: the canvas, the header's style and history buttons,
// the inspector and the batch footer over one redaction editor. Each file is
// saved as a hidden copy beside its source before the window moves on.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Kestrand {

class HideStage;
class InspectorSection;
class ToolChipGrid;
class ToolSlider;
class ToolToggle;

class HideToolView : public ToolView {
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
    InspectorSection* styleSection() const { return styleSection_; }
    ToolSlider* strengthSlider() const { return strength_; }
    ToolChipGrid* chips() const { return chips_; }
    void save();

    void refresh() override;

protected:
    void loadCurrent() override;

private:
    std::shared_ptr<KestCore::HideEditor> editor_;
    Saver saver_;

    std::vector<ToolIconButton*> styleButtons_; // in style order
    ToolIconButton* clear_ = nullptr;
    HideStage* stage_ = nullptr;
    InspectorSection* styleSection_ = nullptr;
    ToolChipGrid* chips_ = nullptr;
    ToolSlider* strength_ = nullptr;
    ToolToggle* keep_ = nullptr;
};

} // namespace Kestrand
