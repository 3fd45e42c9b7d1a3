/*
 * Moves pictures between the tools' shared pixel buffers and Qt's images, and draws a fitted
 * picture with its shadow. Going to Qt shares the bytes, coming back copies them, and painting
 * works on the buffer itself or on a copy, depending on who else holds it. ShadowedPicture works
 * in two steps: fit() fills the cached pixmap and shadow, and paint() draws from them, so it draws
 * nothing until a fit has succeeded.
 */
#include "Kestrand/Tools/Framework/ToolImages.hpp"

#include "Kestrand/ViewKit/PaneDrawing.hpp"

#include <QPainter>

#include <cstring>
#include <new>

namespace Kestrand::ToolImages {

QImage toQImage(const KestCore::ToolImage& image) {
    // Multiplied as size_t so that large sides do not overflow int. A 100 by 50 picture needs
    // 20000 bytes; a shorter buffer gives a null image, since Qt would read past its end.
    if (!image || image->width < 1 || image->height < 1 ||
        image->data.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return {};
    // This heap copy of the shared pointer is the image's hold on the buffer. Qt runs the cleanup
    // below when the last image sharing the pixels goes.
    auto* kept = new KestCore::ToolImage(image);
    // The bytes go in as const, so Qt copies them before any write through the image and the
    // shared buffer stays unchanged.
    return QImage(
        image->data.data(), image->width, image->height, image->width * 4, QImage::Format_RGBA8888_Premultiplied,
        [](void* held) { delete static_cast<KestCore::ToolImage*>(held); }, kept);
}

KestCore::ToolImage paintedOn(KestCore::ToolImage image, const std::function<void(QPainter&)>& paint) {
    if (!image || image->width < 1 || image->height < 1 ||
        image->data.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return nullptr;
    // `image` is itself a holder, so a caller must move its pointer in to be drawn on in place.
    // One that keeps its own makes the count 2 and its picture stays as it was.
    if (image.use_count() > 1) {
        try {
            image = std::make_shared<const KestCore::VisualKit::PixelBuffer>(*image);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    {
        // Nobody else sees these bytes: they are drawn on where they lie.
        QImage canvas(const_cast<std::uint8_t*>(image->data.data()), image->width, image->height, image->width * 4,
                      QImage::Format_RGBA8888_Premultiplied);
        QPainter painter(&canvas);
        paint(painter);
    }
    // The block above has ended the painter and dropped the canvas, so nothing still draws on the
    // buffer handed back.
    return image;
}

KestCore::ToolImage fromQImage(const QImage& image) {
    if (image.isNull()) return nullptr;
    const QImage source = image.format() == QImage::Format_RGBA8888_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull()) return nullptr;
    try {
        auto out = std::make_shared<KestCore::VisualKit::PixelBuffer>();
        out->width = source.width();
        out->height = source.height();
        const std::size_t row = std::size_t(source.width()) * 4;
        out->data.resize(row * std::size_t(source.height()));
        // Row by row, because Qt's lines may be padded while the buffer's rows lie end to end.
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(out->data.data() + row * std::size_t(y), source.constScanLine(y), row);
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {
constexpr double shadowRadius = 10, shadowDown = 3, shadowAlpha = 0.18;
constexpr int shadowPad = 2 * int(shadowRadius); // room for the blur to spread
} // namespace

void ShadowedPicture::fit(const QImage& picture, QSize size, qreal ratio) {
    if (picture.isNull() || size.isEmpty()) {
        *this = {};
        return;
    }
    // The picture itself is not compared: another one of the same size needs reset() first. A
    // changed ratio scales again by itself.
    if (size == scaledFor_ && qFuzzyCompare(scaled_.devicePixelRatio(), ratio)) return;
    // 300 by 200 points at ratio 2 become 600 by 400 pixels. Proportions are not kept here, so
    // `size` must already have them.
    scaled_ = QPixmap::fromImage(picture.scaled(size * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
    scaledFor_ = size;
    // The shadow is made in points, so a new picture or ratio at the same size can keep it.
    if (size == shadowFor_) return;
    shadow_ = PaneDrawing::rectShadow(size, shadowPad, shadowRadius / 2, QColor::fromRgbF(0, 0, 0, float(shadowAlpha)));
    shadowFor_ = size;
}

void ShadowedPicture::paint(QPainter& painter, QPointF topLeft) const {
    if (scaled_.isNull()) return;
    // Only the bands the picture leaves uncovered: blending the whole shadow under an opaque
    // picture was most of a frame.
    const QPointF origin(topLeft.x() - shadowPad, topLeft.y() - shadowPad + shadowDown);
    // In the shadow's pixels the picture covers x pad…w−pad and y pad−3…h−pad−3.
    const int w = shadow_.width(), h = shadow_.height(), low = h - shadowPad - int(shadowDown) - 1;
    // The bands run at least one pixel under the picture, so no gap shows at its edges. For a
    // picture 60 high the shadow is 100 high and `low` is 76, while the picture ends at 77.
    const QRect bands[] = {QRect(0, 0, w, shadowPad), QRect(0, low, w, h - low),
                           QRect(0, shadowPad, shadowPad + 1, low - shadowPad),
                           QRect(w - shadowPad - 1, shadowPad, shadowPad + 1, low - shadowPad)};
    // A picture 4 points high or less leaves no height for the side bands, which are then skipped.
    for (const QRect& band : bands)
        if (band.isValid()) painter.drawImage(origin + band.topLeft(), shadow_, band);
    painter.drawPixmap(topLeft, scaled_);
}

} // namespace Kestrand::ToolImages
