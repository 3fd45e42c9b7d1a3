#pragma once
// The tools' pictures as Qt draws them.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>

namespace Kestrand::ToolImages {

// A view of the picture's own pixels (premultiplied RGBA), keeping the
// buffer alive for as long as the image or a copy of it lives; null for no
// picture or an empty one.
QImage toQImage(const KestCore::ToolImage& image);
// A copy of the pixels in any format, converted; null for a null image or when memory
// runs out.
KestCore::ToolImage fromQImage(const QImage& image);

} // namespace Kestrand::ToolImages
