#include "Kestrand/Tools/Framework/ToolImages.hpp"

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

} // namespace Kestrand::ToolImages
