/*
 * Shows a picture fitted and centred on the stage, with a shadow and, for pictures with alpha, a
 * checkerboard behind it. The canvas paints the stage and shadow itself; board and picture are
 * child widgets lying over them on the same rectangle. show() takes a new picture and resizing
 * changes the room, and both go through place(). pictureRect() is the one source of the geometry,
 * so shadow and children stay aligned.
 */
#include "Kestrand/Tools/Framework/ToolPreviewCanvas.hpp"

#include "Kestrand/ViewKit/InterfaceLocale.hpp"

#include "Kestrand/Tools/Framework/Checkerboard.hpp"
#include "Kestrand/Tools/Framework/ToolImages.hpp"
#include "Kestrand/Tools/Framework/ToolPalette.hpp"
#include "Kestrand/Tools/Framework/ToolPlaceholder.hpp"
#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Kestrand {

class ToolPreviewCanvas::Picture : public QWidget {
public:
    Picture(const std::string& name, QWidget* parent) : QWidget(parent) {
        // Keeps the text key rather than the translated name, so it can be looked up again after a
        // language change.
        const auto sayName = [this, name] { setAccessibleName(QString::fromStdString(KestCore::L10n::t(name))); };
        sayName();
        onLanguageChange(this, sayName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QImage image;

protected:
    void paintEvent(QPaintEvent*) override {
        if (image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretches to the widget's size; the proportions come from the geometry place() gives it.
        painter.drawImage(QRectF(0, 0, width(), height()), image);
    }
};

ToolPreviewCanvas::ToolPreviewCanvas(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    // Qt no longer clears the background, so paintEvent() must fill the whole widget, as it does
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Made before the picture, because later siblings lie on top.
    board_ = new Checkerboard(cell, this);
    picture_ = new Picture(look_.name, this);
    board_->hide();
    picture_->hide();
    setMinimumSize(200, 160);
}

void ToolPreviewCanvas::show(const KestCore::ToolImage& image, const std::optional<std::string>& error) {
    // No title means there is a picture. Without one it is the error, or else the opening text.
    const std::optional<std::string> title =
        image ? std::nullopt : std::optional(error.value_or(KestCore::L10n::t(look_.opening)));
    // Compares pointers, not pixels: a changed picture must arrive as a new buffer to be noticed.
    if (image != image_) {
        image_ = image;
        view_ = ToolImages::toQImage(image);
        picture_->image = view_;
        picture_->update();
        place();
    }
    if (title != placeholderTitle_ || (!image && !placeholder_)) {
        placeholderTitle_ = title;
        delete placeholder_;
        placeholder_ = nullptr;
        if (title) {
            // Without an error it counts as loading and gets the spinner. It is shown by hand,
            // since a child added to a visible parent stays hidden.
            placeholder_ = new ToolPlaceholder("photo", *title, {}, !error.has_value(), this);
            placeholder_->setGeometry(rect());
            placeholder_->show();
        }
    }
    update();
}

QRectF ToolPreviewCanvas::pictureRect() const {
    if (view_.isNull() || view_.width() < 1 || view_.height() < 1) return {};
    const double margin = look_.margin;
    // Clamped so that a canvas smaller than its margins gives scale zero, not a negative size.
    const double roomW = std::max(0.0, width() - 2 * margin), roomH = std::max(0.0, height() - 2 * margin);
    // The tighter side decides. On a 400 by 300 canvas with margin 20, an 800 by 400 picture has
    // 360 by 260 of room: the scales are 0.45 and 0.65, so it becomes 360 by 180 at (20, 60).
    const double s = std::min(roomW / view_.width(), roomH / view_.height());
    const double w = view_.width() * s, h = view_.height() * s;
    return QRectF((width() - w) / 2, (height() - h) / 2, w, h);
}

void ToolPreviewCanvas::place() {
    // Rounded outwards to whole pixels, as in paintEvent(), so the shadow is made for the size the
    // children really have.
    const QRect at = pictureRect().toAlignedRect();
    const bool visible = !at.isEmpty();
    board_->setVisible(visible);
    picture_->setVisible(visible);
    if (!visible) return;
    board_->setGeometry(at);
    picture_->setGeometry(at);
    // Only the picture's clear parts show the board: a picture without alpha covers it whole.
    board_->setVisible(look_.checkerboard && view_.hasAlphaChannel());
}

void ToolPreviewCanvas::resizeEvent(QResizeEvent*) {
    place();
    // The placeholder is in no layout, so it has to follow the canvas here.
    if (placeholder_) placeholder_->setGeometry(rect());
}

void ToolPreviewCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), toolStage());
    const QRect at = pictureRect().toAlignedRect();
    if (at.isEmpty()) return;
    // The shadow is made once for each size of the picture.
    const double shadowRadius = look_.shadowRadius;
    if (shadowFor_ != at.size()) {
        const int pad = int(std::ceil(shadowRadius * 2));
        shadow_ =
            PaneDrawing::rectShadow(at.size(), pad, shadowRadius / 2, QColor::fromRgbF(0, 0, 0, look_.shadowAlpha));
        shadowFor_ = at.size();
    }
    // Must match the padding the cached shadow was made with. With radius 10 it is 20, so a
    // picture at (20, 60) and a shadow 3 down put the image at (0, 43).
    const int pad = int(std::ceil(shadowRadius * 2));
    painter.drawImage(QPointF(at.x() - pad, at.y() - pad + look_.shadowDown), shadow_);
}

} // namespace Kestrand
