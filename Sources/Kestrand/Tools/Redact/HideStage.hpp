#pragma once
// The redaction window's working area: the editor's preview (or, until the
// first one arrives, its display copy) fitted with a margin and a soft
// shadow, the regions' outlines, handles and draft over it. Every press,
// move and release becomes a drag of the editor, wherever it starts; the
// editor clamps what lies outside the picture.
#include "Kestrand/Tools/Framework/ToolStage.hpp"

#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include <memory>

class QPainter;

namespace Kestrand {

class HideStage : public ToolEditorStage<KestCore::HideEditor> {
public:
    static constexpr double inset = 28;
    static constexpr double handleDiameter = 9;

    explicit HideStage(std::shared_ptr<KestCore::HideEditor> editor, QWidget* parent = nullptr);
    ~HideStage() override;

    // The outlines, handles and draft alone, for the stage and its benchmark.
    static void paintOverlay(QPainter& painter, const KestCore::HideEditor& editor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void modelChanged() override;
    void place() override;
    void dragged(QPointF from, QPointF to) override;
    void released(QPointF from, QPointF to) override;
};

} // namespace Kestrand
