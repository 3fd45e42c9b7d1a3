#pragma once
// The tools' pictures as Qt draws them.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>

#include <functional>

class QPainter;

namespace Kestrand::ToolImages {

// A view of the picture's own pixels (premultiplied RGBA), keeping the
// buffer alive for as long as the image or a copy of it lives; null for no
// picture or an empty one.
QImage toQImage(const KestCore::ToolImage& image);
// The picture with `paint` done on it (premultiplied RGBA, picture pixels): in place when
// `image` is its only holder, else on a copy. Null for no picture or an empty one, or when
// memory for the copy runs out.
KestCore::ToolImage paintedOn(KestCore::ToolImage image, const std::function<void(QPainter&)>& paint);
// A copy of the pixels in any format, converted; null for a null image or when memory
// runs out.
KestCore::ToolImage fromQImage(const QImage& image);

} // namespace Kestrand::ToolImages
