#pragma once
// The crop window's working area: the model's picture fitted with a margin,
// the crop overlay over it and the aspect dial while it is open. Pointer
// drags and hover become calls of the model; the stage keeps nothing of its
// own but the scaled picture, and repaints only what a change moved.
#include "Kestrand/Tools/Framework/ToolStage.hpp"

#include "KestCore/ToolKit/Crop/CropModel.hpp"

#include <QImage>
#include <QPixmap>
#include <QRegion>

#include <memory>
#include <optional>

class QPainter;

namespace Kestrand {

class CropStage : public ToolEditorStage<KestCore::CropModel, ToolStage> {
public:
    static constexpr double inset = 36;
    static constexpr double dialRadius = 80;
    static constexpr double labelMinimumWidth = 90;

    explicit CropStage(std::shared_ptr<KestCore::CropModel> model, QWidget* parent = nullptr);
    ~CropStage() override;

    // The picture at its fitted size as the stage shows it, plain and dimmed,
    // both already laid on the stage's colour: made once per size, so that a
    // frame only copies pixels instead of blending the dimming over them.
    struct Backdrop {
        QPixmap plain;
        QPixmap dimmed;
        QColor stage;
        QSize size; // in points
    };
    static Backdrop makeBackdrop(const QImage& picture, QSize size, qreal ratio);

    // The stage's `dirty` area (the picture, the overlay over it and the dial),
    // for the stage and its benchmark: `canvas` is the stage's size.
    static void paint(QPainter& painter, const KestCore::CropModel& model, QSizeF canvas, const Backdrop& backdrop,
                      const QRegion& dirty);

    static void paintDial(QPainter& painter, QPointF centre, std::optional<int> hover,
                          const KestCore::CropAspect& current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void modelChanged() override;
    void place() override;
    bool canPress() const override { return bool(editor_->display()); }
    void pressedAt(QPointF at) override;
    void dragged(QPointF from, QPointF to) override;
    void released(QPointF from, QPointF to) override;
    void hovered(QPointF at) override;

private:
    KestCore::ToolImage shown_; // the display the picture was made from
    QImage picture_;
    Backdrop backdrop_;
    QSize backdropFor_;
    // What the last state asked to be painted: the undimmed inside, the
    // marks over it (outline, handles, thirds, label, dial) and the picture's place.
    QRegion inside_, marks_;
    QRectF insideFrame_;
};

} // namespace Kestrand
