#pragma once
// The annotate window's working area: the editor's picture fitted with a margin and a soft
// shadow, its items (clipped to the picture) and the one being drawn over them, the
// selection's frame, and a text field over the text being typed. Every press, move and
// release, margins included, becomes a drag of the editor in the stage's own points; the
// stage keeps nothing of its own but the scaled picture and the field's focus.
#include "Kestrand/Tools/Annotate/AnnotateLayer.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "KestCore/ToolKit/Annotate/AnnotateEditor.hpp"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QPainter;

namespace Kestrand {

class AnnotateStage : public QWidget {
public:
    static constexpr double inset = 28;
    static constexpr double fieldMinimumWidth = 160;
    static constexpr double fieldSmallestFont = 11;

    explicit AnnotateStage(std::shared_ptr<KestCore::AnnotateEditor> editor, QWidget* parent = nullptr);
    ~AnnotateStage() override;

    const std::shared_ptr<KestCore::AnnotateEditor>& editor() const { return editor_; }
    // Where the picture lies, in the stage's points.
    QRectF fitted() const;
    // The field over the text being typed; none while no text is typed.
    QLineEdit* textField() const { return field_; }
    // While a save runs the pointer changes nothing.
    void setInert(bool inert) { inert_ = inert; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void editorChanged();
    void place();
    void placeField();
    void showField();

    std::shared_ptr<KestCore::AnnotateEditor> editor_;
    KestCore::Observable::Token token_ = 0;
    KestCore::ToolImage shown_; // the picture the pixmap was made from
    QImage picture_;
    ToolImages::ShadowedPicture scaled_; // at the fitted size, made once per resize
    AnnotateLayer layer_;
    std::optional<QPointF> pressed_;
    bool inert_ = false;
    StagePlaceholder placeholder_;
    QLineEdit* field_ = nullptr;
    std::string fieldFor_; // the id of the item the field types
};

} // namespace Kestrand
