#pragma once
// The tools' pictures as Qt draws them.
#include "KestCore/ToolKit/Framework/ToolImageIO.hpp"

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QSize>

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

// A picture shown at a fitted size on an opaque stage with a soft shadow under it (black at
// 18 %, radius 10, 3 points down): scaled once per size, its shadow made once per size.
class ShadowedPicture {
public:
    // Scales `picture` to `size` points at `ratio` when the size changed or after reset();
    // a null picture lets go of both.
    void fit(const QImage& picture, QSize size, qreal ratio);
    // The next fit scales again (a new picture), keeping the shadow of the same size.
    void reset() { scaledFor_ = {}; }
    bool isNull() const { return scaled_.isNull(); }
    // The shadow's bands the picture leaves uncovered, then the picture, at `topLeft`.
    void paint(QPainter& painter, QPointF topLeft) const;

private:
    QPixmap scaled_;
    QSize scaledFor_;
    QImage shadow_;
    QSize shadowFor_;
};

} // namespace Kestrand::ToolImages
