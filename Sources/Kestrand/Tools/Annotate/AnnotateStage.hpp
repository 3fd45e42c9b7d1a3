#pragma once
// The annotate window's working area: the editor's picture fitted with a margin and a soft
// shadow, its items (clipped to the picture) and the one being drawn over them, the
// selection's frame, and a text field over the text being typed. Every press, move and
// release, margins included, becomes a drag of the editor in the stage's own points; the
// stage keeps nothing of its own but the scaled picture and the field's focus.
#include "Kestrand/Tools/Annotate/AnnotateLayer.hpp"
#include "Kestrand/Tools/Framework/ToolStage.hpp"

#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include <memory>
#include <string>

class QLineEdit;
class QPainter;

namespace Kestrand {

class AnnotateStage : public ToolEditorStage<KestCore::AnnotateEditor> {
public:
    static constexpr double inset = 28;
    static constexpr double fieldMinimumWidth = 160;
    static constexpr double fieldSmallestFont = 11;

    explicit AnnotateStage(std::shared_ptr<KestCore::AnnotateEditor> editor, QWidget* parent = nullptr);
    ~AnnotateStage() override;

    // The field over the text being typed; none while no text is typed.
    QLineEdit* textField() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void modelChanged() override;
    void place() override;
    void dragged(QPointF from, QPointF to) override;
    void released(QPointF from, QPointF to) override;

private:
    void placeField();
    void showField();

    AnnotateLayer layer_;
    QLineEdit* field_ = nullptr;
    std::string fieldFor_; // the id of the item the field types
};

} // namespace Kestrand
