#pragma once
// The redaction window's working area: the editor's preview (or, until the
// first one arrives, its display copy) fitted with a margin and a soft
// shadow, the regions' outlines, handles and draft over it. Every press,
// move and release becomes a drag of the editor, wherever it starts; the
// editor clamps what lies outside the picture.
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"

#include "KestCore/ToolKit/Redact/HideEditor.hpp"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace Kestrand {

class HideStage : public QWidget {
public:
    static constexpr double inset = 28;
    static constexpr double handleDiameter = 9;

    explicit HideStage(std::shared_ptr<KestCore::HideEditor> editor, QWidget* parent = nullptr);
    ~HideStage() override;

    // Where the picture lies, in the stage's points.
    QRectF fitted() const;
    // Whether the stage takes pointer input (it does not while a save runs).
    void setInert(bool inert) { inert_ = inert; }

    // The outlines, handles and draft alone, for the stage and its benchmark.
    static void paintOverlay(QPainter& painter, const KestCore::HideEditor& editor);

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

    std::shared_ptr<KestCore::HideEditor> editor_;
    KestCore::Observable::Token token_ = 0;
    KestCore::ToolImage shown_; // the picture the pixmap was made from
    QImage picture_;
    ToolImages::ShadowedPicture scaled_; // at the fitted size, made once per resize
    std::optional<QPointF> pressed_;
    bool inert_ = false;
    StagePlaceholder placeholder_;
};

} // namespace Kestrand
