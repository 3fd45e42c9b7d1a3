#pragma once
// The tools' pictures as QImages and back, both ways a copy (RGBA, premultiplied).
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>

namespace Kestrand::ToolImages {

// Null when there is no picture or no memory for the copy.
QImage toQImage(const KestCore::ToolImage& image);
// Any format is converted; null for a null image or when memory runs out.
KestCore::ToolImage fromQImage(const QImage& image);

} // namespace Kestrand::ToolImages
