#include "Kestrand/Tools/Framework/ToolImages.hpp"

#include <QPainter>

#include <cstring>
#include <new>

namespace Kestrand::ToolImages {

QImage toQImage(const KestCore::ToolImage& image) {
    if (!image || image->width < 1 || image->height < 1 ||
        image->data.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return {};
    auto* kept = new KestCore::ToolImage(image);
    return QImage(
        image->data.data(), image->width, image->height, image->width * 4, QImage::Format_RGBA8888_Premultiplied,
        [](void* held) { delete static_cast<KestCore::ToolImage*>(held); }, kept);
}

KestCore::ToolImage paintedOn(KestCore::ToolImage image, const std::function<void(QPainter&)>& paint) {
    if (!image || image->width < 1 || image->height < 1 ||
        image->data.size() < std::size_t(image->width) * std::size_t(image->height) * 4)
        return nullptr;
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
        for (int y = 0; y < source.height(); ++y)
            std::memcpy(out->data.data() + row * std::size_t(y), source.constScanLine(y), row);
        return out;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Kestrand::ToolImages
