/*
 * Shows the editor's picture and draws the regions over it, and passes drags on to the editor.
 * modelChanged() picks the picture, places it and asks for a repaint; paintEvent() then draws the
 * picture first and the overlay on top. The stage holds no regions of its own: outlines, selection
 * and draft are read from the editor at each paint.
 */
#include "Kestrand/Tools/Redact/HideStage.hpp"

#include "Kestrand/Tools/Framework/ToolPalette.hpp"

#include "KestCore/ToolKit/Crop/CropMath.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Kestrand {

namespace K = KestCore;

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QRectF onCanvas(const K::Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

} // namespace

HideStage::HideStage(std::shared_ptr<K::HideEditor> editor, QWidget* parent)
    : ToolEditorStage(std::move(editor), "tool.hide.stage", inset, parent) {
    follow(editor_);
}

HideStage::~HideStage() = default;

void HideStage::place() {
    frameEditor();
    fitPicture();
}

void HideStage::modelChanged() {
    showPicture(editor_->preview() ? editor_->preview() : editor_->display());
    place();
    showPlaceholder(bool(picture()));
    update();
}

void HideStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // With no picture painted there is nothing for the outlines to lie on, so they are left out as
    // well.
    if (!paintPicture(painter)) return;
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlay(painter, *editor_);
}

void HideStage::paintOverlay(QPainter& painter, const K::HideEditor& editor) {
    // A reference to an optional: with nothing selected, no id matches below and each region gets
    // the dashed outline.
    const std::optional<std::string>& selection = editor.selection();
    QPen dashed(withAlpha(Qt::white, 0.75), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({4, 3}); // in pen widths, which is 1
    dashed.setMiterLimit(10);
    QPen selectedPen(toolAccent(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    selectedPen.setMiterLimit(10);
    painter.setBrush(Qt::NoBrush);
    for (const K::HideRegion& region : editor.regions()) {
        const QRectF r = onCanvas(editor.viewRect(region));
        const bool selected = selection && *selection == region.id;
        painter.setPen(selected ? selectedPen : dashed);
        painter.drawRect(r);
        if (!selected) continue;
        painter.setPen(QPen(toolAccent(), 1.5));
        painter.setBrush(Qt::white);
        const K::Rect view = editor.viewRect(region);
        for (K::CropHandle h : K::cropHandles) {
            const K::Point at = K::point(h, view);
            painter.drawEllipse(QPointF(at.x, at.y), handleDiameter / 2, handleDiameter / 2);
        }
        // The handles were filled white; with that brush left in place, drawRect() would fill the
        // next region and hide the picture under it.
        painter.setBrush(Qt::NoBrush);
    }
    if (const auto& draft = editor.draft()) {
        // The draft is in pixels; the canvas shows it scaled into the frame.
        const double s = editor.scale();
        // With the frame at (28, 28) and a scale of 0.5, a draft at (100, 40) of 200 × 60 pixels
        // is drawn at (78, 48), 100 × 30 large.
        const QRectF r(editor.frame.minX() + draft->minX() * s, editor.frame.minY() + draft->minY() * s,
                       draft->width() * s, draft->height() * s);
        painter.setPen(QPen(toolAccent(), 1.5));
        painter.setBrush(withAlpha(toolAccent(), 0.18));
        painter.drawRect(r);
        painter.setBrush(Qt::NoBrush);
    }
}

void HideStage::dragged(QPointF from, QPointF to) { editor_->dragChanged({from.x(), from.y()}, {to.x(), to.y()}); }

void HideStage::released(QPointF, QPointF) {
    // While the stage is inert, as HideToolView makes it during a save, a release does not reach
    // the editor.
    if (!inert()) editor_->dragEnded();
}

} // namespace Kestrand
