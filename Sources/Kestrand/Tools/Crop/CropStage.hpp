#pragma once
// The crop window's working area: the model's picture fitted with a margin,
// the crop overlay over it and the aspect dial while it is open. Pointer
// drags and hover become calls of the model; the stage keeps nothing of its
// own but the scaled picture.
#include "KestCore/ToolKit/Crop/CropModel.hpp"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace Kestrand {

class ToolPlaceholder;

class CropStage : public QWidget {
public:
    static constexpr double inset = 36;
    static constexpr double dialRadius = 80;
    static constexpr double labelMinimumWidth = 90;

    explicit CropStage(std::shared_ptr<KestCore::CropModel> model, QWidget* parent = nullptr);
    ~CropStage() override;

    const std::shared_ptr<KestCore::CropModel>& model() const { return model_; }
    // Where the picture lies, in the stage's points.
    QRectF fitted() const;
    // Whether the stage takes pointer input (it does not while a save runs).
    void setInert(bool inert) { inert_ = inert; }

    // The overlay and dial alone, for the stage and its benchmark: `canvas`
    // is the stage's size.
    static void paintOverlay(QPainter& painter, const KestCore::CropModel& model, QSizeF canvas);
    static void paintDial(QPainter& painter, QPointF centre, std::optional<int> hover,
                          const KestCore::CropAspect& current);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void modelChanged();
    void place();
    void showPlaceholder();

    std::shared_ptr<KestCore::CropModel> model_;
    KestCore::Observable::Token token_ = 0;
    KestCore::ToolImage shown_; // the display the picture was made from
    QImage picture_;
    QPixmap scaled_; // the picture at the fitted size, made once per resize
    QSize scaledFor_;
    std::optional<QPointF> pressed_;
    bool inert_ = false;
    ToolPlaceholder* placeholder_ = nullptr;
    int placeholderState_ = -1;
    std::optional<std::string> placeholderTitle_;
};

} // namespace Kestrand
